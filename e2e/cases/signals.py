"""Signals and files: a run ended by a signal, a closed stdout, no /proc, a
full or read-only disk. No file is ever left half written."""
import base64
import os
import re
import shutil
import signal
import tempfile

from fixtures import (INFO, MARCH_6, MP, PROMPT, RES, VIDEO_HOST, VID_A, anchors, answer, page, solid_png,
                      start_and_article_with_media, voices)
from harness import Skip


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
    if c.sanitized:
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
    if c.sanitized:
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
