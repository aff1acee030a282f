#!/usr/bin/env python3
"""What making files durable costs: the time the built binary spends in
fsync, measured with strace, on a run of 20 articles and on a 1 GiB video,
against a fake platform in a network namespace as bench/run_bench.py uses
(needs root and strace).

Usage (from the repository root, after ./dev.sh test):
  sudo python3 bench/fsync_cost.py build
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import netns_env  # noqa: E402
from run_bench import binary_to_measure, article, serve  # noqa: E402

MP = "mp.weixin.qq.com"


def traced(ns, binary, link, work):
    """Runs the binary under strace; returns (wall s, fsync calls, s in fsync)."""
    trace = os.path.join(ns.scratch, "trace.txt")
    command = ["strace", "-f", "--seccomp-bpf", "-T", "-e", "trace=fsync,fdatasync", "-o", trace,
               "env", "-i", "PATH=/usr/bin:/bin", "TZ=Asia/Shanghai", binary, link]
    start = time.monotonic()
    subprocess.run(ns.command(*command), cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    wall = time.monotonic() - start
    spent = [float(m) for m in re.findall(r"<([0-9.]+)>\s*$", open(trace).read(), re.M)]
    return wall, len(spent), sum(spent)


def main():
    binary = binary_to_measure()
    links = [f"https://{MP}/s?__biz=A{n}" for n in range(19)]
    routes = {f"{MP}/s?__biz=A{n}": {"body": article(n)} for n in range(19)}
    routes[f"{MP}/s?__biz=START"] = {"body": article(99, "".join(f'<a href="{l}">x</a>\n' for l in links))}
    vid = "wxv_" + "1024".rjust(19, "0")
    routes[f"{MP}/s?__biz=V"] = {"body": article(1024, vid)}
    routes[f"{MP}/mp/videoplayer?action=get_mp_video_play_url&preview=0&vid={vid}"] = {
        "body": json.dumps({"url_info": [{"url": "https://mpvideo.qpic.cn/v.mp4"}], "title": "v"})}
    routes["mpvideo.qpic.cn/v.mp4"] = {"size": 1 << 30, "content_type": "video/mp4"}
    with netns_env.Namespace() as ns:
        serve(ns, routes)
        for what, link in (("20 articles", f"https://{MP}/s?__biz=START"), ("1 GiB video", f"https://{MP}/s?__biz=V")):
            work = tempfile.mkdtemp(dir=ns.scratch)
            wall, calls, spent = traced(ns, binary, link, work)
            print(f"{what}: wall {wall:.2f} s, {calls} fsync calls taking {spent * 1000:.1f} ms in all "
                  f"({spent / wall * 100:.2f} % of the run)")
            for name in os.listdir(work):
                os.remove(os.path.join(work, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
