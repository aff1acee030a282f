"""The platform's refusals: notices of deleted and removed articles, the
verification wall, and --recheck of the articles saved."""
import json
import re
import signal
import subprocess
import urllib.parse

from fixtures import (ARCHIVE, BIZ_START, B_PAGE, MARCH_6, MP, PROMPT, WALL_PAGE, account, article_gaps, page,
                      record_of, saved_account, stamps)


DELETED = "该内容已被发布者删除"
REMOVED = "此内容被投诉且经审核涉嫌侵权，无法查看"


def weui_notice(words):
    """A notice page as the platform sends it now."""
    return ('<!DOCTYPE html><html><head><meta charset="utf-8"><title></title></head><body>\n'
            '<div class="weui-msg"><div class="weui-msg__icon-area"><i class="weui-icon-warn"></i></div>\n'
            f'<div class="weui-msg__text-area"><h2 class="weui-msg__title">{words}</h2></div></div>\n</body></html>')


def old_notice(words):
    """A notice page in the older markup."""
    return (f'<html><body>\n<div class="page_msg"><div class="global_error_msg warn">\n    {words}\n'
            '</div></div>\n</body></html>')


def article_link(name):
    """The link of account()'s article NAME, as the run requests it."""
    return f"https://{MP}/s?__biz={name}&mid=1&idx=1&sn={name.lower()}&scene=21"


def article_route(name):
    """The fake platform's route of account()'s article NAME."""
    return article_link(name)[len("https://"):]


def wall(c, name, token="T1"):
    """Article NAME answers with a 302 to the verification page, which names it."""
    target = f"/mp/wappoc_appmsgcaptcha?poc_token={token}&target_url=" + urllib.parse.quote(article_link(name), safe="")
    c.route(article_route(name), redirect=f"https://{MP}{target}")
    c.route(MP + target, body=WALL_PAGE)
    return target


def refused_account(c, extra=None):
    """A start page linking a deleted (D), a removed (R), a walled (W) and a good (G) article."""
    links = {"D": ("D", MARCH_6, ""), "R": ("R", MARCH_6, ""), "W": ("Walled", MARCH_6, ""),
             "G": ("Good", MARCH_6, "")}
    links.update(extra or {})
    account(c, links)
    c.route(article_route("D"), body=weui_notice(DELETED))
    c.route(article_route("R"), body=old_notice(REMOVED))
    return wall(c, "W")


def case_refusals_bare(c):
    wall_target = refused_account(c)
    c.serve()
    out = c.run(BIZ_START)
    c.equal("exit status", out.status, 0)
    c.equal("stderr", out.stderr, "")
    lines = out.stdout.split("\n")
    kept = [re.sub(r"; the page is kept in \d+\.html$", "; the page is kept in N.html", line) for line in lines]
    c.equal("lines", kept, [
        PROMPT + "文章总数 5",
        f"the platform says {article_link('D')} was deleted by its author ({DELETED}); the page is kept in N.html",
        f"the platform says {article_link('R')} was removed after a complaint of infringement ({REMOVED}); "
        "the page is kept in N.html",
        f"the platform asks for a verification (环境异常) instead of {article_link('W')}; the page is kept in N.html",
        "2021-03-06 Good", "2021-03-06 Start", ""])
    # Each notice page in its fallback file as it came, as without the notices known.
    for line, body in zip(lines[1:4], [weui_notice(DELETED), old_notice(REMOVED), WALL_PAGE]):
        name = line.rsplit(" ", 1)[-1]
        c.equal(f"{name} holds the page", out.files.get(name, b"").decode(), body)
    c.equal("files", len(out.files), 5)
    c.true("the wall was followed to its page", wall_target in [r["target"] for r in out.requests])


def case_refusals_archive(c):
    wall_target = refused_account(c)
    c.serve()
    work = c.work_dir()
    out = c.run(BIZ_START, args=ARCHIVE, work=work)
    c.equal("exit status", out.status, 3)
    c.equal("stdout", out.stdout, PROMPT + "文章总数 5\n"
            f"the platform says {article_link('D')} was deleted by its author ({DELETED}); recorded as deleted\n"
            f"the platform says {article_link('R')} was removed after a complaint of infringement ({REMOVED}); "
            "recorded as removed\n")
    c.equal("stderr", out.stderr, f"wxsave: the platform asks for a verification (环境异常) instead of "
            f"{article_link('W')}; stopped there: a later run goes on from there, skipping the articles saved\n")
    c.equal("no later link fetched", [r["target"] for r in out.requests],
            ["/s?__biz=S&mid=1&idx=1&sn=s1", "/s?__biz=D&mid=1&idx=1&sn=d&scene=21",
             "/s?__biz=R&mid=1&idx=1&sn=r&scene=21", "/s?__biz=W&mid=1&idx=1&sn=w&scene=21", wall_target])
    c.equal("files: no fallback, no copy of the wall", sorted(out.files), ["index.html", "saved.jsonl"])
    record = record_of(work)
    c.equal("the record", [(r["key"], r["link"], r["status"], r["notice"], sorted(r)) for r in record],
            [("__biz=D&mid=1&idx=1", article_link("D"), "deleted", DELETED, ["key", "link", "notice", "seen", "status"]),
             ("__biz=R&mid=1&idx=1", article_link("R"), "removed", REMOVED, ["key", "link", "notice", "seen", "status"])])
    for r in record:
        c.true(f"seen at a UTC time: {r['seen']}", re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", r["seen"]))
    index = out.files.get("index.html", b"").decode()
    for name, notice in (("D", DELETED), ("R", REMOVED)):
        href = article_link(name).replace("&", "&amp;")
        c.true(f"the index lists {name} with its notice", f'href="{href}"' in index and notice in index)
    seen = len(out.requests)

    # The wall lifted: the rerun goes on from there, and asks for no gone article again.
    c.route(article_route("W"), body=page("Walled", MARCH_6))
    c.publish_routes()
    again = c.run(BIZ_START, args=ARCHIVE, work=work)
    c.equal("rerun: exit status", again.status, 0)
    c.equal("rerun: stderr", again.stderr, "")
    c.equal("rerun: stdout", again.stdout, PROMPT + "文章总数 5\n"
            f"{article_link('D')} (found deleted before: {DELETED})\n"
            f"{article_link('R')} (found removed before: {REMOVED})\n"
            "2021-03-06 Walled\n2021-03-06 Good\n2021-03-06 Start\n")
    c.equal("rerun: requests", [r["target"] for r in again.requests[seen:]],
            ["/s?__biz=S&mid=1&idx=1&sn=s1", "/s?__biz=W&mid=1&idx=1&sn=w&scene=21",
             "/s?__biz=G&mid=1&idx=1&sn=g&scene=21", "/s?__biz=S&mid=1&idx=1&sn=s1"])
    c.equal("rerun: the record", [(r["key"], r.get("status")) for r in record_of(work)],
            [("__biz=D&mid=1&idx=1", "deleted"), ("__biz=R&mid=1&idx=1", "removed"), ("__biz=W&mid=1&idx=1", None),
             ("__biz=G&mid=1&idx=1", None), ("__biz=S&mid=1&idx=1", None)])


def case_refusals_keep_going(c):
    # F's page never arrives: the wall's status 3 wins over its 1.
    refused_account(c, {"F": ("Fails", MARCH_6, "x" * 5000)})
    c.route(article_route("F"), body=page("Fails", MARCH_6, "x" * 5000), cut_at=100)
    c.serve()
    out = c.run(BIZ_START, args=["-k"])
    c.equal("exit status", out.status, 3)
    c.equal("stderr", out.stderr, "wxsave: 1 page could not be fetched\n"
            "wxsave: the platform asked for a verification instead of 1 page; run again later for them\n")
    lines = out.stdout.split("\n")
    shown = [re.sub(r"; the page is kept in \d+\.html$", "; the page is kept in N.html", line) for line in lines]
    shown = ["<cannot fetch F>" if line.startswith("cannot fetch " + article_link("F")) else line for line in shown]
    c.equal("lines", shown, [
        PROMPT + "文章总数 6",
        f"the platform says {article_link('D')} was deleted by its author ({DELETED}); the page is kept in N.html",
        f"the platform says {article_link('R')} was removed after a complaint of infringement ({REMOVED}); "
        "the page is kept in N.html",
        f"the platform asks for a verification (环境异常) instead of {article_link('W')}",
        "2021-03-06 Good", "<cannot fetch F>", "2021-03-06 Start", ""])
    c.equal("fallback files: the deleted and the removed page, not the wall",
            sorted(f.decode() for f in c.fallbacks(out)), sorted([weui_notice(DELETED), old_notice(REMOVED)]))


def case_recheck(c):
    work, first = saved_account(c)
    seen = len(first.requests)
    before = stamps(work)
    c.route(article_route("A"), body=weui_notice(DELETED))
    c.route(article_route("B"), body=old_notice(REMOVED))
    c.publish_routes()
    out = c.run(BIZ_START, args=ARCHIVE + ["--recheck"], work=work)
    c.equal("exit status", out.status, 0)
    c.equal("stderr", out.stderr, "")
    c.equal("stdout (no prompt)", out.stdout, f"2021-03-06 Alpha 春 (deleted by its author: {DELETED})\n"
            f"2021-03-05 Beta (removed after a complaint of infringement: {REMOVED})\n2021-03-06 Start (still there)\n")
    asked = out.requests[seen:]
    c.equal("each saved page asked for once, in record order, and nothing else",
            [(r["host"], r["target"]) for r in asked],
            [(MP, "/s?__biz=A&mid=1&idx=1&sn=a&scene=21"), (MP, "/s?__biz=B&mid=1&idx=1&sn=b&scene=21"),
             (MP, "/s?__biz=S&mid=1&idx=1&sn=s1")])
    gaps = [b["time"] - a["time"] for a, b in zip(asked, asked[1:])]
    c.true(f"pages 2 s apart: {gaps}", len(gaps) == 2 and all(g >= 1.9 for g in gaps))
    after = stamps(work)
    c.equal("saved files keep inode and mtime",
            {n: v for n, v in after.items() if n not in ("saved.jsonl", "index.html")},
            {n: v for n, v in before.items() if n not in ("saved.jsonl", "index.html")})
    record = record_of(work)
    c.equal("the record's new lines", [(r["key"], r.get("status"), r.get("notice")) for r in record[3:]],
            [("__biz=A&mid=1&idx=1", "deleted", DELETED), ("__biz=B&mid=1&idx=1", "removed", REMOVED)])
    index = out.files.get("index.html", b"").decode()
    for page_file, notice in (("2021-03-06_Alpha%E6%98%A5.html", DELETED), ("2021-03-05_Beta.html", REMOVED)):
        at = index.find(f'href="{page_file}"')
        row = index[at:index.find("</li>", at)] if at >= 0 else ""
        c.true(f"the index keeps the copy of {page_file} and shows {notice}: {row}", notice in row)
    c.true("the index keeps A's clip and video",
           "2021-03-06___Alpha%E6%98%A5___1.mp3" in index and "2021-03-06___VideoA.mp4" in index)
    seen = len(out.requests)

    # Only the article still there is asked for again.
    again = c.run(BIZ_START, args=ARCHIVE + ["--recheck"], work=work)
    c.equal("again: exit status", again.status, 0)
    c.equal("again: stdout", again.stdout, "2021-03-06 Start (still there)\n")
    c.equal("again: requests", [r["target"] for r in again.requests[seen:]], ["/s?__biz=S&mid=1&idx=1&sn=s1"])


def case_recheck_wall(c):
    work, first = saved_account(c)
    seen = len(first.requests)
    before = stamps(work)
    wall_target = wall(c, "B")
    c.publish_routes()
    out = c.run(BIZ_START, args=ARCHIVE + ["--recheck"], work=work)
    c.equal("exit status", out.status, 3)
    c.equal("stdout", out.stdout, "2021-03-06 Alpha 春 (still there)\n")
    c.equal("stderr", out.stderr, f"wxsave: the platform asks for a verification (环境异常) instead of "
            f"{article_link('B')}; stopped there: a later --recheck goes on from there\n")
    c.equal("nothing asked for after the wall", [r["target"] for r in out.requests[seen:]],
            ["/s?__biz=A&mid=1&idx=1&sn=a&scene=21", "/s?__biz=B&mid=1&idx=1&sn=b&scene=21", wall_target])
    after = stamps(work)
    c.equal("nothing written, the record and the index neither, but the mark of where it stopped",
            {n: v for n, v in after.items() if n != "saved.jsonl.recheck"}, before)
    c.equal("the mark names A", json.loads(out.files.get("saved.jsonl.recheck", b"{}")),
            {"after": "__biz=A&mid=1&idx=1"})
    seen = len(out.requests)

    # The wall lifted: the next recheck goes on at B, and ends its pass.
    c.route(article_route("B"), body=page(*B_PAGE))
    c.publish_routes()
    again = c.run(BIZ_START, args=ARCHIVE + ["--recheck"], work=work)
    c.equal("again: exit status", again.status, 0)
    c.equal("again: from B on", again.stdout, "2021-03-05 Beta (still there)\n2021-03-06 Start (still there)\n")
    c.equal("again: requests", [r["target"] for r in again.requests[seen:]],
            ["/s?__biz=B&mid=1&idx=1&sn=b&scene=21", "/s?__biz=S&mid=1&idx=1&sn=s1"])
    c.true("again: the pass ended, the mark gone", "saved.jsonl.recheck" not in again.files)
    seen = len(again.requests)
    third = c.run(BIZ_START, args=ARCHIVE + ["--recheck"], work=work)
    c.equal("third: a new pass from the first", [r["target"] for r in third.requests[seen:]][:1],
            ["/s?__biz=A&mid=1&idx=1&sn=a&scene=21"])

# Articles quoting notices, and the pace of runs that go on ------------------

def quoting(vars_, words):
    """An article page whose body quotes WORDS; VARS_ declare its title and time, or fail to."""
    return ('<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>\n'
            '<div class="rich_media_content" id="js_content" style="visibility: hidden;">\n'
            f'<section><p>打开旧文，只见一行字：“<strong>{words}</strong>”。</p></section>\n</div>\n'
            f'<script>\n{vars_}\n</script></body></html>')


def case_recheck_interrupted(c):
    # Ctrl-C in the pause after a page found gone: its line is recorded, the
    # index is not written; the next run that opens the record writes it.
    work, _ = saved_account(c)
    c.route(article_route("A"), body=weui_notice(DELETED))
    c.publish_routes()
    process = subprocess.Popen(c.ns.command(*c.environment(), *c.binary, *ARCHIVE, "--recheck"), cwd=work,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first_line = process.stdout.readline().decode()
    process.send_signal(signal.SIGINT)
    process.communicate(timeout=60)
    c.equal("first line", first_line, f"2021-03-06 Alpha 春 (deleted by its author: {DELETED})\n")
    c.equal("ended by the signal", process.returncode, -signal.SIGINT)
    c.equal("A's gone line recorded", [(r["key"], r.get("status")) for r in record_of(work)][3:],
            [("__biz=A&mid=1&idx=1", "deleted")])
    before = stamps(work)
    again = c.run(BIZ_START, args=ARCHIVE + ["--recheck"], work=work)
    c.equal("again: exit status", again.status, 0)
    c.equal("again: nothing new found", again.stdout, "2021-03-05 Beta (still there)\n2021-03-06 Start (still there)\n")
    index = again.files.get("index.html", b"").decode()
    at = index.find('href="2021-03-06_Alpha%E6%98%A5.html"')
    c.true("again: the index shows A's notice", at >= 0 and DELETED in index[at:index.find("</li>", at)])
    after = stamps(work)
    c.equal("again: only the index written", [n for n in after if after[n] != before.get(n)], ["index.html"])
    third = c.run(BIZ_START, args=ARCHIVE + ["--recheck"], work=work)
    c.equal("third: the index, caught up, not written again", stamps(work), after)
    c.equal("third: exit status", third.status, 0)


def quoting(vars_, words):
    """An article page whose body quotes WORDS; VARS_ declare its title and time, or fail to."""
    return ('<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>\n'
            '<div class="rich_media_content" id="js_content" style="visibility: hidden;">\n'
            f'<section><p>打开旧文，只见一行字：“<strong>{words}</strong>”。</p></section>\n</div>\n'
            f'<script>\n{vars_}\n</script></body></html>')


def case_refusals_quoted(c):
    # T's time is missing and its body quotes the deleted notice; V's title
    # is written in the double quotes of 2018 to 2020 and its body says
    # 网络环境异常. Neither is a refusal: both go to fallback files, are not
    # recorded, stop nothing, and are asked for again by the next run; D's
    # notice page is recorded.
    account(c, {"T": ("T", MARCH_6, ""), "V": ("V", MARCH_6, ""), "D": ("D", MARCH_6, ""),
                "G": ("Good", MARCH_6, "")})
    c.route(article_route("T"), body=quoting("var msg_title = '春天'.html(false);", DELETED))
    c.route(article_route("V"), body=quoting(f'var msg_title = "春天来了";\nvar ct = "{MARCH_6}";', "网络环境异常"))
    c.route(article_route("D"), body=weui_notice(DELETED))
    c.serve()
    work = c.work_dir()
    out = c.run(BIZ_START, args=ARCHIVE, work=work)
    c.equal("exit status", out.status, 0)
    c.equal("stderr", out.stderr, "")
    lines = [re.sub(r"; the page is kept in \d+\.html$", "; the page is kept in N.html", line)
             for line in out.stdout.split("\n")]
    c.equal("lines", lines, [
        PROMPT + "文章总数 5",
        f"no publication time in the page of {article_link('T')} (most often a verification or error page, "
        "or a deleted article); the page is kept in N.html",
        f"no title in the page of {article_link('V')} (most often a verification or error page, "
        "or a deleted article); the page is kept in N.html",
        f"the platform says {article_link('D')} was deleted by its author ({DELETED}); recorded as deleted",
        "2021-03-06 Good", "2021-03-06 Start", ""])
    c.equal("the quoting pages in fallback files", len(c.fallbacks(out)), 2)
    c.equal("recorded", [(r["key"], r.get("status")) for r in record_of(work)],
            [("__biz=D&mid=1&idx=1", "deleted"), ("__biz=G&mid=1&idx=1", None), ("__biz=S&mid=1&idx=1", None)])
    seen = len(out.requests)
    again = c.run(BIZ_START, args=ARCHIVE, work=work)
    c.equal("rerun: exit status", again.status, 0)
    c.equal("rerun: the quoting articles asked for again, and only they",
            [r["target"] for r in again.requests[seen:]],
            ["/s?__biz=S&mid=1&idx=1&sn=s1", "/s?__biz=T&mid=1&idx=1&sn=t&scene=21",
             "/s?__biz=V&mid=1&idx=1&sn=v&scene=21"])


def case_pace(c):
    # Pages that are not captured (walled, gone, failing) are 2 s apart in
    # every run that goes on past them; a bare run keeps its own timing.
    account(c, {name: (name, MARCH_6, "") for name in ("A", "B", "C", "D")})
    for name in ("B", "C", "D"):
        wall(c, name, token="T" + name)
    c.route(article_route("A"), body=weui_notice(DELETED))
    c.serve()
    kept = c.run(BIZ_START, args=["-k"])
    c.equal("-k: exit status", kept.status, 3)
    gaps = article_gaps(kept.requests)
    c.true(f"-k: article pages 2 s apart, the start page's too: {gaps}",
           len(gaps) == 5 and all(g >= 1.99 for g in gaps))
    seen = len(kept.requests)

    # With --archive: three deleted articles, then a good one.
    for name in ("B", "C"):
        c.route(article_route(name), body=old_notice(REMOVED))
    c.route(article_route("D"), body=page("D", MARCH_6))
    c.publish_routes()
    work = c.work_dir()
    archived = c.run(BIZ_START, args=ARCHIVE, work=work)
    c.equal("--archive: exit status", archived.status, 0)
    gaps = article_gaps(archived.requests[seen:])
    c.true(f"--archive: article pages 2 s apart: {gaps}", len(gaps) == 5 and all(g >= 1.99 for g in gaps))
    seen = len(archived.requests)

    # A bare run: the notice pages go to fallback files one after another,
    # with no pause but the voice stage's of the pages captured.
    bare = c.run(BIZ_START)
    c.equal("bare: exit status", bare.status, 0)
    gaps = article_gaps(bare.requests[seen:])
    c.true(f"bare: no pause before the pages after a notice: {gaps}",
           len(gaps) == 5 and all(g < 1.5 for g in gaps[:4]) and gaps[4] >= 2)


def case_start_page_wall(c):
    # The start link itself redirected to the wall: with -k or --archive the
    # start link is asked for once, and the run says so with status 3; a
    # bare run harvests the wall's page and captures the start link as
    # always.
    target = wall(c, "S")
    start = article_link("S")
    c.serve()
    seen = 0
    for what, args, stdout, stderr in (
            ("-k", ["-k", start], f"the platform asks for a verification (环境异常) instead of {start}\n",
             "wxsave: the platform asked for a verification instead of 1 page; run again later for them\n"),
            ("--archive", ARCHIVE + [start], "",
             f"wxsave: the platform asks for a verification (环境异常) instead of {start}; stopped there: "
             "a later run goes on from there, skipping the articles saved\n")):
        out = c.run("", args=args)
        asked = [r["target"] for r in out.requests[seen:]]
        seen = len(out.requests)
        c.equal(f"{what}: exit status", out.status, 3)
        c.equal(f"{what}: stdout", out.stdout, stdout)
        c.equal(f"{what}: stderr", out.stderr, stderr)
        c.equal(f"{what}: the start link asked for once", asked.count(article_route("S")[len(MP):]), 1)
        c.equal(f"{what}: no file but the record", sorted(set(out.files) - {"saved.jsonl"}), [])
    bare = c.run(start)
    asked = [r["target"] for r in bare.requests[seen:]]
    c.equal("bare: exit status", bare.status, 0)
    c.equal("bare: the start page harvested, then the start link captured, each through the wall",
            asked, [article_route("S")[len(MP):], target] * 2)
    c.equal("bare: the wall's page in a fallback file", len(c.fallbacks(bare)), 1)
