#!/usr/bin/env python3
"""Memory of an offline page: one article with 200 distinct images of 1 MiB
each, saved with --offline over TLS from a fake platform in a network
namespace (needs root), as bench/run_bench.py does. Reports the peak resident
memory against the page size; the target is below the page size + 32 MiB.

Usage (from the repository root, after ./dev.sh test):
  sudo python3 bench/offline_bench.py build
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import netns_env  # noqa: E402
from run_bench import binary_to_measure, measured, serve  # noqa: E402

MP = "mp.weixin.qq.com"
IMAGES = 200


def main():
    binary = binary_to_measure()
    images = "".join(f'<p><img class="rich_pages wxw-img" data-src="https://mmbiz.qpic.cn/mmbiz_png/{i}/640'
                     f'?wx_fmt=png"></p>\n' for i in range(IMAGES))
    page = ("<html><script>\nvar msg_title = 'Images'.html(false);\nvar ct = \"1614963600\";\n</script>\n"
            f'<div class="rich_media_content " id="js_content" style="visibility: hidden;">\n{images}</div></html>')
    routes = {f"{MP}/s?__biz=IMG": {"body": page}}
    for i in range(IMAGES):
        routes[f"mmbiz.qpic.cn/mmbiz_png/{i}/640?wx_fmt=png"] = {"size": 1 << 20, "fill": "x",
                                                                 "content_type": "image/png"}
    env = ["env", "-i", "PATH=/usr/bin:/bin", "TZ=Asia/Shanghai"]
    with netns_env.Namespace() as ns:
        serve(ns, routes)
        results = {}
        for mode, args in (("plain", []), ("offline", ["--offline"])):
            work = tempfile.mkdtemp(dir=ns.scratch)
            wall, cpu, peak = measured(ns, env + [binary] + args + [f"https://{MP}/s?__biz=IMG"], work)
            size = os.path.getsize(os.path.join(work, "2021-03-06_Images.html"))
            results[mode] = (wall, cpu, peak, size)
            for name in os.listdir(work):
                os.remove(os.path.join(work, name))
    page_mib = len(page.encode()) / (1 << 20)
    for mode, (wall, cpu, peak, size) in results.items():
        print(f"{mode}: {IMAGES} images of 1 MiB, page {page_mib:.2f} MiB: wall {wall:.1f} s (2 s pause), "
              f"CPU {cpu:.2f} s, peak RSS {peak / 1024:.1f} MiB, file {size / (1 << 20):.1f} MiB")
    peak = results["offline"][2] / 1024
    print(f"offline peak {peak:.1f} MiB against the target of page + 32 MiB = {page_mib + 32:.1f} MiB: "
          + ("met" if peak < page_mib + 32 else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
