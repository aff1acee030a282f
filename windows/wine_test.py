#!/usr/bin/env python3
"""Runs a cross-built test program under Wine, with the Wine prefix that all
Windows tests share (made on first use), and a wineserver of its own that is
stopped afterwards.

Usage: wine_test.py PROGRAM.exe [ARGS...]     (exit 77: skipped, with the reason)
"""
import os
import subprocess
import sys

WINE = "/usr/lib/wine/wine64"
SKIPPED = 77


def prefix():
    """The shared prefix: WXSAVE_WINE_PREFIX, or one beside the build."""
    return os.environ.get("WXSAVE_WINE_PREFIX") or os.path.join(os.getcwd(), "wine-prefix")


def wine_env():
    env = dict(os.environ, WINEPREFIX=prefix(), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    return env


def wine_variables():
    """Wine's own variables of wine_env(), as NAME=VALUE words for env(1)."""
    return [f"{k}={v}" for k, v in wine_env().items() if k.startswith("WINE")]


def ensure_prefix():
    """Makes the prefix once (5 to 7 s); later runs reuse it."""
    if os.path.exists(os.path.join(prefix(), "system.reg")):
        return
    subprocess.run([WINE, "wineboot", "-i"], env=wine_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=300)
    subprocess.run(["wineserver", "-w"], env=wine_env(), timeout=120)


def report(name, failures):
    """Prints each failure and a closing line; the exit status of a check."""
    for failure in failures:
        print("FAILED: " + failure)
    print(f"{name}: " + ("FAILED" if failures else "ok"))
    return 1 if failures else 0


def missing():
    if not os.access(WINE, os.X_OK):
        return f"{WINE} is not installed (Debian package wine64)"
    return None


def main():
    reason = missing()
    if reason:
        print("SKIPPED: " + reason)
        return SKIPPED
    ensure_prefix()
    try:
        return subprocess.run([WINE] + sys.argv[1:], env=wine_env(), timeout=540).returncode
    finally:
        subprocess.run(["wineserver", "-k"], env=wine_env(), stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=wine_env(), stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    sys.exit(main())
