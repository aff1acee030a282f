#!/usr/bin/env python3
"""The offline page's image phase, saved with --offline over TLS from a fake
platform in a network namespace (needs root), as bench/run_bench.py does:

  1. time: 100 images of 20 KB, each answered 50 ms after it is asked for
     (keep-alive on), against the floor of six connections at once
     (ceil(100 / 6) x 50 ms = 0.85 s); the target is 1.3 s; and a realistic
     page of 200 KB with 100 such images among 150 resources, the missing
     ones answered 404 on a closed connection, against curl -Z with six at
     once over the same URLs, run by run;
  2. memory: 40 images of 4 MiB, each referenced twice, 200 distinct images
     of 1 MiB, and one small image referenced 300,000 times, as briefly as
     a page can (`<img src=/o.png>`, a 4.6 MiB page; the first 10,000 references
     are embedded): peak resident memory against the page + 48 MiB.

The image phase runs from the first image request the platform sees to the
end of the run (the page is written as the images arrive).

Usage (from the repository root, after building):
  sudo python3 bench/offline_parallel_bench.py build
"""
import json
import math
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import netns_env  # noqa: E402
from run_bench import binary_to_measure, measured, serve  # noqa: E402

MP = "mp.weixin.qq.com"
IMG = "mmbiz.qpic.cn"
RES = "res.wx.qq.com"
ENV = ["env", "-i", "PATH=/usr/bin:/bin", "TZ=Asia/Shanghai"]


def article(name, image_paths):
    images = "".join(f'<p><img class="rich_pages wxw-img" data-src="https://{IMG}{path}"></p>\n'
                     for path in image_paths)
    return ("<html><script>\nvar msg_title = '" + name + "'.html(false);\nvar ct = \"1614963600\";\n</script>\n"
            f'<div class="rich_media_content " id="js_content" style="visibility: hidden;">\n{images}</div></html>')


def image_paths(prefix, count):
    return [f"/mmbiz_png/{prefix}{i}/640?wx_fmt=png" for i in range(count)]


def realistic_article(slow_paths):
    """About 200 KB of the platform's kind: stylesheets in the head, a long
    script, text, the slow images, and 50 resources the server no longer
    has (stylesheets, images of the body and of style attributes). Returns
    the page and the URLs a browser would load from it."""
    missing_sheets = [f"https://{RES}/mmbizwap/zh_CN/htmledition/style/gone{i}.css" for i in range(10)]
    missing_images = [f"https://{IMG}/mmbiz_jpg/gone{i}/640?wx_fmt=jpeg" for i in range(40)]
    head = "".join(f'<link rel="stylesheet" href="{u}">\n' for u in missing_sheets)
    script = "var s=function(){" + "a=b+c*d;if(e){f(g,'h',\"i\");}else{j=[k,l,m];}" * 1500 + "};\n"
    body = []
    for i, path in enumerate(slow_paths):
        body.append('<p style="margin:0"><span>' + f"段落 {i} 的文字，一些内容和更多的内容。" * 21 + "</span></p>\n")
        body.append(f'<p><img class="rich_pages wxw-img" data-src="https://{IMG}{path}" data-ratio="0.75"></p>\n')
        if i % 5 == 0:
            body.append(f'<p><img class="rich_pages wxw-img" data-src="{missing_images[i // 5]}"></p>\n')
        elif i % 5 == 1 and 20 + i // 5 < len(missing_images):
            body.append(f'<section style="background-image: url(&quot;{missing_images[20 + i // 5]}&quot;)"></section>\n')
    page = ("<!DOCTYPE html><html><head>\n" + head + "<script>\nvar msg_title = 'Realistic'.html(false);\n"
            "var ct = \"1614963600\";\n" + script + "</script></head><body>\n"
            '<div class="rich_media_content " id="js_content" style="visibility: hidden;">\n' + "".join(body)
            + "</div></body></html>")
    return page, missing_sheets + [f"https://{IMG}{p}" for p in slow_paths] + missing_images


def main():
    binary = binary_to_measure()
    slow = image_paths("slow", 100)
    large = image_paths("large", 40)
    many = image_paths("many", 200)
    real = image_paths("real", 100)
    realistic, realistic_urls = realistic_article(real)
    pages = {
        "Slow": article("Slow", slow),
        "Realistic": realistic,
        "Repeated": article("Repeated", large + large),
        "Many": article("Many", many),
        "Referenced": article("Referenced", []).replace("</div>", "<img src=/o.png>" * 300_000 + "</div>"),
    }
    routes = {f"{MP}/s?__biz={name}": {"body": body} for name, body in pages.items()}
    for path in slow + real:
        routes[IMG + path] = {"size": 20_000, "fill": "s", "content_type": "image/png", "stall": 0.05}
    routes["*"] = {"status": 404, "body": "<html><body>404 page not found</body></html>", "close": True}
    for path in large:
        routes[IMG + path] = {"size": 4 << 20, "fill": "l", "content_type": "image/png"}
    for path in many:
        routes[IMG + path] = {"size": 1 << 20, "fill": "m", "content_type": "image/png"}
    routes[MP + "/o.png"] = {"size": 100, "fill": "o", "content_type": "image/png"}
    results = {}
    with netns_env.Namespace() as ns:
        log = serve(ns, routes)
        def requests():
            if not os.path.exists(log):
                return []
            with open(log) as f:
                return [json.loads(line) for line in f]

        def curl_phase(urls):
            """curl -Z over `urls`, six at once, on the same server: from
            its first request to its end, and with its start-up."""
            seen = len(requests())
            start = time.time()
            curl = ["curl", "-s", "-Z", "--parallel-immediate", "--parallel-max", "6"]
            subprocess.run(ns.command(*curl, *[a for u in urls for a in ("-o", "/dev/null", u)]),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            end = time.time()
            return end - min(r["time"] for r in requests()[seen:]), end - start

        realistic_phases = []
        for name, body in list(pages.items()) + [("Realistic", realistic)] * 4:
            if name == "Realistic":
                realistic_phases.append((None, curl_phase(realistic_urls)[0]))
            seen = len(requests())
            work = tempfile.mkdtemp(dir=ns.scratch)
            wall, cpu, peak = measured(ns, ENV + [binary, "--offline", f"https://{MP}/s?__biz={name}"], work)
            end = time.time()
            asked = requests()[seen:]
            firsts = [r["time"] for r in asked if not r["target"].startswith("/s?")]
            if name == "Realistic":
                realistic_phases[-1] = (end - min(firsts), realistic_phases[-1][1], len(firsts), cpu)
            saved = os.path.join(work, f"2021-03-06_{name}.html")
            size = os.path.getsize(saved)
            with open(saved, encoding="utf-8") as f:
                text = f.read()
                kept_urls = text.count(f"https://{IMG}/mmbiz_png/") + text.count("<img src=/o.png>")
            if os.environ.get("WXSAVE_BENCH_TIMES"):
                print(name, " ".join(f"{t - min(firsts):.3f}" for t in sorted(firsts)), f"end {end - min(firsts):.3f}")
            results[name] = {"wall": wall, "cpu": cpu, "peak_mib": peak / 1024, "file_mib": size / (1 << 20),
                             "phase": end - min(firsts) if firsts else float("nan"),
                             "sixth": sorted(firsts)[5] - min(firsts) if len(firsts) > 5 else float("nan"), "requests": len(firsts),
                             "kept_urls": kept_urls, "page_mib": len(body.encode()) / (1 << 20)}
            for entry in os.listdir(work):
                os.remove(os.path.join(work, entry))

        # The same 100 images through curl, six at once, on the same server:
        # what this server allows at best (it takes new TLS connections one
        # after another).
        slow_curl_phase, curl_wall = curl_phase([f"https://{IMG}{p}" for p in slow])

    slow_result = results["Slow"]
    floor = math.ceil(100 / 6) * 0.05
    print(f"100 images of 20 KB, each answered after 50 ms: image phase {slow_result['phase']:.2f} s against "
          f"the six-connection floor {floor:.2f} s ({slow_result['phase'] / floor:.2f}x; target 1.3 s: "
          + ("met" if slow_result["phase"] <= 1.3 else "NOT met") + f"), {slow_result['requests']} requests, "
          f"{slow_result['kept_urls']} images left on the network; the sixth connection's first request at "
          f"{slow_result['sixth']:.2f} s")
    print(f"the same 100 images by curl -Z --parallel-max 6: {slow_curl_phase:.2f} s from its first request to its "
          f"end ({curl_wall:.2f} s with its start-up)")
    r = results["Realistic"]
    print(f"a realistic page of {r['page_mib'] * 1024:.0f} KiB, 100 such images among {len(realistic_urls)} resources "
          f"(the others 404 on a closed connection), each run after curl -Z --parallel-max 6 over the same URLs: "
          + ", ".join(f"{ours:.2f} s against {theirs:.2f} s ({ours / theirs:.2f}x, {n} requests, CPU {cpu:.2f} s)"
                      for ours, theirs, n, cpu in realistic_phases)
          + f"; load average {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    for name, what in (("Repeated", "40 images of 4 MiB, each referenced twice"),
                       ("Many", "200 distinct images of 1 MiB"),
                       ("Referenced", "one image referenced 300,000 times")):
        r = results[name]
        limit = r["page_mib"] + 48
        print(f"{what} (page {r['page_mib']:.1f} MiB): peak RSS {r['peak_mib']:.1f} MiB against page + 48 MiB = {limit:.1f} MiB: "
              + ("met" if r["peak_mib"] <= limit else "NOT met")
              + f"; file {r['file_mib']:.1f} MiB, wall {r['wall']:.1f} s, CPU {r['cpu']:.2f} s, "
              f"{r['requests']} requests, {r['kept_urls']} images left on the network")
    return 0


if __name__ == "__main__":
    sys.exit(main())
