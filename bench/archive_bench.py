#!/usr/bin/env python3
"""An archive of 100,000 articles: a generated record, then a rerun of its
account against a fake platform over TLS in a network namespace, as
bench/run_bench.py does (needs root). The start page lists one new article
and the start link, which the record holds. Reports:

  1. the time from start to the first request (the start page), with the
     record and without --archive, each the median of 5 runs;
  2. the time to write index.html at the end: from the new article's record
     line to the index's last write (their modification times);
  3. peak resident memory, with the record and without.

Targets: first request within 300 ms, index within 2 s, peak under 64 MiB.

Usage (from the repository root, after ./dev.sh test):
  sudo python3 bench/archive_bench.py build [ARTICLES]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import netns_env  # noqa: E402
from run_bench import binary_to_measure, serve  # noqa: E402

MP = "mp.weixin.qq.com"
RUNS = 5


def link(n):
    return (f"https://{MP}/s?__biz=MzA3MDM3NjE5NQ==&mid={2650000000 + n}&idx=1&sn={n:032x}"
            f"&chksm={n:072x}&scene=21#wechat_redirect")


def record_line(n):
    """A line as wxsave writes it, for an article with a clip and a video."""
    title = f"春天来了：第 {n} 篇文章的标题"
    date = time.strftime("%Y-%m-%d", time.gmtime(1400000000 + n * 3000))
    name = title.replace(" ", "").replace("：", "，")
    return json.dumps({"key": f"__biz=MzA3MDM3NjE5NQ==&mid={2650000000 + n}&idx=1", "link": link(n),
                       "date": date, "title": title, "page": f"{date}_{name}.html",
                       "clips": [f"{date}___{name}___1.mp3"], "video": f"{date}___视频{n}.mp4",
                       "saved": "2026-12-16T20:11:11Z"}, ensure_ascii=False, separators=(",", ":")) + "\n"


def article(title, extra=""):
    return (f"<html><script>\nvar msg_title = '{title}'.html(false);\nvar ct = \"1614963600\";\n"
            f"</script>\n{extra}</html>")


def run(ns, binary, work, args):
    """One run; returns (seconds from start to the first request, peak KiB)."""
    log = os.path.join(ns.scratch, "log.jsonl")
    seen = sum(1 for _ in open(log)) if os.path.exists(log) else 0
    report = os.path.join(ns.scratch, "time.txt")
    command = ["/usr/bin/time", "-o", report, "-f", "%M", "env", "-i", "PATH=/usr/bin:/bin",
               "TZ=Asia/Shanghai", binary] + args
    start = time.time()
    subprocess.run(ns.command(*command), cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    with open(log) as f:
        first = json.loads(f.readlines()[seen])["time"]
    return first - start, int(open(report).read().split()[-1])


def main():
    binary = binary_to_measure()
    articles = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    start_link = f"https://{MP}/s?__biz=START&mid=1&idx=1"
    new_link = f"https://{MP}/s?__biz=NEW&mid=1&idx=1"
    routes = {f"{MP}/s?__biz=START&mid=1&idx=1": {"body": article("Start", f'<a href="{new_link}">x</a>\n')},
              f"{MP}/s?__biz=NEW&mid=1&idx=1": {"body": article("New")}}
    with netns_env.Namespace() as ns:
        serve(ns, routes)
        work = tempfile.mkdtemp(dir=ns.scratch)
        record = os.path.join(work, "saved.jsonl")
        lines = "".join(record_line(n) for n in range(articles))
        start_line = json.dumps({"key": "__biz=START&mid=1&idx=1", "link": start_link, "date": "2021-03-06",
                                 "title": "Start", "page": "2021-03-06_Start.html", "clips": [], "video": None,
                                 "saved": "2026-12-16T20:11:11Z"}) + "\n"
        with open(record, "w", encoding="utf-8") as f:
            f.write(lines + start_line)
        size = os.path.getsize(record)

        plain = [run(ns, binary, work, [start_link]) for _ in range(RUNS)]
        archived = []
        index_times = []
        for _ in range(RUNS):
            with open(record, "w", encoding="utf-8") as f:
                f.write(lines + start_line)
            archived.append(run(ns, binary, work, ["--archive", "saved.jsonl", start_link]))
            index = os.path.join(work, "index.html")
            index_times.append((os.stat(index).st_mtime_ns - os.stat(record).st_mtime_ns) / 1e9)
            with open(index, encoding="utf-8") as f:
                listed = f.read().count("<li>")
            assert listed == articles + 2, listed

    def median(values):
        return statistics.median(values)
    print(f"record: {articles + 1} articles, {size / (1 << 20):.1f} MiB")
    print(f"first request: {median(t for t, _ in archived) * 1000:.0f} ms with the record, "
          f"{median(t for t, _ in plain) * 1000:.0f} ms without --archive (target 300 ms)")
    print(f"index.html of {articles + 2} articles: {median(index_times) * 1000:.0f} ms "
          f"(slowest {max(index_times) * 1000:.0f} ms; target 2 s)")
    print(f"peak RSS: {max(p for _, p in archived) / 1024:.1f} MiB with the record, "
          f"{max(p for _, p in plain) / 1024:.1f} MiB without (target 64 MiB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
