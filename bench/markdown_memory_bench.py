#!/usr/bin/env python3
"""Memory of --markdown: one article whose body is 0.5 to 8 MiB of three
shapes, saved with and without --markdown over TLS from a fake platform in a
network namespace (needs root), as bench/run_bench.py does. Reports each
run's peak resident memory and what --markdown adds, divided by the body's
size and by the page's weight (its bytes plus kMarkdownTagWeight per start
tag, the limit's measure, markdown/markdown.h).

Shapes: plain paragraphs of text; the realistic mix of BM_RealisticPage
(styled spans, links, an image in every other paragraph, a hundred distinct
images served as small PNGs); a tag-dense hostile body (<b>x</b>y, an
element every 9 bytes). A body past the limit shows the refused run. With
ALL_SHAPES=1 in the environment, other hostile shapes too (paragraphs,
table cells, list items, quotes, links, formatting a browser opens again in
each paragraph, text fostered out of a table, options, templates). SHAPES=a,b
runs only those named.

Usage (from the repository root, after a build):
  sudo python3 bench/markdown_memory_bench.py [build [SIZE_MIB...]]
"""
import base64
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import netns_env  # noqa: E402
from run_bench import binary_to_measure, measured, publish, serve  # noqa: E402

MP = "mp.weixin.qq.com"
TAG_WEIGHT = 64  # kMarkdownTagWeight
SIZES = [0.5, 1, 2, 4, 7.9, 12]
# A 1x1 PNG.
PNG = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")
IMAGES = 100


def plain(i):
    return f"<p>段落 {i}：" + "一些内容和更多的内容，Some words of the article. " * 8 + "</p>\n"


def realistic(i):
    x = f'<p style="margin:0"><span style="font-size: 15px;">段落 {i} 的文字，一些内容和更多的内容。</span>'
    if i % 3 == 0:
        # Another site's: a link to an article would have the run save it too.
        x += f'<a class="link" href="https://example.com/s?__biz=MzA{i}&amp;mid=2247483&amp;idx=1#rd">相关文章</a>'
    if i % 3 == 1:
        x += f'<strong><span style="color: rgb(255, 0, 0);">重点</span></strong><a href="https://example.com/page{i}">外部链接</a>'
    if i % 2 == 0:
        x += (f'<img class="rich_pages wxw-img" data-src="https://mmbiz.qpic.cn/mmbiz_png/{i % IMAGES}/640'
              f'?wx_fmt=png" data-ratio="0.5" style="width:100%">')
    return x + "</p>\n"


def dense(i):
    return "<b>x</b>y" * 100 + "\n"


# Other hostile shapes, each tag costing the reading more than a <b>.
OTHER_SHAPES = {
    "paragraphs": lambda i: "<p>x" * 100 + "\n",
    "table cells": lambda i: ("<table>" if i == 0 else "") + "<tr><td>x<td>y" * 50 + "\n",
    "list items": lambda i: ("<ul>" if i == 0 else "") + "<li>x" * 100 + "\n",
    "quotes": lambda i: "<blockquote>x</blockquote>" * 40 + "\n",
    "links": lambda i: "".join(f'<a href="/{i}_{k}">x</a>' for k in range(40)) + "\n",
    # 400 formatting elements a browser opens again inside each paragraph.
    "reopened formatting": lambda i: ("<p>" + "".join(f"<b id=f{k}>" for k in range(400)) + "x" if i == 0 else "")
    + "<p>x" * 100 + "\n",
    "foster parented": lambda i: ("<table>" if i == 0 else "") + "<b>x</b>" * 50 + "\n",
    "select options": lambda i: ("<select>" if i == 0 else "") + "<option>x" * 100 + "\n",
    "templates": lambda i: "<template>x</template>" * 40 + "\n",
}

SHAPES = {"plain text": plain, "realistic mix": realistic, "tag-dense": dense}
if os.environ.get("ALL_SHAPES"):
    SHAPES.update(OTHER_SHAPES)
if os.environ.get("SHAPES"):
    SHAPES = {name: OTHER_SHAPES.get(name) or SHAPES[name] for name in os.environ["SHAPES"].split(",")}


def body_of(shape, size):
    parts, total, i = [], 0, 0
    while total < size:
        x = shape(i)
        parts.append(x)
        total += len(x.encode())
        i += 1
    return "".join(parts)


def page_of(body):
    return ("<!DOCTYPE html><html><head><script>\nvar msg_title = 'Memory'.html(false);\nvar ct = \"1614963600\";\n"
            "var nickname = \"Bench\";\n</script></head><body>\n"
            f'<div class="rich_media_content " id="js_content" style="visibility: hidden;">\n{body}</div>'
            "\n</body></html>")


def main():
    binary = binary_to_measure()
    sizes = [float(s) for s in sys.argv[2:]] or SIZES
    routes = {f"mmbiz.qpic.cn/mmbiz_png/{i}/640?wx_fmt=png": {"body_b64": base64.b64encode(PNG).decode(),
                                                              "content_type": "image/png"}
              for i in range(IMAGES)}
    routes["*"] = {"status": 404}
    env = ["env", "-i", "PATH=/usr/bin:/bin", "TZ=Asia/Shanghai"]
    print("shape, body MiB (tags, the page's weight): peak without / with --markdown MiB; added per body byte, "
          "per weight")
    with netns_env.Namespace() as ns:
        first = True
        for name, shape in SHAPES.items():
            for mib in sizes:
                body = body_of(shape, int(mib * (1 << 20)))
                page = page_of(body)
                body_bytes = len(body.encode())
                tags = len(re.findall(r"<[A-Za-z]", page))
                routes[f"{MP}/s?__biz=MEM"] = {"body": page}
                serve(ns, routes) if first else publish(ns, routes)
                first = False
                peaks = {}
                for mode, args in (("plain", []), ("markdown", ["--markdown"])):
                    work = tempfile.mkdtemp(dir=ns.scratch)
                    _, cpu, peak = measured(ns, env + [binary] + args + [f"https://{MP}/s?__biz=MEM"], work)
                    written = os.path.exists(os.path.join(work, "2021-03-06_Memory.md"))
                    peaks[mode] = (peak / 1024, cpu, written)
                    shutil.rmtree(work)
                added = (peaks["markdown"][0] - peaks["plain"][0]) * (1 << 20)
                weight = len(page.encode()) + TAG_WEIGHT * tags
                print(f"{name}, {body_bytes / (1 << 20):.2f} MiB ({tags} tags, page weight "
                      f"{weight / (1 << 20):.2f} MiB): {peaks['plain'][0]:.1f} / {peaks['markdown'][0]:.1f} MiB "
                      f"(CPU {peaks['markdown'][1]:.2f} s, .md {'written' if peaks['markdown'][2] else 'refused'}); "
                      f"{added / body_bytes:.1f} x body, {added / weight:.1f} x weight", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
