#!/usr/bin/env python3
"""End-to-end tests of the built wxsave binary.

The binary runs with its built-in hosts, the system trust store and the
environment's proxies, inside a network namespace where those hosts lead to a
fake platform on loopback that is trusted through a test CA. It is fed its
link on stdin and checked from outside: stdout, stderr, exit status, the files
it leaves and the requests the platform saw.

With --wine, BINARY is wxsave.exe, run under Wine: with its own wineserver
started inside the namespace (Wine makes a program's sockets there), the
Windows form of TZ, and SSL_CERT_FILE naming the test bundle, since Wine's
Schannel checks no certificate itself. Its stdout and .html files must end
their lines in CR LF, which is checked and then read as LF.

The cases live in cases/, a module to each subject, beside the harness
(harness.py), what the fake platform serves (fixtures.py) and the browser
that judges saved pages (browser.py); CASE names a function case_CASE in
any of the modules.

Usage: run_e2e.py [--wine] BINARY CASE      (exit 77: skipped, with the reason)
"""
import importlib
import os
import pkgutil
import subprocess
import sys

import netns_env
from harness import Case, Skip, wine_test

SKIPPED = 77
CASES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases")


def all_cases():
    """{NAME: case_NAME} over every module of cases/; a name in two modules
    is a fault of the suite."""
    found = {}
    for module in pkgutil.iter_modules([CASES_DIR]):
        cases = importlib.import_module("cases." + module.name)
        for attribute, value in vars(cases).items():
            if attribute.startswith("case_") and callable(value):
                name = attribute[len("case_"):]
                if name in found:
                    raise SystemExit(f"run_e2e.py: case {name} is in two modules of cases/")
                found[name] = value
    return found


def sanitized(binary):
    """Whether the binary was built with AddressSanitizer."""
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


def main():
    args = sys.argv[1:]
    wine = bool(args) and args[0] == "--wine"
    if wine:
        args = args[1:]
    cases = all_cases()
    if len(args) != 2 or args[1] not in cases:
        print("usage: run_e2e.py [--wine] BINARY CASE; cases: " + " ".join(cases), file=sys.stderr)
        return 2
    binary = [os.path.abspath(args[0])]
    is_sanitized = sanitized(args[0])
    reason = netns_env.missing_requirements() or (wine and wine_test.missing())
    if reason:
        print("SKIPPED: " + reason)
        return SKIPPED
    if wine:
        wine_test.ensure_prefix()
        binary = [wine_test.WINE] + binary
    name = args[1]
    with netns_env.Namespace() as ns:
        wine_env = ["env"] + wine_test.wine_variables()
        if wine:
            # A persistent wineserver in the namespace, before any program:
            # Wine makes a program's sockets in the wineserver's network.
            subprocess.run(["wineserver", "-k"], env=wine_test.wine_env(), stderr=subprocess.DEVNULL)  # a leftover
            subprocess.run(ns.command(*wine_env, "wineserver", "-p"), check=True, timeout=60)
            # Wine's own services, started now, so that they do not inherit
            # (and hold open) the pipes of the program under test.
            subprocess.run(ns.command(*wine_env, wine_test.WINE, "wineboot"), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        case = Case(ns, binary, wine=wine, sanitized=is_sanitized)
        try:
            cases[name](case)
        except Skip as skip:
            print("SKIPPED: " + str(skip))
            return SKIPPED
        finally:
            if wine:
                subprocess.run(ns.command(*wine_env, "wineserver", "-k"), stderr=subprocess.DEVNULL, timeout=60)
                subprocess.run(ns.command(*wine_env, "wineserver", "-w"), stderr=subprocess.DEVNULL, timeout=60)
    for failure in case.failures:
        print("FAIL: " + failure)
    print(("FAILED" if case.failures else "PASSED") + ": " + name)
    return 1 if case.failures else 0


if __name__ == "__main__":
    sys.exit(main())
