"""The network: certificates and the trust store, proxies, answers that
stall or are cut short."""
import os
import re
import shutil
import signal
import subprocess
import time

import netns_env
from fixtures import (INFO, MARCH_6, MP, PROMPT, RES, UA, VIDEO_HOST, VID_A, VID_B, anchors, answer, page,
                      start_and_article_with_media, voices)
from harness import Skip


def case_untrusted_certificate(c):
    # The start page comes over plain http; its article over https with a
    # certificate from a CA that the trust store does not hold.
    # Under Wine nothing checks revocation (Wine's Schannel checks no
    # certificate, and its crypt32 no revocation), so no case shows the
    # best-effort revocation check: on Windows the test CA, which names no
    # revocation server, would fail every handshake of whole_run without it.
    refused_certificate(c, untrusted=True)


def case_wrong_host(c):
    # The article's server shows a certificate of the trusted CA, issued to
    # another host: trusted, but not for this name.
    refused_certificate(c, wrong_host=True)


def refused_certificate(c, **certificate):
    """A start page over plain http whose article's https server shows
    `certificate` (Case.serve's words): the run ends at the article, with
    nothing asked of that server and nothing saved. With -k, each of two
    articles on that server is refused, the second on a new connection that
    could resume a session of the first."""
    c.route(MP + "/s?__biz=START", body=page("Start", MARCH_6, anchors(f"https://{MP}/s?__biz=A")))
    c.route(MP + "/s?__biz=TWO", body=page("Two", MARCH_6, anchors(f"https://{MP}/s?__biz=A",
                                                                  f"https://{MP}/s?__biz=B")))
    c.route(MP + "/s?__biz=A", body=page("A", MARCH_6))
    c.route(MP + "/s?__biz=B", body=page("B", MARCH_6))
    c.serve(**certificate)
    out = c.run(f"http://{MP}/s?__biz=START")
    c.one_line_error(out, f"https://{MP}/s?__biz=A", "certificate")
    c.equal("stdout", out.stdout, PROMPT + "文章总数 2\n")
    c.equal("files", out.files, {})
    c.equal("requests", [r["target"] for r in out.requests], ["/s?__biz=START"])

    seen = len(out.requests)
    out = c.run(f"http://{MP}/s?__biz=TWO", args=["-k"])
    lines = out.stdout.split("\n")
    c.equal("-k: exit status", out.status, 1)
    c.equal("-k: stderr", out.stderr, "wxsave: 2 pages could not be fetched\n")
    c.equal("-k: lines", [l.split(": ")[0] for l in lines],
            [PROMPT + "文章总数 3", f"cannot fetch https://{MP}/s?__biz=A", f"cannot fetch https://{MP}/s?__biz=B",
             "2021-03-06 Two", ""])
    c.true(f"-k: both refusals name the certificate: {lines[1:3]}",
           all("certificate" in l for l in lines[1:3]))
    c.equal("-k: requests", [r["target"] for r in out.requests[seen:]], ["/s?__biz=TWO", "/s?__biz=TWO"])


def case_trust_store_read_once(c):
    # A start page and one article with a clip and a video, from a server
    # that closes every connection: each request is a TLS handshake of its
    # own, and the trust store is still read once, the system's or the one
    # SSL_CERT_FILE names. Under Wine only the latter: Windows keeps its own
    # store, and Wine's crypt32 reads the system's bundle for it.
    if not shutil.which("strace"):
        raise Skip("strace is not installed (Debian package strace)")
    start_and_article_with_media(c, body="movie")
    for route in c.routes.values():
        route["close"] = True
    c.serve()
    system = "/etc/ssl/" + netns_env.BUNDLE
    private = os.path.join(c.ns.scratch, "private-bundle.pem")
    shutil.copy(os.path.join(c.ns.etc, "ssl", netns_env.BUNDLE), private)
    named = "Z:" + private.replace("/", "\\") if c.wine else private
    passes = [("system store", {}, system)] if not c.wine else []
    for what, env, bundle in passes + [("SSL_CERT_FILE", {"SSL_CERT_FILE": named}, private)]:
        trace = os.path.join(c.ns.scratch, "openat.txt")
        seen = len(c.read_log(c.log))
        strace = ["strace", "-f", "-qq", "-s", "4096", "-o", trace, "-e", "trace=openat"]
        if c.wine:
            # Wine's server opens the files its programs ask for.
            pids = subprocess.run(["ip", "netns", "pids", c.ns.name], capture_output=True, text=True).stdout.split()
            server = [p for p in pids if "wineserver" in os.readlink(f"/proc/{p}/exe")][0]
            tracer = subprocess.Popen(strace + ["-p", server])
            while "TracerPid:\t0\n" in open(f"/proc/{server}/status").read():
                time.sleep(0.05)  # until strace is attached
            out = c.run(f"https://{MP}/s?__biz=START", env=env)
            tracer.send_signal(signal.SIGINT)
            tracer.wait()
        else:
            # LeakSanitizer refuses to run under a tracer, and fails the run.
            traced_env = dict(env, ASAN_OPTIONS="detect_leaks=0") if c.sanitized else env
            out = c.run(f"https://{MP}/s?__biz=START", env=traced_env, wrap=strace)
        c.equal(f"{what}: exit status", out.status, 0)
        c.equal(f"{what}: files", sorted(out.files), ["2021-03-06_A.html", "2021-03-06_Start.html",
                                                       "2021-03-06___A___1.mp3", "2021-03-06___V.mp4"])
        c.equal(f"{what}: TLS requests, each on a connection of its own",
                [r["tls"] for r in out.requests[seen:]], [True] * 6)
        with open(trace) as f:
            # Wine opens a file by its drive's link: ".../dosdevices/z:/tmp/...".
            opened = [line for line in f if f'"{bundle}"' in line or f'/z:{bundle}"' in line]
        c.equal(f"{what}: opens of {bundle}", len(opened), 1)
        if bundle != system and not c.wine:
            with open(trace) as f:
                c.equal(f"{what}: opens of the system store", [line for line in f if system in line], [])


def case_proxy(c):
    start_and_article_with_media(c, body="movie")
    c.serve()
    proxy = c.proxy()
    out = c.run(f"https://{MP}/s?__biz=START", env={"http_proxy": proxy, "https_proxy": proxy})
    c.equal("exit status", out.status, 0)
    c.equal("stdout", out.stdout, PROMPT + "文章总数 2\n2021-03-06 A\n正在下载音频：A.mp3\n视频id " + VID_A +
            "\n正在下载视频：V.mp4\n2021-03-06 Start\n")
    c.equal("which requests came through the proxy",
            [(r["host"], r["target"], r["via_proxy"]) for r in out.requests],
            [(MP, "/s?__biz=START", True), (MP, "/s?__biz=A", False), (RES, "/voice/getvoice?mediaid=a1", True),
             (MP, INFO + VID_A, True), (VIDEO_HOST, "/a.mp4", True), (MP, "/s?__biz=START", False)])
    c.equal("what the proxy saw", sorted({(p["method"], p["target"]) for p in out.proxied}),
            [("CONNECT", f"{MP}:443"), ("CONNECT", f"{VIDEO_HOST}:443"), ("CONNECT", f"{RES}:443")])
    c.equal("user agents", {r["user_agent"] for r in out.requests}, {UA})


def case_video_info_stalls(c):
    a = page("A", MARCH_6, voices("a1") + VID_A)
    c.route(MP + "/s?__biz=START", body=page("Start", MARCH_6, anchors(f"https://{MP}/s?__biz=A")))
    c.route(MP + "/s?__biz=A", body=a)
    c.route(RES + "/voice/getvoice?mediaid=a1", body="clip")
    c.route(MP + INFO + VID_A, stall=3, **answer(f"https://{VIDEO_HOST}/a.mp4", "V"))
    c.serve()
    out = c.run(f"https://{MP}/s?__biz=START")
    lines = out.stdout.split("\n")
    c.equal("exit status", out.status, 0)
    c.equal("lines before the time-out", lines[:4], [PROMPT + "文章总数 2", "2021-03-06 A", "正在下载音频：A.mp3",
                                                     "视频id " + VID_A])
    c.true(f"a time-out message naming the request: {lines[4:5]}",
           len(lines) > 4 and "timed out" in lines[4] and VID_A in lines[4])
    c.equal("lines after it", lines[5:], ["2021-03-06 Start", ""])
    c.equal("fallback", c.fallbacks(out), [page("A", MARCH_6, voices("a1") + VID_A, saved=True).encode()])
    c.equal("clip kept", out.files.get("2021-03-06___A___1.mp3"), b"clip")
    c.true("the article's own file is not written", "2021-03-06_A.html" not in out.files)
    times = {r["target"]: r["time"] for r in out.requests}
    waited = times["/s?__biz=START"] - times[INFO + VID_A] if len(out.requests) == 5 else -1
    c.true(f"gave up after about 1 s (next request {waited:.2f} s after the video info)", 0.9 <= waited <= 1.9)


def case_cut_downloads(c):
    a = page("A", MARCH_6, voices("a1", "a2", "a3"))
    b = page("B", MARCH_6, voices("b1") + VID_B)
    c.route(MP + "/s?__biz=START", body=page("Start", MARCH_6,
                                             anchors(f"https://{MP}/s?__biz=A", f"https://{MP}/s?__biz=B")))
    c.route(MP + "/s?__biz=A", body=a)
    c.route(MP + "/s?__biz=B", body=b)
    c.route(RES + "/voice/getvoice?mediaid=a1", body="first clip")
    c.route(RES + "/voice/getvoice?mediaid=a2", size=100000, cut_at=1000)
    c.route(RES + "/voice/getvoice?mediaid=a3", body="never fetched")
    c.route(RES + "/voice/getvoice?mediaid=b1", body="b clip")
    c.route(MP + INFO + VID_B, **answer(f"https://{VIDEO_HOST}/b.mp4", "V"))
    c.route(VIDEO_HOST + "/b.mp4", size=1 << 20, cut_at=300000)
    c.serve()
    out = c.run(f"https://{MP}/s?__biz=START")
    lines = out.stdout.split("\n")
    c.equal("exit status", out.status, 0)
    c.equal("lines", [l if "cannot fetch" not in l else "<error>" for l in lines],
            [PROMPT + "文章总数 3", "2021-03-06 A", "正在下载音频：A.mp3", "<error>", "2021-03-06 B",
             "正在下载音频：B.mp3", "视频id " + VID_B, "<error>", "2021-03-06 Start", ""])
    c.true("the clip's error names its URL", any(f"https://{RES}/voice/getvoice?mediaid=a2" in l for l in lines))
    c.true("the video's error names its URL", any(f"https://{VIDEO_HOST}/b.mp4" in l for l in lines))
    c.equal("files", sorted(n for n in out.files if not re.fullmatch(r"\d+\.html", n)),
            ["2021-03-06_Start.html", "2021-03-06___A___1.mp3", "2021-03-06___B___1.mp3"])
    c.equal("earlier clips kept", (out.files.get("2021-03-06___A___1.mp3"), out.files.get("2021-03-06___B___1.mp3")),
            (b"first clip", b"b clip"))
    c.equal("fallbacks", sorted(c.fallbacks(out)),
            sorted([page("A", MARCH_6, voices("a1", "a2", "a3"), saved=True).encode(),
                    page("B", MARCH_6, voices("b1") + VID_B, saved=True).encode()]))
    c.no_partial_files(out)
    c.true("no retry, nothing after the cut clip", "/voice/getvoice?mediaid=a3" not in [r["target"] for r in out.requests])
