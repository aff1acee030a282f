#!/usr/bin/env python3
"""README, `wxsave --help` and the man page name the same options and variables.

Each list is read where it stands: README's table under "| Option |" and its
table under "| Variable |" (every `backticked` word of the first column), the
help's "options:" and "environment:" sections, the man page's OPTIONS and
ENVIRONMENT tags. Every form written counts ("--archive FILE" and
"--archive=FILE" are two), so that an option added to one of the three and
not the others fails here, whoever adds it. README's synopsis and the man page's
are the help's usage lines, word for word, no line more or fewer.

Usage: options_test.py BINARY README.md wxsave.1
"""
import re
import subprocess
import sys


def readme_lists(text):
    """The first column of README's tables whose header begins `header`."""
    lists = {}
    for header in ("Option", "Variable"):
        rows = re.search(r"^\| " + header + r" \|.*\n\|[-| ]+\|\n((?:\|.*\n)*)", text, re.M)
        if not rows:
            raise SystemExit(f"README: no table headed | {header} |")
        forms = set()
        for row in rows.group(1).splitlines():
            first = row.split("|")[1]
            forms |= set(re.findall(r"`([^`]+)`", first))
        lists[header] = forms
    return lists["Option"], lists["Variable"]


def help_section(text, title):
    """The names that start the lines of one section of the help."""
    section = re.search(r"^" + title + r":\n((?:  .*\n)*)", text, re.M)
    if not section:
        raise SystemExit(f"--help: no {title}: section")
    forms = set()
    for line in section.group(1).splitlines():
        if line.startswith("   "):
            continue  # a description carried on
        names = re.split(r"  +", line.strip())[0]
        forms |= set(names.split(", "))
    return forms


def man_text(words):
    """A man page macro's arguments as the reader sees them."""
    args = re.findall(r'"((?:[^"\\]|\\.)*)"|(\S+)', words)
    text = "".join(quoted or bare for quoted, bare in args)
    text = re.sub(r"\\f[BIRP]", "", text)
    return text.replace("\\-", "-").replace("\\~", " ")


def man_section(text, title):
    """The tags of one section of the man page (the line after each .TP)."""
    section = re.search(r"^\.SH " + title + r"\n(.*?)(?=^\.SH )", text, re.M | re.S)
    if not section:
        raise SystemExit(f"man page: no {title} section")
    forms = set()
    lines = section.group(1).splitlines()
    for before, tag in zip(lines, lines[1:]):
        if before == ".TP":
            forms |= set(man_text(re.sub(r"^\.\w+\s*", "", tag)).split(", "))
    return forms


def man_synopsis(text):
    """The man page's SYNOPSIS as the reader sees it, a line to each form."""
    section = re.search(r"^\.SH SYNOPSIS\n(.*?)(?=^\.SH )", text, re.M | re.S)
    if not section:
        raise SystemExit("man page: no SYNOPSIS section")
    return [" ".join(man_text(re.sub(r"^\.\w+\s*", "", line)) for line in form.splitlines() if line)
            for form in section.group(1).split(".br\n")]


def main():
    binary, readme_path, man_path = sys.argv[1:4]
    help_text = subprocess.run([binary, "--help"], capture_output=True, text=True, check=True).stdout
    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()
    with open(man_path, encoding="utf-8") as f:
        man = f.read()
    readme_options, readme_variables = readme_lists(readme)
    lists = {
        "options": {"README": readme_options, "--help": help_section(help_text, "options"),
                    "man page": man_section(man, "OPTIONS")},
        "variables": {"README": readme_variables, "--help": help_section(help_text, "environment"),
                      "man page": man_section(man, "ENVIRONMENT")},
    }
    failures = []
    for what, sources in lists.items():
        every = set().union(*sources.values())
        for source, forms in sources.items():
            if not forms:
                failures.append(f"{source} lists no {what}")
            missing = sorted(every - forms)
            if missing:
                failures.append(f"{source} lacks the {what} " + ", ".join(missing) + " that another lists")
    usage = re.match(r"usage: (.*\n(?:       .*\n)*)", help_text)
    synopsis = [line.strip() for line in usage.group(1).splitlines()] if usage else []
    block = re.search(r"^### Options\n\n((?:    .*\n)+)", readme, re.M)
    readme_synopsis = [line.strip() for line in block.group(1).splitlines()] if block else []
    if readme_synopsis != synopsis:
        failures.append(f"README's synopsis {readme_synopsis!r} is not the help's usage lines {synopsis!r}")
    if man_synopsis(man) != synopsis:
        failures.append(f"the man page's SYNOPSIS {man_synopsis(man)!r} is not the help's usage lines {synopsis!r}")
    for failure in failures:
        print("FAIL: " + failure)
    print("FAILED" if failures else "PASSED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
