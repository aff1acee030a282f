#!/usr/bin/env python3
"""A DLL put beside wxsave.exe under the name of a system DLL it uses
(WINHTTP.dll, CRYPT32.dll, bcrypt.dll) never runs in its place: the DLL
preloading attack on an exe run from the Downloads folder.

- The exe imports at load time only DLLs of Windows' KnownDLLs, which
  Windows takes from System32 alone (objdump -p of its import table).
- Under Wine, with the override that makes Wine prefer a DLL in the exe's
  folder to its own ("NAME=n,b", Wine's stand-in for Windows' order for a
  DLL that is no KnownDLL), a run that uses all three (the system proxy
  setting, an https page verified through Schannel) goes on as without the
  planted DLL: same status, output and files, and the DLL, whose DllMain
  writes a marker file and ends the process with status 77, never ran.
  Without the guard it runs before main.
- The same with a wxsave.exe.manifest put beside it that names the DLL as
  a file of the program's own: Windows reads such a manifest only for an
  exe that carries none, and its redirection comes before the KnownDLLs
  and the folders searched, so the exe carries one (windows/wxsave.rc).
- Where one of the three can't be loaded from System32, the run stops at
  once with status 1 and names it (not a crash at its first call).

What Wine shows: the delay-loading, SetDefaultDllDirectories, and the three
loaded from System32 first in main, which a later load of the same name
takes (Wine's secur32 delay-loads CRYPT32, and its CRYPT32 bcrypt, by a search
that looks beside the exe first whatever the program set). What it can't:
Windows' real KnownDLLs list (Wine keeps none; the test's list is Windows
10's, for the imports the exe keeps), how Windows' own DLLs find what they
load under other names, and DependentLoadFlags in the PE's load
configuration, which Wine 8 doesn't read (an exe made to carry 0x800 there
still loads the planted DLL) and which this exe has not
(windows/delay_imports.cmake says why).

Usage: planted_dll_test.py WXSAVE.EXE CC OBJDUMP    (exit 77: skipped)
"""
import http.server
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_test  # noqa: E402

PLANTED = ["WINHTTP.dll", "CRYPT32.dll", "bcrypt.dll"]
# The load-time imports the exe may keep: Windows 10's KnownDLLs that it uses.
KNOWN_DLLS = {"advapi32.dll", "kernel32.dll", "msvcrt.dll", "shell32.dll", "ws2_32.dll"}
MARKER = "planted-dll-ran"
PLANTED_EXIT = 77
# A manifest beside the exe that would take NAME from the exe's folder.
PLANTED_MANIFEST = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="planted" version="1.0.0.0" processorArchitecture="amd64"/>
  <file name="%s"/>
</assembly>
"""
PLANTED_SOURCE = r"""
#include <windows.h>
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    CloseHandle(CreateFileA("%s", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));
    ExitProcess(%d);
  }
  return TRUE;
}
""" % (MARKER, PLANTED_EXIT)
PAGE = ("<html><body><script>\nvar msg_title = 'Planted'.html(false);\nvar ct = \"1614963600\";\n"
        "</script>\n<p>text</p>\n</body></html>").encode()
LIMIT = 120  # seconds for one run, so that a hang fails instead of blocking ctest


def load_time_imports(objdump, exe):
    listing = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    return [line.split(":", 1)[1].strip() for line in listing.splitlines() if line.strip().startswith("DLL Name:")]


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


def https_server(scratch):
    """A page over https on loopback, with a certificate for localhost."""
    key, cert = os.path.join(scratch, "key.pem"), os.path.join(scratch, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"],
                   check=True, capture_output=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, cert


def run(exe, folder, cert, link, planted=None, load_order="n,b"):
    """wxsave.exe copied into `folder` (beside the planted DLL, if any, and
    whatever else was put there), run there, with Wine's `load_order` for
    the planted DLL's name: (status, stdout, stderr without
    Wine's lines, the files it made, the DLLs Wine loaded)."""
    before = set(os.listdir(folder))
    shutil.copy(exe, os.path.join(folder, "wxsave.exe"))
    env = wine_test.wine_env()
    for name in ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"):
        env.pop(name, None)  # the system proxy setting is read only without them
    env["WINEDEBUG"] = "-all,+loaddll"
    if planted:
        env["WINEDLLOVERRIDES"] += ";" + planted[:-len(".dll")] + "=" + load_order
    env["SSL_CERT_FILE"] = "Z:" + cert.replace("/", "\\")
    done = subprocess.run([wine_test.WINE, "wxsave.exe", link], cwd=folder, env=env, capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=LIMIT)
    err = done.stderr.decode("utf-8", errors="replace").splitlines()
    # Lines such as 0024:trace:loaddll:build_module Loaded L"C:\\windows\\system32\\WINHTTP.dll" at ...,
    # of every Wine process: the exe's are those of the process that loaded it.
    trace = [line for line in err if ":trace:loaddll:" in line]
    loads = [(line[:line.index(":")], line.split('"')[1].replace("\\\\", "\\").lower())
             for line in trace if ' Loaded L"' in line]
    process = next((pid for pid, path in loads if path.endswith("\\wxsave.exe")), None)
    loaded = [path for pid, path in loads if pid == process]
    message = [line for line in err if ":trace:loaddll:" not in line]
    files = sorted(set(os.listdir(folder)) - before - {"wxsave.exe"})
    return done.returncode, done.stdout, message, files, loaded


def loaded_from(loaded, dll):
    """The folders from which the exe's process loaded `dll`."""
    return [path.rsplit("\\", 1)[0] for path in loaded if path.endswith("\\" + dll.lower())]


def main():
    exe, cc, objdump = sys.argv[1:4]
    reason = wine_test.missing() or (shutil.which("openssl") is None and "openssl is not installed")
    if reason:
        print("SKIPPED: " + reason)
        return wine_test.SKIPPED
    failures = []
    imports = load_time_imports(objdump, exe)
    others = [name for name in imports if name.lower() not in KNOWN_DLLS]
    if others:
        failures.append(f"load-time imports that are no KnownDLLs: {others} (all: {imports})")
    wine_test.ensure_prefix()
    scratch = tempfile.mkdtemp(prefix="planted-dll-", dir=os.getcwd())
    server, cert = https_server(scratch)
    link = f"https://localhost:{server.server_address[1]}/s?__biz=P"
    try:
        plain = os.path.join(scratch, "plain")
        os.mkdir(plain)
        expected = run(exe, plain, cert, link)
        status, out, _, files, loaded = expected
        if status != 0 or len(files) != 1 or not files[0].endswith("_Planted.html"):
            failures.append(f"the run without a planted DLL: status {status}, files {files}, stdout {out!r}, "
                            f"stderr {expected[2]}")
        for dll in PLANTED:
            if loaded_from(loaded, dll) != ["c:\\windows\\system32"]:
                failures.append(f"the run without a planted DLL did not use {dll} from System32: {loaded}")
        for dll, manifest in [(dll, manifest) for dll in PLANTED for manifest in (False, True)]:
            case = dll + (" and a manifest naming it" if manifest else "")
            folder = os.path.join(scratch, dll + ("-manifest" if manifest else ""))
            os.mkdir(folder)
            subprocess.run([cc, "-shared", "-x", "c", "-", "-o", os.path.join(folder, dll)], input=PLANTED_SOURCE,
                           text=True, check=True)
            if manifest:
                with open(os.path.join(folder, "wxsave.exe.manifest"), "w") as f:
                    f.write(PLANTED_MANIFEST % dll)
            outcome = run(exe, folder, cert, link, dll)
            if os.path.exists(os.path.join(folder, MARKER)) or outcome[0] == PLANTED_EXIT:
                failures.append(f"{case} beside the exe ran: status {outcome[0]}, files {outcome[3]}")
            elif outcome[:4] != expected[:4]:
                failures.append(f"with {case} beside the exe the run changed: {outcome[:4]} instead of {expected[:4]}")
            if loaded_from(outcome[4], dll) != ["c:\\windows\\system32"]:
                failures.append(f"with {case} beside the exe, {dll} came from: {loaded_from(outcome[4], dll)}")
        # A system DLL that can't be loaded (Wine's empty load order): the
        # run stops before it does anything, saying which, with status 1.
        for dll in PLANTED:
            folder = os.path.join(scratch, dll + "-missing")
            os.mkdir(folder)
            status, out, message, files, _ = run(exe, folder, cert, link, dll, load_order="")
            if status != 1 or files or out or not any(f"cannot load {dll} from System32" in line for line in message):
                failures.append(f"without {dll}: status {status}, files {files}, stdout {out!r}, stderr {message}")
    finally:
        server.shutdown()
        subprocess.run(["wineserver", "-k"], env=wine_test.wine_env(), stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=wine_test.wine_env(), stderr=subprocess.DEVNULL)
        shutil.rmtree(scratch, ignore_errors=True)
    return wine_test.report("planted_dll", failures)


if __name__ == "__main__":
    sys.exit(main())
