"""Offline pages (--offline) opened in Chromium: everything drawn without
a network, nothing reaching the platform, hostile pages and images."""
import base64
import io
import os
import re
import subprocess
import sys
import urllib.parse
import wave

from browser import CHROMIUM, chromium, screenshot_colours
from fixtures import INFO, MARCH_6, MP, PROMPT, RES, VIDEO_HOST, VID_A, answer, page, solid_png, voices
from harness import Skip


def silent_wav(seconds=1):
    """A WAV file of silence: Chromium plays it whatever the file's name says,
    in <audio> and <video> alike, so it stands for a clip and a video."""
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"\0\0" * 8000 * seconds)
    return out.getvalue()


# Opens the page in a frame and loads each of its players from its own
# source, as a reader's click would; the page's own policy applies to them
# (its scripts stay off: this one is the frame's parent's, which Chromium
# lets reach into a file's frame only with --allow-file-access-from-files;
# that the policy lets a reader's browser load them, without that flag, the
# console of the page opened alone shows).
MEDIA_HARNESS = """<html><body><iframe id="page" src="%s"></iframe><script>
document.getElementById("page").addEventListener("load", () => {
  const players = document.getElementById("page").contentDocument.querySelectorAll("audio, video");
  console.log("media players " + players.length);
  for (const m of players) {
    m.addEventListener("loadedmetadata", () => console.log("media loaded " + m.getAttribute("src")));
    m.addEventListener("error", () => console.log("media failed " + m.getAttribute("src")));
    m.load();
  }
});
</script></body></html>"""


def media_loads(html_path, scratch):
    """{player's src: whether Chromium loaded it} of the page's <audio> and
    <video> elements, without a network. Headless Chromium ends when its
    virtual time is spent, which on a loaded machine can come before a
    player's own thread has read the file: a player that told nothing is
    asked again, one that failed is not."""
    harness = os.path.join(scratch, "media-harness.html")
    with open(harness, "w", encoding="utf-8") as f:
        f.write(MEDIA_HARNESS % urllib.parse.quote(os.path.basename(html_path)))
    found = {}
    for _ in range(5):
        _, console = chromium(harness, scratch, file_access=True)
        players = None
        for line in console:
            m = re.search(r'"media players (\d+)"', line)
            if m:
                players = int(m.group(1))
            m = re.search(r'"media (loaded|failed) ([^"]*)"', line)
            if m:
                found.setdefault(m.group(2), m.group(1) == "loaded")
        if players is not None and len(found) >= players:
            break
    return found


def case_offline_in_browser(c):
    if not os.access(CHROMIUM, os.X_OK):
        raise Skip(CHROMIUM + " is not installed (Debian package chromium)")
    colours = {"red": (230, 20, 20), "blue": (20, 40, 230), "yellow": (240, 220, 10)}
    green = (10, 190, 60)  # the stylesheet's background of the body text
    magenta = (200, 30, 200)  # an image that a style attribute names, entity-encoded as pages write it
    cyan = (20, 200, 210)  # an image named by a stylesheet that the page's stylesheet imports from another folder
    images = "\n".join(f'<p><img class="rich_pages wxw-img" data-src="https://mmbiz.qpic.cn/mmbiz_png/{name}/640'
                       f'?wx_fmt=png" data-type="png" style="width: 300px; height: 120px;"></p>'
                       for name in colours)
    voice = "MzA5NzQ3Njk2NV8yNjQ3NTc4NTQ5"
    body = (f'<div class="rich_media_content " id="js_content" style="visibility: hidden;">\n'
            f'<p class="body-text">正文 The body text of the article.</p>\n{images}\n'
            f'<p><img data-src="https://mmbiz.qpic.cn/mmbiz_png/red/640?wx_fmt=png" style="width: 30px"></p>\n'
            f'<section style="width: 300px; height: 120px; background-image: url(&quot;'
            f'https://mmbiz.qpic.cn/mmbiz_png/magenta/640?wx_fmt=png&quot;); background-size: cover;"></section>\n'
            f'<div class="banner"></div>\n'
            f'<mpvoice class="js_editor_audio audio_iframe" name="voice" voice_encode_fileid="{voice}"></mpvoice>\n'
            f'<iframe class="video_iframe rich_pages" data-mpvid="{VID_A}" data-src="https://{MP}/mp/readtemplate?'
            f't=pages/video_player_tmpl&amp;vid={VID_A}"></iframe>\n</div>'
            + voices(voice))
    # Real pages ask for their hosts' connections ahead of need, which no
    # Content-Security-Policy governs.
    hints = '<link rel="dns-prefetch" href="//mmbiz.qpic.cn"><link rel="preconnect" href="https://res.wx.qq.com">'
    c.route(MP + "/s?__biz=OFF", body=page("Offline", MARCH_6, body).replace("<head>", "<head>" + hints, 1))
    c.route(RES + "/mmbizwap/a.css", content_type="text/css",
            body='@import "sub/b.css";\n'
                 ".body-text { background: rgb%s; color: #000; font-size: 40px; padding: 20px; }" % (green,))
    c.route(RES + "/mmbizwap/sub/b.css", content_type="text/css",
            body=".banner { background-image: url(../img/cyan.png); width: 300px; height: 120px; }")
    c.route(RES + "/mmbizwap/img/cyan.png", content_type="image/png",
            body_b64=base64.b64encode(solid_png(cyan)).decode())
    for name, rgb in list(colours.items()) + [("magenta", magenta)]:
        c.route(f"mmbiz.qpic.cn/mmbiz_png/{name}/640?wx_fmt=png", content_type="image/png",
                body_b64=base64.b64encode(solid_png(rgb)).decode())
    c.route("mmbiz.qpic.cn/p.png", content_type="image/png",  # the head image of every test page
            body_b64=base64.b64encode(solid_png((255, 255, 255), 8, 8)).decode())
    media = base64.b64encode(silent_wav()).decode()
    c.route(RES + "/voice/getvoice?mediaid=" + voice, content_type="audio/mpeg", body_b64=media)
    c.route(MP + INFO + VID_A, **answer(f"https://{VIDEO_HOST}/a.mp4", "Clip"))
    c.route(VIDEO_HOST + "/a.mp4", content_type="video/mp4", body_b64=media)
    c.serve()

    def seen(colour_counts):
        named = list(colours.items()) + [("green", green), ("magenta", magenta), ("cyan", cyan)]
        return {name for name, rgb in named
                if colour_counts.get(rgb, 0) > 2000}

    offline = c.run(f"https://{MP}/s?__biz=OFF", args=["--offline"])
    c.equal("offline: exit status", offline.status, 0)
    c.equal("offline: stdout", offline.stdout, PROMPT + "文章总数 1\n2021-03-06 Offline\n"
            "正在下载音频：Offline.mp3\n视频id " + VID_A + "\n正在下载视频：Clip.mp4\n")
    c.equal("offline: files", sorted(offline.files),
            ["2021-03-06_Offline.html", "2021-03-06___Clip.mp4", "2021-03-06___Offline___1.mp3"])
    c.equal("offline: each image and stylesheet fetched once, after the page and its media",
            sorted(r["target"] for r in offline.requests if r["target"].startswith(("/mmbiz", "/p.png"))),
            sorted(["/mmbizwap/a.css", "/mmbizwap/sub/b.css", "/mmbizwap/img/cyan.png", "/p.png"] +
                   [f"/mmbiz_png/{name}/640?wx_fmt=png" for name in list(colours) + ["magenta"]]))
    saved = offline.files.get("2021-03-06_Offline.html", b"").decode()
    c.true("offline: no network reference left in an img src, style or stylesheet",
           "src=\"https://mmbiz" not in saved and 'rel="stylesheet"' not in saved and "visibility: visible" in saved
           and "url(&quot;https" not in saved)
    c.true("offline: the policy comes first in the file (the page has no doctype)",
           saved.startswith("<meta http-equiv=\"Content-Security-Policy\""))
    scratch = c.ns.scratch
    for name, data in offline.files.items():
        with open(os.path.join(scratch, name), "wb") as f:
            f.write(data)
    on_disk = os.path.join(scratch, "2021-03-06_Offline.html")
    counts = screenshot_colours(on_disk, scratch, "offline")
    c.equal("offline: colours on screen (the body text's background, each image, the style attribute's image, "
            "the imported sheet's image)", seen(counts), {"red", "blue", "yellow", "green", "magenta", "cyan"})
    dark = sum(n for rgb, n in counts.items() if max(rgb) < 80)
    c.true(f"offline: the body text is drawn ({dark} dark pixels)", dark > 500)

    dom, console = chromium(on_disk, scratch)
    c.true("offline: the clip's player right after its element",
           '</mpvoice><audio controls="" preload="none" src="2021-03-06___Offline___1.mp3"></audio>' in dom)
    c.true("offline: the video's player in place of its iframe",
           '<video controls="" preload="metadata" src="2021-03-06___Clip.mp4"></video>' in dom
           and "<iframe" not in dom)
    # The policy blocks the page's scripts (and says so); anything else it
    # blocked, media beside the page included, would be a fault.
    blocked = [line for line in console if "violates" in line and "script" not in line.split("violates")[0]]
    c.equal("offline: nothing but scripts refused by the policy", blocked, [])
    c.equal("offline: the clip and the video load in their players, from the files beside the page",
            media_loads(on_disk, scratch), {"2021-03-06___Offline___1.mp3": True, "2021-03-06___Clip.mp4": True})

    before = len(c.read_log(c.log))
    net_log = os.path.join(scratch, "net-log.json")
    chromium(on_disk, scratch, net_log=net_log, namespace=c.ns)
    c.equal("offline, with the network up: no request reached the platform", c.read_log(c.log)[before:], [])
    with open(net_log, encoding="utf-8", errors="replace") as f:
        asked = sorted(set(re.findall(r'"url":"(https?://[^"/]*)', f.read())))
    # Chromium's own component updater and network clock ask Google whatever
    # page is open; none of them is the page's.
    asked = [url for url in asked if not re.search(r"\.(google\.com|googleapis\.com|gvt1\.com)$", url)]
    c.equal("offline, with the network up: no request of the page in Chromium's net log", asked, [])

    plain = c.run(f"https://{MP}/s?__biz=OFF")
    c.equal("plain: exit status", plain.status, 0)
    saved = plain.files.get("2021-03-06_Offline.html", b"").decode()
    with open(on_disk, "w", encoding="utf-8") as f:
        f.write(saved)
    c.equal("plain: colours on screen without the network", seen(screenshot_colours(on_disk, scratch, "plain")),
            set())
    # The net log shows a page's requests: the plain page's are there.
    chromium(on_disk, scratch, net_log=net_log, namespace=c.ns)
    with open(net_log, encoding="utf-8", errors="replace") as f:
        c.true("plain, with the network up: the net log holds the page's image requests",
               "https://mmbiz.qpic.cn" in f.read())


# Sets the title and asks the platform for a script and a fetch: a page whose
# title reads "ranscript" ran it.
HOSTILE_SCRIPTS = ("<script>document.title = 'ran' + 'script'; fetch('http://%s/fetched');</script>"
                   "<script src=\"http://%s/evil.js\"></script>") % (RES, RES)
# A sheet that ends the element it is written into and adds one; the other
# also navigates.
HOSTILE_SHEET = 'p{color:red}</style><p id="INJECTED">injected</p>'
NAVIGATING_SHEET = HOSTILE_SHEET + '<meta http-equiv="refresh" content="0;url=http://%s/injected">' % RES


def case_offline_hostile_in_browser(c):
    """Pages built to slip past the offline page's policy: its first <head>
    after text, in a template or an svg, a script before everything, a
    refresh, a sheet written into an svg, a hint on a stylesheet link. Each
    saved with --offline and opened in Chromium in the namespace where the
    fake platform answers: no request reaches it, no script runs, nothing is
    injected, no host of the platform is in Chromium's net log."""
    if not os.access(CHROMIUM, os.X_OK):
        raise Skip(CHROMIUM + " is not installed (Debian package chromium)")

    def refresh(path):
        return '<meta http-equiv="refresh" content="0;url=http://%s/%s">' % (RES, path)
    pages = {
        "TextBeforeHead": lambda a: a.replace("<html><head>", "<html>x<head>" + HOSTILE_SCRIPTS, 1),
        "HeadInTemplate": lambda a: a.replace(
            "<html><head>", "<html><template><head></template>" + HOSTILE_SCRIPTS + "<head>", 1),
        "HeadInSvg": lambda a: "<body><svg><head></svg>" + HOSTILE_SCRIPTS + a,
        "ScriptFirst": lambda a: HOSTILE_SCRIPTS + a,
        "ScriptFirstDoctype": lambda a: "<!DOCTYPE html>" + HOSTILE_SCRIPTS + a,
        "Refresh": lambda a: a.replace(
            "<head>", '<head><meta http-equiv="refresh" content="0;url=http://%s/refreshed">' % RES, 1),
        "SvgStyle": lambda a: a.replace("</body>", '<svg><style>@import url(x.css);</style></svg></body>', 1),
        "SvgLink": lambda a: a.replace("</body>", '<svg><link rel="stylesheet" href="y.css"></svg></body>', 1),
        "Preconnect": lambda a: a.replace(
            "<head>", '<head><link rel="stylesheet preconnect" href="https://mmbiz.qpic.cn/gone.css">', 1),
        # Where a browser reads a bogus comment up to the first ">" rather
        # than CDATA up to "]]>", or the other way round.
        "CdataAfterSvgEnd": lambda a: a.replace("</body>", "<svg><desc></svg><![CDATA[>" + refresh("cdata1") +
                                                "]]></body>", 1),
        "CdataInHtmlInSvg": lambda a: a.replace("</body>", "<svg><desc><b><![CDATA[>" + refresh("cdata2") +
                                                "]]></b></desc></svg></body>", 1),
        "CdataMathMi": lambda a: a.replace("</body>", "<math><mi></math><![CDATA[>" + refresh("cdata3") +
                                           '<link rel="preconnect" href="https://mmbiz.qpic.cn/">]]></body>', 1),
        "CdataTitle": lambda a: a.replace("</body>", "<svg><desc><![CDATA[><title>]]>" + refresh("cdata4") +
                                          "</title></desc></svg></body>", 1),
    }
    for title, build in pages.items():
        c.route(f"{MP}/s?__biz={title}", body=build(page(title, MARCH_6)))
    c.route(RES + "/mmbizwap/a.css", content_type="text/css", body="p { margin: 0; }")
    c.route(MP + "/x.css", content_type="text/css", body=HOSTILE_SHEET)
    c.route(MP + "/y.css", content_type="text/css", body=NAVIGATING_SHEET)
    c.route("mmbiz.qpic.cn/p.png", content_type="image/png",
            body_b64=base64.b64encode(solid_png((255, 255, 255), 8, 8)).decode())
    c.serve()
    scratch = c.ns.scratch
    for title in pages:
        out = c.run(f"https://{MP}/s?__biz={title}", args=["--offline"])
        c.equal(f"{title}: exit status", out.status, 0)
        name = f"2021-03-06_{title}.html"
        saved = out.files.get(name, b"")
        c.true(f"{title}: saved", saved != b"")
        on_disk = os.path.join(scratch, name)
        with open(on_disk, "wb") as f:
            f.write(saved)
        before = len(c.read_log(c.log))
        net_log = os.path.join(scratch, f"net-log-{title}.json")
        dom, _ = chromium(on_disk, scratch, net_log=net_log, namespace=c.ns)
        c.equal(f"{title}: no request reached the platform",
                [r["target"] for r in c.read_log(c.log)[before:]], [])
        c.true(f"{title}: no script ran (the title is not 'ranscript')", "ranscript" not in dom)
        c.true(f"{title}: nothing injected", 'id="INJECTED"' not in dom)
        c.true(f"{title}: the page is shown, not another", "msg_title" in dom)
        with open(net_log, encoding="utf-8", errors="replace") as f:
            log = f.read()
        hosts = [host for host in (MP, RES, "mmbiz.qpic.cn") if host in log]
        c.equal(f"{title}: no host of the platform in Chromium's net log", hosts, [])


def browser_requests(c, on_disk, scratch, label):
    """Opens the saved file in Chromium in the namespace where the fake
    platform answers: (the DOM, the targets of the requests that reached the
    platform, the platform's hosts that Chromium's net log names)."""
    before = len(c.read_log(c.log))
    net_log = os.path.join(scratch, f"net-log-{label}.json")
    dom, _ = chromium(on_disk, scratch, net_log=net_log, namespace=c.ns)
    requests = [r["target"] for r in c.read_log(c.log)[before:]]
    with open(net_log, encoding="utf-8", errors="replace") as f:
        log = f.read()
    return dom, requests, [host for host in (MP, RES, "mmbiz.qpic.cn") if host in log]


# A srcdoc document's markup, written as character references: a refresh, a
# hint to connect ahead, an image and a script.
SRCDOC = ('<iframe srcdoc="&lt;meta http-equiv=&quot;refresh&quot; content=&quot;0;url=http://%s/srcdoc-refreshed'
          '&quot;&gt;&lt;link rel=preconnect href=&quot;https://mmbiz.qpic.cn/&quot;&gt;&lt;img src=&quot;'
          'http://%s/srcdoc.png&quot;&gt;&lt;script src=&quot;http://%s/srcdoc.js&quot;&gt;&lt;/script&gt;">'
          '</iframe>') % (RES, RES, RES)


def hidden_refresh(path, split=""):
    return f'<me{split}ta http-equiv="refresh" content="0;url=http://{RES}/{path}">'


def hidden_hints(split):
    return (f'<li{split}nk rel="preconnect" href="https://mmbiz.qpic.cn/">'
            f'<li{split}nk rel="dns-prefetch" href="//{RES}/">')


def in_head(article, extra):
    return article.replace("<head>", "<head>" + extra, 1)


def saved_pages_make_no_request(c, pages):
    """Serves each page ({title: (body, Content-Type or None)}), saves it with
    --offline and opens it in Chromium in the namespace where the fake
    platform answers: the page shows, with its charset declared right after
    the policy, and no request reaches the platform, no host of it is in
    Chromium's net log."""
    if not os.access(CHROMIUM, os.X_OK):
        raise Skip(CHROMIUM + " is not installed (Debian package chromium)")
    for title, (body, content_type) in pages.items():
        raw = body if isinstance(body, bytes) else body.encode("utf-8")
        route = {"body_b64": base64.b64encode(raw).decode()}
        if content_type:
            route["content_type"] = content_type
        c.route(f"{MP}/s?__biz={title}", **route)
    c.route(RES + "/mmbizwap/a.css", content_type="text/css", body="p { margin: 0; }")
    c.route("mmbiz.qpic.cn/p.png", content_type="image/png",
            body_b64=base64.b64encode(solid_png((255, 255, 255), 8, 8)).decode())
    c.serve()
    scratch = c.ns.scratch
    for title in pages:
        out = c.run(f"https://{MP}/s?__biz={title}", args=["--offline"])
        c.equal(f"{title}: exit status", out.status, 0)
        name = f"2021-03-06_{title}.html"
        saved = out.files.get(name, b"")
        c.true(f"{title}: saved", saved != b"")
        c.true(f"{title}: the charset right after the policy, within the first 1024 bytes",
               0 <= saved.find(b'"><meta charset="utf-8">') < 1024 - 24)
        on_disk = os.path.join(scratch, name)
        with open(on_disk, "wb") as f:
            f.write(saved)
        dom, requests, hosts = browser_requests(c, on_disk, scratch, title)
        c.equal(f"{title}: no request reached the platform", requests, [])
        c.equal(f"{title}: no host of the platform in Chromium's net log", hosts, [])
        c.true(f"{title}: the page is shown, not another", "msg_title" in dom)


def case_offline_charsets_in_browser(c):
    """Pages whose own charset would make a browser decode the saved file
    otherwise than wxsave wrote it: the escape and shift bytes of
    ISO-2022-JP (declared in charset or http-equiv, served as such or not),
    -KR, -CN and HZ hide a refresh or a hint from every pass."""
    esc = "\x1b(B"  # back to ASCII in ISO-2022-JP: nothing a decoder shows
    jp_type = "text/html; charset=iso-2022-jp"
    saved_pages_make_no_request(c, {
        "Iso2022JpRefresh": (in_head(page("Iso2022JpRefresh", MARCH_6),
                                     '<meta charset="iso-2022-jp">' + hidden_refresh("jp-refreshed", esc)), None),
        "Iso2022JpRefreshServed": (in_head(page("Iso2022JpRefreshServed", MARCH_6),
                                           '<meta charset="ISO-2022-JP">' + hidden_refresh("jp-served", esc)),
                                   jp_type),
        "Iso2022JpPreconnect": (in_head(page("Iso2022JpPreconnect", MARCH_6),
                                        '<meta http-equiv="Content-Type" content="text/html; charset=iso-2022-jp">'
                                        + hidden_hints(esc)), None),
        "Iso2022JpPreconnectServed": (in_head(page("Iso2022JpPreconnectServed", MARCH_6),
                                              "<meta http-equiv='content-type' content='text/html;"
                                              "charset=iso-2022-jp'>" + hidden_hints(esc)), jp_type),
        # ISO-2022-KR, -CN and HZ, which browsers decode as one replacement
        # character; their shift bytes inside a tag.
        "Iso2022Kr": (in_head(page("Iso2022Kr", MARCH_6), '<meta charset="iso-2022-kr">\x1b$)C' +
                              hidden_refresh("kr-refreshed", "\x0e\x0f") + hidden_hints("\x0e\x0f")), None),
        "Iso2022Cn": (in_head(page("Iso2022Cn", MARCH_6), '<meta charset="iso-2022-cn">\x1b$)A' +
                              hidden_refresh("cn-refreshed", "\x0e\x0f") + hidden_hints("\x0e\x0f")), None),
        "HzGb2312": (in_head(page("HzGb2312", MARCH_6), '<meta charset="HZ-GB-2312">' +
                             hidden_refresh("hz-refreshed", "~{~}") + hidden_hints("~{~}")), None),
    })


def case_offline_byte_order_marks_in_browser(c):
    """UTF-16 by its byte order mark, as each label names it, and UTF-16's
    mark before a UTF-8 page: no mark but UTF-8's stands in the file, and the
    page's refresh and hints are gone."""
    utf16 = in_head(page("Utf16Bom", MARCH_6), hidden_refresh("utf16-refreshed") + hidden_hints(""))
    saved_pages_make_no_request(c, {
        "Utf16Bom": (b"\xff\xfe" + utf16.encode("utf-16-le"), "text/html; charset=utf-16"),
        "Utf16LeBom": (b"\xff\xfe" + utf16.replace("Utf16Bom", "Utf16LeBom").encode("utf-16-le"),
                       "text/html; charset=utf-16le"),
        "Utf16BeBom": (b"\xfe\xff" + utf16.replace("Utf16Bom", "Utf16BeBom").encode("utf-16-be"),
                       "text/html; charset=UTF-16BE"),
        "Utf16BomOnUtf8": (b"\xfe\xff" + utf16.replace("Utf16Bom", "Utf16BomOnUtf8").encode(), None),
    })


def case_offline_srcdoc_in_browser(c):
    """srcdoc documents, whose markup is written as character references:
    one where the scanner reads markup, one where it reads CDATA and a
    browser markup."""
    saved_pages_make_no_request(c, {
        "Srcdoc": (page("Srcdoc", MARCH_6, SRCDOC), None),
        "SrcdocMissed": (page("SrcdocMissed", MARCH_6, "<svg><desc></svg><![CDATA[>" + SRCDOC + "]]>"), None),
    })


def case_offline_limits(c):
    """Hostile images with the real limits: one without end, 40 MiB with and
    without its length announced, one that never answers. Each fails with its
    reason, the page is still saved, and memory stays bounded."""
    image = "https://mmbiz.qpic.cn/mmbiz_png/{}/640?wx_fmt=png"
    hostile = {
        "endless": ({"endless": True}, "larger than 32 MiB"),
        "announced": ({"size": 40 << 20}, "larger than 32 MiB"),
        "unannounced": ({"size": 40 << 20, "length": False}, "larger than 32 MiB"),
        "silent": ({"stall": 100, "body": "late"}, "no data for 30 s"),
    }
    names = ["fine"] + list(hostile)
    body = ('<div class="rich_media_content " id="js_content" style="visibility: hidden;">\n' +
            "".join(f'<p><img data-src="{image.format(n)}"></p>\n' for n in names) + "</div>")
    article = page("Limits", MARCH_6, body)
    c.route(MP + "/s?__biz=LIM", body=article)
    c.route(RES + "/mmbizwap/a.css", content_type="text/css", body="p { margin: 0; }")
    c.route("mmbiz.qpic.cn/p.png", content_type="image/png",
            body_b64=base64.b64encode(solid_png((255, 255, 255), 8, 8)).decode())
    c.route(image.format("fine")[len("https://"):], content_type="image/png",
            body_b64=base64.b64encode(solid_png((230, 20, 20))).decode())
    for name, (route, _) in hostile.items():
        c.route(image.format(name)[len("https://"):], content_type="image/png", **route)
    c.serve()

    plain_binary = c.binary
    report = os.path.join(c.ns.scratch, "peak.txt")
    # GNU time reports the binary's own peak, not that of the namespace's
    # wrapper before it.
    c.binary = ["/usr/bin/time", "-o", report, "-f", "%M"] + plain_binary
    try:
        out = c.run(f"https://{MP}/s?__biz=LIM", args=["--offline"], timeout=170)
    finally:
        c.binary = plain_binary
    c.equal("exit status", out.status, 0)
    c.equal("files: the page itself, no fallback", sorted(out.files), ["2021-03-06_Limits.html"])
    for name, (_, reason) in hostile.items():
        c.true(f"{name}: reported as \"{image.format(name)}: {reason}\" in\n{out.stdout}",
               f"{image.format(name)}: {reason}" in out.stdout)
    c.true("the count of failures in the report line", "4 of " in out.stdout)
    saved = out.files.get("2021-03-06_Limits.html", b"").decode(errors="replace")
    for name in hostile:
        c.true(f"{name}: keeps its URL in the page", f'src="{image.format(name)}"'.replace("&", "&amp;") in saved
               or f'src="{image.format(name)}"' in saved)
    c.true("the image that arrived is embedded", "data:image/png;base64," in saved)
    peak_mib = int(open(report).read().split()[-1]) / 1024
    page_mib = len(article.encode()) / (1 << 20)
    # A sanitizer's shadow memory and quarantine are no measure of the
    # program's own.
    if not c.sanitized:
        c.true(f"peak RSS {peak_mib:.1f} MiB within the page + 48 MiB ({page_mib + 48:.1f} MiB)",
               peak_mib <= page_mib + 48)
    print(f"offline_limits: peak RSS {peak_mib:.1f} MiB, run {out.elapsed:.1f} s")


def case_offline_http2(c):
    """Images from a server that offers HTTP/2 (nghttpd) come six at once over
    one connection, multiplexed, rather than over six."""
    nghttpd = "/usr/sbin/nghttpd"
    if not os.access(nghttpd, os.X_OK):
        raise Skip(nghttpd + " is not installed (Debian package nghttp2-server)")
    docroot = os.path.join(c.ns.scratch, "h2")
    os.makedirs(os.path.join(docroot, "h2"))
    count = 12
    for i in range(count):
        with open(os.path.join(docroot, "h2", f"{i}.png"), "wb") as f:
            f.write(solid_png((i * 20, 100, 200 - i * 10)))
    image = "https://mmbiz.qpic.cn:8443/h2/{}.png"
    body = ('<div class="rich_media_content " id="js_content" style="visibility: hidden;">\n' +
            "".join(f'<p><img data-src="{image.format(i)}"></p>\n' for i in range(count)) + "</div>")
    c.route(MP + "/s?__biz=H2", body=page("Multiplexed", MARCH_6, body))
    c.route(RES + "/mmbizwap/a.css", content_type="text/css", body="p { margin: 0; }")
    c.route("mmbiz.qpic.cn/p.png", content_type="image/png",
            body_b64=base64.b64encode(solid_png((255, 255, 255), 8, 8)).decode())
    c.serve()
    log_path = os.path.join(c.ns.scratch, "nghttpd.log")
    with open(log_path, "w") as log:
        server = subprocess.Popen(c.ns.command(nghttpd, "-v", "-a", "127.0.0.1", "-d", docroot, "8443",
                                               c.ns.certificates.key, c.ns.certificates.cert),
                                  stdout=log, stderr=subprocess.STDOUT)
    c.ns.processes.append(server)  # ended with the namespace
    probe = "import socket,time\nfor _ in range(100):\n try:\n  socket.create_connection(('127.0.0.1',8443)).close()" \
            "\n  break\n except OSError:\n  time.sleep(0.05)"
    subprocess.run(c.ns.command(sys.executable, "-c", probe), check=True, timeout=30)

    out = c.run(f"https://{MP}/s?__biz=H2", args=["--offline"])
    c.equal("exit status", out.status, 0)
    c.equal("stdout: no failure reported", out.stdout, PROMPT + "文章总数 1\n2021-03-06 Multiplexed\n")
    saved = out.files.get("2021-03-06_Multiplexed.html", b"").decode(errors="replace")
    c.equal("every image embedded", saved.count("data:image/png;base64,"), count + 1)  # and the head image
    # nghttpd numbers its connections: "[id=N] ... recv HEADERS frame" for each request.
    with open(log_path, errors="replace") as f:
        requests = [line for line in f if "recv HEADERS frame" in line]
    connections = {re.match(r"\[id=(\d+)\]", line).group(1) for line in requests if line.startswith("[id=")}
    c.equal("requests that reached the HTTP/2 server", len(requests), count)
    c.equal("connections they came over", len(connections), 1)
