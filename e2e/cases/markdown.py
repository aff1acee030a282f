"""Markdown files (--markdown), judged by cmark-gfm and PyYAML as a reader's
tools read them: the rules of the body, the images, the real page."""
import base64
import contextlib
import difflib
import json
import os
import re
import shutil
import subprocess
import urllib.parse

from fixtures import (INFO, MARCH_5, MARCH_6, MP, RES, VIDEO_HOST, VID_A, anchors, answer, page, record_of, solid_png,
                      voices)
from harness import HERE, Skip

# Under Wine, the Linux build whose Markdown files wxsave.exe's must equal.
LINUX_BINARY = os.environ.get("WXSAVE_LINUX_BINARY", "")


def cmark(markdown):
    """The HTML that cmark-gfm (GFM's tables and strikethrough, raw HTML
    omitted as by default) makes of Markdown bytes."""
    if not shutil.which("cmark-gfm"):
        raise Skip("cmark-gfm is not installed (Debian package cmark-gfm)")
    return subprocess.run(["cmark-gfm", "-e", "table", "-e", "strikethrough"], input=markdown,
                          stdout=subprocess.PIPE, check=True).stdout.decode("utf-8")


def front_matter(markdown):
    """The front matter of a Markdown file as PyYAML reads it, and the body."""
    try:
        import yaml
    except ImportError:
        raise Skip("python3-yaml is not installed")
    text = markdown.decode("utf-8")
    assert text.startswith("---\n"), text[:80]
    end = text.index("\n---\n", 3)
    return yaml.safe_load(text[4:end + 1]), text[end + 5:]


class TextOf(__import__("html.parser").parser.HTMLParser):
    """The visible text of HTML (of the element with id `root`, if given), as
    a reader sees it: no script, style, noscript, nothing hidden by
    display:none. Its images' src in order."""
    SKIP = {"script", "style", "noscript", "template", "head", "title", "iframe", "textarea"}
    VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
            "track", "wbr"}

    def __init__(self, markup, root=None):
        super().__init__(convert_charrefs=True)
        self.root, self.stack, self.text, self.images = root, [], [], []
        self.inside = root is None
        self.feed(markup)
        self.close()

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag in self.VOID:
            if tag == "img" and self.inside and not self.hidden():
                self.images.append(attrs.get("data-src") or attrs.get("src") or "")
            return
        style = (attrs.get("style") or "").replace(" ", "").lower()
        hide = tag in self.SKIP or "display:none" in style
        starts = not self.inside and attrs.get("id") == self.root
        if starts:
            self.inside = True
        self.stack.append((tag, hide, starts))

    def handle_endtag(self, tag):
        for i in range(len(self.stack) - 1, -1, -1):
            if self.stack[i][0] == tag:
                if any(starts for _, _, starts in self.stack[i:]):
                    self.inside = False
                del self.stack[i:]
                return

    def hidden(self):
        return any(hide for _, hide, _ in self.stack)

    def handle_data(self, data):
        if self.inside and not self.hidden():
            self.text.append(data)

    def characters(self):
        """Its text without white space, character by character."""
        return "".join(ch for ch in "".join(self.text) if not ch.isspace() and ch not in "\u200b\ufeff")


def kept_in_order(expected, actual):
    """How many of `expected`'s characters `actual` keeps in order (their
    longest common subsequence), and the first one it loses."""
    import difflib
    matcher = difflib.SequenceMatcher(None, expected, actual, autojunk=False)
    kept = sum(block.size for block in matcher.get_matching_blocks())
    lost = next((expected[i1:i2] for op, i1, i2, _, _ in matcher.get_opcodes() if op in ("delete", "replace")), "")
    return kept, lost


def assets_of(c, work, rendered, remote=()):
    """The images of a rendered Markdown file: each but those `remote` must
    be a file in assets/ beside it that is an image; returns their names."""
    names = []
    for src in re.findall(r'<img src="([^"]*)"', rendered):
        if src in remote:
            continue
        path = os.path.join(work, urllib.parse.unquote(src))
        if not src.startswith("assets/") or not os.path.isfile(path):
            c.fail(f"an image that is no local file: {src}")
            continue
        with open(path, "rb") as f:
            head = f.read(16)
        c.true(f"{src} is an image", head.startswith(b"\x89PNG") or head.startswith(b"\xff\xd8\xff"))
        names.append(src)
    return names


def needs_linux_binary(c):
    """Under Wine, a Markdown case compares with the Linux build: skipped
    without one."""
    if c.wine and not os.path.isfile(LINUX_BINARY):
        raise Skip(f"no Linux build to compare the Markdown files with (WXSAVE_LINUX_BINARY={LINUX_BINARY!r}; "
                   "./dev.sh test builds it in build/)")


@contextlib.contextmanager
def as_linux(c):
    """Runs in the block are of the Linux build, as without --wine."""
    saved = c.binary, c.wine
    c.binary, c.wine = [os.path.abspath(LINUX_BINARY)], False
    try:
        yield
    finally:
        c.binary, c.wine = saved


def markdown_files(work):
    """The .md files of a working folder, `created:` (the time of saving)
    aside, and its assets/, by name."""
    files = {}
    for name in os.listdir(work):
        if name.endswith(".md"):
            with open(os.path.join(work, name), "rb") as f:
                files[name] = re.sub(rb"(?m)^created: .*\n", b"", f.read(), count=1)
    assets = os.path.join(work, "assets")
    for name in os.listdir(assets) if os.path.isdir(assets) else []:
        with open(os.path.join(assets, name), "rb") as f:
            files["assets/" + name] = f.read()
    return files


def linux_run(c, link, args):
    """Under Wine: the Linux build run on the same pages, with the same
    words, in a folder of its own, which it returns."""
    with as_linux(c):
        linux_work = c.work_dir()
        out = c.run(link, args=args, work=linux_work)
    c.equal("the Linux build's exit status", out.status, 0)
    return linux_work


def same_markdown_on_linux(c, link, args, work):
    """Under Wine: the Linux build, run on the same pages in a folder of its
    own, writes the same Markdown files, byte for byte, and images."""
    if not c.wine:
        return
    linux_work = linux_run(c, link, args)
    windows, linux = markdown_files(work), markdown_files(linux_work)
    c.equal("the same files on Windows and Linux", sorted(windows), sorted(linux))
    same = [name for name in windows if windows[name] == linux.get(name)]
    print(f"Windows and Linux: {len(same)} of {len(windows)} files the same, byte for byte "
          f"({sum(n.endswith('.md') for n in same)} .md, {sum(n.startswith('assets/') for n in same)} images)")
    for name in sorted(set(windows) & set(linux)):
        if windows[name] != linux[name]:
            diff = "\n".join(difflib.unified_diff(linux[name].decode(errors="replace").splitlines(),
                                                  windows[name].decode(errors="replace").splitlines(),
                                                  "linux", "windows", lineterm="", n=1))
            c.fail(f"{name} differs between Linux and Windows:\n{diff[:3000]}")


def markdown_pages(c):
    """Article MB (a line and the account's logo) and article MA, which uses
    every rule, the same logo, and links MB; MA's page is the start page.
    Returns MA's and MB's links."""
    logo = "mmbiz.qpic.cn/mmbiz_png/logo/640?wx_fmt=png"
    blue = "mmbiz.qpic.cn/mmbiz_png/blue/640?wx_fmt=png"
    # Typed by their bytes, whatever the server calls them.
    c.route(logo, body_b64=base64.b64encode(solid_png((230, 20, 20))).decode(), content_type="application/octet-stream")
    c.route(blue, body_b64=base64.b64encode(solid_png((20, 40, 230))).decode(), content_type="image/png")
    # A script that the URL calls "html": as assets/*.html, a page a browser runs.
    c.route("mmbiz.qpic.cn/mmbiz_png/page/640?wx_fmt=html", body="<script>alert(1)</script>",
            content_type="application/octet-stream")
    # An SVG, which runs its scripts when its file is opened by itself.
    c.route("mmbiz.qpic.cn/mmbiz_svg/run/640?wx_fmt=svg",
            body='<svg xmlns="http://www.w3.org/2000/svg" onload="alert(1)"><script>alert(2)</script></svg>',
            content_type="image/svg+xml")
    link_b = f"https://{MP}/s?__biz=MD&mid=2&idx=1&sn=b"
    link_a = f"https://{MP}/s?__biz=MD&mid=1&idx=1&sn=a"
    meta = ('<meta name="author" content="作者 &amp; 甲">\n<script>var nickname = "测试号";\n'
            'var msg_desc = htmlDecode("摘要 &quot;一&quot; &amp; 二");</script>\n')
    body_b = f'{meta}<div id="js_content"><p>第二篇的正文</p><p><img data-src="https://{logo}"></p></div>'
    code = ('<section class="code-snippet__fix code-snippet__js"><ul class="code-snippet__line-index '
            'code-snippet__js"><li></li><li></li></ul><pre class="code-snippet__js" data-lang="javascript">'
            '<code><span class="code-snippet_outer">function f() {</span></code><code><span '
            'class="code-snippet_outer">  return 1; // *不是强调*</span></code><code><span '
            'class="code-snippet_outer">}</span></code></pre></section>')
    voice = "MzA5NzQ3Njk2NV8yNjQ3NTc4NTQ5"
    body_a = (f'{meta}<div class="rich_media_content " id="js_content" style="visibility: hidden;">\n'
              '<h2>小标题</h2>\n'
              '<section><section><span style="font-weight: bold;">粗体：</span><span>正文</span></section></section>\n'
              '<p><em>斜体</em>、<del>删除</del>、<span style="font-style: italic">样式斜体</span>'
              '、<span style="font-weight: 700">样式粗体</span><br>换行</p>\n'
              '<ul><li>一<ul><li>一之一</li></ul></li><li>二</li></ul><ol><li>甲</li><li>乙</li></ol>\n'
              '<blockquote><p>引用的话</p></blockquote><hr>\n'
              '<table><tr><td>表头一</td><td>表头|二</td></tr><tr><td>1</td><td>2</td></tr></table>\n'
              f'{code}\n'
              f'<p><a href="{link_b.replace("&", "&amp;")}">第二篇</a> <a href="https://example.com/x">外链</a></p>\n'
              f'<p><a href="https://example.com/img"><img data-src="https://{blue}" alt="蓝图"></a></p>\n'
              f'<p><img data-src="https://{logo}"></p>\n'
              '<p><img data-src="https://mmbiz.qpic.cn/mmbiz_png/gone/640?wx_fmt=png"></p>\n'
              '<p><img data-src="https://mmbiz.qpic.cn/mmbiz_png/page/640?wx_fmt=html"></p>\n'
              '<p><img data-src="https://mmbiz.qpic.cn/mmbiz_svg/run/640?wx_fmt=svg"></p>\n'
              '<p>* 不是列表 # 不是标题 [不是链接]</p>\n'
              '<p style="display: none">隐藏的字</p><script>var hidden_script = 1;</script>\n'
              f'<mpvoice class="js_editor_audio" name="voice" voice_encode_fileid="{voice}"></mpvoice>\n'
              f'<iframe class="video_iframe" data-mpvid="{VID_A}" data-src="https://{MP}/mp/readtemplate?'
              f't=pages/video_player_tmpl&amp;vid={VID_A}"></iframe>\n</div>' + voices(voice))
    c.route(link_b.replace(f"https://{MP}", MP, 1), body=page("Markdown 第二篇", MARCH_5, body_b))
    c.route(link_a.replace(f"https://{MP}", MP, 1), body=page("Markdown: 测试 #1 \"全\"", MARCH_6, body_a))
    c.route(RES + "/voice/getvoice?mediaid=" + voice, body="clip")
    c.route(MP + INFO + VID_A, **answer(f"https://{VIDEO_HOST}/a.mp4", "Video A"))
    c.route(VIDEO_HOST + "/a.mp4", size=1000, fill="a")
    return link_a, link_b


def case_markdown(c):
    needs_linux_binary(c)
    link_a, link_b = markdown_pages(c)
    c.serve()
    work = c.work_dir()
    out = c.run(link_a, args=["--markdown", "--archive", "saved.jsonl"], work=work)
    same_markdown_on_linux(c, link_a, ["--markdown", "--archive", "saved.jsonl"], work)
    c.equal("exit status", out.status, 0)
    c.equal("stderr", out.stderr, "")
    gone = "https://mmbiz.qpic.cn/mmbiz_png/gone/640?wx_fmt=png"
    script = "https://mmbiz.qpic.cn/mmbiz_png/page/640?wx_fmt=html"
    svg = "https://mmbiz.qpic.cn/mmbiz_svg/run/640?wx_fmt=svg"
    c.true("the failed images are reported: " + out.stdout,
           f"3 of 5 images of the Markdown could not be saved: cannot fetch {gone}: HTTP status 404; "
           f"the response to {script} is no image (application/octet-stream); "
           f"the response to {svg} is no image (image/svg+xml)\n" in out.stdout)
    md_a = "2021-03-06_Markdown，测试#1，全，.md"
    md_b = "2021-03-05_Markdown第二篇.md"
    c.true(f"a Markdown file beside each page: {sorted(out.files)}",
           md_a in out.files and md_b in out.files and md_a[:-3] + ".html" in out.files)
    if c.failures:
        return
    a, b = out.raw_files[md_a], out.raw_files[md_b]
    c.true("LF line ends on every system", b"\r" not in a and b"\r" not in b)
    matter, body_a = front_matter(a)
    c.equal("front matter", matter, {
        "title": "Markdown: 测试 #1 \"全\"", "account": "测试号", "author": "作者 & 甲",
        "published": matter.get("published"), "source": link_a, "created": matter.get("created"),
        "description": "摘要 \"一\" & 二", "clips": ["2021-03-06___Markdown，测试#1，全，___1.mp3"],
        "video": "2021-03-06___VideoA.mp4"})
    published = matter.get("published")
    c.equal("published, in the local zone with its offset",
            published.isoformat() if hasattr(published, "isoformat") else published, "2021-03-06T01:00:00+08:00")
    html = cmark(body_a.encode())
    for what, needle in [
            ("heading", "<h2>小标题</h2>"),
            ("bold by style before CJK punctuation, the colon bold as shown", "<strong>粗体：</strong>正文"),
            ("italic", "<em>斜体</em>"), ("struck", "<del>删除</del>"), ("italic by style", "<em>样式斜体</em>"),
            ("bold by style", "<strong>样式粗体</strong>"), ("line break", "<br />\n换行"),
            ("nested list", "<ul>\n<li>一\n<ul>\n<li>一之一</li>\n</ul>\n</li>\n<li>二</li>\n</ul>"),
            ("ordered list", "<ol>\n<li>甲</li>\n<li>乙</li>\n</ol>"),
            ("quote", "<blockquote>\n<p>引用的话</p>\n</blockquote>"), ("rule", "<hr />"),
            ("table, first row as header", "<th>表头一</th>\n<th>表头|二</th>"),
            ("code snippet", '<pre><code class="language-javascript">function f() {\n  return 1; // *不是强调*\n}\n'
                             '</code></pre>'),
            ("link to the other article's Markdown", f'<a href="{urllib.parse.quote(md_b)}">第二篇</a>'),
            ("external link", '<a href="https://example.com/x">外链</a>'),
            ("image inside its link", '<a href="https://example.com/img"><img src="assets/'),
            ("failed image keeps its URL", f'<img src="{gone}"'),
            ("text that looks like Markdown", "<p>* 不是列表 # 不是标题 [不是链接]</p>"),
            ("the clip where its player stood",
             f'<a href="{urllib.parse.quote("2021-03-06___Markdown，测试#1，全，___1.mp3")}">音频 1</a>'),
            ("the video where its player stood", '<a href="2021-03-06___VideoA.mp4">视频</a>')]:
        c.true(f"{what}: {needle!r} not in\n{html}", needle in html)
    for absent in ["隐藏的字", "hidden_script", "raw HTML omitted", "<p></p>"]:
        c.true(f"{absent!r} in\n{html}", absent not in html)
    images_a = assets_of(c, work, html, remote=[gone, script, svg])
    images_b = assets_of(c, work, cmark(front_matter(b)[1].encode()))
    c.equal("A's local images", len(images_a), 2)
    c.true(f"the logo both articles show is one file: {images_a} {images_b}", images_b and images_b[0] in images_a)
    c.equal("files in assets/", sorted(os.listdir(os.path.join(work, "assets"))), sorted(set(images_a) and
            {n[len("assets/"):] for n in images_a}))
    record = record_of(work)
    c.equal("the record names each Markdown file", [r.get("markdown") for r in record], [md_b, md_a])
    index = out.files.get("index.html", b"").decode()
    c.true("the index links each Markdown file", all(
        f'href="{urllib.parse.quote(n)}">Markdown</a>' in index for n in (md_a, md_b)))

    # A later run: an article that links MB, recorded before, goes to its
    # Markdown file by the record.
    link_c = f"https://{MP}/s?__biz=MD&mid=3&idx=1&sn=c"
    c.route(link_c.replace(f"https://{MP}", MP, 1), body=page("Third", MARCH_6, (
        f'<div id="js_content"><p><a href="{link_b.replace("&", "&amp;")}&amp;scene=21#rd">旧文</a></p></div>')))
    c.publish_routes()
    sub = os.path.join(work, "later")
    os.mkdir(sub)
    again = c.run(link_c, args=["--markdown", "--archive", "../saved.jsonl"], work=sub)
    c.equal("later: exit status", again.status, 0)
    third = again.raw_files.get("2021-03-06_Third.md", b"")
    c.true(f"later: the link goes to the recorded Markdown file: {third!r}",
           f"[旧文](../{urllib.parse.quote(md_b)})".encode() in third)


def case_markdown_offline(c):
    """--offline and --markdown together: an image fetched for the offline
    page is not fetched again."""
    link_a, _ = markdown_pages(c)
    c.serve()
    work = c.work_dir()
    out = c.run(link_a, args=["--offline", "--markdown"], work=work)
    c.equal("exit status", out.status, 0)
    targets = [r["target"] for r in out.requests if r["host"] == "mmbiz.qpic.cn"]
    for image in ["/mmbiz_png/blue/640?wx_fmt=png", "/mmbiz_png/gone/640?wx_fmt=png"]:
        c.equal(f"requests of {image}", targets.count(image), 1)
    c.equal("the logo, once per article", targets.count("/mmbiz_png/logo/640?wx_fmt=png"), 2)
    c.equal("Markdown files", len([n for n in out.files if n.endswith(".md")]), 2)


def case_markdown_no_image(c):
    """Bodies that are no image, whatever their URL (wx_fmt=png, jpeg) or
    their server (no type, a wrong one) calls them: no file in assets/, a
    line naming them, the image keeping its URL. A PNG the server calls a
    GIF is stored as the PNG it is."""
    shot = "mmbiz.qpic.cn/mmbiz_jpg/shot/640?wx_fmt=jpeg"
    c.route(shot, body_b64=base64.b64encode(solid_png((20, 200, 20))).decode(), content_type="image/gif")
    page_markup = "<p>not an image</p><script>alert(1)</script>"
    bodies = [  # (URL, body, Content-Type)
        ("mmbiz.qpic.cn/mmbiz_png/html/640?wx_fmt=png", page_markup, ""),
        ("mmbiz.qpic.cn/mmbiz_jpg/html/640?wx_fmt=jpeg", page_markup, "application/octet-stream"),
        ("mmbiz.qpic.cn/mmbiz_png/json/640?wx_fmt=png", '{"base_resp":{"ret":-1}}', "image/png"),
        ("mmbiz.qpic.cn/mmbiz_jpg/xhtml/640?wx_fmt=jpeg",
         '<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><body><script>alert(2)</script>'
         '</body></html>', ""),
        ("mmbiz.qpic.cn/mmbiz_png/svg/640?wx_fmt=png",
         '<!-- drawn by hand --><svg xmlns="http://www.w3.org/2000/svg" onload="alert(3)"/>', "image/jpeg"),
    ]
    for url, body, content_type in bodies:
        c.route(url, body=body, content_type=content_type)
    link = f"https://{MP}/s?__biz=NI&mid=1&idx=1&sn=a"
    images = "".join(f'<p><img data-src="https://{url}"></p>' for url, _, _ in bodies)
    c.route(link.replace(f"https://{MP}", MP, 1), body=page("No image", MARCH_6, (
        f'<div id="js_content"><p>正文</p>{images}<p><img data-src="https://{shot}"></p></div>')))
    c.serve()
    work = c.work_dir()
    out = c.run(link, args=["--markdown"], work=work)
    c.equal("exit status", out.status, 0)
    remote = [f"https://{url}" for url, _, _ in bodies]
    reasons = [f"the response to {remote[0]} is no image",
               f"the response to {remote[1]} is no image (application/octet-stream)",
               f"the response to {remote[2]} is no image (image/png)",
               f"the response to {remote[3]} is no image",
               f"the response to {remote[4]} is no image (image/jpeg)"]
    c.true("one line names each: " + out.stdout,
           "5 of 6 images of the Markdown could not be saved: " + "; ".join(reasons) + "\n" in out.stdout)
    markdown = out.raw_files.get("2021-03-06_Noimage.md", b"")
    html = cmark(front_matter(markdown)[1].encode()) if markdown else ""
    for url in remote:
        c.true(f"{url} keeps its URL:\n{html}", f'<img src="{url}"' in html)
    stored = sorted(os.listdir(os.path.join(work, "assets"))) if os.path.isdir(os.path.join(work, "assets")) else []
    c.equal("assets/: only the PNG, by its bytes", [n[-4:] for n in stored], [".png"])
    c.equal("its image is the stored file", sorted(assets_of(c, work, html, remote=remote)), [f"assets/{n}" for n in stored])


def recorded_line(key, link, title, page_name, markdown):
    return json.dumps({"key": key, "link": link, "date": "2021-03-05", "title": title, "page": page_name,
                       "clips": [], "video": None, "saved": "2021-03-05T00:00:00Z", "markdown": markdown},
                      ensure_ascii=False, separators=(",", ":")) + "\n"


def case_markdown_record_outside(c):
    """A record written by hand or another tool whose `markdown` names leave
    its folder: an article linking them keeps the links to the articles'
    URLs, as index.html links no such file; a name inside goes to its file."""
    outside = ["/etc/passwd", "../../../../etc/passwd", "//evil.example/share/x.md", "\\\\evil\\x.md",
               "C:/Windows/x.md", "a/../../x.md", ".. /x.md"]
    names = outside + ["notes/inside.md"]
    links = [f"https://{MP}/s?__biz=RO&mid={n}&idx=1&sn=s" for n in range(1, len(names) + 1)]
    work = c.work_dir()
    with open(os.path.join(work, "saved.jsonl"), "w", encoding="utf-8") as f:
        for n, (name, link) in enumerate(zip(names, links), 1):
            f.write(recorded_line(f"__biz=RO&mid={n}&idx=1", link, f"Old {n}", f"old{n}.html", name))
    link = f"https://{MP}/s?__biz=RO&mid=100&idx=1&sn=s"
    anchors_markup = "".join(f'<p><a href="{l.replace("&", "&amp;")}">旧文{n}</a></p>'
                             for n, l in enumerate(links, 1))
    c.route(link.replace(f"https://{MP}", MP, 1), body=page("Linker", MARCH_6,
                                                            f'<div id="js_content">{anchors_markup}</div>'))
    c.serve()
    out = c.run(link, args=["--markdown", "--archive", "saved.jsonl"], work=work)
    c.equal("exit status", out.status, 0)
    markdown = out.raw_files.get("2021-03-06_Linker.md", b"").decode()
    hrefs = re.findall(r'<a href="([^"]*)">旧文', cmark(front_matter(markdown.encode())[1].encode()) if markdown else "")
    c.equal("each link's target", [__import__("html").unescape(h) for h in hrefs], links[:-1] + ["notes/inside.md"])
    index = out.files.get("index.html", b"").decode()
    c.true("the index links no outside name either",
           all(f'href="{urllib.parse.quote(n)}"' not in index for n in outside) and 'href="notes/inside.md"' in index)


def case_markdown_unwritable(c):
    """A Markdown file that can't be written (assets/ is a file; a folder has
    the .md's name): the page keeps its name, the .md gets one line, no
    fallback file, and the article is not recorded, so a later run writes
    the missing .md."""
    logo = "mmbiz.qpic.cn/mmbiz_png/logo/640?wx_fmt=png"
    c.route(logo, body_b64=base64.b64encode(solid_png((230, 20, 20))).decode(), content_type="image/png")
    link_b = f"https://{MP}/s?__biz=UW&mid=2&idx=1&sn=b"
    link_a = f"https://{MP}/s?__biz=UW&mid=1&idx=1&sn=a"
    c.route(link_b.replace(f"https://{MP}", MP, 1), body=page("Beta", MARCH_5, '<div id="js_content"><p>乙</p></div>'))
    c.route(link_a.replace(f"https://{MP}", MP, 1), body=page("Alpha", MARCH_6, (
        f'<div id="js_content"><p>甲</p><p><img data-src="https://{logo}"></p></div>' + anchors(link_b))))
    c.serve()
    work = c.work_dir()
    with open(os.path.join(work, "assets"), "w") as f:
        f.write("a file where the images' folder goes\n")
    os.mkdir(os.path.join(work, "2021-03-05_Beta.md"))
    out = c.run(link_a, args=["--markdown", "--archive", "saved.jsonl"], work=work)
    c.equal("exit status", out.status, 1)
    c.equal("stderr", out.stderr, "wxsave: 2 Markdown files could not be written\n")
    lines = out.stdout.splitlines()
    for md in ["2021-03-05_Beta.md", "2021-03-06_Alpha.md"]:
        said = [line for line in lines if line.endswith(f"; {md} is not written")]
        c.true(f"one line for {md}: {out.stdout!r}", len(said) == 1)
    c.equal("the pages under their names, no fallback file, no .md",
            sorted(n for n in out.files if n.endswith((".html", ".md")) and n != "index.html"),
            ["2021-03-05_Beta.html", "2021-03-06_Alpha.html"])
    c.equal("nothing recorded", record_of(work), [])
    os.remove(os.path.join(work, "assets"))
    os.rmdir(os.path.join(work, "2021-03-05_Beta.md"))
    again = c.run(link_a, args=["--markdown", "--archive", "saved.jsonl"], work=work)
    c.equal("again: exit status", again.status, 0)
    c.equal("again: both Markdown files", sorted(n for n in again.files if n.endswith(".md")),
            ["2021-03-05_Beta.md", "2021-03-06_Alpha.md"])
    c.equal("again: recorded with them", [r.get("markdown") for r in record_of(work) or []],
            ["2021-03-05_Beta.md", "2021-03-06_Alpha.md"])


REAL_PAGE = os.path.join(HERE, "..", "..", "shared", "pages", "2022-raw-article.html")


def case_markdown_real_page(c):
    """The raw 2022 article page as the platform sent it, with its images:
    the Markdown keeps the body's visible text, character by character in
    order, shows no raw HTML, and every image is a local file."""
    if not os.path.exists(REAL_PAGE):
        raise Skip(REAL_PAGE + " is missing (the shared real pages lie beside the clone)")
    needs_linux_binary(c)
    with open(REAL_PAGE, encoding="utf-8") as f:
        raw = f.read()
    link = f"https://{MP}/s?__biz=MzAxMzgxNzUxOA==&mid=2650804290&idx=8&sn=d625de357b53f96d710aca4e6ec7f57c"
    c.route(link.replace(f"https://{MP}", MP, 1), body=raw)
    # The articles it links, which the run saves too: small pages.
    for line in raw.splitlines():
        for href in re.findall(r'<a.*?href="(https?://mp\.weixin\.qq\.com/s\?.*?)"', line):
            target = urllib.parse.urlsplit(__import__("html").unescape(href))
            c.route(MP + target.path + "?" + target.query, body=page("Linked", MARCH_5))
    body = TextOf(raw, root="js_content")
    shades = [(40 * i % 255, 90, 200 - 20 * i % 200) for i in range(len(body.images))]
    for src, shade in zip(body.images, shades):
        target = urllib.parse.urlsplit(__import__("html").unescape(src))
        c.route(target.netloc + target.path + "?" + target.query,
                body_b64=base64.b64encode(solid_png(shade)).decode(), content_type="image/jpeg")
    c.serve()
    work = c.work_dir()
    out = c.run(link, args=["--markdown"], work=work)
    c.equal("exit status", out.status, 0)
    same_markdown_on_linux(c, link, ["--markdown"], work)
    names = [n for n in out.files if n.endswith(".md") and "Linked" not in n]
    c.equal("its Markdown file", names, ["2022-07-31_绥德：33名退役军人被表彰.md"])
    if c.failures:
        return
    markdown = out.raw_files[names[0]]
    matter, text = front_matter(markdown)
    c.equal("title and account", (matter.get("title"), matter.get("account")), ("绥德：33名退役军人被表彰", "掌上绥德"))
    html = cmark(text.encode())
    shown = TextOf(html)
    expected, actual = body.characters(), shown.characters()
    kept, lost = kept_in_order(expected, actual)
    print(f"real page: {kept} of {len(expected)} visible characters of the body kept in order "
          f"({100 * kept / len(expected):.2f} %), {len(actual)} characters in the Markdown's rendering, "
          f"{len(body.images)} images, {len(shown.images)} shown")
    c.equal(f"the body's visible text, in order (first lost: {lost!r})", kept, len(expected))
    c.equal("no raw HTML", html.count("raw HTML omitted"), 0)
    c.equal("every image of the body shown", len(shown.images), len(body.images))
    assets_of(c, work, html)
