#!/usr/bin/env python3
"""End-to-end tests of the built wxsave binary.

The binary runs with its built-in hosts, the system trust store and the
environment's proxies, inside a network namespace where those hosts lead to a
fake platform on loopback that is trusted through a test CA. It is fed its
link on stdin and checked from outside: stdout, stderr, exit status, the files
it leaves and the requests the platform saw.

With --wine, BINARY is wxsave.exe, run under Wine: with its own wineserver
started inside the namespace (Wine makes a program's sockets there), the
Windows form of TZ, and SSL_CERT_FILE naming the test bundle, since Wine's
Schannel checks no certificate itself. Its stdout and .html files must end
their lines in CR LF, which is checked and then read as LF.

Usage: run_e2e.py [--wine] BINARY CASE      (exit 77: skipped, with the reason)
"""
import base64
import io
import json
import os
import random
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import urllib.parse
import wave
import zipfile
import zlib
import html as html_module

HERE = os.path.dirname(os.path.abspath(__file__))
import netns_env

sys.path.insert(0, os.path.join(HERE, "..", "windows"))
import wine_test  # noqa: E402

SKIPPED = 77
WINE = False
SANITIZED = False  # the binary was built with AddressSanitizer

UA = ("Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/53.0.2785.116 Safari/537.36 QBCore/4.0.1301.400 QQBrowser/9.0.2524.400 "
      "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/53.0.2875.116 Safari/537.36 NetType/WIFI MicroMessenger/7.0.5 WindowsWechat")
PROMPT = "Quenvar提示你，请输入文章链接："
MP = "mp.weixin.qq.com"
RES = "res.wx.qq.com"
VIDEO_HOST = "mpvideo.qpic.cn"
VID_A = "wxv_" + "A" * 19
VID_B = "wxv_" + "B" * 19
INFO = "/mp/videoplayer?action=get_mp_video_play_url&preview=0&vid="
MARCH_6 = "1614963600"  # 2021-03-06 in Asia/Shanghai
MARCH_5 = "1614877200"  # 2021-03-05 in Asia/Shanghai


def page(title, ct, extra="", saved=False):
    """An article page; with saved=True, the same page as wxsave writes it."""
    src = "src" if saved else "data-src"
    res = "https://" + RES if saved else "//" + RES
    return (f"<html><head><link rel=\"stylesheet\" href=\"{res}/mmbizwap/a.css\">"
            f"<script src=\"https://{RES}/kept.js\"></script></head>\n<body>\n"
            f"<script>\nvar msg_title = '{title}'.html(false);\nvar ct = \"{ct}\";\n</script>\n"
            f"<img {src}=\"https://mmbiz.qpic.cn/p.png\">\n{extra}\n</body></html>")


def voices(*ids):
    return "<script>var voices = [" + ",".join('{"voice_id":"%s"}' % i for i in ids) + "];</script>"


def anchors(*links):
    return "\n".join(f'<p><a class="link" href="{link}">article</a></p>' for link in links)


def answer(url, title):
    return {"body": json.dumps({"base_resp": {"ret": 0}, "url_info": [{"url": url}, {"url": "ignored"}],
                                "title": title}), "content_type": "application/json"}


class Outcome:
    def __init__(self):
        self.status = None
        self.stdout = ""
        self.stderr = ""
        self.files = {}
        self.requests = []
        self.proxied = []
        self.elapsed = 0.0
        self.saw_partial = False


class Case:
    def __init__(self, ns):
        self.ns = ns
        self.routes = {}
        self.failures = []
        self.log = os.path.join(ns.scratch, "platform.jsonl")
        self.proxy_log = os.path.join(ns.scratch, "proxy.jsonl")

    # Set-up ----------------------------------------------------------------

    def route(self, host_target, **response):
        self.routes[host_target] = response

    def publish_routes(self):
        """Writes the routes where the fake platform reads them, also while it
        serves: it reads them again when they change."""
        routes = os.path.join(self.ns.scratch, "routes.json")
        with open(routes + ".new", "w", encoding="utf-8") as f:
            json.dump(self.routes, f)
        os.replace(routes + ".new", routes)
        return routes

    def serve(self, untrusted=False, wrong_host=False):
        routes = self.publish_routes()
        c = self.ns.certificates
        cert, key = (c.untrusted_cert, c.untrusted_key) if untrusted else (c.cert, c.key)
        if wrong_host:
            cert, key = c.wrong_host()
        self.ns.start(sys.executable, os.path.join(HERE, "fake_platform.py"), routes, self.log, cert, key)

    def proxy(self):
        self.ns.start(sys.executable, os.path.join(HERE, "recording_proxy.py"), "3128", self.proxy_log)
        return "http://127.0.0.1:3128"

    # Running ---------------------------------------------------------------

    def run(self, link, env=None, mount=None, interrupt_on=None, interrupt=signal.SIGINT,
            close_stdout_after=None, timeout=90, args=(), wrap=(), to_group=False, work=None):
        """Runs the binary with `args` and `link` on stdin. mount: tmpfs options for its
        working directory. interrupt_on: a stdout prefix after which, once a
        file is being written, the signal `interrupt` is sent: with to_group,
        to the whole process group, as a terminal sends Ctrl-C.
        close_stdout_after: the number of lines read before stdout is closed,
        as `head -n N` does. wrap: a command that runs the binary, given
        as its last words. work: the working directory (a fresh one if None)."""
        out = Outcome()
        work = work or self.work_dir()
        environment = self.environment(env)
        listing = os.path.join(self.ns.scratch, "files.tar")
        if mount:
            script = ('opts="$1"; dir="$2"; listing="$3"; shift 3; mount -t tmpfs -o "$opts" tmpfs "$dir" && '
                      'cd "$dir" || exit 99; "$@"; rc=$?; tar -C "$dir" -cf "$listing" .; exit $rc')
            command = self.ns.command(*environment, "sh", "-c", script, "sh", mount, work, listing, *BINARY,
                                      *args)
        else:
            command = self.ns.command(*environment, *wrap, *BINARY, *args)
        start = time.monotonic()
        process = subprocess.Popen(command, cwd=work, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, process_group=0 if to_group else None)
        try:
            process.stdin.write((link + "\n").encode())
            process.stdin.close()
        except BrokenPipeError:
            pass  # a run that ends before it reads its link (a record in use, a usage error)
        chunks, errors = [], []
        seen = threading.Event()

        def read_stdout():
            for line in process.stdout:
                chunks.append(line)
                if interrupt_on and line.decode(errors="replace").startswith(interrupt_on):
                    seen.set()
                if close_stdout_after is not None and len(chunks) == close_stdout_after:
                    process.stdout.close()
                    return
            # the prompt has no line end: iterating stops at EOF with it already read

        readers = [threading.Thread(target=read_stdout),
                   threading.Thread(target=lambda: errors.append(process.stderr.read()))]
        for r in readers:
            r.start()
        if interrupt_on:
            if seen.wait(30):
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline and not out.saw_partial:
                    out.saw_partial = self.writing(process.pid, work)
                    time.sleep(0.05)
                time.sleep(0.3)
            start = time.monotonic()
            if to_group:
                os.killpg(process.pid, interrupt)
            else:
                process.send_signal(interrupt)
        try:
            out.status = process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            out.status = process.wait()
            self.fail(f"the run did not end within {timeout} s")
        out.elapsed = time.monotonic() - start
        for r in readers:
            r.join()
        out.stdout = self.text_lines("stdout", b"".join(chunks)).decode("utf-8", errors="replace")
        out.stderr = self.text_lines("stderr", b"".join(errors)).decode("utf-8", errors="replace")
        if mount:
            if os.path.exists(listing):
                with tarfile.open(listing) as tar:
                    for member in tar.getmembers():
                        if member.isfile():
                            out.files[os.path.basename(member.name)] = tar.extractfile(member).read()
        else:
            for name in os.listdir(work):
                if not os.path.isfile(os.path.join(work, name)):
                    continue  # the Markdown files' assets/, read by their cases
                with open(os.path.join(work, name), "rb") as f:
                    out.files[name] = f.read()
        out.raw_files = dict(out.files)
        for name in out.files:
            if name.endswith(".html"):
                out.files[name] = self.text_lines(name, out.files[name])
        out.requests = self.read_log(self.log)
        out.proxied = self.read_log(self.proxy_log)
        return out

    def work_dir(self):
        return tempfile.mkdtemp(dir=self.ns.scratch, prefix="work-")

    def environment(self, env=None):
        """`env -i` and the variables a run gets."""
        environment = ["env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"]
        if WINE:
            # LANG: Wine stores file names in the Unix locale's charset, so
            # Chinese names need a UTF-8 one (NTFS needs nothing of the kind).
            environment += ["TZ=CST-8", "HOME=" + os.environ.get("HOME", "/root"), "LANG=C.UTF-8"] + \
                wine_test.wine_variables() + \
                ["SSL_CERT_FILE=Z:" + ("/etc/ssl/" + netns_env.BUNDLE).replace("/", "\\")]
        else:
            environment += ["TZ=Asia/Shanghai"]
        return environment + [f"{k}={v}" for k, v in (env or {}).items()]

    def text_lines(self, what, data):
        """Under Wine, text ends its lines in CR LF: checked, then read as LF."""
        if not WINE:
            return data
        if data.count(b"\n") != data.count(b"\r\n"):
            self.fail(f"{what}: a line feed without CR before it")
        return data.replace(b"\r\n", b"\n")

    @staticmethod
    def writing(pid, work):
        """Whether process `pid` or one of its children has a file in `work`
        open: a named temporary file, or an unnamed one, which only /proc
        shows."""
        if any(n.endswith(".tmp") for n in os.listdir(work)):
            return True
        family, targets = [pid], []
        while family:
            member = family.pop()
            try:
                with open(f"/proc/{member}/task/{member}/children") as f:
                    family += [int(child) for child in f.read().split()]
                fds = f"/proc/{member}/fd"
                targets += [os.readlink(os.path.join(fds, fd)) for fd in os.listdir(fds)]
            except OSError:
                pass
        return any(t.startswith(work + "/") for t in targets)

    @staticmethod
    def read_log(path):
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    # Checking --------------------------------------------------------------

    def fail(self, message):
        self.failures.append(message)

    def equal(self, what, actual, expected):
        if actual != expected:
            self.fail(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")

    def true(self, what, condition):
        if not condition:
            self.fail(what)

    def no_partial_files(self, out):
        leftovers = [n for n in out.files if n.endswith(".tmp")]
        self.equal("temporary files left behind", leftovers, [])

    def fallbacks(self, out):
        """The fallback files' contents, in name order; their names checked."""
        found = []
        for name, data in sorted(out.files.items()):
            m = re.fullmatch(r"(\d+)\.html", name)
            if m:
                self.true(f"fallback number out of range: {name}", 1 <= int(m.group(1)) <= 10)
                found.append(data)
        return found

    def one_line_error(self, out, *needles):
        self.true(f"exit status is {out.status}, not an error", out.status not in (0, None))
        self.equal("lines on stderr", out.stderr.count("\n"), 1)
        for needle in needles:
            self.true(f"stderr names {needle!r}: {out.stderr!r}", needle in out.stderr)


# Cases ---------------------------------------------------------------------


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
    named = "Z:" + private.replace("/", "\\") if WINE else private
    passes = [("system store", {}, system)] if not WINE else []
    for what, env, bundle in passes + [("SSL_CERT_FILE", {"SSL_CERT_FILE": named}, private)]:
        trace = os.path.join(c.ns.scratch, "openat.txt")
        seen = len(c.read_log(c.log))
        strace = ["strace", "-f", "-qq", "-s", "4096", "-o", trace, "-e", "trace=openat"]
        if WINE:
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
            traced_env = dict(env, ASAN_OPTIONS="detect_leaks=0") if SANITIZED else env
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
        if bundle != system and not WINE:
            with open(trace) as f:
                c.equal(f"{what}: opens of the system store", [line for line in f if system in line], [])


def start_and_article_with_media(c, **video):
    """Routes of a start page that links article A, whose clip a1 and
    video V (the answer `video`) are to be downloaded."""
    c.route(MP + "/s?__biz=START", body=page("Start", MARCH_6, anchors(f"https://{MP}/s?__biz=A")))
    c.route(MP + "/s?__biz=A", body=page("A", MARCH_6, voices("a1") + VID_A))
    c.route(RES + "/voice/getvoice?mediaid=a1", body="clip")
    c.route(MP + INFO + VID_A, **answer(f"https://{VIDEO_HOST}/a.mp4", "V"))
    c.route(VIDEO_HOST + "/a.mp4", **video)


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


def serve_slow_video(c, size, trickle):
    """Article A: a clip "clip", then a video of `size` bytes sent in pieces."""
    c.route(MP + "/s?__biz=A", body=page("A", MARCH_6, voices("a1") + VID_A))
    c.route(RES + "/voice/getvoice?mediaid=a1", body="clip")
    c.route(MP + INFO + VID_A, **answer(f"https://{VIDEO_HOST}/a.mp4", "V"))
    c.route(VIDEO_HOST + "/a.mp4", size=size, trickle=trickle)
    c.serve()


def case_interrupt(c):
    # Every way a run can be ended during a download: the video is never left
    # behind, named or hidden; the clip saved before it stays.
    serve_slow_video(c, size=100 << 20, trickle=[65536, 0.05])
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGKILL):
        out = c.run(f"https://{MP}/s?__biz=A", interrupt_on="视频id", interrupt=sig)
        name = sig.name
        # The program dies of the signal itself, as a calling shell expects,
        # but for SIGQUIT, whose own action would dump core: it exits 131.
        c.equal(f"{name}: exit status", out.status, 128 + sig if sig == signal.SIGQUIT else -sig)
        c.true(f"{name}: the video was being written when the signal came", out.saw_partial)
        c.equal(f"{name}: files", out.files, {"2021-03-06___A___1.mp3": b"clip"})


def case_shell_loop(c):
    # `for u in A B C; do wxsave "$u"; done` and Ctrl-C during the first run:
    # the terminal sends SIGINT to the whole group, and the shell stops the
    # loop only if its child died of it.
    c.route(MP + "/s?__biz=B", body=page("B", MARCH_6))
    c.route(MP + "/s?__biz=C", body=page("C", MARCH_6))
    serve_slow_video(c, size=100 << 20, trickle=[65536, 0.05])
    loop = 'for u in A B C; do "$@" "https://mp.weixin.qq.com/s?__biz=$u"; done; exit 3'
    out = c.run("", wrap=["bash", "-c", loop, "bash"], interrupt_on="视频id", to_group=True)
    c.true("the video was being written when Ctrl-C came", out.saw_partial)
    c.equal("the shell died of SIGINT", out.status, -signal.SIGINT)
    c.equal("the pages fetched: the loop stopped at the first", [r["target"] for r in out.requests
                                                                 if r["target"].startswith("/s?")],
            ["/s?__biz=A", "/s?__biz=A"])
    c.equal("files", out.files, {"2021-03-06___A___1.mp3": b"clip"})


def case_replace_under_signal(c):
    # A page that replaces one of its name has a hidden name for an instant
    # (a link, then the rename). A signal in between, of any kind that can be
    # held off, waits for the rename: strace sends it at that link.
    if not shutil.which("strace"):
        raise Skip("strace is not installed (Debian package strace)")
    c.route(MP + "/s?__biz=B", body=page("B", MARCH_6))
    c.serve()
    work = c.work_dir()
    first = c.run(f"https://{MP}/s?__biz=B", work=work)
    c.equal("first run: exit status", first.status, 0)
    for sig in (signal.SIGUSR1, signal.SIGALRM, signal.SIGINT):
        strace = ["strace", "-qq", "-o", "/dev/null", "-e", "trace=linkat",
                  "-e", f"inject=linkat:signal={sig.name}:when=2"]
        out = c.run(f"https://{MP}/s?__biz=B", work=work, wrap=strace)
        c.equal(f"{sig.name}: died of it", out.status, -sig)
        c.equal(f"{sig.name}: the page, whole, and nothing else", out.files, first.files)


def case_unlucky_signals(c):
    # On file systems without unnamed files, a temporary file has a name for
    # a moment: a signal right then must remove it, and only it. A preloaded
    # library (testing/unlucky_signals.cc) makes O_TMPFILE fail and sends
    # SIGTERM at that moment.
    library = os.environ.get("WXSAVE_UNLUCKY_LIBRARY", "")
    if not os.path.exists(library):
        raise Skip("the preloaded library is not built (WXSAVE_UNLUCKY_LIBRARY)")
    if SANITIZED:
        raise Skip("a preloaded library would come before the sanitizers' runtime")
    c.route(MP + "/s?__biz=B", body=page("B", MARCH_6, '<img data-src="https://mmbiz.qpic.cn/b.png">'))
    c.route("mmbiz.qpic.cn/b.png", content_type="image/png",
            body_b64=base64.b64encode(solid_png((255, 255, 255), 8, 8)).decode())
    c.serve()

    # A scratch file made under a name, and SIGTERM before the name is gone.
    scratch = tempfile.mkdtemp(dir=c.ns.scratch, prefix="tmp-")
    out = c.run(f"https://{MP}/s?__biz=B", args=["--offline"],
                env={"LD_PRELOAD": library, "WXSAVE_UNLUCKY": "scratch", "TMPDIR": scratch})
    c.equal("scratch: died of SIGTERM", out.status, -signal.SIGTERM)
    c.equal("scratch: nothing left in TMPDIR", os.listdir(scratch), [])
    c.equal("scratch: no file", out.files, {})

    # The page's fresh temporary name is another program's file by then.
    out = c.run(f"https://{MP}/s?__biz=B", env={"LD_PRELOAD": library, "WXSAVE_UNLUCKY": "clash"})
    c.equal("clash: died of SIGTERM", out.status, -signal.SIGTERM)
    c.equal("clash: the other program's file stays, and only it", list(out.files.values()),
            [b"another program's file\n"])
    c.true(f"clash: under a fresh name of ours: {list(out.files)}",
           all(re.fullmatch(r"\.wxsave-[0-9a-f]{8}\.tmp", name) for name in out.files))


def case_stdout_closed(c):
    # The reader of stdout goes away while the video downloads, as with
    # `wxsave | head -n 4`: the run ends there, and the video is not kept.
    serve_slow_video(c, size=2 << 20, trickle=[262144, 0.1])
    out = c.run(f"https://{MP}/s?__biz=A", close_stdout_after=4)
    c.one_line_error(out, "cannot write to standard output: Broken pipe")
    c.equal("exit status", out.status, 1)
    c.equal("lines read", out.stdout, PROMPT + "文章总数 1\n2021-03-06 A\n正在下载音频：A.mp3\n视频id " + VID_A + "\n")
    c.equal("files", out.files, {"2021-03-06___A___1.mp3": b"clip"})


def case_no_proc(c):
    # A mount namespace with an empty /proc, as chroots and minimal containers
    # have: files can't be named through /proc/self/fd, and the run makes
    # them under temporary names instead.
    if SANITIZED:
        # AddressSanitizer reads its options and runs its leak check through
        # /proc, and fails the run without it; the plain build runs this case.
        raise Skip("a sanitized binary needs /proc")
    start_and_article_with_media(c, size=3 << 20, fill="v")
    c.serve()
    empty_proc = 'mount -t tmpfs -o size=16k tmpfs /proc && ! [ -e /proc/self ] || exit 99; exec "$@"'
    out = c.run(f"https://{MP}/s?__biz=START", wrap=["unshare", "--mount", "sh", "-c", empty_proc, "sh"])
    c.equal("exit status", out.status, 0)
    c.equal("stderr", out.stderr, "")
    c.equal("stdout", out.stdout, PROMPT + "文章总数 2\n2021-03-06 A\n正在下载音频：A.mp3\n视频id " + VID_A +
            "\n正在下载视频：V.mp4\n2021-03-06 Start\n")
    c.equal("files", out.files, {
        "2021-03-06_A.html": page("A", MARCH_6, voices("a1") + VID_A, saved=True).encode(),
        "2021-03-06___A___1.mp3": b"clip",
        "2021-03-06___V.mp4": b"v" * (3 << 20),
        "2021-03-06_Start.html": page("Start", MARCH_6, anchors(f"https://{MP}/s?__biz=A"), saved=True).encode(),
    })


def case_disk_full(c):
    # The video does not fit; the page's fallback file does.
    a = page("A", MARCH_6, voices("a1") + VID_A)
    c.route(MP + "/s?__biz=START", body=page("Start", MARCH_6, anchors(f"https://{MP}/s?__biz=A")))
    c.route(MP + "/s?__biz=A", body=a)
    c.route(RES + "/voice/getvoice?mediaid=a1", body="clip")
    c.route(MP + INFO + VID_A, **answer(f"https://{VIDEO_HOST}/a.mp4", "V"))
    c.route(VIDEO_HOST + "/a.mp4", size=4 << 20)
    c.serve()
    out = c.run(f"https://{MP}/s?__biz=START", mount="size=512k")
    lines = out.stdout.split("\n")
    c.equal("exit status", out.status, 0)
    kept = [n for n in out.files if re.fullmatch(r"\d+\.html", n)]
    c.equal("lines", lines,
            [PROMPT + "文章总数 2", "2021-03-06 A", "正在下载音频：A.mp3", "视频id " + VID_A,
             "cannot write 2021-03-06___V.mp4: No space left on device; the page is kept in " +
             (kept[0] if kept else "?"), "2021-03-06 Start", ""])
    c.equal("fallback", c.fallbacks(out), [page("A", MARCH_6, voices("a1") + VID_A, saved=True).encode()])
    c.equal("other files", sorted(n for n in out.files if not re.fullmatch(r"\d+\.html", n)),
            ["2021-03-06_Start.html", "2021-03-06___A___1.mp3"])
    c.no_partial_files(out)


def nothing_fits(c, title, filler, mount, verb, error):
    """Neither the article's file nor its fallback can be written: the run
    ends, with both reasons."""
    c.route(MP + "/s?__biz=A", body=page(title, MARCH_6, filler))
    c.serve()
    out = c.run(f"https://{MP}/s?__biz=A", mount=mount)
    c.one_line_error(out)
    expected = (f"wxsave: cannot {verb} 2021-03-06_{title}.html: {error}; the page could not be kept in a "
                f"fallback file either: cannot {verb} \\d+\\.html: {error}\n")
    c.true(f"stderr gives both reasons: {out.stderr!r}", re.fullmatch(expected, out.stderr))
    c.equal("stdout", out.stdout, PROMPT + f"文章总数 1\n2021-03-06 {title}\n")
    c.equal("files", out.files, {})


def case_disk_full_for_fallback(c):
    nothing_fits(c, "Big", "x" * 200000, "size=64k", "write", "No space left on device")


def case_read_only_dir(c):
    nothing_fits(c, "A", "", "ro,size=64k", "create", "Read-only file system")


def case_huge_page(c):
    huge = "<a " * (50_000_000 // 3)  # 50 MB on one line, full of anchors without href
    c.route(MP + "/s?__biz=HUGE", body=huge)
    c.serve()
    # The run's time-out only catches a hang; bench/page_bench.cc shows that
    # page work stays linear.
    out = c.run(f"https://{MP}/s?__biz=HUGE", timeout=60)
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


def case_text_mode(c):
    # The page file is text: on Windows each line feed is written as CR LF;
    # voice clips are bytes, kept as they came.
    lines = page("Lines", MARCH_6, voices("t1") + "\n".join(f"<p>line {i}</p>" for i in range(5)))
    c.route(MP + "/s?__biz=T", body=lines)
    c.route(RES + "/voice/getvoice?mediaid=t1", body_b64=base64.b64encode(b"a\nb\r\nc").decode())
    c.serve()
    out = c.run(f"https://{MP}/s?__biz=T")
    c.equal("exit status", out.status, 0)
    saved = page("Lines", MARCH_6, voices("t1") + "\n".join(f"<p>line {i}</p>" for i in range(5)), saved=True)
    expected = saved.replace("\n", "\r\n") if WINE else saved
    c.equal("page bytes", out.raw_files.get("2021-03-06_Lines.html"), expected.encode())
    c.equal("clip bytes", out.raw_files.get("2021-03-06___Lines___1.mp3"), b"a\nb\r\nc")
    c.equal("stdout", out.stdout, PROMPT + "文章总数 1\n2021-03-06 Lines\n正在下载音频：Lines.mp3\n")


def case_windows_names(c):
    # Names that Windows refuses: a control character, a path over 260
    # characters. Each article goes to its fallback file, with the reason.
    long_title = "x" * 220
    c.route(MP + "/s?__biz=BELL", body=page("Bell\x07Ring", MARCH_6))
    c.route(MP + "/s?__biz=LONG", body=page(long_title, MARCH_6))
    c.route(MP + "/s?__biz=START", body=page("Start", MARCH_6, anchors(f"https://{MP}/s?__biz=BELL",
                                                                         f"https://{MP}/s?__biz=LONG")))
    c.serve()
    out = c.run(f"https://{MP}/s?__biz=START")
    lines = out.stdout.split("\n")
    c.equal("exit status", out.status, 0)
    c.equal("lines", [l if not l.startswith("cannot create") else l.split(":")[0] for l in lines],
            [PROMPT + "文章总数 3", "2021-03-06 Bell\x07Ring", "cannot create 2021-03-06_Bell\x07Ring.html",
             "2021-03-06 " + long_title, f"cannot create 2021-03-06_{long_title}.html", "2021-03-06 Start", ""])
    c.equal("files", sorted(n for n in out.files if not re.fullmatch(r"\d+\.html", n)), ["2021-03-06_Start.html"])
    c.equal("fallbacks", len(c.fallbacks(out)), 2)
    # Each failure line ends with the file that holds its page.
    for line, title in ((lines[2:3], "Bell\x07Ring"), (lines[4:5], long_title)):
        m = re.fullmatch(r".*; the page is kept in (\d+\.html)", line[0] if line else "")
        c.true(f"the line names where the page went: {line}", m)
        if m:
            c.equal(f"{m.group(1)} holds the page", out.files.get(m.group(1)), page(title, MARCH_6, saved=True).encode())


def solid_png(rgb, width=64, height=32):
    """A PNG of one colour, as the platform's image servers would send."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def png_colours(data):
    """The colours of an 8-bit RGB or RGBA PNG without interlacing, as
    Chromium writes its screenshots: {rgb: pixels}."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour_type in (2, 6) and interlace == 0, (depth, colour_type, interlace)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = 3 if colour_type == 2 else 4
    stride = width * channels
    raw = zlib.decompress(idat)
    counts, previous = {}, bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        for x in range(0, stride, channels):
            rgb = (line[x], line[x + 1], line[x + 2])
            counts[rgb] = counts.get(rgb, 0) + 1
        previous = line
    return counts


def chromium(html_path, scratch, shot=None, net_log=None, namespace=None, file_access=False):
    """Opens the file in headless Chromium: in a network namespace with no
    network at all, or with `namespace` given in that one's network, where the
    fake platform answers. file_access: a file's scripts may read other
    files. Returns (the DOM it shows, its console lines)."""
    profile = tempfile.mkdtemp(dir=scratch, prefix="chromium-")
    flags = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile, "--window-size=800,1400", "--virtual-time-budget=5000",
             "--enable-logging=stderr", "--v=0"]
    if shot:
        flags.append("--screenshot=" + shot)
    else:
        flags.append("--dump-dom")
    if net_log:
        flags.append("--log-net-log=" + net_log)
    if file_access:
        flags.append("--allow-file-access-from-files")
    command = [CHROMIUM] + flags + ["file://" + urllib.parse.quote(html_path)]
    command = namespace.command(*command) if namespace else ["unshare", "--net"] + command
    done = subprocess.run(command, cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    console = [line for line in done.stderr.decode(errors="replace").splitlines() if ":CONSOLE" in line]
    return done.stdout.decode(errors="replace"), console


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
  for (const m of document.getElementById("page").contentDocument.querySelectorAll("audio, video")) {
    m.addEventListener("loadedmetadata", () => console.log("media loaded " + m.getAttribute("src")));
    m.addEventListener("error", () => console.log("media failed " + m.getAttribute("src")));
    m.load();
  }
});
</script></body></html>"""


def media_loads(html_path, scratch):
    """{player's src: whether Chromium loaded it} of the page's <audio> and
    <video> elements, without a network."""
    harness = os.path.join(scratch, "media-harness.html")
    with open(harness, "w", encoding="utf-8") as f:
        f.write(MEDIA_HARNESS % urllib.parse.quote(os.path.basename(html_path)))
    _, console = chromium(harness, scratch, file_access=True)
    found = {}
    for line in console:
        m = re.search(r'"media (loaded|failed) ([^"]*)"', line)
        if m:
            found[m.group(2)] = m.group(1) == "loaded"
    return found


def screenshot_colours(html_path, scratch, label="shot"):
    """The colours of the file's screenshot without a network: {rgb: pixels}.
    With WXSAVE_E2E_SHOTS set, the screenshot is kept in that folder too."""
    shot = os.path.join(scratch, "shot.png")
    if os.path.exists(shot):
        os.remove(shot)
    chromium(html_path, scratch, shot=shot)
    if os.environ.get("WXSAVE_E2E_SHOTS"):
        keep = os.environ["WXSAVE_E2E_SHOTS"]
        os.makedirs(keep, exist_ok=True)
        shutil.copy(shot, os.path.join(keep, label + ".png"))
    with open(shot, "rb") as f:
        return png_colours(f.read())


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

    global BINARY
    plain_binary = BINARY
    report = os.path.join(c.ns.scratch, "peak.txt")
    # GNU time reports the binary's own peak, not that of the namespace's
    # wrapper before it.
    BINARY = ["/usr/bin/time", "-o", report, "-f", "%M"] + plain_binary
    try:
        out = c.run(f"https://{MP}/s?__biz=LIM", args=["--offline"], timeout=170)
    finally:
        BINARY = plain_binary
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
    if not SANITIZED:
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


# The archive ----------------------------------------------------------------

ARCHIVE = ["--archive", "saved.jsonl"]
BIZ_START = f"https://{MP}/s?__biz=S&mid=1&idx=1&sn=s1"


def record_of(work, name="saved.jsonl"):
    """The record's lines as objects; each must end in a line feed."""
    path = os.path.join(work, name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        data = f.read()
    assert data == b"" or data.endswith(b"\n"), data[-80:]
    return [json.loads(line) for line in data.decode("utf-8").splitlines()]


def stamps(work):
    """Each file's inode and modification time: what a rewrite would change."""
    return {n: (os.stat(os.path.join(work, n)).st_ino, os.stat(os.path.join(work, n)).st_mtime_ns)
            for n in sorted(os.listdir(work))}


def account(c, links, video=None):
    """A start page on the account's link form, linking `links` (name: (title,
    ct, extra)), each at /s?__biz=NAME&mid=1&idx=1&sn=name&scene=21. Article A, when
    listed, has the clip a1 and the video VID_A."""
    hrefs = []
    for name, (title, ct, extra) in links.items():
        c.route(f"{MP}/s?__biz={name}&mid=1&idx=1&sn={name.lower()}&scene=21", body=page(title, ct, extra))
        hrefs.append(f"https://{MP}/s?__biz={name}&amp;mid=1&amp;idx=1&amp;sn={name.lower()}&amp;scene=21")
    c.route(MP + "/s?__biz=S&mid=1&idx=1&sn=s1", body=page("Start", MARCH_6, anchors(*hrefs)))
    c.route(RES + "/voice/getvoice?mediaid=a1", body="clip a1")
    c.route(MP + INFO + VID_A, **answer(f"https://{VIDEO_HOST}/a.mp4", "Video A"))
    c.route(VIDEO_HOST + "/a.mp4", **(video or {"size": 300000, "fill": "a"}))


A_PAGE = ("Alpha 春", MARCH_6, voices("a1") + f"<p>{VID_A}</p>")
B_PAGE = ("Beta", MARCH_5, "<p>no media</p>")


def saved_account(c):
    """Articles A (a clip and a video) and B, and the start page, saved with the
    record in a fresh working directory: that directory and the run."""
    account(c, {"A": A_PAGE, "B": B_PAGE})
    c.serve()
    work = c.work_dir()
    first = c.run(BIZ_START, args=ARCHIVE, work=work)
    c.equal("first: exit status", first.status, 0)
    return work, first


def case_archive_rerun(c):
    # The start page's links carry "&amp;" and a scene that the pages' own
    # routes lack: the record knows an article by __biz, mid and idx.
    work, first = saved_account(c)
    c.equal("first: stdout", first.stdout, PROMPT + "文章总数 3\n2021-03-06 Alpha 春\n正在下载音频：Alpha 春.mp3\n视频id " +
            VID_A + "\n正在下载视频：VideoA.mp4\n2021-03-05 Beta\n2021-03-06 Start\n")
    c.equal("first: stderr", first.stderr, "")
    c.equal("first: files", sorted(first.files),
            sorted(["2021-03-06_Alpha春.html", "2021-03-06___Alpha春___1.mp3", "2021-03-06___VideoA.mp4",
                    "2021-03-05_Beta.html", "2021-03-06_Start.html", "saved.jsonl", "index.html"]))
    record = record_of(work)
    c.equal("first: the record", [(r["key"], r["date"], r["title"], r["page"], r["clips"], r["video"])
                                  for r in record],
            [("__biz=A&mid=1&idx=1", "2021-03-06", "Alpha 春", "2021-03-06_Alpha春.html",
              ["2021-03-06___Alpha春___1.mp3"], "2021-03-06___VideoA.mp4"),
             ("__biz=B&mid=1&idx=1", "2021-03-05", "Beta", "2021-03-05_Beta.html", [], None),
             ("__biz=S&mid=1&idx=1", "2021-03-06", "Start", "2021-03-06_Start.html", [], None)])
    c.equal("first: the recorded links", [r["link"] for r in record],
            [f"https://{MP}/s?__biz=A&mid=1&idx=1&sn=a&scene=21", f"https://{MP}/s?__biz=B&mid=1&idx=1&sn=b&scene=21",
             BIZ_START])
    c.true(f"first: saved at a UTC time: {record[0]['saved']}",
           re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", record[0]["saved"]))
    before = stamps(work)
    seen = len(first.requests)

    again = c.run(BIZ_START, args=ARCHIVE, work=work)
    c.equal("second: exit status", again.status, 0)
    c.equal("second: stdout", again.stdout, PROMPT + "文章总数 3\n2021-03-06 Alpha 春 (saved before)\n"
            "2021-03-05 Beta (saved before)\n2021-03-06 Start (saved before)\n")
    c.equal("second: only the start page is fetched", [r["target"] for r in again.requests[seen:]],
            ["/s?__biz=S&mid=1&idx=1&sn=s1"])
    c.equal("second: every file untouched, the record and the index too", stamps(work), before)
    seen = len(again.requests)

    # A new article on the start page is the only one fetched.
    account(c, {"C": ("Gamma", MARCH_6, ""), "A": A_PAGE, "B": B_PAGE})
    c.publish_routes()
    third = c.run(BIZ_START, args=ARCHIVE, work=work)
    c.equal("third: exit status", third.status, 0)
    c.equal("third: stdout", third.stdout, PROMPT + "文章总数 4\n2021-03-06 Gamma\n2021-03-06 Alpha 春 (saved before)\n"
            "2021-03-05 Beta (saved before)\n2021-03-06 Start (saved before)\n")
    c.equal("third: requests", [r["target"] for r in third.requests[seen:]],
            ["/s?__biz=S&mid=1&idx=1&sn=s1", "/s?__biz=C&mid=1&idx=1&sn=c&scene=21"])
    c.equal("third: the record grew by one line", [r["key"] for r in record_of(work)],
            ["__biz=A&mid=1&idx=1", "__biz=B&mid=1&idx=1", "__biz=S&mid=1&idx=1", "__biz=C&mid=1&idx=1"])
    after = stamps(work)
    c.equal("third: earlier files untouched",
            {n: s for n, s in after.items() if n not in ("saved.jsonl", "index.html", "2021-03-06_Gamma.html")},
            {n: s for n, s in before.items() if n not in ("saved.jsonl", "index.html")})
    index = third.files.get("index.html", b"").decode()
    c.true("third: the index lists the new article", "2021-03-06_Gamma.html" in index and "Gamma" in index)


def case_archive_killed(c):
    # Killed while the video downloads: the article is not recorded, and the
    # rerun saves it whole.
    account(c, {"A": A_PAGE}, video={"size": 4 << 20, "fill": "a", "trickle": [65536, 0.05]})
    c.serve()
    work = c.work_dir()
    killed = c.run(BIZ_START, args=ARCHIVE, work=work, interrupt_on="视频id", interrupt=signal.SIGKILL)
    c.equal("killed: exit status", killed.status, -signal.SIGKILL)
    c.true("killed: the video was being written", killed.saw_partial)
    c.equal("killed: no record line", record_of(work), [])
    c.equal("killed: files", sorted(os.listdir(work)), ["2021-03-06___Alpha春___1.mp3", "saved.jsonl"])
    rerun = c.run(BIZ_START, args=ARCHIVE, work=work, timeout=120)
    c.equal("rerun: exit status", rerun.status, 0)
    c.true("rerun: the article is captured again", "\n正在下载视频：VideoA.mp4\n" in rerun.stdout)
    c.equal("rerun: the video whole", len(rerun.files.get("2021-03-06___VideoA.mp4", b"")), 4 << 20)
    c.equal("rerun: recorded", [r["key"] for r in record_of(work)], ["__biz=A&mid=1&idx=1", "__biz=S&mid=1&idx=1"])


def case_archive_keep_going(c):
    account(c, {"A": A_PAGE, "F": ("Fails", MARCH_6, "x" * 5000), "B": B_PAGE})
    # F's page is cut off mid-body: it never arrives.
    c.route(f"{MP}/s?__biz=F&mid=1&idx=1&sn=f&scene=21", body=page("Fails", MARCH_6, "x" * 5000), cut_at=100)
    c.serve()
    # Without -k the run ends at F; what it recorded is listed all the same.
    ended = c.run(BIZ_START, args=ARCHIVE)
    c.one_line_error(ended, f"https://{MP}/s?__biz=F&mid=1&idx=1&sn=f&scene=21")
    index = ended.files.get("index.html", b"").decode()
    c.true("ended early: the index lists what was recorded",
           "2021-03-06_Alpha%E6%98%A5.html" in index and "Beta" not in index)
    seen_before = len(ended.requests)

    work = c.work_dir()
    out = c.run(BIZ_START, args=ARCHIVE + ["-k"], work=work)
    lines = out.stdout.split("\n")
    c.equal("exit status", out.status, 1)
    c.equal("lines", [l if not l.startswith("cannot fetch") else "<error>" for l in lines],
            [PROMPT + "文章总数 4", "2021-03-06 Alpha 春", "正在下载音频：Alpha 春.mp3", "视频id " + VID_A,
             "正在下载视频：VideoA.mp4", "<error>", "2021-03-05 Beta", "2021-03-06 Start", ""])
    c.true(f"the failure names the link: {lines[5:6]}",
           len(lines) > 5 and f"https://{MP}/s?__biz=F&mid=1&idx=1&sn=f&scene=21" in lines[5])
    c.equal("stderr", out.stderr, "wxsave: 1 page could not be fetched\n")
    c.equal("recorded", [r["key"] for r in record_of(work)],
            ["__biz=A&mid=1&idx=1", "__biz=B&mid=1&idx=1", "__biz=S&mid=1&idx=1"])
    c.true("no fallback file", not c.fallbacks(out))
    c.true("the failed page was asked for once", [r["target"] for r in out.requests[seen_before:]].count(
        "/s?__biz=F&mid=1&idx=1&sn=f&scene=21") == 1)
    seen = len(out.requests)

    c.route(f"{MP}/s?__biz=F&mid=1&idx=1&sn=f&scene=21", body=page("Fails", MARCH_6, "now whole"))
    c.publish_routes()
    rerun = c.run(BIZ_START, args=ARCHIVE + ["-k"], work=work)
    c.equal("rerun: exit status", rerun.status, 0)
    c.equal("rerun: stderr", rerun.stderr, "")
    c.equal("rerun: fetches only the start page and the failed one", [r["target"] for r in rerun.requests[seen:]],
            ["/s?__biz=S&mid=1&idx=1&sn=s1", "/s?__biz=F&mid=1&idx=1&sn=f&scene=21"])
    c.equal("rerun: recorded", [r["key"] for r in record_of(work)][3:], ["__biz=F&mid=1&idx=1"])


def case_archive_in_use(c):
    # The first run holds the record while its video trickles in for about 6 s:
    # time enough for the second to start, under Wine too.
    account(c, {"A": A_PAGE}, video={"size": 2 << 20, "fill": "a", "trickle": [65536, 0.2]})
    c.serve()
    work = c.work_dir()
    holder = subprocess.Popen(c.ns.command(*c.environment(), *BINARY, *ARCHIVE, BIZ_START), cwd=work,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first_lines = []
    for line in holder.stdout:
        first_lines.append(line)
        if line.startswith("视频id".encode()):
            break
    second = c.run(BIZ_START, args=ARCHIVE, work=work)
    rest, errors = holder.communicate(timeout=120)
    c.equal("second: exit status", second.status, 1)
    c.equal("second: stderr", second.stderr, "wxsave: saved.jsonl is in use by another wxsave\n")
    c.equal("second: stdout (not even the prompt)", second.stdout, "")
    c.equal("first: exit status", holder.returncode, 0)
    c.equal("first: stderr", errors, b"")
    c.equal("first: recorded", [r["key"] for r in record_of(work)], ["__biz=A&mid=1&idx=1", "__biz=S&mid=1&idx=1"])


def case_archive_index_in_browser(c):
    if not os.access(CHROMIUM, os.X_OK):
        raise Skip(CHROMIUM + " is not installed (Debian package chromium)")
    # Titles whose file names need percent-encoding in a link; the record in
    # a folder of its own, above the working directory.
    account(c, {"A": A_PAGE, "P": ("50% off #1 & <more>", MARCH_5, ""), "Q": ("问题？答案", "1615050000", "")})
    c.serve()
    folder = tempfile.mkdtemp(dir=c.ns.scratch, prefix="records-")
    record = os.path.join(folder, "saved.jsonl")
    work = os.path.join(folder, "account")
    os.mkdir(work)
    out = c.run(BIZ_START, args=["--archive", record], work=work)
    c.equal("exit status", out.status, 0)
    c.true("no index in the working directory", "index.html" not in out.files)
    index = os.path.join(folder, "index.html")
    c.true("index.html beside the record", os.path.exists(index))
    if not os.path.exists(index):
        return
    with open(index, encoding="utf-8") as f:
        written = f.read()
    c.true("no script in the index", "<script" not in written.lower())
    counts = screenshot_colours(index, c.ns.scratch, "index")
    dark = sum(n for rgb, n in counts.items() if max(rgb) < 100)
    c.true(f"the index's text is drawn without a network ({dark} dark pixels)", dark > 500)
    dom, _ = chromium(index, c.ns.scratch)
    import html.parser

    class Links(html.parser.HTMLParser):
        def __init__(self):
            super().__init__()
            self.links, self.texts, self.current = [], [], None

        def handle_starttag(self, tag, attrs):
            if tag == "a":
                self.current = dict(attrs)
                self.links.append(self.current)

        def handle_data(self, data):
            if self.current is not None:
                self.texts.append((self.current.get("class"), data))

        def handle_endtag(self, tag):
            if tag == "a":
                self.current = None

    parsed = Links()
    parsed.feed(dom)
    c.equal("titles as the browser shows them, newest first",
            [text for cls, text in parsed.texts if cls == "page"],
            ["问题？答案", "Alpha 春", "Start", "50% off #1 & <more>"])
    files = [l["href"] for l in parsed.links if not l["href"].startswith("https://")]
    c.equal("links to files", len(files), 6)
    for href in files:
        target = urllib.parse.urlparse(urllib.parse.urljoin("file://" + index, href))
        path = urllib.parse.unquote(target.path)
        c.true(f"{href} names an existing file in the working directory",
               os.path.isfile(path) and os.path.dirname(path) == work)
    c.equal("platform links", sorted(l["href"] for l in parsed.links if l["href"].startswith("https://")),
            sorted([BIZ_START] + [f"https://{MP}/s?__biz={n}&mid=1&idx=1&sn={n.lower()}&scene=21" for n in "APQ"]))


def case_archive_refused(c):
    # A file that is no record, and anything but a regular file: each ends
    # the run before its prompt, and before any fetch, and the file stays as
    # it was.
    c.route(f"{MP}/s?__biz=A", body=page("A", MARCH_6))
    c.serve()
    work = c.work_dir()
    foreign = b'{"settings":{"theme":"dark"}}'
    with open(os.path.join(work, "data.json"), "wb") as f:
        f.write(foreign)
    cases = [("data.json", "data.json, line 1: no line end, and no start of a record line")]
    if WINE:
        cases += [(name, f"cannot open {name}: not a regular file") for name in ("NUL", "CON", "nul.jsonl")]
    else:
        fifo = os.path.join(c.ns.scratch, "fifo.jsonl")
        os.mkfifo(fifo)
        cases += [(name, f"cannot open {name}: not a regular file") for name in ("/dev/null", fifo)]
    for name, error in cases:
        out = c.run(f"https://{MP}/s?__biz=A", args=["--archive", name], work=work, timeout=30)
        c.equal(f"{name}: exit status", out.status, 1)
        c.true(f"{name}: one line naming it: {out.stderr!r}",
               out.stderr.startswith("wxsave: " + error) and out.stderr.count("\n") == 1)
        c.equal(f"{name}: stdout (not even the prompt)", out.stdout, "")
        c.equal(f"{name}: files", out.files, {"data.json": foreign})
    c.equal("nothing fetched", out.requests, [])
    # A record whose folder does not hold the working directory: the run
    # saves and records after a warning, and the index names the page unlinked.
    beside = tempfile.mkdtemp(dir=c.ns.scratch, prefix="records-")
    elsewhere = "../" + os.path.basename(beside) + "/saved.jsonl"
    out = c.run(f"https://{MP}/s?__biz=A", args=["--archive", elsewhere], work=work, timeout=30)
    c.equal("outside: exit status", out.status, 0)
    c.equal("outside: the warning", out.stderr,
            f"wxsave: {elsewhere}: the working directory lies outside its folder; "
            "index.html will name this run's files without linking them\n")
    c.equal("outside: the page saved", sorted(out.files), ["2021-03-06_A.html", "data.json"])
    with open(os.path.join(beside, "index.html"), encoding="utf-8") as f:
        index = f.read()
    c.true("outside: the index names the page", "2021-03-06_A.html" in index)
    c.true("outside: and links it not", 'href="../' not in index)
    if not WINE:
        c.true("the FIFO is still one", stat.S_ISFIFO(os.stat(fifo).st_mode))


# Albums --------------------------------------------------------------------

ALBUM_BIZ = "MzA3MDM3NjE5NQ=="
ALBUM = f"https://{MP}/mp/appmsgalbum?__biz={ALBUM_BIZ}&action=getalbum&album_id=1234567890&scene=173#wechat_redirect"
ALBUM_LIST = "/mp/appmsgalbum?action=getalbum&__biz=MzA3MDM3NjE5NQ%3D%3D&album_id=1234567890&count=20&f=json"


def album_item(n):
    """Item n of the album as the list answers it: numbers as strings, the
    link as the platform writes it (plain http, "#rd")."""
    return {"title": f"第{n}课", "url": f"http://{MP}/s?__biz={ALBUM_BIZ}&mid=26500000{n:02}&idx=1&sn=s{n}&chksm=c{n}#rd",
            "msgid": f"26500000{n:02}", "itemidx": "1", "create_time": MARCH_6}


def album_target(n):
    return f"/s?__biz={ALBUM_BIZ}&mid=26500000{n:02}&idx=1&sn=s{n}&chksm=c{n}"


def album_list(items, more, ret=0):
    """A list page's answer; a page of one item carries it as the object itself."""
    listed = [album_item(n) for n in items]
    return {"body": json.dumps({"base_resp": {"ret": ret, "errmsg": "ok"},
                                "getalbum_resp": {"base_info": {"title": "课程", "article_count": "7"},
                                                  "article_list": listed[0] if len(listed) == 1 else listed,
                                                  "continue_flag": "1" if more else "0"}}, ensure_ascii=False),
            "content_type": "application/json; charset=UTF-8"}


def after(n):
    return f"&begin_msgid=26500000{n:02}&begin_itemidx=1"


def serve_album(c, pages):
    """The album's list pages (each a list of item numbers; all but the last
    continue), its articles, and the album's own page, which lists its
    articles in data-link attributes only, as the platform's does."""
    cursor = ""
    for i, items in enumerate(pages):
        c.route(MP + ALBUM_LIST + cursor, **album_list(items, i + 1 < len(pages)))
        cursor = after(items[-1])
    for items in pages:
        for n in items:
            c.route(MP + album_target(n), body=page(f"第{n}课", MARCH_6))
    c.route(MP + ALBUM.split("#")[0][len("https://" + MP):],
            body=page("合集", MARCH_6, "".join(f'<li data-link="{album_item(n)["url"]}"></li>' for n in range(1, 8))))


def check_album_run(c, out, what, prompt=PROMPT):
    lists = [r for r in out.requests if r["target"].startswith("/mp/appmsgalbum")]
    c.equal(f"{what}: list requests", [r["target"] for r in lists],
            [ALBUM_LIST, ALBUM_LIST + after(3), ALBUM_LIST + after(6)])
    gaps = [b["time"] - a["time"] for a, b in zip(lists, lists[1:])]
    c.true(f"{what}: list requests a second apart at least: {gaps}", all(g >= 1.0 for g in gaps))
    c.equal(f"{what}: then the articles in album order, over plain http as the list writes them",
            [(r["target"], r["tls"]) for r in out.requests[len(lists):]],
            [(album_target(n), False) for n in range(1, 8)])
    c.equal(f"{what}: exit status", out.status, 0)
    c.equal(f"{what}: stderr", out.stderr, "")
    c.equal(f"{what}: stdout", out.stdout,
            prompt + "文章总数 7\n" + "".join(f"2021-03-06 第{n}课\n" for n in range(1, 8)))
    c.equal(f"{what}: files, the album's own page not among them", sorted(out.files),
            sorted(f"2021-03-06_第{n}课.html" for n in range(1, 8)))


def case_album(c):
    serve_album(c, [[1, 2, 3], [4, 5, 6], [7]])
    c.serve()
    check_album_run(c, c.run(ALBUM), "at the prompt")


def case_album_link_argument(c):
    # Through a proxy: the list pages go as start pages do, the articles directly.
    serve_album(c, [[1, 2, 3], [4, 5, 6], [7]])
    c.serve()
    proxy = c.proxy()
    out = c.run("", args=[ALBUM.replace("&", "&amp;")], env={"http_proxy": proxy, "https_proxy": proxy})
    check_album_run(c, out, "as a LINK", prompt="")
    c.equal("through the proxy", [r["target"] for r in out.requests if r["via_proxy"]],
            [ALBUM_LIST, ALBUM_LIST + after(3), ALBUM_LIST + after(6)])


def case_album_repeating_page(c):
    # The platform heeds no cursor: the second page is the first again.
    c.route(MP + ALBUM_LIST, **album_list([1, 2], True))
    c.route(MP + ALBUM_LIST + after(2), **album_list([1, 2], True))
    for n in (1, 2):
        c.route(MP + album_target(n), body=page(f"第{n}课", MARCH_6))
    c.serve()
    out = c.run(ALBUM, timeout=60)
    c.equal("exit status", out.status, 0)
    c.equal("stdout", out.stdout, PROMPT + "文章总数 2\n2021-03-06 第1课\n2021-03-06 第2课\n")
    c.equal("requests", [r["target"] for r in out.requests],
            [ALBUM_LIST, ALBUM_LIST + after(2), album_target(1), album_target(2)])


def case_album_broken_page(c):
    # The second list page is the platform's HTML instead of JSON.
    c.route(MP + ALBUM_LIST, **album_list([1, 2], True))
    c.route(MP + ALBUM_LIST + after(2), body="<html><body>系统繁忙，请稍后再试</body></html>")
    c.route(MP + album_target(1), body=page("第1课", MARCH_6))
    c.route(MP + "/s?__biz=S", body=page("Start", MARCH_6))
    c.serve()
    broken_url = f"https://{MP}{ALBUM_LIST}{after(2)}"
    ended = c.run(ALBUM)
    c.one_line_error(ended, broken_url, "not JSON")
    c.equal("without -k: stdout", ended.stdout, PROMPT)
    c.equal("without -k: nothing captured", ended.files, {})
    c.equal("without -k: requests", [r["target"] for r in ended.requests], [ALBUM_LIST, ALBUM_LIST + after(2)])
    seen = len(ended.requests)

    out = c.run("", args=["-k", ALBUM, f"https://{MP}/s?__biz=S"])
    lines = out.stdout.split("\n")
    c.equal("with -k: exit status", out.status, 1)
    c.equal("with -k: stderr", out.stderr, "wxsave: 1 page could not be fetched\n")
    c.equal("with -k: stdout", lines, [f"the album list page {broken_url} is not JSON", "文章总数 1", "2021-03-06 Start", ""])
    c.equal("with -k: the next LINK is captured", sorted(out.files), ["2021-03-06_Start.html"])
    c.equal("with -k: requests", [r["target"] for r in out.requests[seen:]],
            [ALBUM_LIST, ALBUM_LIST + after(2), "/s?__biz=S", "/s?__biz=S"])



def case_album_wall(c):
    # The verification wall in place of the second list page: the run ends
    # there with status 3, nothing captured; with -k the next LINK goes on,
    # and the status is still 3.
    c.route(MP + ALBUM_LIST, **album_list([1, 2], True))
    target = "/mp/wappoc_appmsgcaptcha?poc_token=A1&target_url=x"
    c.route(MP + ALBUM_LIST + after(2), redirect=f"https://{MP}{target}")
    c.route(MP + target, body=WALL_PAGE)
    c.route(MP + "/s?__biz=S", body=page("Start", MARCH_6))
    c.serve()
    walled = f"https://{MP}{ALBUM_LIST}{after(2)}"
    ended = c.run(ALBUM)
    c.equal("without -k: exit status", ended.status, 3)
    c.equal("without -k: stderr", ended.stderr,
            f"wxsave: the platform asks for a verification (环境异常) instead of {walled}; stopped there: run again later\n")
    c.equal("without -k: nothing captured", ended.files, {})
    seen = len(ended.requests)
    out = c.run("", args=["-k", ALBUM, f"https://{MP}/s?__biz=S"])
    c.equal("with -k: exit status", out.status, 3)
    c.equal("with -k: the next LINK is captured", sorted(out.files), ["2021-03-06_Start.html"])
    c.equal("with -k: stdout", out.stdout.split("\n")[0],
            f"the platform asks for a verification (环境异常) instead of {walled}")
    c.equal("with -k: requests", [r["target"] for r in out.requests[seen:]],
            [ALBUM_LIST, ALBUM_LIST + after(2), target, "/s?__biz=S", "/s?__biz=S"])


def case_album_archive_rerun(c):
    serve_album(c, [[1, 2], [3]])
    c.serve()
    work = c.work_dir()
    first = c.run(ALBUM, args=ARCHIVE, work=work)
    c.equal("first: exit status", first.status, 0)
    c.equal("first: recorded", [r["key"] for r in record_of(work)],
            [f"__biz={ALBUM_BIZ}&mid=26500000{n:02}&idx=1" for n in (1, 2, 3)])
    seen = len(first.requests)

    # A new article at the album's end: the list is asked for again, and only
    # the new article is fetched.
    c.route(MP + ALBUM_LIST + after(2), **album_list([3, 4], False))
    c.route(MP + album_target(4), body=page("第4课", MARCH_6))
    c.publish_routes()
    again = c.run(ALBUM, args=ARCHIVE, work=work)
    c.equal("rerun: exit status", again.status, 0)
    c.equal("rerun: stdout", again.stdout, PROMPT + "文章总数 4\n" +
            "".join(f"2021-03-06 第{n}课 (saved before)\n" for n in (1, 2, 3)) + "2021-03-06 第4课\n")
    c.equal("rerun: requests", [r["target"] for r in again.requests[seen:]],
            [ALBUM_LIST, ALBUM_LIST + after(2), album_target(4)])
    c.equal("rerun: recorded", [r["key"] for r in record_of(work)][3:], [f"__biz={ALBUM_BIZ}&mid=2650000004&idx=1"])


# The platform's refusals ------------------------------------------------------

DELETED = "该内容已被发布者删除"
REMOVED = "此内容被投诉且经审核涉嫌侵权，无法查看"
WALL_PAGE = ('<!DOCTYPE html><html><head><meta charset="utf-8"><title>环境异常</title>'
             '<script>var msgs = {deleted: "该内容已被发布者删除"};</script></head><body>\n'
             '<div class="weui-msg"><div class="weui-msg__text-area"><h2 class="weui-msg__title">环境异常</h2>\n'
             '<p class="weui-msg__desc">当前环境异常，完成验证后即可继续访问。</p></div>\n'
             '<div class="weui-msg__opr-area"><a class="weui-btn weui-btn_primary" href="javascript:;">去验证</a>'
             '</div></div>\n</body></html>')


def weui_notice(words):
    """A notice page as the platform sends it now."""
    return ('<!DOCTYPE html><html><head><meta charset="utf-8"><title></title></head><body>\n'
            '<div class="weui-msg"><div class="weui-msg__icon-area"><i class="weui-icon-warn"></i></div>\n'
            f'<div class="weui-msg__text-area"><h2 class="weui-msg__title">{words}</h2></div></div>\n</body></html>')


def old_notice(words):
    """A notice page in the older markup."""
    return (f'<html><body>\n<div class="page_msg"><div class="global_error_msg warn">\n    {words}\n'
            '</div></div>\n</body></html>')


def article_link(name):
    """The link of account()'s article NAME, as the run requests it."""
    return f"https://{MP}/s?__biz={name}&mid=1&idx=1&sn={name.lower()}&scene=21"


def article_route(name):
    """The fake platform's route of account()'s article NAME."""
    return article_link(name)[len("https://"):]


def wall(c, name, token="T1"):
    """Article NAME answers with a 302 to the verification page, which names it."""
    target = f"/mp/wappoc_appmsgcaptcha?poc_token={token}&target_url=" + urllib.parse.quote(article_link(name), safe="")
    c.route(article_route(name), redirect=f"https://{MP}{target}")
    c.route(MP + target, body=WALL_PAGE)
    return target


def refused_account(c, extra=None):
    """A start page linking a deleted (D), a removed (R), a walled (W) and a good (G) article."""
    links = {"D": ("D", MARCH_6, ""), "R": ("R", MARCH_6, ""), "W": ("Walled", MARCH_6, ""),
             "G": ("Good", MARCH_6, "")}
    links.update(extra or {})
    account(c, links)
    c.route(article_route("D"), body=weui_notice(DELETED))
    c.route(article_route("R"), body=old_notice(REMOVED))
    return wall(c, "W")


def case_refusals_bare(c):
    wall_target = refused_account(c)
    c.serve()
    out = c.run(BIZ_START)
    c.equal("exit status", out.status, 0)
    c.equal("stderr", out.stderr, "")
    lines = out.stdout.split("\n")
    kept = [re.sub(r"; the page is kept in \d+\.html$", "; the page is kept in N.html", line) for line in lines]
    c.equal("lines", kept, [
        PROMPT + "文章总数 5",
        f"the platform says {article_link('D')} was deleted by its author ({DELETED}); the page is kept in N.html",
        f"the platform says {article_link('R')} was removed after a complaint of infringement ({REMOVED}); "
        "the page is kept in N.html",
        f"the platform asks for a verification (环境异常) instead of {article_link('W')}; the page is kept in N.html",
        "2021-03-06 Good", "2021-03-06 Start", ""])
    # Each notice page in its fallback file as it came, as without the notices known.
    for line, body in zip(lines[1:4], [weui_notice(DELETED), old_notice(REMOVED), WALL_PAGE]):
        name = line.rsplit(" ", 1)[-1]
        c.equal(f"{name} holds the page", out.files.get(name, b"").decode(), body)
    c.equal("files", len(out.files), 5)
    c.true("the wall was followed to its page", wall_target in [r["target"] for r in out.requests])


def case_refusals_archive(c):
    wall_target = refused_account(c)
    c.serve()
    work = c.work_dir()
    out = c.run(BIZ_START, args=ARCHIVE, work=work)
    c.equal("exit status", out.status, 3)
    c.equal("stdout", out.stdout, PROMPT + "文章总数 5\n"
            f"the platform says {article_link('D')} was deleted by its author ({DELETED}); recorded as deleted\n"
            f"the platform says {article_link('R')} was removed after a complaint of infringement ({REMOVED}); "
            "recorded as removed\n")
    c.equal("stderr", out.stderr, f"wxsave: the platform asks for a verification (环境异常) instead of "
            f"{article_link('W')}; stopped there: a later run goes on from there, skipping the articles saved\n")
    c.equal("no later link fetched", [r["target"] for r in out.requests],
            ["/s?__biz=S&mid=1&idx=1&sn=s1", "/s?__biz=D&mid=1&idx=1&sn=d&scene=21",
             "/s?__biz=R&mid=1&idx=1&sn=r&scene=21", "/s?__biz=W&mid=1&idx=1&sn=w&scene=21", wall_target])
    c.equal("files: no fallback, no copy of the wall", sorted(out.files), ["index.html", "saved.jsonl"])
    record = record_of(work)
    c.equal("the record", [(r["key"], r["link"], r["status"], r["notice"], sorted(r)) for r in record],
            [("__biz=D&mid=1&idx=1", article_link("D"), "deleted", DELETED, ["key", "link", "notice", "seen", "status"]),
             ("__biz=R&mid=1&idx=1", article_link("R"), "removed", REMOVED, ["key", "link", "notice", "seen", "status"])])
    for r in record:
        c.true(f"seen at a UTC time: {r['seen']}", re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", r["seen"]))
    index = out.files.get("index.html", b"").decode()
    for name, notice in (("D", DELETED), ("R", REMOVED)):
        href = article_link(name).replace("&", "&amp;")
        c.true(f"the index lists {name} with its notice", f'href="{href}"' in index and notice in index)
    seen = len(out.requests)

    # The wall lifted: the rerun goes on from there, and asks for no gone article again.
    c.route(article_route("W"), body=page("Walled", MARCH_6))
    c.publish_routes()
    again = c.run(BIZ_START, args=ARCHIVE, work=work)
    c.equal("rerun: exit status", again.status, 0)
    c.equal("rerun: stderr", again.stderr, "")
    c.equal("rerun: stdout", again.stdout, PROMPT + "文章总数 5\n"
            f"{article_link('D')} (found deleted before: {DELETED})\n"
            f"{article_link('R')} (found removed before: {REMOVED})\n"
            "2021-03-06 Walled\n2021-03-06 Good\n2021-03-06 Start\n")
    c.equal("rerun: requests", [r["target"] for r in again.requests[seen:]],
            ["/s?__biz=S&mid=1&idx=1&sn=s1", "/s?__biz=W&mid=1&idx=1&sn=w&scene=21",
             "/s?__biz=G&mid=1&idx=1&sn=g&scene=21", "/s?__biz=S&mid=1&idx=1&sn=s1"])
    c.equal("rerun: the record", [(r["key"], r.get("status")) for r in record_of(work)],
            [("__biz=D&mid=1&idx=1", "deleted"), ("__biz=R&mid=1&idx=1", "removed"), ("__biz=W&mid=1&idx=1", None),
             ("__biz=G&mid=1&idx=1", None), ("__biz=S&mid=1&idx=1", None)])


def case_refusals_keep_going(c):
    # F's page never arrives: the wall's status 3 wins over its 1.
    refused_account(c, {"F": ("Fails", MARCH_6, "x" * 5000)})
    c.route(article_route("F"), body=page("Fails", MARCH_6, "x" * 5000), cut_at=100)
    c.serve()
    out = c.run(BIZ_START, args=["-k"])
    c.equal("exit status", out.status, 3)
    c.equal("stderr", out.stderr, "wxsave: 1 page could not be fetched\n"
            "wxsave: the platform asked for a verification instead of 1 page; run again later for them\n")
    lines = out.stdout.split("\n")
    shown = [re.sub(r"; the page is kept in \d+\.html$", "; the page is kept in N.html", line) for line in lines]
    shown = ["<cannot fetch F>" if line.startswith("cannot fetch " + article_link("F")) else line for line in shown]
    c.equal("lines", shown, [
        PROMPT + "文章总数 6",
        f"the platform says {article_link('D')} was deleted by its author ({DELETED}); the page is kept in N.html",
        f"the platform says {article_link('R')} was removed after a complaint of infringement ({REMOVED}); "
        "the page is kept in N.html",
        f"the platform asks for a verification (环境异常) instead of {article_link('W')}",
        "2021-03-06 Good", "<cannot fetch F>", "2021-03-06 Start", ""])
    c.equal("fallback files: the deleted and the removed page, not the wall",
            sorted(f.decode() for f in c.fallbacks(out)), sorted([weui_notice(DELETED), old_notice(REMOVED)]))




def case_recheck(c):
    work, first = saved_account(c)
    seen = len(first.requests)
    before = stamps(work)
    c.route(article_route("A"), body=weui_notice(DELETED))
    c.route(article_route("B"), body=old_notice(REMOVED))
    c.publish_routes()
    out = c.run(BIZ_START, args=ARCHIVE + ["--recheck"], work=work)
    c.equal("exit status", out.status, 0)
    c.equal("stderr", out.stderr, "")
    c.equal("stdout (no prompt)", out.stdout, f"2021-03-06 Alpha 春 (deleted by its author: {DELETED})\n"
            f"2021-03-05 Beta (removed after a complaint of infringement: {REMOVED})\n2021-03-06 Start (still there)\n")
    asked = out.requests[seen:]
    c.equal("each saved page asked for once, in record order, and nothing else",
            [(r["host"], r["target"]) for r in asked],
            [(MP, "/s?__biz=A&mid=1&idx=1&sn=a&scene=21"), (MP, "/s?__biz=B&mid=1&idx=1&sn=b&scene=21"),
             (MP, "/s?__biz=S&mid=1&idx=1&sn=s1")])
    gaps = [b["time"] - a["time"] for a, b in zip(asked, asked[1:])]
    c.true(f"pages 2 s apart: {gaps}", len(gaps) == 2 and all(g >= 1.9 for g in gaps))
    after = stamps(work)
    c.equal("saved files keep inode and mtime",
            {n: v for n, v in after.items() if n not in ("saved.jsonl", "index.html")},
            {n: v for n, v in before.items() if n not in ("saved.jsonl", "index.html")})
    record = record_of(work)
    c.equal("the record's new lines", [(r["key"], r.get("status"), r.get("notice")) for r in record[3:]],
            [("__biz=A&mid=1&idx=1", "deleted", DELETED), ("__biz=B&mid=1&idx=1", "removed", REMOVED)])
    index = out.files.get("index.html", b"").decode()
    for page_file, notice in (("2021-03-06_Alpha%E6%98%A5.html", DELETED), ("2021-03-05_Beta.html", REMOVED)):
        at = index.find(f'href="{page_file}"')
        row = index[at:index.find("</li>", at)] if at >= 0 else ""
        c.true(f"the index keeps the copy of {page_file} and shows {notice}: {row}", notice in row)
    c.true("the index keeps A's clip and video",
           "2021-03-06___Alpha%E6%98%A5___1.mp3" in index and "2021-03-06___VideoA.mp4" in index)
    seen = len(out.requests)

    # Only the article still there is asked for again.
    again = c.run(BIZ_START, args=ARCHIVE + ["--recheck"], work=work)
    c.equal("again: exit status", again.status, 0)
    c.equal("again: stdout", again.stdout, "2021-03-06 Start (still there)\n")
    c.equal("again: requests", [r["target"] for r in again.requests[seen:]], ["/s?__biz=S&mid=1&idx=1&sn=s1"])


def case_recheck_wall(c):
    work, first = saved_account(c)
    seen = len(first.requests)
    before = stamps(work)
    wall_target = wall(c, "B")
    c.publish_routes()
    out = c.run(BIZ_START, args=ARCHIVE + ["--recheck"], work=work)
    c.equal("exit status", out.status, 3)
    c.equal("stdout", out.stdout, "2021-03-06 Alpha 春 (still there)\n")
    c.equal("stderr", out.stderr, f"wxsave: the platform asks for a verification (环境异常) instead of "
            f"{article_link('B')}; stopped there: run --recheck again later\n")
    c.equal("nothing asked for after the wall", [r["target"] for r in out.requests[seen:]],
            ["/s?__biz=A&mid=1&idx=1&sn=a&scene=21", "/s?__biz=B&mid=1&idx=1&sn=b&scene=21", wall_target])
    c.equal("nothing written, the record and the index neither", stamps(work), before)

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
    link_a, link_b = markdown_pages(c)
    c.serve()
    work = c.work_dir()
    out = c.run(link_a, args=["--markdown", "--archive", "saved.jsonl"], work=work)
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
            ("heading", "<h2>小标题</h2>"), ("bold by style before CJK punctuation", "<strong>粗体</strong>：正文"),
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


REAL_PAGE = os.path.join(HERE, "..", "..", "shared", "pages", "2022-raw-article.html")


def case_markdown_real_page(c):
    """The raw 2022 article page as the platform sent it, with its images:
    the Markdown keeps the body's visible text, character by character in
    order, shows no raw HTML, and every image is a local file."""
    if not os.path.exists(REAL_PAGE):
        raise Skip(REAL_PAGE + " is missing (the shared real pages lie beside the clone)")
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



def case_recheck_interrupted(c):
    # Ctrl-C in the pause after a page found gone: its line is recorded, the
    # index is not written; the next run that opens the record writes it.
    work, _ = saved_account(c)
    c.route(article_route("A"), body=weui_notice(DELETED))
    c.publish_routes()
    process = subprocess.Popen(c.ns.command(*c.environment(), *BINARY, *ARCHIVE, "--recheck"), cwd=work,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first_line = process.stdout.readline().decode()
    process.send_signal(signal.SIGINT)
    process.communicate(timeout=60)
    c.equal("first line", first_line, f"2021-03-06 Alpha 春 (deleted by its author: {DELETED})\n")
    c.equal("ended by the signal", process.returncode, -signal.SIGINT)
    c.equal("A's gone line recorded", [(r["key"], r.get("status")) for r in record_of(work)][3:],
            [("__biz=A&mid=1&idx=1", "deleted")])
    before = stamps(work)
    again = c.run(BIZ_START, args=ARCHIVE + ["--recheck"], work=work)
    c.equal("again: exit status", again.status, 0)
    c.equal("again: nothing new found", again.stdout, "2021-03-05 Beta (still there)\n2021-03-06 Start (still there)\n")
    index = again.files.get("index.html", b"").decode()
    at = index.find('href="2021-03-06_Alpha%E6%98%A5.html"')
    c.true("again: the index shows A's notice", at >= 0 and DELETED in index[at:index.find("</li>", at)])
    after = stamps(work)
    c.equal("again: only the index written", [n for n in after if after[n] != before.get(n)], ["index.html"])
    third = c.run(BIZ_START, args=ARCHIVE + ["--recheck"], work=work)
    c.equal("third: the index, caught up, not written again", stamps(work), after)
    c.equal("third: exit status", third.status, 0)

# Books ----------------------------------------------------------------------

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


def case_book_album(c):
    shown = book_album(c)
    c.serve()
    work = c.work_dir()
    args = ["--epub", "album.epub", "--archive", "saved.jsonl"]
    out = c.run(ALBUM, args=args, work=work)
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
    c.equal("rerun: requests", [r["target"] for r in again.requests[seen:]], [ALBUM_LIST])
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
    # The second article's page can't be fetched: the run ends there.
    c.route(MP + album_target(2), status=500)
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



class Skip(Exception):
    pass


CHROMIUM = "/usr/bin/chromium"
CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}


def sanitized(binary):
    """Whether the binary was built with AddressSanitizer."""
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


def main():
    global BINARY, WINE, SANITIZED
    args = sys.argv[1:]
    WINE = bool(args) and args[0] == "--wine"
    if WINE:
        args = args[1:]
    if len(args) != 2 or args[1] not in CASES:
        print("usage: run_e2e.py [--wine] BINARY CASE; cases: " + " ".join(CASES), file=sys.stderr)
        return 2
    BINARY = [os.path.abspath(args[0])]
    SANITIZED = sanitized(args[0])
    reason = netns_env.missing_requirements() or (WINE and wine_test.missing())
    if reason:
        print("SKIPPED: " + reason)
        return SKIPPED
    if WINE:
        wine_test.ensure_prefix()
        BINARY = [wine_test.WINE] + BINARY
    name = args[1]
    with netns_env.Namespace() as ns:
        wine_env = ["env"] + wine_test.wine_variables()
        if WINE:
            # A persistent wineserver in the namespace, before any program:
            # Wine makes a program's sockets in the wineserver's network.
            subprocess.run(["wineserver", "-k"], env=wine_test.wine_env(), stderr=subprocess.DEVNULL)  # a leftover
            subprocess.run(ns.command(*wine_env, "wineserver", "-p"), check=True, timeout=60)
            # Wine's own services, started now, so that they do not inherit
            # (and hold open) the pipes of the program under test.
            subprocess.run(ns.command(*wine_env, wine_test.WINE, "wineboot"), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        case = Case(ns)
        try:
            CASES[name](case)
        except Skip as skip:
            print("SKIPPED: " + str(skip))
            return SKIPPED
        finally:
            if WINE:
                subprocess.run(ns.command(*wine_env, "wineserver", "-k"), stderr=subprocess.DEVNULL, timeout=60)
                subprocess.run(ns.command(*wine_env, "wineserver", "-w"), stderr=subprocess.DEVNULL, timeout=60)
    for failure in case.failures:
        print("FAIL: " + failure)
    print(("FAILED" if case.failures else "PASSED") + ": " + name)
    return 1 if case.failures else 0

if __name__ == "__main__":
    sys.exit(main())
