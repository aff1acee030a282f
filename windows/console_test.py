#!/usr/bin/env python3
"""wxsave.exe in a console of its own, as when started from Explorer: Wine
makes a pseudo-terminal its console, and the program is alone on it.

- The final "press Enter" wait shows its line on the console, and Ctrl-C
  there ends the program with the run's status (1 for a refused start link),
  not with the 130 of an interrupted run.
- With standard output a pipe, the line never goes into the pipe and the
  program does not wait ("wxsave.exe --version | more").

What Wine's console can't show: a console that refuses VT mode (Wine's
takes it), closing the window, and Explorer's own console.

Usage: console_test.py WXSAVE.EXE      (exit 77: skipped, with the reason)
"""
import os
import pty
import select
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_test  # noqa: E402

WAIT_LINE = "按回车键关闭窗口".encode()
LIMIT = 120  # seconds for one run, so that a hang fails instead of blocking ctest


def run_on_console(argv, keys_after=None, stdout_pipe=False):
    """Runs argv under Wine with a pty as its console. Sends each (marker, keys)
    of keys_after once the console has shown marker. Returns (console bytes,
    piped stdout bytes, exit status)."""
    read_end = write_end = None
    if stdout_pipe:
        read_end, write_end = os.pipe()
    pid, fd = pty.fork()
    if pid == 0:
        if write_end is not None:
            os.dup2(write_end, 1)
        os.execve(wine_test.WINE, [wine_test.WINE] + argv, wine_test.wine_env())
    if write_end is not None:
        os.close(write_end)
    console, piped = b"", b""
    pending = list(keys_after or [])
    deadline = time.monotonic() + LIMIT
    open_fds = [fd] + ([read_end] if read_end is not None else [])
    while open_fds and time.monotonic() < deadline:
        ready, _, _ = select.select(open_fds, [], [], 1)
        for r in ready:
            try:
                data = os.read(r, 4096)
            except OSError:
                data = b""
            if not data:
                open_fds.remove(r)
            elif r == fd:
                console += data
            else:
                piped += data
        while pending and pending[0][0] in console + piped:
            try:
                os.write(fd, pending.pop(0)[1])
            except OSError:  # the program has closed its console already
                pass
    if open_fds:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    if read_end is not None:
        os.close(read_end)
    return console, piped, os.waitstatus_to_exitcode(status)


def unused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    reason = wine_test.missing()
    if reason:
        print("SKIPPED: " + reason)
        return wine_test.SKIPPED
    exe = sys.argv[1]
    wine_test.ensure_prefix()
    failures = []
    try:
        link = f"http://127.0.0.1:{unused_port()}/s?x=1"
        console, _, status = run_on_console([exe, link], keys_after=[(WAIT_LINE, b"\x03")])
        if WAIT_LINE not in console:
            failures.append(f"no final wait on the console: {console!r}")
        if status != 1:
            failures.append(f"Ctrl-C at the final wait after a failed run: status {status}, not 1")

        console, piped, status = run_on_console([exe, "--version"], stdout_pipe=True,
                                                keys_after=[(b"wxsave ", b"\r")])
        if WAIT_LINE in piped or WAIT_LINE in console:
            failures.append(f"waited with stdout a pipe: pipe {piped!r}, console {console!r}")
        lines = piped.split(b"\r\n")
        if len(lines) != 2 or not lines[0].startswith(b"wxsave ") or lines[1] != b"" or status != 0:
            failures.append(f"--version into a pipe: {piped!r}, status {status}")
    finally:
        subprocess.run(["wineserver", "-k"], env=wine_test.wine_env(), stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=wine_test.wine_env(), stderr=subprocess.DEVNULL)
    return wine_test.report("console", failures)


if __name__ == "__main__":
    sys.exit(main())
