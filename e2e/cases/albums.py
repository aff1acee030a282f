"""Albums: the walk over an album's list pages, with their cursor, their
faults and the wall, and reruns with the record."""
import json
import os
import subprocess

from browser import CHROMIUM, chromium
from fixtures import ARCHIVE, MARCH_6, MP, PROMPT, WALL_PAGE, article_gaps, page, record_of


ALBUM_BIZ = "MzA3MDM3NjE5NQ=="
ALBUM = f"https://{MP}/mp/appmsgalbum?__biz={ALBUM_BIZ}&action=getalbum&album_id=1234567890&scene=173#wechat_redirect"
ALBUM_LIST = "/mp/appmsgalbum?action=getalbum&__biz=MzA3MDM3NjE5NQ%3D%3D&album_id=1234567890&count=20&f=json"


def album_item(n):
    """Item n of the album as the list answers it: numbers as strings, the
    link as the platform writes it (plain http, "#rd")."""
    return {"title": f"第{n}课", "url": f"http://{MP}/s?__biz={ALBUM_BIZ}&mid=26500000{n:02}&idx=1&sn=s{n}&chksm=c{n}#rd",
            "msgid": f"26500000{n:02}", "itemidx": "1", "create_time": MARCH_6}


def album_target(n):
    return f"/s?__biz={ALBUM_BIZ}&mid=26500000{n:02}&idx=1&sn=s{n}&chksm=c{n}"


def album_list(items, more, ret=0):
    """A list page's answer; a page of one item carries it as the object itself."""
    listed = [album_item(n) for n in items]
    return {"body": json.dumps({"base_resp": {"ret": ret, "errmsg": "ok"},
                                "getalbum_resp": {"base_info": {"title": "课程", "article_count": "7"},
                                                  "article_list": listed[0] if len(listed) == 1 else listed,
                                                  "continue_flag": "1" if more else "0"}}, ensure_ascii=False),
            "content_type": "application/json; charset=UTF-8"}


def after(n):
    return f"&begin_msgid=26500000{n:02}&begin_itemidx=1"


def serve_album(c, pages):
    """The album's list pages (each a list of item numbers; all but the last
    continue), its articles, and the album's own page, which lists its
    articles in data-link attributes only, as the platform's does."""
    cursor = ""
    for i, items in enumerate(pages):
        c.route(MP + ALBUM_LIST + cursor, **album_list(items, i + 1 < len(pages)))
        cursor = after(items[-1])
    for items in pages:
        for n in items:
            c.route(MP + album_target(n), body=page(f"第{n}课", MARCH_6))
    c.route(MP + ALBUM.split("#")[0][len("https://" + MP):],
            body=page("合集", MARCH_6, "".join(f'<li data-link="{album_item(n)["url"]}"></li>' for n in range(1, 8))))


def check_album_run(c, out, what, prompt=PROMPT):
    lists = [r for r in out.requests if r["target"].startswith("/mp/appmsgalbum")]
    c.equal(f"{what}: list requests", [r["target"] for r in lists],
            [ALBUM_LIST, ALBUM_LIST + after(3), ALBUM_LIST + after(6)])
    gaps = [b["time"] - a["time"] for a, b in zip(lists, lists[1:])]
    c.true(f"{what}: list requests a second apart at least: {gaps}", all(g >= 1.0 for g in gaps))
    c.equal(f"{what}: then the articles in album order, over plain http as the list writes them",
            [(r["target"], r["tls"]) for r in out.requests[len(lists):]],
            [(album_target(n), False) for n in range(1, 8)])
    c.equal(f"{what}: exit status", out.status, 0)
    c.equal(f"{what}: stderr", out.stderr, "")
    c.equal(f"{what}: stdout", out.stdout,
            prompt + "文章总数 7\n" + "".join(f"2021-03-06 第{n}课\n" for n in range(1, 8)))
    c.equal(f"{what}: files, the album's own page not among them", sorted(out.files),
            sorted(f"2021-03-06_第{n}课.html" for n in range(1, 8)))


def case_album(c):
    serve_album(c, [[1, 2, 3], [4, 5, 6], [7]])
    c.serve()
    check_album_run(c, c.run(ALBUM), "at the prompt")


def case_album_link_argument(c):
    # Through a proxy: the list pages go as start pages do, the articles directly.
    serve_album(c, [[1, 2, 3], [4, 5, 6], [7]])
    c.serve()
    proxy = c.proxy()
    out = c.run("", args=[ALBUM.replace("&", "&amp;")], env={"http_proxy": proxy, "https_proxy": proxy})
    check_album_run(c, out, "as a LINK", prompt="")
    c.equal("through the proxy", [r["target"] for r in out.requests if r["via_proxy"]],
            [ALBUM_LIST, ALBUM_LIST + after(3), ALBUM_LIST + after(6)])


def case_album_repeating_page(c):
    # The platform heeds no cursor: the second page is the first again.
    c.route(MP + ALBUM_LIST, **album_list([1, 2], True))
    c.route(MP + ALBUM_LIST + after(2), **album_list([1, 2], True))
    for n in (1, 2):
        c.route(MP + album_target(n), body=page(f"第{n}课", MARCH_6))
    c.serve()
    out = c.run(ALBUM, timeout=60)
    c.equal("exit status", out.status, 0)
    c.equal("stdout", out.stdout, PROMPT + "文章总数 2\n2021-03-06 第1课\n2021-03-06 第2课\n")
    c.equal("requests", [r["target"] for r in out.requests],
            [ALBUM_LIST, ALBUM_LIST + after(2), album_target(1), album_target(2)])


def case_album_broken_page(c):
    # The second list page is the platform's HTML instead of JSON.
    c.route(MP + ALBUM_LIST, **album_list([1, 2], True))
    c.route(MP + ALBUM_LIST + after(2), body="<html><body>系统繁忙，请稍后再试</body></html>")
    c.route(MP + album_target(1), body=page("第1课", MARCH_6))
    c.route(MP + "/s?__biz=S&mid=1&idx=1", body=page("Start", MARCH_6))
    c.serve()
    broken_url = f"https://{MP}{ALBUM_LIST}{after(2)}"
    ended = c.run(ALBUM)
    c.one_line_error(ended, broken_url, "not JSON")
    c.equal("without -k: stdout", ended.stdout, PROMPT)
    c.equal("without -k: nothing captured", ended.files, {})
    c.equal("without -k: requests", [r["target"] for r in ended.requests], [ALBUM_LIST, ALBUM_LIST + after(2)])
    seen = len(ended.requests)

    out = c.run("", args=["-k", ALBUM, f"https://{MP}/s?__biz=S&mid=1&idx=1"])
    lines = out.stdout.split("\n")
    c.equal("with -k: exit status", out.status, 1)
    c.equal("with -k: stderr", out.stderr, "wxsave: 1 page could not be fetched\n")
    c.equal("with -k: stdout", lines, [f"the album list page {broken_url} is not JSON", "文章总数 1", "2021-03-06 Start", ""])
    c.equal("with -k: the next LINK is captured", sorted(out.files), ["2021-03-06_Start.html"])
    c.equal("with -k: requests", [r["target"] for r in out.requests[seen:]],
            [ALBUM_LIST, ALBUM_LIST + after(2), "/s?__biz=S&mid=1&idx=1", "/s?__biz=S&mid=1&idx=1"])


def case_album_wall(c):
    # The verification wall in place of the second list page: the run ends
    # there with status 3, nothing captured; with -k the next LINK goes on,
    # and the status is still 3.
    c.route(MP + ALBUM_LIST, **album_list([1, 2], True))
    target = "/mp/wappoc_appmsgcaptcha?poc_token=A1&target_url=x"
    c.route(MP + ALBUM_LIST + after(2), redirect=f"https://{MP}{target}")
    c.route(MP + target, body=WALL_PAGE)
    c.route(MP + "/s?__biz=S&mid=1&idx=1", body=page("Start", MARCH_6))
    c.serve()
    walled = f"https://{MP}{ALBUM_LIST}{after(2)}"
    ended = c.run(ALBUM)
    c.equal("without -k: exit status", ended.status, 3)
    c.equal("without -k: stderr", ended.stderr,
            f"wxsave: the platform asks for a verification (环境异常) instead of {walled}; stopped there: run again later\n")
    c.equal("without -k: nothing captured", ended.files, {})
    seen = len(ended.requests)
    out = c.run("", args=["-k", ALBUM, f"https://{MP}/s?__biz=S&mid=1&idx=1"])
    c.equal("with -k: exit status", out.status, 3)
    c.equal("with -k: the next LINK is captured", sorted(out.files), ["2021-03-06_Start.html"])
    c.equal("with -k: stdout", out.stdout.split("\n")[0],
            f"the platform asks for a verification (环境异常) instead of {walled}")
    c.equal("with -k: requests", [r["target"] for r in out.requests[seen:]],
            [ALBUM_LIST, ALBUM_LIST + after(2), target, "/s?__biz=S&mid=1&idx=1", "/s?__biz=S&mid=1&idx=1"])


def case_album_archive_rerun(c):
    serve_album(c, [[1, 2], [3]])
    c.serve()
    work = c.work_dir()
    first = c.run(ALBUM, args=ARCHIVE, work=work)
    c.equal("first: exit status", first.status, 0)
    c.equal("first: recorded", [r["key"] for r in record_of(work)],
            [f"__biz={ALBUM_BIZ}&mid=26500000{n:02}&idx=1" for n in (1, 2, 3)])
    seen = len(first.requests)

    # A new article at the album's end: the list is asked for again, and only
    # the new article is fetched.
    c.route(MP + ALBUM_LIST + after(2), **album_list([3, 4], False))
    c.route(MP + album_target(4), body=page("第4课", MARCH_6))
    c.publish_routes()
    again = c.run(ALBUM, args=ARCHIVE, work=work)
    c.equal("rerun: exit status", again.status, 0)
    c.equal("rerun: stdout", again.stdout, PROMPT + "文章总数 4\n" +
            "".join(f"2021-03-06 第{n}课 (saved before)\n" for n in (1, 2, 3)) + "2021-03-06 第4课\n")
    c.equal("rerun: requests", [r["target"] for r in again.requests[seen:]],
            [ALBUM_LIST, ALBUM_LIST + after(2), album_target(4)])
    c.equal("rerun: recorded", [r["key"] for r in record_of(work)][3:], [f"__biz={ALBUM_BIZ}&mid=2650000004&idx=1"])


def case_pace_album(c):
    # An album's articles that fail to arrive: 2 s apart, without any option.
    c.route(MP + ALBUM_LIST, **album_list([1, 2, 3], False))
    for n in (1, 2, 3):
        c.route(MP + album_target(n), status=500, body="<html>busy</html>", cut_at=5)
    c.serve()
    out = c.run(ALBUM)
    c.equal("exit status", out.status, 1)
    c.equal("one article page asked for: the run ends at it",
            [r["target"] for r in out.requests if r["target"].startswith("/s?")], [album_target(1)])
    seen = len(out.requests)
    out = c.run("", args=["-k", ALBUM])
    c.equal("-k: exit status", out.status, 1)
    gaps = article_gaps(out.requests[seen:])
    c.true(f"-k: article pages 2 s apart: {gaps}", len(gaps) == 2 and all(g >= 1.99 for g in gaps))


def case_album_json_wall(c):
    # The wall's path answering JSON in place of a list page is the wall.
    target = "/mp/wappoc_appmsgcaptcha?poc_token=J1&target_url=x"
    c.route(MP + ALBUM_LIST, redirect=f"https://{MP}{target}")
    c.route(MP + target, body=json.dumps({"base_resp": {"ret": -3, "errmsg": "need verify"}}),
            content_type="application/json")
    c.serve()
    out = c.run(ALBUM)
    list_url = f"https://{MP}{ALBUM_LIST}"
    c.equal("exit status", out.status, 3)
    c.equal("stderr", out.stderr, f"wxsave: the platform asks for a verification (/mp/wappoc_appmsgcaptcha) "
            f"instead of {list_url}; stopped there: run again later\n")


def case_album_broken_surrogate(c):
    # One title holds half an emoji (a lone surrogate escape): the album goes on.
    body = album_list([1, 2], False)
    body["body"] = body["body"].replace('"第1课"', '"春天来了\\ud83d"').replace('"第2课"', '"\\udc00\\u6625"')
    c.route(MP + ALBUM_LIST, **body)
    for n in (1, 2):
        c.route(MP + album_target(n), body=page(f"第{n}课", MARCH_6))
    c.serve()
    out = c.run(ALBUM)
    c.equal("exit status", out.status, 0)
    c.equal("stderr", out.stderr, "")
    c.equal("stdout", out.stdout, PROMPT + "文章总数 2\n2021-03-06 第1课\n2021-03-06 第2课\n")


def case_album_progress(c):
    # On a terminal, stderr shows the walk's progress, redrawn in place and
    # cleared at its end; in a pipe, nothing extra (the other album cases).
    import pty
    serve_album(c, [[1, 2, 3], [4, 5, 6], [7]])
    c.serve()
    work = c.work_dir()
    master, slave = pty.openpty()
    process = subprocess.Popen(c.ns.command(*c.environment(), *c.binary, ALBUM), cwd=work,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    shown = b""
    while True:
        try:
            piece = os.read(master, 65536)
        except OSError:  # EIO: the last writer is gone
            break
        if not piece:
            break
        shown += piece
    os.close(master)
    stdout = process.stdout.read().decode()
    process.wait(timeout=60)
    c.equal("exit status", process.returncode, 0)
    c.equal("stdout as in a pipe", stdout, "文章总数 7\n" + "".join(f"2021-03-06 第{n}课\n" for n in range(1, 8)))
    text = shown.decode(errors="replace")
    for drawn in ("album: 1 list page read, 3 articles found", "album: 2 list pages read, 6 articles found",
                  "album: 3 list pages read, 7 articles found"):
        c.true(f"the terminal shows {drawn!r}: {text!r}", drawn in text)
    c.true(f"the line cleared at the end: {text!r}", text.endswith("\r\x1b[K") or text.endswith("\r"))


# --albums: an account through the albums its pages link to.
OTHER_BIZ = "T3RoZXI="
ACCOUNT_START = f"https://{MP}/s?__biz={ALBUM_BIZ}&mid=1&idx=1&sn=st"


def account_album(album_id, biz=ALBUM_BIZ):
    """The album's link as the program writes it: its values percent-encoded."""
    quoted = biz.replace("=", "%3D")
    return f"https://{MP}/mp/appmsgalbum?__biz={quoted}&action=getalbum&album_id={album_id}#wechat_redirect"


def account_list(album_id):
    return ALBUM_LIST.replace("album_id=1234567890", f"album_id={album_id}")


def serve_account_album(c, album_id, title, items, bodies=None):
    """One list page of the album's items, and their article pages, each
    with its body from `bodies` when given."""
    listed = [album_item(n) for n in items]
    c.route(MP + account_list(album_id),
            body=json.dumps({"base_resp": {"ret": 0},
                             "getalbum_resp": {"base_info": {"title": title},
                                               "article_list": listed, "continue_flag": "0"}}, ensure_ascii=False),
            content_type="application/json; charset=UTF-8")
    for n in items:
        c.route(MP + album_target(n), body=page(f"第{n}课", MARCH_6, (bodies or {}).get(n, "")))


def album_requests(requests):
    return [r["target"] for r in requests if r["target"].startswith(("/s?", "/mp/appmsgalbum"))]


def case_albums_walk(c):
    # The start article links two albums of its account (by href, and by
    # data-url with &amp;) and one of another account; album 222's third
    # article names album 333 only in its script data, host-relative and
    # escaped; 333's article links album 111 again; article 2 is in both
    # 111 and 222.
    start_body = (f'<p><a href="https://{MP}/mp/appmsgalbum?__biz={ALBUM_BIZ}&action=getalbum&album_id=111'
                  f'#wechat_redirect">往期合集</a></p>\n'
                  f'<div class="album" data-url="https://{MP}/mp/appmsgalbum?__biz={ALBUM_BIZ}&amp;action=getalbum'
                  f'&amp;album_id=222&amp;scene=21"></div>\n'
                  f'<p><a href="https://{MP}/mp/appmsgalbum?__biz={OTHER_BIZ}&action=getalbum&album_id=999">other</a></p>')
    script_data = ('<script>var appmsgalbuminfo = {"album_id": "333", "title": "第三辑", '
                   f'"link": "\\/mp\\/appmsgalbum?__biz={ALBUM_BIZ}\\x26action=getalbum\\u0026album_id=333"}};</script>')
    c.route(MP + ACCOUNT_START[len("https://" + MP):], body=page("Start", MARCH_6, start_body))
    serve_account_album(c, 111, "第一辑", [1, 2])
    serve_account_album(c, 222, "第二辑", [2, 3], {3: script_data})
    serve_account_album(c, 333, "第三辑", [4], {4: f'<a href="/mp/appmsgalbum?__biz={ALBUM_BIZ}&amp;album_id=111">'})
    serve_account_album(c, 999, "其他", [9])
    c.serve()
    out = c.run("", args=["--albums", ACCOUNT_START])
    c.equal("exit status", out.status, 0)
    c.equal("stderr", out.stderr, "")
    c.equal("stdout", out.stdout,
            "文章总数 1\n2021-03-06 Start\n"
            f"album {account_album(111)}\n文章总数 2\n2021-03-06 第1课\n2021-03-06 第2课\n"
            f"album {account_album(222)}\n文章总数 2\n2021-03-06 第2课 (asked for before in this run)\n"
            "2021-03-06 第3课\n"
            f"album {account_album(333)}\n文章总数 1\n2021-03-06 第4课\n"
            "1 album of other accounts linked, not walked\n")
    start = ACCOUNT_START[len("https://" + MP):]
    c.equal("requests: each list page once, in the order found, each article once, no other account's",
            album_requests(out.requests),
            [start, start, account_list(111), album_target(1), album_target(2), account_list(222), album_target(3),
             account_list(333), album_target(4)])
    lists = [r for r in out.requests if r["target"].startswith("/mp/appmsgalbum")]
    list_gaps = [round(b["time"] - a["time"], 3) for a, b in zip(lists, lists[1:])]
    c.true(f"list pages 1 s apart at least: {list_gaps}", all(g >= 0.99 for g in list_gaps))
    gaps = article_gaps([r for r in out.requests if r["target"] != start])
    c.true(f"the albums' article pages 2 s apart at least: {gaps}", len(gaps) == 3 and all(g >= 1.99 for g in gaps))
    c.equal("files", sorted(out.files),
            sorted(["2021-03-06_Start.html"] + [f"2021-03-06_第{n}课.html" for n in (1, 2, 3, 4)]))

    # Without --albums, the same start link is what it always was.
    seen = len(out.requests)
    bare = c.run("", args=[ACCOUNT_START])
    c.equal("bare: stdout", bare.stdout, "文章总数 1\n2021-03-06 Start\n")
    c.equal("bare: requests", album_requests(bare.requests[seen:]), [start, start])


def case_albums_short_start(c):
    # A start link in its short form names no account: the page's own
    # og:url does, as the platform writes every article page.
    short = "/s/AbCdEf"
    meta = (f'<meta property="og:url" content="http://{MP}/s?__biz={ALBUM_BIZ}&amp;mid=1&amp;idx=1&amp;sn=st#rd" />'
            f'<p><a href="https://{MP}/mp/appmsgalbum?__biz={ALBUM_BIZ}&action=getalbum&album_id=111">往期合集</a></p>')
    c.route(MP + short, body=page("Start", MARCH_6, meta))
    serve_account_album(c, 111, "第一辑", [1])
    c.serve()
    out = c.run("", args=["--albums", f"https://{MP}{short}"])
    c.equal("exit status", out.status, 0)
    c.equal("stdout", out.stdout,
            f"文章总数 1\n2021-03-06 Start\nalbum {account_album(111)}\n文章总数 1\n2021-03-06 第1课\n")
    c.equal("requests", album_requests(out.requests) + [r["target"] for r in out.requests if r["target"] == short],
            [account_list(111), album_target(1), short, short])


def case_albums_watch(c):
    # A record written without --albums, then an --albums run that
    # remembers the two albums, then one new article in album 222: the rerun
    # with no LINK lists both again and fetches only that article.
    start_body = (f'<a href="/mp/appmsgalbum?__biz={ALBUM_BIZ}&amp;album_id=111">a</a>'
                  f'<a href="/mp/appmsgalbum?__biz={ALBUM_BIZ}&amp;album_id=222">b</a>')
    start = ACCOUNT_START[len("https://" + MP):]
    c.route(MP + start, body=page("Start", MARCH_6, start_body))
    serve_account_album(c, 111, "第一辑", [1])
    serve_account_album(c, 222, "第二辑", [2])
    c.serve()
    work = c.work_dir()
    first = c.run("", args=ARCHIVE + [ACCOUNT_START], work=work)
    c.equal("before --albums: exit status", first.status, 0)
    c.true("before --albums: no album file", "saved.jsonl.albums" not in first.files)
    seen = len(first.requests)

    second = c.run("", args=ARCHIVE + ["--albums", ACCOUNT_START], work=work)
    c.equal("second: exit status", second.status, 0)
    c.equal("second: the start article saved before, the albums walked", second.stdout,
            "文章总数 1\n2021-03-06 Start (saved before)\n"
            f"album {account_album(111)}\n文章总数 1\n2021-03-06 第1课\n"
            f"album {account_album(222)}\n文章总数 1\n2021-03-06 第2课\n")
    c.equal("second: requests", album_requests(second.requests[seen:]),
            [start, account_list(111), album_target(1), account_list(222), album_target(2)])
    remembered = [json.loads(line) for line in second.files["saved.jsonl.albums"].decode().splitlines()]
    c.equal("second: the albums remembered", [(a["album"], a["title"]) for a in remembered],
            [(account_album(111), "第一辑"), (account_album(222), "第二辑")])
    c.true("second: each with when it was listed",
           all(len(a["listed"]) == 20 and a["listed"].endswith("Z") for a in remembered))
    c.equal("second: the record holds articles only",
            sorted(r["key"] for r in record_of(work)),
            sorted(f"__biz={ALBUM_BIZ}&mid={m}&idx=1" for m in ("1", "2650000001", "2650000002")))
    seen = len(second.requests)

    serve_account_album(c, 222, "第二辑", [2, 3])
    c.publish_routes()
    third = c.run("", args=ARCHIVE + ["--albums"], work=work)
    c.equal("rerun: exit status", third.status, 0)
    c.equal("rerun: stderr", third.stderr, "")
    c.equal("rerun: stdout", third.stdout,
            f"album {account_album(111)}\n文章总数 1\n2021-03-06 第1课 (saved before)\n"
            f"album {account_album(222)}\n文章总数 2\n2021-03-06 第2课 (saved before)\n2021-03-06 第3课\n")
    c.equal("rerun: both lists asked for, and the new article only", album_requests(third.requests[seen:]),
            [account_list(111), account_list(222), album_target(3)])
    c.equal("rerun: each album's line appended", len(third.files["saved.jsonl.albums"].decode().splitlines()), 4)
    index = third.files["index.html"].decode()
    c.true("rerun: the index lists the new article", "第3课" in index)
    c.equal("rerun: each listing names its articles",
            [json.loads(line).get("articles") for line in third.files["saved.jsonl.albums"].decode().splitlines()],
            [[f"__biz={ALBUM_BIZ}&mid=2650000001&idx=1"], [f"__biz={ALBUM_BIZ}&mid=2650000002&idx=1"],
             [f"__biz={ALBUM_BIZ}&mid=2650000001&idx=1"],
             [f"__biz={ALBUM_BIZ}&mid=2650000002&idx=1", f"__biz={ALBUM_BIZ}&mid=2650000003&idx=1"]])
    check_index_sections(c, "rerun", os.path.join(work, "index.html"), index,
                         [("第一辑", account_album(111), ["第1课"]),
                          ("第二辑", account_album(222), ["第2课", "第3课"]),
                          ("不在合集中的文章", None, ["Start"])])

    # A run without --albums that records an article lists the albums too.
    c.route(MP + album_target(5), body=page("第5课", MARCH_6))
    c.publish_routes()
    fifth = c.run("", args=ARCHIVE + [f"https://{MP}{album_target(5)}"], work=work)
    c.equal("without --albums: exit status", fifth.status, 0)
    c.equal("without --albums: the album file as it was", fifth.files["saved.jsonl.albums"],
            third.files["saved.jsonl.albums"])
    check_index_sections(c, "without --albums", os.path.join(work, "index.html"), fifth.files["index.html"].decode(),
                         [("第一辑", account_album(111), ["第1课"]),
                          ("第二辑", account_album(222), ["第2课", "第3课"]),
                          ("不在合集中的文章", None, ["Start", "第5课"])])

    # With WXSAVE_OLDER_BINARY, a build from before FILE.albums named its
    # articles (one with --albums) reads the folder this one left, and its
    # lines of the older form leave the index's albums as they were.
    older = os.environ.get("WXSAVE_OLDER_BINARY", "")
    if older and not c.wine:
        seen = len(fifth.requests)
        old = c.run("", args=ARCHIVE + ["--albums"], work=work, program=[older])
        c.equal("older build: exit status", old.status, 0)
        c.equal("older build: stderr", old.stderr, "")
        c.equal("older build: stdout", old.stdout,
                f"album {account_album(111)}\n文章总数 1\n2021-03-06 第1课 (saved before)\n"
                f"album {account_album(222)}\n文章总数 2\n2021-03-06 第2课 (saved before)\n"
                "2021-03-06 第3课 (saved before)\n")
        c.equal("older build: the lists only", album_requests(old.requests[seen:]),
                [account_list(111), account_list(222)])
        c.equal("older build: its lines of the older form",
                ["articles" in json.loads(line) for line in old.files["saved.jsonl.albums"].decode().splitlines()],
                [True] * 4 + [False] * 2)
        again = c.run("", args=ARCHIVE + ["--albums"], work=work)
        c.equal("after the older build: exit status", again.status, 0)
        check_index_sections(c, "after the older build", os.path.join(work, "index.html"),
                             again.files["index.html"].decode(),
                             [("第一辑", account_album(111), ["第1课"]),
                              ("第二辑", account_album(222), ["第2课", "第3课"]),
                              ("不在合集中的文章", None, ["Start", "第5课"])])


def check_index_sections(c, what, path, written, expected):
    """The index's sections as a reader sees them (the DOM headless Chromium
    shows, or the file as written without Chromium): each heading's text
    and link, and the titles of the articles under it."""
    import html.parser

    class Sections(html.parser.HTMLParser):
        def __init__(self):
            super().__init__()
            self.sections, self.where = [], None

        def handle_starttag(self, tag, attrs):
            attrs = dict(attrs)
            if tag == "h2":
                self.sections.append([None, None, []])
                self.where = "heading"
            elif tag == "a" and self.where == "heading":
                self.sections[-1][1] = attrs.get("href")
            elif tag == "a" and attrs.get("class") == "page" and self.sections:
                self.sections[-1][2].append("")
                self.where = "page"

        def handle_data(self, data):
            if self.where == "heading":
                self.sections[-1][0] = (self.sections[-1][0] or "") + data
            elif self.where == "page":
                self.sections[-1][2][-1] += data

        def handle_endtag(self, tag):
            if tag in ("h2", "a"):
                self.where = None

    dom = written
    if os.access(CHROMIUM, os.X_OK):
        dom, _ = chromium(path, c.ns.scratch)
    parsed = Sections()
    parsed.feed(dom)
    c.equal(f"{what}: the index's albums, each with its articles, then those in none",
            [(title, link, pages) for title, link, pages in parsed.sections], expected)


def case_albums_odd_lists(c):
    # A list whose title is markup with an override and thousands of
    # characters, and whose item's link percent-encodes a space and a line
    # feed in `mid` (its key then holds them): the rerun reads FILE.albums
    # back, and the index shows the title as text, cut.
    start_body = f'<a href="/mp/appmsgalbum?__biz={ALBUM_BIZ}&amp;album_id=111">a</a>'
    start = ACCOUNT_START[len("https://" + MP):]
    c.route(MP + start, body=page("Start", MARCH_6, start_body))
    title = "\u202e<img src=x onerror=alert(1)><b>辑</b>" + "长" * 3000
    odd = f"/s?__biz={ALBUM_BIZ}&mid=2650000077%20%0A&idx=1"
    c.route(MP + account_list(111),
            body=json.dumps({"base_resp": {"ret": 0},
                             "getalbum_resp": {"base_info": {"title": title},
                                               "article_list": [album_item(1), {"title": "odd", "url": f"http://{MP}{odd}",
                                                                                "msgid": "2650000077", "itemidx": "1",
                                                                                "create_time": MARCH_6}],
                                               "continue_flag": "0"}}, ensure_ascii=False),
            content_type="application/json; charset=UTF-8")
    c.route(MP + album_target(1), body=page("第1课", MARCH_6))
    c.route(MP + odd, body=page("空格", MARCH_6))
    c.serve()
    work = c.work_dir()
    first = c.run("", args=ARCHIVE + ["--albums", ACCOUNT_START], work=work)
    c.equal("first: exit status", first.status, 0)
    c.equal("first: stderr", first.stderr, "")
    keys = json.loads(first.files["saved.jsonl.albums"].decode().splitlines()[-1])["articles"]
    c.equal("first: the keys as the record's", keys,
            [f"__biz={ALBUM_BIZ}&mid=2650000001&idx=1", f"__biz={ALBUM_BIZ}&mid=2650000077 \n&idx=1"])
    again = c.run("", args=ARCHIVE + ["--albums"], work=work)
    c.equal("rerun: exit status", again.status, 0)
    c.equal("rerun: stderr", again.stderr, "")
    c.equal("rerun: stdout", again.stdout,
            f"album {account_album(111)}\n文章总数 2\n2021-03-06 第1课 (saved before)\n2021-03-06 空格 (saved before)\n")
    index = again.files["index.html"].decode()
    c.true("rerun: the title as text", "<img" not in index.split("<body>")[1] and "&lt;img src=x" in index)
    check_index_sections(c, "rerun", os.path.join(work, "index.html"), index,
                         [(title.encode()[:512].decode(errors="ignore") + "…", account_album(111), ["第1课", "空格"]),
                          ("不在合集中的文章", None, ["Start"])])
