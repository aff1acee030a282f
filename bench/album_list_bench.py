#!/usr/bin/env python3
"""Hostile album list pages against a fake platform over TLS in a network
namespace, as bench/run_bench.py does (needs root): the peak resident memory
of a run whose first list page is 30 MB of nested arrays, 18 MB of nested
objects, or a list of 3.9 MB (under the 4 MiB limit) of long titles; and,
for the scale, a real-sized list page of 20 items.

Target: each within the limits README states for a page (the page held
twice plus what the run needs), never tens of times the page.

Usage (from the repository root, after ./dev.sh test):
  sudo python3 bench/album_list_bench.py [build [OTHER_BINARY]]
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import netns_env  # noqa: E402
from run_bench import binary_to_measure, publish, serve  # noqa: E402

MP = "mp.weixin.qq.com"
BIZ = "MzA3MDM3NjE5NQ=="
ALBUM = f"https://{MP}/mp/appmsgalbum?__biz={BIZ}&action=getalbum&album_id=1"
LIST = f"{MP}/mp/appmsgalbum?action=getalbum&__biz=MzA3MDM3NjE5NQ%3D%3D&album_id=1&count=20&f=json"


def listing(titles):
    items = [{"title": t, "url": f"http://{MP}/s?__biz={BIZ}&mid={n}&idx=1#rd", "msgid": str(n), "itemidx": "1"}
             for n, t in enumerate(titles)]
    return json.dumps({"base_resp": {"ret": 0}, "getalbum_resp": {"article_list": items, "continue_flag": "0"}},
                      ensure_ascii=False)


PAGES = {
    "30 MB of nested arrays": "[" * 15_000_000 + "]" * 15_000_000,
    "18 MB of nested objects": '{"a":' * 3_600_000 + "0" + "}" * 3_600_000,
    "3.9 MB list of long titles": listing(["春" * 65_000] * 20),
    "a real list page, 20 items": listing([f"第{n}课" for n in range(20)]),
}


def peak_kib(ns, binary, work):
    report = os.path.join(ns.scratch, "time.txt")
    command = ["/usr/bin/time", "-o", report, "-f", "%M", "env", "-i", "PATH=/usr/bin:/bin", binary, ALBUM]
    done = subprocess.run(ns.command(*command), cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    return done.returncode, int(open(report).read().split()[-1]), done.stderr.decode(errors="replace").strip()


def main():
    binaries = [binary_to_measure()] + [os.path.abspath(b) for b in sys.argv[2:]]
    with netns_env.Namespace() as ns:
        for i, (what, body) in enumerate(PAGES.items()):
            routes = {LIST: {"body": body, "content_type": "application/json"}, "*": {"status": 404}}
            serve(ns, routes) if i == 0 else publish(ns, routes)
            work = tempfile.mkdtemp(dir=ns.scratch)
            for binary in binaries:
                status, peak, error = peak_kib(ns, binary, work)
                print(f"{what} ({len(body.encode()) / (1 << 20):.1f} MiB), {binary}: status {status}, "
                      f"peak RSS {peak / 1024:.1f} MiB; {error[:120]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
