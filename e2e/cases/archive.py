"""The archive (--archive): the record of saved articles, reruns that skip
them, the record in use or refused, and index.html in a browser."""
import os
import re
import signal
import stat
import subprocess
import tempfile
import urllib.parse

from browser import CHROMIUM, chromium, screenshot_colours
from fixtures import (ARCHIVE, A_PAGE, BIZ_START, B_PAGE, MARCH_5, MARCH_6, MP, PROMPT, VID_A, account, page, record_of,
                      saved_account, stamps)
from harness import Skip


def case_archive_rerun(c):
    # The start page's links carry "&amp;" and a scene that the pages' own
    # routes lack: the record knows an article by __biz, mid and idx.
    work, first = saved_account(c)
    c.equal("first: stdout", first.stdout, PROMPT + "文章总数 3\n2021-03-06 Alpha 春\n正在下载音频：Alpha 春.mp3\n视频id " +
            VID_A + "\n正在下载视频：VideoA.mp4\n2021-03-05 Beta\n2021-03-06 Start\n")
    c.equal("first: stderr", first.stderr, "")
    c.equal("first: files", sorted(first.files),
            sorted(["2021-03-06_Alpha春.html", "2021-03-06___Alpha春___1.mp3", "2021-03-06___VideoA.mp4",
                    "2021-03-05_Beta.html", "2021-03-06_Start.html", "saved.jsonl", "index.html"]))
    record = record_of(work)
    c.equal("first: the record", [(r["key"], r["date"], r["title"], r["page"], r["clips"], r["video"])
                                  for r in record],
            [("__biz=A&mid=1&idx=1", "2021-03-06", "Alpha 春", "2021-03-06_Alpha春.html",
              ["2021-03-06___Alpha春___1.mp3"], "2021-03-06___VideoA.mp4"),
             ("__biz=B&mid=1&idx=1", "2021-03-05", "Beta", "2021-03-05_Beta.html", [], None),
             ("__biz=S&mid=1&idx=1", "2021-03-06", "Start", "2021-03-06_Start.html", [], None)])
    c.equal("first: the recorded links", [r["link"] for r in record],
            [f"https://{MP}/s?__biz=A&mid=1&idx=1&sn=a&scene=21", f"https://{MP}/s?__biz=B&mid=1&idx=1&sn=b&scene=21",
             BIZ_START])
    c.true(f"first: saved at a UTC time: {record[0]['saved']}",
           re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", record[0]["saved"]))
    before = stamps(work)
    seen = len(first.requests)

    again = c.run(BIZ_START, args=ARCHIVE, work=work)
    c.equal("second: exit status", again.status, 0)
    c.equal("second: stdout", again.stdout, PROMPT + "文章总数 3\n2021-03-06 Alpha 春 (saved before)\n"
            "2021-03-05 Beta (saved before)\n2021-03-06 Start (saved before)\n")
    c.equal("second: only the start page is fetched", [r["target"] for r in again.requests[seen:]],
            ["/s?__biz=S&mid=1&idx=1&sn=s1"])
    c.equal("second: every file untouched, the record and the index too", stamps(work), before)
    seen = len(again.requests)

    # A new article on the start page is the only one fetched.
    account(c, {"C": ("Gamma", MARCH_6, ""), "A": A_PAGE, "B": B_PAGE})
    c.publish_routes()
    third = c.run(BIZ_START, args=ARCHIVE, work=work)
    c.equal("third: exit status", third.status, 0)
    c.equal("third: stdout", third.stdout, PROMPT + "文章总数 4\n2021-03-06 Gamma\n2021-03-06 Alpha 春 (saved before)\n"
            "2021-03-05 Beta (saved before)\n2021-03-06 Start (saved before)\n")
    c.equal("third: requests", [r["target"] for r in third.requests[seen:]],
            ["/s?__biz=S&mid=1&idx=1&sn=s1", "/s?__biz=C&mid=1&idx=1&sn=c&scene=21"])
    c.equal("third: the record grew by one line", [r["key"] for r in record_of(work)],
            ["__biz=A&mid=1&idx=1", "__biz=B&mid=1&idx=1", "__biz=S&mid=1&idx=1", "__biz=C&mid=1&idx=1"])
    after = stamps(work)
    c.equal("third: earlier files untouched",
            {n: s for n, s in after.items() if n not in ("saved.jsonl", "index.html", "2021-03-06_Gamma.html")},
            {n: s for n, s in before.items() if n not in ("saved.jsonl", "index.html")})
    index = third.files.get("index.html", b"").decode()
    c.true("third: the index lists the new article", "2021-03-06_Gamma.html" in index and "Gamma" in index)


def case_archive_killed(c):
    # Killed while the video downloads: the article is not recorded, and the
    # rerun saves it whole.
    account(c, {"A": A_PAGE}, video={"size": 4 << 20, "fill": "a", "trickle": [65536, 0.05]})
    c.serve()
    work = c.work_dir()
    killed = c.run(BIZ_START, args=ARCHIVE, work=work, interrupt_on="视频id", interrupt=signal.SIGKILL)
    c.equal("killed: exit status", killed.status, -signal.SIGKILL)
    c.true("killed: the video was being written", killed.saw_partial)
    c.equal("killed: no record line", record_of(work), [])
    c.equal("killed: files", sorted(os.listdir(work)), ["2021-03-06___Alpha春___1.mp3", "saved.jsonl"])
    rerun = c.run(BIZ_START, args=ARCHIVE, work=work, timeout=120)
    c.equal("rerun: exit status", rerun.status, 0)
    c.true("rerun: the article is captured again", "\n正在下载视频：VideoA.mp4\n" in rerun.stdout)
    c.equal("rerun: the video whole", len(rerun.files.get("2021-03-06___VideoA.mp4", b"")), 4 << 20)
    c.equal("rerun: recorded", [r["key"] for r in record_of(work)], ["__biz=A&mid=1&idx=1", "__biz=S&mid=1&idx=1"])


def case_archive_keep_going(c):
    account(c, {"A": A_PAGE, "F": ("Fails", MARCH_6, "x" * 5000), "B": B_PAGE})
    # F's page is cut off mid-body: it never arrives.
    c.route(f"{MP}/s?__biz=F&mid=1&idx=1&sn=f&scene=21", body=page("Fails", MARCH_6, "x" * 5000), cut_at=100)
    c.serve()
    # Without -k the run ends at F; what it recorded is listed all the same.
    ended = c.run(BIZ_START, args=ARCHIVE)
    c.one_line_error(ended, f"https://{MP}/s?__biz=F&mid=1&idx=1&sn=f&scene=21")
    index = ended.files.get("index.html", b"").decode()
    c.true("ended early: the index lists what was recorded",
           "2021-03-06_Alpha%E6%98%A5.html" in index and "Beta" not in index)
    seen_before = len(ended.requests)

    work = c.work_dir()
    out = c.run(BIZ_START, args=ARCHIVE + ["-k"], work=work)
    lines = out.stdout.split("\n")
    c.equal("exit status", out.status, 1)
    c.equal("lines", [l if not l.startswith("cannot fetch") else "<error>" for l in lines],
            [PROMPT + "文章总数 4", "2021-03-06 Alpha 春", "正在下载音频：Alpha 春.mp3", "视频id " + VID_A,
             "正在下载视频：VideoA.mp4", "<error>", "2021-03-05 Beta", "2021-03-06 Start", ""])
    c.true(f"the failure names the link: {lines[5:6]}",
           len(lines) > 5 and f"https://{MP}/s?__biz=F&mid=1&idx=1&sn=f&scene=21" in lines[5])
    c.equal("stderr", out.stderr, "wxsave: 1 page could not be fetched\n")
    c.equal("recorded", [r["key"] for r in record_of(work)],
            ["__biz=A&mid=1&idx=1", "__biz=B&mid=1&idx=1", "__biz=S&mid=1&idx=1"])
    c.true("no fallback file", not c.fallbacks(out))
    c.true("the failed page was asked for once", [r["target"] for r in out.requests[seen_before:]].count(
        "/s?__biz=F&mid=1&idx=1&sn=f&scene=21") == 1)
    seen = len(out.requests)

    c.route(f"{MP}/s?__biz=F&mid=1&idx=1&sn=f&scene=21", body=page("Fails", MARCH_6, "now whole"))
    c.publish_routes()
    rerun = c.run(BIZ_START, args=ARCHIVE + ["-k"], work=work)
    c.equal("rerun: exit status", rerun.status, 0)
    c.equal("rerun: stderr", rerun.stderr, "")
    c.equal("rerun: fetches only the start page and the failed one", [r["target"] for r in rerun.requests[seen:]],
            ["/s?__biz=S&mid=1&idx=1&sn=s1", "/s?__biz=F&mid=1&idx=1&sn=f&scene=21"])
    c.equal("rerun: recorded", [r["key"] for r in record_of(work)][3:], ["__biz=F&mid=1&idx=1"])


def case_archive_in_use(c):
    # The first run holds the record while its video trickles in for about 6 s:
    # time enough for the second to start, under Wine too.
    account(c, {"A": A_PAGE}, video={"size": 2 << 20, "fill": "a", "trickle": [65536, 0.2]})
    c.serve()
    work = c.work_dir()
    holder = subprocess.Popen(c.ns.command(*c.environment(), *c.binary, *ARCHIVE, BIZ_START), cwd=work,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first_lines = []
    for line in holder.stdout:
        first_lines.append(line)
        if line.startswith("视频id".encode()):
            break
    second = c.run(BIZ_START, args=ARCHIVE, work=work)
    rest, errors = holder.communicate(timeout=120)
    c.equal("second: exit status", second.status, 1)
    c.equal("second: stderr", second.stderr, "wxsave: saved.jsonl is in use by another wxsave\n")
    c.equal("second: stdout (not even the prompt)", second.stdout, "")
    c.equal("first: exit status", holder.returncode, 0)
    c.equal("first: stderr", errors, b"")
    c.equal("first: recorded", [r["key"] for r in record_of(work)], ["__biz=A&mid=1&idx=1", "__biz=S&mid=1&idx=1"])


def case_archive_index_in_browser(c):
    if not os.access(CHROMIUM, os.X_OK):
        raise Skip(CHROMIUM + " is not installed (Debian package chromium)")
    # Titles whose file names need percent-encoding in a link; the record in
    # a folder of its own, above the working directory.
    account(c, {"A": A_PAGE, "P": ("50% off #1 & <more>", MARCH_5, ""), "Q": ("问题？答案", "1615050000", "")})
    c.serve()
    folder = tempfile.mkdtemp(dir=c.ns.scratch, prefix="records-")
    record = os.path.join(folder, "saved.jsonl")
    work = os.path.join(folder, "account")
    os.mkdir(work)
    out = c.run(BIZ_START, args=["--archive", record], work=work)
    c.equal("exit status", out.status, 0)
    c.true("no index in the working directory", "index.html" not in out.files)
    index = os.path.join(folder, "index.html")
    c.true("index.html beside the record", os.path.exists(index))
    if not os.path.exists(index):
        return
    with open(index, encoding="utf-8") as f:
        written = f.read()
    c.true("no script in the index", "<script" not in written.lower())
    counts = screenshot_colours(index, c.ns.scratch, "index")
    dark = sum(n for rgb, n in counts.items() if max(rgb) < 100)
    c.true(f"the index's text is drawn without a network ({dark} dark pixels)", dark > 500)
    dom, _ = chromium(index, c.ns.scratch)
    import html.parser

    class Links(html.parser.HTMLParser):
        def __init__(self):
            super().__init__()
            self.links, self.texts, self.current = [], [], None

        def handle_starttag(self, tag, attrs):
            if tag == "a":
                self.current = dict(attrs)
                self.links.append(self.current)

        def handle_data(self, data):
            if self.current is not None:
                self.texts.append((self.current.get("class"), data))

        def handle_endtag(self, tag):
            if tag == "a":
                self.current = None

    parsed = Links()
    parsed.feed(dom)
    c.equal("titles as the browser shows them, newest first",
            [text for cls, text in parsed.texts if cls == "page"],
            ["问题？答案", "Alpha 春", "Start", "50% off #1 & <more>"])
    files = [l["href"] for l in parsed.links if not l["href"].startswith("https://")]
    c.equal("links to files", len(files), 6)
    for href in files:
        target = urllib.parse.urlparse(urllib.parse.urljoin("file://" + index, href))
        path = urllib.parse.unquote(target.path)
        c.true(f"{href} names an existing file in the working directory",
               os.path.isfile(path) and os.path.dirname(path) == work)
    c.equal("platform links", sorted(l["href"] for l in parsed.links if l["href"].startswith("https://")),
            sorted([BIZ_START] + [f"https://{MP}/s?__biz={n}&mid=1&idx=1&sn={n.lower()}&scene=21" for n in "APQ"]))


def case_archive_refused(c):
    # A file that is no record, and anything but a regular file: each ends
    # the run before its prompt, and before any fetch, and the file stays as
    # it was.
    c.route(f"{MP}/s?__biz=A", body=page("A", MARCH_6))
    c.serve()
    work = c.work_dir()
    foreign = b'{"settings":{"theme":"dark"}}'
    with open(os.path.join(work, "data.json"), "wb") as f:
        f.write(foreign)
    cases = [("data.json", "data.json, line 1: no line end, and no start of a record line")]
    if c.wine:
        cases += [(name, f"cannot open {name}: not a regular file") for name in ("NUL", "CON", "nul.jsonl")]
    else:
        fifo = os.path.join(c.ns.scratch, "fifo.jsonl")
        os.mkfifo(fifo)
        cases += [(name, f"cannot open {name}: not a regular file") for name in ("/dev/null", fifo)]
    for name, error in cases:
        out = c.run(f"https://{MP}/s?__biz=A", args=["--archive", name], work=work, timeout=30)
        c.equal(f"{name}: exit status", out.status, 1)
        c.true(f"{name}: one line naming it: {out.stderr!r}",
               out.stderr.startswith("wxsave: " + error) and out.stderr.count("\n") == 1)
        c.equal(f"{name}: stdout (not even the prompt)", out.stdout, "")
        c.equal(f"{name}: files", out.files, {"data.json": foreign})
    c.equal("nothing fetched", out.requests, [])
    # A record whose folder does not hold the working directory: the run
    # saves and records after a warning, and the index names the page unlinked.
    beside = tempfile.mkdtemp(dir=c.ns.scratch, prefix="records-")
    elsewhere = "../" + os.path.basename(beside) + "/saved.jsonl"
    out = c.run(f"https://{MP}/s?__biz=A", args=["--archive", elsewhere], work=work, timeout=30)
    c.equal("outside: exit status", out.status, 0)
    c.equal("outside: the warning", out.stderr,
            f"wxsave: {elsewhere}: the working directory lies outside its folder; "
            "index.html will name this run's files without linking them\n")
    c.equal("outside: the page saved", sorted(out.files), ["2021-03-06_A.html", "data.json"])
    with open(os.path.join(beside, "index.html"), encoding="utf-8") as f:
        index = f.read()
    c.true("outside: the index names the page", "2021-03-06_A.html" in index)
    c.true("outside: and links it not", 'href="../' not in index)
    if not c.wine:
        c.true("the FIFO is still one", stat.S_ISFIFO(os.stat(fifo).st_mode))


def case_record_replaced(c):
    # An editor saves the record while a run goes (a new file renamed over
    # it): the run appends nothing to the old file, says so and ends with
    # status 1; the record as the editor saved it stays, and no index shows
    # what it lacks.
    account(c, {"A": A_PAGE, "B": B_PAGE})
    c.serve()
    work = c.work_dir()
    process = subprocess.Popen(c.ns.command(*c.environment(), *c.binary, *ARCHIVE, BIZ_START), cwd=work,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lines = [process.stdout.readline().decode(), process.stdout.readline().decode()]
    edited = '{"key":"edited","link":"x","date":"2021-03-01","title":"T","page":"p.html","clips":[],' \
             '"video":null,"saved":"2021-03-01T00:00:00Z"}\n'
    with open(os.path.join(work, "saved.jsonl.new"), "w") as f:
        f.write(edited)
    os.replace(os.path.join(work, "saved.jsonl.new"), os.path.join(work, "saved.jsonl"))
    stdout, stderr = process.communicate(timeout=60)
    c.equal("the lines before the replacement", lines, ["文章总数 3\n", "2021-03-06 Alpha 春\n"])
    c.equal("exit status", process.returncode, 1)
    c.equal("stderr", stderr.decode(), "wxsave: saved.jsonl was replaced or moved by another program during the run: "
            "nothing more is recorded in it, and what this run recorded may be missing from it (a later run on "
            "it fetches those articles again)\n")
    c.equal("stdout: A's media, then nothing after the article whose line could not go in", stdout.decode(),
            "正在下载音频：Alpha 春.mp3\n视频id wxv_AAAAAAAAAAAAAAAAAAA\n正在下载视频：VideoA.mp4\n")
    with open(os.path.join(work, "saved.jsonl")) as f:
        c.equal("the record as the editor saved it", f.read(), edited)
    c.true("no index", not os.path.exists(os.path.join(work, "index.html")))
    c.true("A's page saved all the same", os.path.exists(os.path.join(work, "2021-03-06_Alpha春.html")))
