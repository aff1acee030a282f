"""The command line as a newcomer first types it: a link the shell cut at an
unquoted &, a link with the spaces of a paste, an option where a FILE was
forgotten."""
import re

from fixtures import MARCH_6, MP, PROMPT, page


def case_command_line_mistakes(c):
    # What a newcomer gets wrong on the command line, each answered at once.
    whole = f"https://{MP}/s?__biz=A==&mid=1&idx=1&sn=x"
    cut = f"https://{MP}/s?__biz=A=="
    c.route(MP + "/s?__biz=A==&mid=1&idx=1&sn=x", body=page("Whole", MARCH_6))
    c.route(MP + "/s?__biz=A==", body="<html><body><p>参数错误</p></body></html>")
    c.route(MP + "/mp/appmsgalbum?__biz=A==", body="<html><body><p>参数错误</p></body></html>")
    c.serve()
    warning = (f"wxsave: {cut} looks cut short (it has __biz but no mid or idx): a shell ends the command at "
               "an unquoted &, so put a link with & in quotes\n")

    # A link the shell cut at its first &: a line at once, the run as it was.
    typed = c.run(cut)
    given = c.run("", args=[cut])
    c.equal("cut link: stderr", given.stderr, warning)
    kept = lambda out: re.sub(r"\d+\.html", "N.html", out)  # a fallback file's number is drawn at random
    c.equal("cut link: the run otherwise as for the typed link",
            (given.status, kept(given.stdout), len(given.files)),
            (typed.status, kept(typed.stdout[len(PROMPT):]), len(typed.files)))
    c.equal("cut link typed: no warning", typed.stderr, "")
    c.true(f"cut link: a fallback file: {given.files.keys()}", re.fullmatch(r"\d+\.html", "".join(given.files)))
    out = c.run("", args=[whole])
    c.equal("whole link: no warning", (out.status, out.stderr), (0, ""))
    # A link copied from a page's source, its & written &amp;, is whole.
    out = c.run("", args=[whole.replace("&", "&amp;")])
    c.equal("&amp; link: no warning", (out.status, out.stderr), (0, ""))
    # An album link cut at its first &: album_id is gone, and the platform's
    # page of the bare link is no album.
    album_cut = f"https://{MP}/mp/appmsgalbum?__biz=A=="
    out = c.run("", args=[album_cut])
    c.equal("cut album link: stderr", out.stderr,
            f"wxsave: {album_cut} looks cut short (it has __biz but no album_id): a shell ends the command at "
            "an unquoted &, so put a link with & in quotes\n")

    # A LINK with white space around it, as pasted between quotes: taken
    # away, as the prompt does.
    out = c.run("", args=["  " + whole + " \t"])
    c.equal("spaced link", (out.status, out.stderr, out.stdout, sorted(out.files)),
            (0, "", "文章总数 1\n2021-03-06 Whole\n", ["2021-03-06_Whole.html"]))

    # An option where the FILE was forgotten is no file name: nothing made,
    # nothing fetched.
    before = len(c.read_log(c.log))
    out = c.run("", args=["--archive", "-k", "saved.jsonl", whole])
    c.equal("-k as FILE", (out.status, out.stdout, out.files), (2, "", {}))
    c.equal("-k as FILE: the usage line", out.stderr,
            "wxsave: option --archive needs a FILE, not -k (for a file of that name: --archive=-k or "
            "--archive ./-k)\nTry 'wxsave --help' for more information.\n")
    c.equal("-k as FILE: nothing fetched", len(c.read_log(c.log)), before)
    for args in (["--archive=-k", whole], ["--archive", "./-k", whole]):
        out = c.run("", args=args)
        c.equal(f"{args[0]}: a record named -k", (out.status, sorted(out.files)),
                (0, ["-k", "2021-03-06_Whole.html", "index.html"]))
