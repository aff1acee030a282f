"""Books (--epub), judged by epubcheck as e-readers' makers do, and chapter
by chapter in Chromium: an album's book and its rerun, a FILE refused, the
real page as a chapter."""
import base64
import html as html_module
import os
import re
import shutil
import subprocess
import tempfile
import urllib.parse
import zipfile

from browser import chromium
from cases.albums import ALBUM, ALBUM_BIZ, ALBUM_LIST, album_list, album_target
from cases.markdown import REAL_PAGE, TextOf, kept_in_order, linux_run, needs_linux_binary
from fixtures import MARCH_5, MARCH_6, MP, PROMPT, RES, page, solid_png, voices
from harness import Skip

EPUBCHECK = "/usr/share/java/epubcheck.jar"


def epubcheck(c, path, what):
    """epubcheck's verdict: no error and no warning."""
    if not os.path.exists(EPUBCHECK):
        raise Skip(EPUBCHECK + " is missing (Debian's epubcheck)")
    done = subprocess.run(["java", "-jar", EPUBCHECK, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=300)
    output = done.stdout.decode(errors="replace")
    c.true(f"{what}: epubcheck finds no error and no warning:\n{output}",
           done.returncode == 0 and "No errors or warnings detected" in output)


def book_of(c, path):
    """The book's entries, {name: bytes}, and its chapters in the order of
    its table of contents: [(title, XHTML text)]."""
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        c.equal("the first entry, stored", (infos[0].filename, infos[0].compress_type),
                ("mimetype", zipfile.ZIP_STORED))
        c.true("every other entry deflated", all(i.compress_type == zipfile.ZIP_DEFLATED for i in infos[1:]))
        entries = {i.filename: z.read(i) for i in infos}
    nav = entries["EPUB/nav.xhtml"].decode()
    toc = nav[nav.index('epub:type="toc"'):]
    chapters = [(html_module.unescape(title), entries["EPUB/" + href].decode())
                for href, title in re.findall(r'<li><a href="([^"]*)">(.*?)</a></li>', toc)]
    return entries, chapters


def remote_references(text):
    """What in a book's document would reach out: an attribute that holds a
    URL with a scheme, or a url() in a style."""
    found = re.findall(r'(?:src|href|poster|srcset|action|data|xlink:href|background)\s*=\s*"([^"]*)"', text)
    return [u for u in found if re.match(r"[a-zA-Z][a-zA-Z0-9+.-]*:", u)] + re.findall(r"url\(", text)


def book_album(c):
    """An album of three articles: every rule of the reading in the first,
    the account's logo in all three, an image that fails, a clip; the third
    links the first. Returns each body's visible text."""
    logo = "mmbiz.qpic.cn/mmbiz_png/logo/640?wx_fmt=png"
    c.route(logo, body_b64=base64.b64encode(solid_png((230, 20, 20))).decode(),
            content_type="application/octet-stream")
    c.route("mmbiz.qpic.cn/mmbiz_jpg/blue/640", body_b64=base64.b64encode(solid_png((20, 40, 230))).decode(),
            content_type="image/jpeg")
    code = ('<section class="code-snippet__fix code-snippet__js"><ul class="code-snippet__line-index '
            'code-snippet__js"><li></li><li></li></ul><pre class="code-snippet__js" data-lang="javascript">'
            '<code><span class="code-snippet_outer">function f() {</span></code><code><span '
            'class="code-snippet_outer">  return a &lt; b &amp;&amp; c; // ]]&gt;</span></code><code><span '
            'class="code-snippet_outer">}</span></code></pre></section>')
    voice = "MzA5NzQ3Njk2NV8yNjQ3NTc4NTQ5"
    bodies = {
        1: ('<h2>小标题</h2>\n<section><span style="font-weight: bold;">粗体：</span><span>正文</span></section>\n'
            '<p><strong>强调</strong>、<em>斜体</em>、<span style="font-style: italic">样式斜体</span><br>换行</p>\n'
            '<ul><li>一<ul><li>一之一</li></ul></li><li>二</li></ul><ol><li>甲</li><li>乙</li></ol>\n'
            '<blockquote><p>引用的话</p></blockquote><hr>\n'
            '<table><tr><td>表头一</td><td>表头二</td></tr><tr><td>1 &amp; 2</td><td>3 &lt; 4</td></tr></table>\n'
            f'{code}\n<p><img data-src="https://{logo}" alt="标志"></p>\n'
            '<p><img data-src="https://mmbiz.qpic.cn/mmbiz_jpg/blue/640" alt="蓝"></p>\n'
            '<p><img data-src="https://mmbiz.qpic.cn/mmbiz_png/gone/640?wx_fmt=png" alt="丢了的图"></p>\n'
            '<p style="display: none">隐藏的字</p><script>var hidden_script = 1;</script>\n'
            '<p><a href="https://example.com/x" onclick="steal()">外链</a></p>\n'
            f'<mpvoice class="js_editor_audio" name="voice" voice_encode_fileid="{voice}"></mpvoice>\n'),
        2: f'<p>第二课的正文</p><p><img data-src="https://{logo}"></p>',
        3: (f'<p>第三课 <a href="http://{MP}/s?__biz={ALBUM_BIZ}&amp;mid=2650000001&amp;idx=1&amp;sn=s1">第一课</a>'
            f'</p><p><img data-src="https://{logo}"></p>'),
    }
    for n in (1, 2, 3):
        body = ('<script>var nickname = "测试号";</script>\n'
                f'<div class="rich_media_content" id="js_content" style="visibility: hidden;">{bodies[n]}</div>')
        c.route(MP + album_target(n), body=page(f"第{n}课", MARCH_6, body + (voices(voice) if n == 1 else "")))
    c.route(RES + "/voice/getvoice?mediaid=" + voice, body="clip")
    c.route(MP + ALBUM_LIST, **album_list([1, 2, 3], False))
    return {n: TextOf(bodies[n]) for n in bodies}


def check_book(c, path, shown, what):
    """The album's book: epubcheck clean, its table of contents in album
    order, each chapter's visible text the article's, the logo one file
    inside, nothing remote. Returns its entries and chapters."""
    entries, chapters = book_of(c, path)
    c.equal(f"{what}: the table of contents, in album order", [t for t, _ in chapters], ["第1课", "第2课", "第3课"])
    for n, (title, xhtml) in enumerate(chapters, 1):
        expected, actual = shown[n].characters(), TextOf(xhtml).characters()
        kept, lost = kept_in_order(expected, actual)
        print(f"{what}: chapter {n}: {kept} of {len(expected)} visible characters of the body kept in order, "
              f"{len(actual)} characters in the chapter")
        c.equal(f"{what}: chapter {n}'s visible text, in order (first lost: {lost!r})", kept, len(expected))
        c.true(f"{what}: chapter {n} opens with its title, date and account: {actual[:40]!r}",
               actual.startswith(f"第{n}课2021-03-06测试号"))
        c.equal(f"{what}: chapter {n} reaches out to nothing", remote_references(xhtml), [])
        for absent in ["<script", "onclick", "隐藏的字", "hidden_script", "<iframe", "<form", "example.com"]:
            c.true(f"{what}: {absent!r} not in chapter {n}", absent not in xhtml)
    images = {name: data for name, data in entries.items() if name.startswith("EPUB/images/")}
    c.equal(f"{what}: the logo and the blue image, one file each", len(images), 2)
    c.true(f"{what}: every image a PNG", all(data.startswith(b"\x89PNG") for data in images.values()))
    first = chapters[0][1] if chapters else ""
    for n, (_, xhtml) in enumerate(chapters, 1):
        for src in re.findall(r'<img [^>]*src="([^"]*)"', xhtml):
            c.true(f"{what}: chapter {n}'s image {src} is in the book",
                   "EPUB/" + os.path.normpath(os.path.join("text", src)) in images)
    c.true(f"{what}: the failed image's alt text in its place", "丢了的图" in first)
    c.true(f"{what}: the code snippet preformatted, its text escaped:\n{first}",
           "<pre" in first and "return a &lt; b &amp;&amp; c; // ]]&gt;" in first)
    for tag in ["<h2", "<strong", "<em", "<ul", "<ol", "<blockquote", "<table", "<hr"]:
        c.true(f"{what}: {tag} in the first chapter", tag in first)
    c.true(f"{what}: the third links the first", len(chapters) > 2 and 'href="c0001.xhtml"' in chapters[2][1])
    epubcheck(c, path, what)
    return entries, chapters


def same_book_on_linux(c, args, work):
    """Under Wine: the Linux build, run on the same pages in a folder of its
    own, writes the same chapters, byte for byte, and the same images."""
    if not c.wine:
        return
    linux_work = linux_run(c, ALBUM, args)

    def parts(folder):
        with zipfile.ZipFile(os.path.join(folder, "album.epub")) as z:
            return {n: z.read(n) for n in z.namelist() if n.startswith(("EPUB/text/", "EPUB/images/"))}
    windows, linux = parts(work), parts(linux_work)
    c.equal("the same chapters and images on Windows and Linux", sorted(windows), sorted(linux))
    for name in sorted(set(windows) & set(linux)):
        c.true(f"{name} the same on Windows and Linux", windows[name] == linux[name])


def case_book_album(c):
    needs_linux_binary(c)
    shown = book_album(c)
    c.serve()
    work = c.work_dir()
    args = ["--epub", "album.epub", "--archive", "saved.jsonl"]
    out = c.run(ALBUM, args=args, work=work)
    same_book_on_linux(c, args, work)
    c.equal("exit status", out.status, 0)
    c.equal("stderr", out.stderr, "")
    gone = "https://mmbiz.qpic.cn/mmbiz_png/gone/640?wx_fmt=png"
    c.true(f"the failed image reported: {out.stdout}",
           f"1 of 3 images of the book could not be saved: cannot fetch {gone}: HTTP status 404\n" in out.stdout)
    c.true(f"the book beside the pages: {sorted(out.files)}", "album.epub" in out.files)
    if c.failures:
        return
    path = os.path.join(work, "album.epub")
    entries, _ = check_book(c, path, shown, "first run")
    opf = entries["EPUB/package.opf"].decode()
    for needle in ["<dc:title>课程</dc:title>", "<dc:creator>测试号</dc:creator>", "<dc:language>zh-CN</dc:language>",
                   'property="dcterms:modified"', "urn:uuid:"]:
        c.true(f"metadata {needle!r} in\n{opf}", needle in opf)
    identifier = re.search(r"<dc:identifier[^>]*>(.*?)<", opf).group(1)
    images_asked = [r["target"] for r in out.requests if r["host"] == "mmbiz.qpic.cn"]
    c.equal("each image asked for once in the run", sorted(images_asked),
            ["/mmbiz_jpg/blue/640", "/mmbiz_png/gone/640?wx_fmt=png", "/mmbiz_png/logo/640?wx_fmt=png"])

    # Chapter by chapter in Chromium, in the namespace where the platform
    # answers: nothing asked of the network.
    scratch = tempfile.mkdtemp(dir=c.ns.scratch, prefix="book-")
    with zipfile.ZipFile(path) as z:
        z.extractall(scratch)
    before = len(c.read_log(c.log))
    for name in sorted(os.listdir(os.path.join(scratch, "EPUB", "text"))):
        dom, _ = chromium(os.path.join(scratch, "EPUB", "text", name), scratch, namespace=c.ns)
        c.true(f"Chromium shows {name}", "第" in dom)
    c.equal("Chromium asked the platform for nothing", c.read_log(c.log)[before:], [])
    seen = len(c.read_log(c.log))

    # A week later: the list is asked for again, and no article page nor any
    # image; the book still holds all three.
    again = c.run(ALBUM, args=args, work=work)
    c.equal("rerun: exit status", again.status, 0)
    c.equal("rerun: stderr", again.stderr, "")
    # Of the images, only the one that failed is asked for again: it may be back.
    c.equal("rerun: requests", [r["target"] for r in again.requests[seen:]],
            [ALBUM_LIST, "/mmbiz_png/gone/640?wx_fmt=png"])
    c.true("rerun: the failed image reported again: " + again.stdout, gone in again.stdout)
    entries, _ = check_book(c, path, shown, "rerun")
    rerun_opf = entries.get("EPUB/package.opf", b"").decode()
    c.true("rerun: the same identifier", f">{identifier}<" in rerun_opf)

    # Into a new book: the saved pages again, their images from the network.
    seen = len(again.requests)
    other = c.run(ALBUM, args=["--epub=other.epub", "--archive", "saved.jsonl"], work=work)
    c.equal("new book: exit status", other.status, 0)
    c.equal("new book: no article page asked for",
            [r["target"] for r in other.requests[seen:] if r["host"] == MP], [ALBUM_LIST])
    check_book(c, os.path.join(work, "other.epub"), shown, "new book")


def case_book_refused(c):
    """A FILE that can't be the book ends the run before any fetch; a run
    that an error ends writes the book of the articles saved so far."""
    book_album(c)
    c.route(MP + ALBUM_LIST, **album_list([1, 2, 3], False))
    c.serve()
    work = c.work_dir()
    os.mkdir(os.path.join(work, "folder"))
    for what, args, status, needle in [
            ("no FILE", ["--epub"], 2, "option --epub needs a FILE"),
            ("an option for FILE", ["--epub", "-k"], 2, "option --epub needs a FILE"),
            ("a folder", ["--epub", "folder"], 1, "wxsave: cannot write the book folder: it is a folder\n"),
            ("a missing folder", ["--epub=missing/b.epub"], 1,
             "wxsave: cannot create missing/b.epub: No such file or directory\n")]:
        out = c.run(ALBUM, args=args, work=work)
        c.equal(f"{what}: exit status", out.status, status)
        c.true(f"{what}: {out.stderr!r}", needle in out.stderr and out.stderr.count("\n") == (2 if status == 2 else 1))
        c.equal(f"{what}: nothing asked for", out.requests, [])
        c.equal(f"{what}: no file", sorted(out.files), [])
    # A FILE that names a file the record keeps, by any name: the book,
    # renamed into place at the end, would replace it.
    os.symlink("saved.jsonl", os.path.join(work, "link.jsonl"))
    for book, what in [("saved.jsonl", "the record"), ("./folder/../saved.jsonl", "the record"),
                       ("link.jsonl", "the record"), ("index.html", "the record's index"),
                       ("saved.jsonl.albums", "the record's albums")]:
        out = c.run(ALBUM, args=["--epub", book, "--archive", "saved.jsonl"], work=work)
        c.equal(f"{book}: exit status", out.status, 1)
        c.equal(f"{book}: stderr", out.stderr, f"wxsave: cannot write the book {book}: it is {what}\n")
        c.equal(f"{book}: nothing asked for", out.requests, [])
        c.equal(f"{book}: the record kept", open(os.path.join(work, "saved.jsonl"), "rb").read(), b"")
        c.true(f"{book}: the record still a file", not os.path.islink(os.path.join(work, "saved.jsonl")))
    os.remove(os.path.join(work, "link.jsonl"))
    os.remove(os.path.join(work, "saved.jsonl"))
    # A FILE that the run gives an article's page or Markdown file: the page
    # stays, the book is refused at the end.
    for book in ["2021-03-06_第2课.html", "./2021-03-06_第2课.md"]:
        out = c.run(ALBUM, args=["--epub", book, "--markdown"], work=work)
        c.equal(f"{book}: exit status", out.status, 1)
        c.equal(f"{book}: stderr", out.stderr,
                f"wxsave: cannot write the book {book}: it is an article's file\n")
        c.true(f"{book}: the article's file kept",
               not zipfile.is_zipfile(os.path.join(work, book)))
        for name in os.listdir(work):
            path = os.path.join(work, name)
            if name != "folder":
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    # And a page that an earlier run saved, which the record names.
    c.run(ALBUM, args=["--archive", "saved.jsonl"], work=work)
    book = "2021-03-06_第2课.html"
    out = c.run(ALBUM, args=["--epub", book, "--archive", "saved.jsonl"], work=work)
    c.equal("a saved page: exit status", out.status, 1)
    c.equal("a saved page: stderr", out.stderr,
            f"wxsave: cannot write the book {book}: it is an article's file\n")
    c.true("a saved page: kept", not zipfile.is_zipfile(os.path.join(work, book)))
    for name in os.listdir(work):
        path = os.path.join(work, name)
        if name != "folder":
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)

    # A saved page gone from beside the record: its article is left out of
    # the book with a line, and the run says so (status 1).
    saved = c.run(ALBUM, args=["--archive", "saved.jsonl"], work=work)
    c.equal("saved: exit status", saved.status, 0)
    os.remove(os.path.join(work, "2021-03-06_第2课.html"))
    seen = len(saved.requests)
    out = c.run(ALBUM, args=["--epub", "a.epub", "--archive", "saved.jsonl"], work=work)
    c.equal("a saved page gone: exit status", out.status, 1)
    c.equal("a saved page gone: stderr", out.stderr, "wxsave: 1 article could not be put in the book\n")
    c.true(f"a saved page gone: its line: {out.stdout!r}",
           "cannot read 2021-03-06_第2课.html: no such file; the article is not in the book\n" in out.stdout)
    c.equal("a saved page gone: no article page fetched",
            [r["target"] for r in out.requests[seen:] if r["host"] == MP], [ALBUM_LIST])
    _, chapters = book_of(c, os.path.join(work, "a.epub"))
    c.equal("a saved page gone: the others in the book", [t for t, _ in chapters], ["第1课", "第3课"])
    for name in os.listdir(work):
        if name != "folder":
            os.remove(os.path.join(work, name))

    # The second article's page is cut short: the run ends there.
    c.route(MP + album_target(2), size=100000, fill="x", cut_at=10)
    c.publish_routes()
    out = c.run(ALBUM, args=["--epub", "b.epub"], work=work)
    c.equal("ended early: exit status", out.status, 1)
    c.true(f"ended early: says so: {out.stderr!r}",
           out.stderr.endswith("wxsave: b.epub holds the 1 article saved before the run ended\n"))
    _, chapters = book_of(c, os.path.join(work, "b.epub"))
    c.equal("ended early: the book of the article saved", [t for t, _ in chapters], ["第1课"])
    epubcheck(c, os.path.join(work, "b.epub"), "ended early")


def case_book_real_page(c):
    """The raw 2022 article page as the platform sent it, as a chapter: its
    visible text kept character by character in order, every image inside."""
    if not os.path.exists(REAL_PAGE):
        raise Skip(REAL_PAGE + " is missing (the shared real pages lie beside the clone)")
    with open(REAL_PAGE, encoding="utf-8") as f:
        raw = f.read()
    link = f"https://{MP}/s?__biz=MzAxMzgxNzUxOA==&mid=2650804290&idx=8&sn=d625de357b53f96d710aca4e6ec7f57c"
    c.route(link.replace(f"https://{MP}", MP, 1), body=raw)
    for line in raw.splitlines():
        for href in re.findall(r'<a.*?href="(https?://mp\.weixin\.qq\.com/s\?.*?)"', line):
            target = urllib.parse.urlsplit(html_module.unescape(href))
            c.route(MP + target.path + "?" + target.query, body=page("Linked", MARCH_5))
    body = TextOf(raw, root="js_content")
    for i, src in enumerate(body.images):
        target = urllib.parse.urlsplit(html_module.unescape(src))
        c.route(target.netloc + target.path + "?" + target.query,
                body_b64=base64.b64encode(solid_png((40 * i % 255, 90, 200 - 20 * i % 200))).decode(),
                content_type="image/jpeg")
    c.serve()
    work = c.work_dir()
    out = c.run(link, args=["--epub", "real.epub"], work=work)
    c.equal("exit status", out.status, 0)
    c.equal("stderr", out.stderr, "")
    if c.failures:
        return
    path = os.path.join(work, "real.epub")
    entries, chapters = book_of(c, path)
    titles = [t for t, _ in chapters]
    c.equal("the real page's chapter last, after the articles it links", titles[-1:], ["绥德：33名退役军人被表彰"])
    xhtml = chapters[-1][1]
    shown = TextOf(xhtml)
    expected, actual = body.characters(), shown.characters()
    kept, lost = kept_in_order(expected, actual)
    images = [name for name in entries if name.startswith("EPUB/images/")]
    print(f"real page: {kept} of {len(expected)} visible characters of the body kept in order "
          f"({100 * kept / len(expected):.2f} %), {len(actual)} characters in the chapter, "
          f"{len(body.images)} images in the body, {len(shown.images)} in the chapter, {len(images)} files")
    c.equal(f"the body's visible text, in order (first lost: {lost!r})", kept, len(expected))
    c.equal("every image of the body shown", len(shown.images), len(body.images))
    c.equal("the chapter reaches out to nothing", remote_references(xhtml), [])
    epubcheck(c, path, "real page")

