#!/usr/bin/env python3
"""Memory of an offline page whose URLs are long: 2,000 images with distinct
8 KB URLs (a 16 MiB page), all answered and all refused, and one 8 KB URL
referenced 9,000 times. Each saved with --offline over TLS from a fake
platform in a network namespace (needs root), under GNU time. Reports the
peak resident memory against twice the page (a run holds it as received
and as rewritten, with --offline or without) + 48 MiB, a plain run's peak
beside it, and the length of the longest stdout line (the failure report).

Usage (from the repository root, after ./dev.sh test):
  sudo python3 bench/offline_long_urls_bench.py build
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import netns_env  # noqa: E402
from run_bench import binary_to_measure, serve  # noqa: E402

MP = "mp.weixin.qq.com"
DISTINCT = int(os.environ.get("DISTINCT", 2000))
REPEATS = 9000
LONG = "x" * 8000
# A PNG's signature is all the typing needs.
PNG = "\x89PNG\r\n\x1a\n"


def image(n):
    return f"https://mmbiz.qpic.cn/mmbiz_png/{n}/{LONG}/640?wx_fmt=png"


def article(urls):
    images = "".join(f'<p><img data-src="{url}"></p>\n' for url in urls)
    return ("<html><script>\nvar msg_title = 'Long';\nvar ct = \"1614963600\";\n</script>\n"
            f'<div class="rich_media_content " id="js_content" style="visibility: hidden;">\n{images}</div></html>')


def main():
    binary = binary_to_measure()
    cases = {
        "arrive": article(image(n) for n in range(DISTINCT)),
        "refused": article(image(n).replace("mmbiz_png", "gone") for n in range(DISTINCT)),
        "repeated": article(image("same") for _ in range(REPEATS)),
    }
    routes = {f"{MP}/s?__biz={name}": {"body": page} for name, page in cases.items()}
    for n in list(range(DISTINCT)) + ["same"]:
        routes[image(n)[len("https://"):]] = {"body": PNG, "content_type": "image/png"}
    env = ["env", "-i", "PATH=/usr/bin:/bin", "TZ=Asia/Shanghai"]
    with netns_env.Namespace() as ns:
        serve(ns, routes)
        for (name, page), mode in [(item, mode) for item in cases.items() for mode in ("plain", "--offline")]:
            if mode == "plain" and name == "refused":
                continue  # the same page as "arrive" without --offline
            work = tempfile.mkdtemp(dir=ns.scratch)
            report = os.path.join(ns.scratch, "time.txt")
            command = ["/usr/bin/time", "-o", report, "-f", "%e %M"] + env + [binary] + (
                [mode] if mode != "plain" else []) + [f"https://{MP}/s?__biz={name}"]
            done = subprocess.run(ns.command(*command), cwd=work, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, timeout=600)
            wall, peak = open(report).read().split()[-2:]
            page_mib = len(page.encode()) / (1 << 20)
            peak_mib = int(peak) / 1024
            longest = max((len(line) for line in done.stdout.splitlines()), default=0)
            bound = 2 * page_mib + 48
            print(f"{name}, {mode}: page {page_mib:.1f} MiB, peak RSS {peak_mib:.1f} MiB (2 x page + 48 MiB = "
                  f"{bound:.1f}: {'met' if peak_mib <= bound else 'NOT met'}), "
                  f"wall {float(wall):.1f} s, longest stdout line {longest} bytes, exit {done.returncode}")
            shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
