#!/usr/bin/env python3
"""Whole-run benchmarks of the built binary against a fake platform over TLS,
in a network namespace as the end-to-end tests use (needs root):

  1. CPU time (user + system) of a run of 20 articles, against curl fetching
     the same 20 pages in one process, with connections kept alive and with a
     server that closes each, with instruction counts (callgrind) and the
     number of times each reads the CA bundle (strace);
  2. a video download: throughput against curl -o, and peak resident memory,
     at 64 MiB and 1 GiB;
  3. start-up: time from start to the prompt, against a bare program linked
     with the same libraries;
  4. a 2 MB article's own cost: a run of it alone against a run of a tiny
     article alone, in CPU and instructions, its callgrind profile left in
     the build folder.

Usage (from the repository root, after ./dev.sh test):
  sudo python3 bench/run_bench.py build
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import netns_env  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE = os.path.join(HERE, "..", "e2e", "fake_platform.py")
MP = "mp.weixin.qq.com"


def article(n, extra=""):
    filler = "".join(f"<p><img data-src=\"https://mmbiz.qpic.cn/{n}/{i}.png\">段落 {i} 的文字。</p>\n"
                     for i in range(2000))
    return (f"<html><script>\nvar msg_title = 'Article {n}'.html(false);\nvar ct = \"1614963600\";\n"
            f"</script>\n<link href=\"//res.wx.qq.com/a.css\">\n{filler}{extra}</html>")


# Runs argv[2:] and writes its own wall time, user and system CPU and peak
# resident KiB to argv[1], from wait4 (GNU time rounds CPU to 10 ms).
TIMER = """
import os, sys, time
start = time.monotonic()
pid = os.fork()
if pid == 0:
    os.execvp(sys.argv[2], sys.argv[2:])
_, status, usage = os.wait4(pid, 0)
with open(sys.argv[1], "w") as f:
    f.write(f"{time.monotonic() - start} {usage.ru_utime} {usage.ru_stime} {usage.ru_maxrss}")
"""


def measured(ns, command, cwd, stdin=b""):
    """Runs `command` in the namespace, timed by itself (not with the
    `ip netns exec` before it). Returns (wall seconds, cpu seconds, peak KiB)."""
    report = os.path.join(ns.scratch, "time.txt")
    timed = [sys.executable, "-c", TIMER, report] + command
    subprocess.run(ns.command(*timed), cwd=cwd, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall, user, system, peak = open(report).read().split()
    return float(wall), float(user) + float(system), int(peak)


def instructions(ns, command, cwd, stdin=b"", keep=None, env=()):
    """The instructions `command` executes in all its threads, counted by
    callgrind (steady where CPU time is not, on a loaded machine), run with
    `env` before it; the profile is left at `keep` for callgrind_annotate."""
    out = keep or os.path.join(ns.scratch, "callgrind.out")
    if os.path.exists(out):
        os.remove(out)
    subprocess.run(ns.command(*env, "valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, *command),
                   cwd=cwd, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        for line in f:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    raise RuntimeError("callgrind wrote no total")


def bundle_reads(ns, command, cwd, stdin=b""):
    """How many times `command` opens the system's CA bundle (strace)."""
    trace = os.path.join(ns.scratch, "openat.txt")
    subprocess.run(ns.command("strace", "-f", "-qq", "-s", "4096", "-o", trace, "-e", "trace=openat", *command),
                   cwd=cwd, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(trace) as f:
        return sum('"/etc/ssl/' + netns_env.BUNDLE + '"' in line for line in f)


def publish(ns, routes):
    """Writes the routes where the fake platform reads them, also while it
    serves: it reads them again when they change."""
    path = os.path.join(ns.scratch, "routes.json")
    with open(path + ".new", "w") as f:
        json.dump(routes, f)
    os.replace(path + ".new", path)
    return path


def large_article():
    """About 2 MB, shaped like an article page: long script lines, hundreds
    of images and anchors, the variables near the top, as page_bench's
    realistic page, but with links to no other article, so that a run of it
    is one page."""
    p = ["<!DOCTYPE html><html><head>\n"]
    p += [f'<link rel="stylesheet" href="//res.wx.qq.com/mmbizwap/zh_CN/htmledition/style/page{i}.css">\n'
          for i in range(20)]
    p.append("<script>\nvar msg_title = '春天来了 / Spring is here'.html(false);\nvar ct = \"1614963600\";\n")
    for i in range(4):  # minified scripts: one long line each
        p.append(f"var s{i}=function(){{" + "a=b+c*d;if(e){f(g,'h',\"i\");}else{j=[k,l,m];}" * 5300 + "};\n")
    p.append("</script></head><body>\n")
    size = sum(len(x.encode()) for x in p)
    i = 0
    while size < 2_000_000:
        x = f'<p style="margin:0"><span>段落 {i} 的文字，一些内容和更多的内容。</span>'
        if i % 3 == 0:
            x += f'<a class="link" href="https://example.com/s?__biz=MzA{i}&amp;mid=2247483&amp;idx=1#rd">相关文章</a>'
        if i % 3 == 1:
            x += f'<a href="https://example.com/page{i}">外部链接</a>'
        if i % 2 == 0:
            x += f'<img data-src="https://mmbiz.qpic.cn/mmbiz_png/{i}/640?wx_fmt=png" data-ratio="0.5" style="width:100%">'
        x += "</p>\n"
        p.append(x)
        size += len(x.encode())
        i += 1
    return "".join(p) + "</body></html>\n"


def serve(ns, routes):
    path = publish(ns, routes)
    log = os.path.join(ns.scratch, "log.jsonl")
    ns.start(sys.executable, FAKE, path, log, ns.certificates.cert, ns.certificates.key)
    return log


def binary_to_measure():
    """The binary of the build folder that argv names (build/ by default);
    exits when this machine can't run the namespace."""
    reason = netns_env.missing_requirements()
    if reason:
        print("cannot run: " + reason)
        sys.exit(1)
    return os.path.join(os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build"), "wxsave")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    binary = binary_to_measure()
    env = ["env", "-i", "PATH=/usr/bin:/bin", "TZ=Asia/Shanghai"]
    results = {}
    with netns_env.Namespace() as ns:
        links = [f"https://{MP}/s?__biz=A{n}" for n in range(19)]
        routes = {f"{MP}/s?__biz=A{n}": {"body": article(n)} for n in range(19)}
        start_page = article(99, "".join(f'<a href="{l}">x</a>\n' for l in links))
        routes[f"{MP}/s?__biz=START"] = {"body": start_page}
        for size_mib in (64, 1024):
            vid = "wxv_" + str(size_mib).rjust(19, "0")
            routes[f"{MP}/s?__biz=V{size_mib}"] = {"body": article(size_mib, vid)}
            routes[f"{MP}/mp/videoplayer?action=get_mp_video_play_url&preview=0&vid={vid}"] = {
                "body": json.dumps({"url_info": [{"url": f"https://mpvideo.qpic.cn/{size_mib}.mp4"}],
                                    "title": f"v{size_mib}"})}
            routes[f"mpvideo.qpic.cn/{size_mib}.mp4"] = {"size": size_mib << 20, "content_type": "video/mp4"}
        routes[f"{MP}/s?__biz=BIG"] = {"body": large_article()}
        routes[f"{MP}/s?__biz=TINY"] = {"body": article(0).split("<p>")[0] + "</html>"}
        log = serve(ns, routes)
        page_size = len(article(0).encode())

        # 1. Whole run of 20 articles against curl fetching the same pages,
        # on kept-alive connections and then on a server that closes each.
        urls = [f"https://{MP}/s?__biz=START"] + links
        curl = ["curl", "-s"] + [a for u in urls for a in ("-o", "/dev/null", u)]
        start = f"https://{MP}/s?__biz=START\n".encode()
        for mode in ("kept", "closed"):
            publish(ns, {k: dict(v, close=mode == "closed") for k, v in routes.items()})
            work = tempfile.mkdtemp(dir=ns.scratch)
            ours, theirs = [], []
            for _ in range(2):
                ours.append(measured(ns, env + [binary], work, start))
                theirs.append(measured(ns, curl, work)[1])
            wall = statistics.median(w for w, _, _ in ours)
            cpu = statistics.median(c for _, c, _ in ours)
            counted = None
            if shutil.which("valgrind"):
                counted = (instructions(ns, [binary], work, start, env=env), instructions(ns, curl, work))
            reads = (bundle_reads(ns, env + [binary], work, start), bundle_reads(ns, curl, work))
            results["run", mode] = (wall, cpu, statistics.median(theirs), len(urls), page_size, counted, reads)
        publish(ns, routes)

        # 4. The 2 MB article's own cost: a run of it against a run of a
        # tiny article, each alone, the rest of the run being the same.
        work = tempfile.mkdtemp(dir=ns.scratch)
        costs = {"TINY": [], "BIG": []}
        for _ in range(5):
            for name in costs:
                costs[name].append(measured(ns, env + [binary], work, f"https://{MP}/s?__biz={name}\n".encode())[1])
        counted = None
        if shutil.which("valgrind"):
            counted = [instructions(ns, [binary], work, f"https://{MP}/s?__biz={name}\n".encode(),
                                    keep=os.path.join(build, f"callgrind.{name.lower()}.out"), env=env)
                       for name in costs]
        results["big"] = ({name: statistics.median(c) for name, c in costs.items()}, counted,
                          len(routes[f"{MP}/s?__biz=BIG"]["body"].encode()))

        # 2. Downloads.
        for size_mib in (64, 1024):
            work = tempfile.mkdtemp(dir=ns.scratch)
            wall, cpu, peak = measured(ns, env + [binary], work, f"https://{MP}/s?__biz=V{size_mib}\n".encode())
            got = os.path.getsize(os.path.join(work, f"2021-03-06___v{size_mib}.mp4"))
            assert got == size_mib << 20, got
            # From the video file's request to the end of the run: the download alone.
            end = time.time()
            with open(log) as f:
                asked = [json.loads(line)["time"] for line in f if f"/{size_mib}.mp4" in line]
            ours = end - asked[-1]
            curl_wall, _, curl_peak = measured(
                ns, ["curl", "-s", "-o", os.path.join(work, "curl.mp4"), f"https://mpvideo.qpic.cn/{size_mib}.mp4"],
                work)
            results[f"video{size_mib}"] = (ours, curl_wall, peak, curl_peak)
            for name in os.listdir(work):
                os.remove(os.path.join(work, name))

    # 3. Start-up, outside the namespace: both end at once on empty input.
    def startup(command):
        times = []
        for _ in range(40):
            start = time.monotonic()
            subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times.append(time.monotonic() - start)
        return statistics.median(times)
    results["startup"] = (startup([binary]), startup([os.path.join(build, "startup_baseline")]))

    print(f"load average at the end: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    for mode, what in (("kept", "connections kept alive"), ("closed", "the server closing every connection")):
        wall, cpu, curl_cpu, n, page_size, counted, reads = results["run", mode]
        print(f"whole run, {what}: {n} articles of {page_size / 1e6:.2f} MB over TLS: wall {wall:.1f} s "
              f"(of which {2 * n} s pauses), CPU {cpu:.3f} s = {cpu / n * 1000:.1f} ms per article; "
              f"curl {curl_cpu:.3f} s = {curl_cpu / n * 1000:.1f} ms per fetch; ratio {cpu / curl_cpu:.2f}"
              + (f"; instructions {counted[0] / 1e6:.0f} M against {counted[1] / 1e6:.0f} M, "
                 f"ratio {counted[0] / counted[1]:.2f}" if counted else "")
              + f"; the CA bundle read {reads[0]} times (curl {reads[1]})")
    cpu, counted, size = results["big"]
    print(f"article of {size / 1e6:.1f} MB against a tiny one, each alone: CPU {cpu['BIG'] * 1000:.1f} against "
          f"{cpu['TINY'] * 1000:.1f} ms (median of 5), its own {(cpu['BIG'] - cpu['TINY']) * 1000:.1f} ms"
          + (f"; instructions {counted[1] / 1e6:.0f} M against {counted[0] / 1e6:.0f} M, its own "
             f"{(counted[1] - counted[0]) / 1e6:.0f} M (profiles: callgrind.big.out, callgrind.tiny.out in {build})"
             if counted else ""))
    for size_mib in (64, 1024):
        ours, curl_wall, peak, curl_peak = results[f"video{size_mib}"]
        print(f"video {size_mib} MiB: wxsave {size_mib / ours:.0f} MiB/s, curl -o {size_mib / curl_wall:.0f} MiB/s, "
              f"ratio {curl_wall / ours:.2f}; peak RSS wxsave {peak / 1024:.1f} MiB, curl {curl_peak / 1024:.1f} MiB")
    ours, base = results["startup"]
    print(f"start-up to prompt: wxsave {ours * 1000:.2f} ms, bare program {base * 1000:.2f} ms, "
          f"ratio {ours / base:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
