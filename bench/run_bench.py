#!/usr/bin/env python3
"""Whole-run benchmarks of the built binary against a fake platform over TLS,
in a network namespace as the end-to-end tests use (needs root):

  1. CPU time (user + system) of a run of 20 articles, against curl fetching
     the same 20 pages in one process;
  2. a video download: throughput against curl -o, and peak resident memory,
     at 64 MiB and 1 GiB;
  3. start-up: time from start to the prompt, against a bare program linked
     with the same libraries.

Usage (from the repository root, after ./dev.sh test):
  sudo python3 bench/run_bench.py build
"""
import json
import os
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


def measured(ns, command, cwd, stdin=b""):
    """Runs `command` in the namespace under GNU time, which reports the
    command's own figures (not those of `ip netns exec` before it).
    Returns (wall seconds, cpu seconds, peak KiB)."""
    report = os.path.join(ns.scratch, "time.txt")
    timed = ["/usr/bin/time", "-o", report, "-f", "%e %U %S %M"] + command
    process = subprocess.run(ns.command(*timed), cwd=cwd, input=stdin, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    wall, user, system, peak = open(report).read().split()[-4:]
    return float(wall), float(user) + float(system), int(peak)


def serve(ns, routes):
    path = os.path.join(ns.scratch, "routes.json")
    with open(path, "w") as f:
        json.dump(routes, f)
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
        log = serve(ns, routes)
        page_size = len(article(0).encode())

        # 1. Whole run of 20 articles against curl fetching the same pages.
        work = tempfile.mkdtemp(dir=ns.scratch)
        wall, cpu, _ = measured(ns, env + [binary], work, f"https://{MP}/s?__biz=START\n".encode())
        urls = [f"https://{MP}/s?__biz=START"] + links
        curl = ["curl", "-s"] + [a for u in urls for a in ("-o", "/dev/null", u)]
        _, curl_cpu, _ = measured(ns, curl, work)
        results["run"] = (wall, cpu, curl_cpu, len(urls), page_size)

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

    wall, cpu, curl_cpu, n, page_size = results["run"]
    print(f"whole run: {n} articles of {page_size / 1e6:.2f} MB over TLS: wall {wall:.1f} s "
          f"(of which {2 * n} s pauses), CPU {cpu:.3f} s = {cpu / n * 1000:.1f} ms per article; "
          f"curl {curl_cpu:.3f} s = {curl_cpu / n * 1000:.1f} ms per fetch; ratio {cpu / curl_cpu:.2f}")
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
