"""What Windows asks of files: text written with CR LF, names it refuses."""
import base64
import re

from fixtures import MARCH_6, MP, PROMPT, RES, anchors, page, voices


def case_text_mode(c):
    # The page file is text: on Windows each line feed is written as CR LF;
    # voice clips are bytes, kept as they came.
    lines = page("Lines", MARCH_6, voices("t1") + "\n".join(f"<p>line {i}</p>" for i in range(5)))
    c.route(MP + "/s?__biz=T", body=lines)
    c.route(RES + "/voice/getvoice?mediaid=t1", body_b64=base64.b64encode(b"a\nb\r\nc").decode())
    c.serve()
    out = c.run(f"https://{MP}/s?__biz=T")
    c.equal("exit status", out.status, 0)
    saved = page("Lines", MARCH_6, voices("t1") + "\n".join(f"<p>line {i}</p>" for i in range(5)), saved=True)
    expected = saved.replace("\n", "\r\n") if c.wine else saved
    c.equal("page bytes", out.raw_files.get("2021-03-06_Lines.html"), expected.encode())
    c.equal("clip bytes", out.raw_files.get("2021-03-06___Lines___1.mp3"), b"a\nb\r\nc")
    c.equal("stdout", out.stdout, PROMPT + "文章总数 1\n2021-03-06 Lines\n正在下载音频：Lines.mp3\n")


def case_windows_names(c):
    # Names that Windows refuses: a control character, a path over 260
    # characters. Each article goes to its fallback file, with the reason.
    long_title = "x" * 220
    c.route(MP + "/s?__biz=BELL", body=page("Bell\x07Ring", MARCH_6))
    c.route(MP + "/s?__biz=LONG", body=page(long_title, MARCH_6))
    c.route(MP + "/s?__biz=START", body=page("Start", MARCH_6, anchors(f"https://{MP}/s?__biz=BELL",
                                                                         f"https://{MP}/s?__biz=LONG")))
    c.serve()
    out = c.run(f"https://{MP}/s?__biz=START")
    lines = out.stdout.split("\n")
    c.equal("exit status", out.status, 0)
    c.equal("lines", [l if not l.startswith("cannot create") else l.split(":")[0] for l in lines],
            [PROMPT + "文章总数 3", "2021-03-06 Bell\x07Ring", "cannot create 2021-03-06_Bell\x07Ring.html",
             "2021-03-06 " + long_title, f"cannot create 2021-03-06_{long_title}.html", "2021-03-06 Start", ""])
    c.equal("files", sorted(n for n in out.files if not re.fullmatch(r"\d+\.html", n)), ["2021-03-06_Start.html"])
    c.equal("fallbacks", len(c.fallbacks(out)), 2)
    # Each failure line ends with the file that holds its page.
    for line, title in ((lines[2:3], "Bell\x07Ring"), (lines[4:5], long_title)):
        m = re.fullmatch(r".*; the page is kept in (\d+\.html)", line[0] if line else "")
        c.true(f"the line names where the page went: {line}", m)
        if m:
            c.equal(f"{m.group(1)} holds the page", out.files.get(m.group(1)), page(title, MARCH_6, saved=True).encode())
