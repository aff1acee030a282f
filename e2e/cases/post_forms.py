"""The forms of post whose body lives in the page's script data (text posts,
image posts, articles with the body in content_noencode), with --markdown,
--offline and --epub, and as a bare run saves them."""
import base64
import os
import re

from browser import CHROMIUM, chromium, screenshot_colours
from cases.books import book_of, epubcheck, remote_references
from cases.markdown import TextOf, assets_of, cmark, front_matter, kept_in_order
from fixtures import MARCH_6, MP, solid_png
from harness import Skip


def post_form_pages():
    """The three forms of post whose body lives in the page's script data, as
    public descriptions of 2024-2026 pages give them: {name: (link, page,
    its visible text, its pictures' colours in order)}."""
    head = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title></title></head><body>\n"
    shots = "https://mmbiz.qpic.cn/mmbiz_png/%s/640?wx_fmt=png"
    text_post = (
        head + '<div class="rich_media_area_primary"><div id="js_text_content"></div></div>\n'
        "<script>\nwindow.ct = '" + MARCH_6 + "';\nwindow.cgiDataNew = {\n"
        "  nick_name: JsDecode('掌上\\x26amp;小站'),\n  title: JsDecode('四月的文字'),\n"
        "  item_show_type: '10' * 1,\n"
        "  content_noencode: JsDecode('第一段第一行\\x0a第一段第二行 \\uD83D\\uDE00\\x0a\\x0a"
        "第二段 \\x26lt;原文\\x26gt; \\x22引号\\x22 O\\x27Brien\\x0a'),\n};\n</script>\n</body></html>")
    image_post = (
        head + "<script>\nvar msg_title = '春日图集'.html(false);\nvar ct = \"" + MARCH_6 + "\";\n"
        "var msg_desc = htmlDecode(\"\\uD83D\\uDE00 图\");\n</script>\n"
        '<div class="rich_media_content" id="js_content" style="visibility: hidden;"></div>\n'
        "<script>\nwindow.cgiDataNew = {\n  item_show_type: '8',\n  picture_page_info_list: [\n"
        "    { cdn_url: JsDecode('" + shots % "red" + "'), width: 64, height: 32 },\n"
        "    { cdn_url: '" + shots % "blue" + "', width: 64, height: 32 },\n  ],\n"
        "  content_noencode: JsDecode('图片的说明文字\\x0a第二行'),\n};\n</script>\n</body></html>")
    data_article = (
        head + "<script>\nvar msg_title = '正文在数据里'.html(false);\nvar ct = \"" + MARCH_6 + "\";\n"
        "var cgiData = {\n  content_noencode: JsDecode('\\x3cp\\x3e正文第一段 \\x26amp;lt;b\\x26amp;gt; 一\\x26amp;二"
        "\\x3c/p\\x3e\\x3cp\\x3e\\x3cimg data-src=\\x22" + shots % "yellow" + "\\x22 style=\\x22width: 300px\\x22\\x3e"
        "\\x3c/p\\x3e\\x3cp\\x3e\\x3cstrong\\x3e第二段\\x3c/strong\\x3e\\x3c/p\\x3e'),\n};\n</script>\n</body></html>")
    return {
        "text": (f"https://{MP}/s?__biz=TEXT", text_post, "第一段第一行第一段第二行😀第二段<原文>\"引号\"O'Brien", []),
        "image": (f"https://{MP}/s?__biz=IMAGE", image_post, "图片的说明文字第二行", ["red", "blue"]),
        "data": (f"https://{MP}/s?__biz=DATA", data_article, "正文第一段<b>一&二第二段", ["yellow"]),
    }


def case_post_forms(c):
    """A text post, an image post and an article whose body is in the
    page's data, with --markdown --offline --epub: each named by its date
    and title, its .md keeping its text in order and its pictures as local
    files, its offline page showing the text and the pictures with no
    network, its chapter of the book its text and pictures. A bare run of each keeps the page as received, rewritten as
    specified, under the specified name (a fallback file for the text post,
    which names no msg_title)."""
    if not os.access(CHROMIUM, os.X_OK):
        raise Skip(CHROMIUM + " is not installed (Debian package chromium)")
    colours = {"red": (230, 20, 20), "blue": (20, 40, 230), "yellow": (240, 220, 10)}
    forms = post_form_pages()
    for link, body, _, _ in forms.values():
        c.route(link.replace(f"https://{MP}", MP, 1), body=body)
    for name, rgb in colours.items():
        c.route(f"mmbiz.qpic.cn/mmbiz_png/{name}/640?wx_fmt=png", content_type="image/png",
                body_b64=base64.b64encode(solid_png(rgb)).decode())
    c.serve()
    names = {"text": "2021-03-06_四月的文字", "image": "2021-03-06_春日图集", "data": "2021-03-06_正文在数据里"}

    for form, (link, body, _, _) in forms.items():
        bare = c.run(link)
        c.equal(f"{form}, bare: exit status", bare.status, 0)
        as_specified = body.replace("data-src", "src").encode()
        if form == "text":
            c.equal(f"{form}, bare: the page in a fallback file", c.fallbacks(bare), [as_specified])
            c.equal(f"{form}, bare: no other file", len(bare.files), 1)
        else:
            c.equal(f"{form}, bare: files", sorted(bare.files), [names[form] + ".html"])
            c.equal(f"{form}, bare: the page as specified", bare.files.get(names[form] + ".html"), as_specified)

    work = c.work_dir()
    out = c.run("", args=["--offline", "--markdown", "--epub", "posts.epub"] +
                [link for link, _, _, _ in forms.values()], work=work)
    c.equal("exit status", out.status, 0)
    c.equal("files", sorted(out.files),
            sorted([n + ext for n in names.values() for ext in (".html", ".md")] + ["posts.epub"]))
    c.equal("no line but the counts and the dates", [line for line in out.stdout.splitlines()
                                                      if not line.startswith(("文章总数", "2021-03-06 "))], [])
    if c.failures:
        return
    scratch = c.ns.scratch
    for name, data in out.raw_files.items():
        with open(os.path.join(scratch, name), "wb") as f:
            f.write(data)
    book = os.path.join(scratch, "posts.epub")
    entries, chapters = book_of(c, book)
    c.equal("the book's chapters, in the run's order", [title for title, _ in chapters],
            [name[len("2021-03-06_"):] for name in names.values()])
    images = {name: data for name, data in entries.items() if name.startswith("EPUB/images/")}
    c.equal("the book's images: each picture once", len(images), len(colours))
    for (form, (link, body, text, pictures)), (_, xhtml) in zip(forms.items(), chapters):
        kept, lost = kept_in_order(text, TextOf(xhtml).characters())
        c.equal(f"{form}: the chapter's text in order (first lost: {lost!r})", kept, len(text))
        sources = re.findall(r'<img [^>]*src="([^"]*)"', xhtml)
        c.equal(f"{form}: the chapter's pictures, in the book", [
            "EPUB/" + os.path.normpath(os.path.join("text", src)) in images for src in sources], [True] * len(pictures))
        c.equal(f"{form}: the chapter reaches out to nothing", remote_references(xhtml), [])
    epubcheck(c, book, "the posts' book")

    for form, (link, body, text, pictures) in forms.items():
        matter, written = front_matter(out.raw_files[names[form] + ".md"])
        c.equal(f"{form}: the .md's title", matter.get("title"), names[form][len("2021-03-06_"):])
        rendered = cmark(written.encode())
        kept, lost = kept_in_order(text, TextOf(rendered).characters())
        c.equal(f"{form}: the .md's text in order (first lost: {lost!r})", kept, len(text))
        c.equal(f"{form}: the .md's pictures, local files", len(assets_of(c, work, rendered)), len(pictures))

        saved = out.raw_files[names[form] + ".html"].decode()
        c.equal(f"{form}: the offline page's pictures embedded", saved.count('src="data:image/png;base64,'),
                len(pictures))
        c.true(f"{form}: no picture's URL left in an img", 'src="https://mmbiz' not in saved)
        on_disk = os.path.join(scratch, names[form] + ".html")
        dom, _ = chromium(on_disk, scratch)
        kept, lost = kept_in_order(text, TextOf(dom).characters())
        c.equal(f"{form}: the offline page's text in Chromium (first lost: {lost!r})", kept, len(text))
        counts = screenshot_colours(on_disk, scratch, form)
        shown = {name for name, rgb in colours.items() if counts.get(rgb, 0) > 1000}
        c.equal(f"{form}: the pictures on screen", shown, set(pictures))
        dark = sum(n for rgb, n in counts.items() if max(rgb) < 80)
        c.true(f"{form}: its text is drawn ({dark} dark pixels)", dark > 300)
    matter, _ = front_matter(out.raw_files[names["text"] + ".md"])
    c.equal("text: the account, decoded", matter.get("account"), "掌上&小站")
    matter, _ = front_matter(out.raw_files[names["image"] + ".md"])
    c.equal("image: a surrogate pair of msg_desc, one character", matter.get("description"), "😀 图")


def case_post_forms_bad_data(c):
    """Data that can't be read, with --markdown --offline: an escape cut
    short, a content_noencode past the limit. Each gets one line naming the
    page; the article is still saved under its name, its page whole as
    received, and the run goes on."""
    head = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>\n<script>\nvar ct = \"" + MARCH_6 + "\";\n"
    cut = (head + "var msg_title = '断了'.html(false);\nvar d = {content_noencode: JsDecode('\\x3cp\\x3e半句\\u12'),"
           "};\n</script>\n<p>页面上的字</p>\n</body></html>")
    huge = (head + "var msg_title = '太大'.html(false);\nvar d = {content_noencode: JsDecode('\\x3cp\\x3e"
            + "大" * (3 << 20) + "\\x3c/p\\x3e')};\n</script>\n</body></html>")
    links = [f"https://{MP}/s?__biz=CUT", f"https://{MP}/s?__biz=HUGE"]
    for link, body in zip(links, [cut, huge]):
        c.route(link.replace(f"https://{MP}", MP, 1), body=body)
    c.serve()
    out = c.run("", args=["--markdown", "--offline"] + links)
    c.equal("exit status", out.status, 0)
    # A page past the Markdown writer's limit gets no .md at all.
    c.equal("files", sorted(out.files), ["2021-03-06_太大.html", "2021-03-06_断了.html", "2021-03-06_断了.md"])
    lines = [line for line in out.stdout.splitlines() if not line.startswith(("文章总数", "2021-03-06 "))]
    c.equal("a line for each", lines, [
        links[0] + ": the body in the page's data can't be read: an escape cut short (\\u without four hex digits)",
        links[1] + ": the body in the page's data is 9 MiB, past the 8 MiB an article's can be; it is not read",
        "2021-03-06_太大.md was not written: the article's page is over 8 MiB, each of its tags counted as 64 "
        "bytes more"])
    c.true("the page's own text kept", "页面上的字" in out.raw_files.get("2021-03-06_断了.html", b"").decode())
    c.true("the large page kept whole", ("大" * (3 << 20)).encode() in out.raw_files.get("2021-03-06_太大.html", b""))
