"""Capture and naming: a whole run over a start page's links, the lines it
prints and the files it names; pages too big or not HTML at all."""
import base64
import os
import random

from browser import CHROMIUM, chromium
from fixtures import (INFO, MARCH_5, MARCH_6, MP, PROMPT, RES, UA, VIDEO_HOST, VID_A, VID_B, anchors, answer, page,
                      solid_png, voices)
from harness import Skip


def case_whole_run(c):
    start = f"https://{MP}/s?__biz=START&mid=0"
    link_a = f"https://{MP}/s?__biz=A&amp;mid=1"
    link_b = f"http://{MP}/s?__biz=B"
    link_c = f"https://{MP}/s?__biz=C"
    a = page("Alpha: one", MARCH_6, voices("a1", "a2") + f"<p>vid={VID_A}</p>")
    b = page("贝塔 Beta", MARCH_5, voices("b1") + f"<iframe data-mpvid=\"{VID_B}\"></iframe>")
    gamma = page("Gamma", MARCH_6, "<p>no media</p>")
    s = page("Start / Page", MARCH_6, voices("s1") + "\n" +
             anchors(link_a, link_b, "https://example.com/s?x=1", link_c, link_a))
    video_a = f"https://{VIDEO_HOST}/a.mp4?vkey=1&amp;x"
    c.route(MP + "/s?__biz=START&mid=0", body=s)
    c.route(MP + "/s?__biz=A&mid=1", body=a)
    c.route(MP + "/s?__biz=B", body=b, charset="gbk", content_type="text/html; charset=GBK")
    c.route(MP + "/s?__biz=C", body=gamma, gzip=True)
    clips = {i: {"body_b64": base64.b64encode(os.urandom(3000 + n)).decode()}
             for n, i in enumerate(["a1", "a2", "b1", "s1"])}
    for i, clip in clips.items():
        c.route(RES + "/voice/getvoice?mediaid=" + i, content_type="audio/mpeg", **clip)
    c.route(MP + INFO + VID_A, **answer(video_a, "Video: A"))
    c.route(MP + INFO + VID_B, **answer(f"https://{VIDEO_HOST}/b.mp4", "Video B"))
    c.route(VIDEO_HOST + "/a.mp4?vkey=1&amp;x", size=300000, fill="a", content_type="video/mp4")
    c.route(VIDEO_HOST + "/b.mp4", size=200000, fill="b", content_type="video/mp4")
    c.serve()
    out = c.run(start)

    def lines_a():
        return ["2021-03-06 Alpha: one", "正在下载音频：Alpha: one.mp3", "正在下载音频：Alpha: one.mp3",
                "视频id " + VID_A, "正在下载视频：Video，A.mp4"]
    expected = [PROMPT + "文章总数 5"] + lines_a() + [
        "2021-03-05 贝塔 Beta", "正在下载音频：贝塔 Beta.mp3", "视频id " + VID_B, "正在下载视频：VideoB.mp4",
        "2021-03-06 Gamma"] + lines_a() + ["2021-03-06 Start / Page", "正在下载音频：Start / Page.mp3"]
    c.equal("exit status", out.status, 0)
    c.equal("stderr", out.stderr, "")
    c.equal("stdout", out.stdout, "\n".join(expected) + "\n")
    b64 = base64.b64decode
    c.equal("files", out.files, {
        "2021-03-06_Alpha，one.html": page("Alpha: one", MARCH_6, voices("a1", "a2") + f"<p>vid={VID_A}</p>",
                                           saved=True).encode(),
        "2021-03-06___Alpha，one___1.mp3": b64(clips["a1"]["body_b64"]),
        "2021-03-06___Alpha，one___2.mp3": b64(clips["a2"]["body_b64"]),
        "2021-03-06___Video，A.mp4": b"a" * 300000,
        "2021-03-05_贝塔Beta.html": page("贝塔 Beta", MARCH_5, voices("b1") +
                                         f"<iframe data-mpvid=\"{VID_B}\"></iframe>", saved=True).encode(),
        "2021-03-05___贝塔Beta___1.mp3": b64(clips["b1"]["body_b64"]),
        "2021-03-05___VideoB.mp4": b"b" * 200000,
        "2021-03-06_Gamma.html": page("Gamma", MARCH_6, "<p>no media</p>", saved=True).encode(),
        "2021-03-06_Start，Page.html": page("Start / Page", MARCH_6, voices("s1") + "\n" +
                                            anchors(link_a, link_b, "https://example.com/s?x=1", link_c, link_a),
                                            saved=True).encode(),
        "2021-03-06___Start，Page___1.mp3": b64(clips["s1"]["body_b64"]),
    })
    visits_a = [(MP, "/s?__biz=A&mid=1", True), (RES, "/voice/getvoice?mediaid=a1", True),
                (RES, "/voice/getvoice?mediaid=a2", True), (MP, INFO + VID_A, True),
                (VIDEO_HOST, "/a.mp4?vkey=1&amp;x", True)]
    c.equal("requests", [(r["host"], r["target"], r["tls"]) for r in out.requests],
            [(MP, "/s?__biz=START&mid=0", True)] + visits_a +
            [(MP, "/s?__biz=B", False), (RES, "/voice/getvoice?mediaid=b1", True), (MP, INFO + VID_B, True),
             (VIDEO_HOST, "/b.mp4", True), (MP, "/s?__biz=C", True)] + visits_a +
            [(MP, "/s?__biz=START&mid=0", True), (RES, "/voice/getvoice?mediaid=s1", True)])
    c.equal("user agents", {r["user_agent"] for r in out.requests}, {UA})
    c.equal("requests through a proxy", [r for r in out.requests if r["via_proxy"]], [])


def case_huge_page(c):
    huge = "<a " * (50_000_000 // 3)  # 50 MB on one line, full of anchors without href
    c.route(MP + "/s?__biz=HUGE", body=huge)
    c.serve()
    # One tag of 16 million repeats of one attribute name. The run's time-out
    # only catches a hang (about 4 s alone, several times that beside the
    # rest of the suite); bench/page_bench.cc shows that page work stays
    # linear.
    out = c.run(f"https://{MP}/s?__biz=HUGE", timeout=240)
    c.equal("exit status", out.status, 0)
    c.equal("count line", out.stdout.split("\n")[0], PROMPT + "文章总数 1")
    c.true("no title reported", "no title" in out.stdout)
    c.equal("fallback", [len(f) for f in c.fallbacks(out)], [len(huge)])
    c.true("fallback holds the page", c.fallbacks(out) == [huge.encode()])


def case_random_page(c):
    noise = random.Random(7).randbytes(5_000_000)
    c.route(MP + "/s?__biz=NOISE", body_b64=base64.b64encode(noise).decode(),
            content_type="text/html")
    c.serve()
    out = c.run(f"https://{MP}/s?__biz=NOISE", timeout=60)
    c.equal("exit status", out.status, 0)
    c.equal("fallback files", len(c.fallbacks(out)), 1)
    # Invalid bytes become U+FFFD; the rewrite finds nothing in noise.
    expected = noise.decode("utf-8", errors="replace").encode("utf-8")
    c.true("fallback holds the page decoded", c.fallbacks(out) == [expected])


def case_charset_gbk_in_browser(c):
    """A GBK page that declares GBK itself, twice, saved bare and with
    --offline: the file declares UTF-8, which it is written in, and its
    Chinese text reads right in Chromium's DOM. A UTF-8 page is saved byte
    for byte as before."""
    if not os.access(CHROMIUM, os.X_OK):
        raise Skip(CHROMIUM + " is not installed (Debian package chromium)")
    text = "中文测试句"
    declarations = ('<meta charset="gbk"><meta http-equiv="Content-Type" content="text/html; charset=GB2312">')
    gbk = page("汉字", MARCH_6, f'<p id="zh">{text}</p>').replace("<head>", "<head>" + declarations, 1)
    c.route(MP + "/s?__biz=GBK", body=gbk, charset="gbk", content_type="text/html; charset=GBK")
    utf8 = page("Utf8", MARCH_6, f'<p id="zh">{text}</p>').replace(
        "<head>", '<head><meta charset="utf-8"><meta http-equiv="Content-Type" content="text/html; charset=UTF8">', 1)
    c.route(MP + "/s?__biz=UTF8", body=utf8)
    c.route(RES + "/mmbizwap/a.css", content_type="text/css", body="p { margin: 0; }")
    c.route("mmbiz.qpic.cn/p.png", content_type="image/png",
            body_b64=base64.b64encode(solid_png((255, 255, 255), 8, 8)).decode())
    c.serve()
    scratch = c.ns.scratch
    name = "2021-03-06_汉字.html"
    for label, args in (("bare", []), ("offline", ["--offline"])):
        out = c.run(f"https://{MP}/s?__biz=GBK", args=args)
        c.equal(f"{label}: exit status", out.status, 0)
        saved = out.files.get(name, b"")
        c.true(f"{label}: the page's declarations name UTF-8",
               b'<meta charset="utf-8"><meta http-equiv="Content-Type" content="text/html; charset=utf-8">' in saved
               and b"gbk" not in saved.lower() and b"gb2312" not in saved.lower())
        if label == "bare":
            expected = page("汉字", MARCH_6, f'<p id="zh">{text}</p>', saved=True).replace(
                "<head>", "<head>" + declarations.replace("gbk", "utf-8").replace("GB2312", "utf-8"), 1)
            c.equal("bare: the page as received but for its declarations", saved, expected.encode())
        on_disk = os.path.join(scratch, f"{label}.html")
        with open(on_disk, "wb") as f:
            f.write(saved)
        dom, _ = chromium(on_disk, scratch)
        c.true(f"{label}: the Chinese text reads right in Chromium's DOM",
               f'<p id="zh">{text}</p>' in dom and "汉字" in dom)
    out = c.run(f"https://{MP}/s?__biz=UTF8")
    c.equal("utf-8: exit status", out.status, 0)
    expected = page("Utf8", MARCH_6, f'<p id="zh">{text}</p>', saved=True).replace(
        "<head>", '<head><meta charset="utf-8"><meta http-equiv="Content-Type" content="text/html; charset=UTF8">', 1)
    c.equal("utf-8: the page byte for byte as before", out.files.get("2021-03-06_Utf8.html", b""), expected.encode())
