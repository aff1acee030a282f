"""The shared harness of the end-to-end cases: a Case runs the binary inside
the namespace against the fake platform's routes, and collects what it did
(an Outcome) and what failed. A case module imports it and fixtures.py."""
import json
import os
import re
import signal
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
import netns_env  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "windows"))
import wine_test  # noqa: E402


class Outcome:
    def __init__(self):
        self.status = None
        self.stdout = ""
        self.stderr = ""
        self.files = {}
        self.requests = []
        self.proxied = []
        self.elapsed = 0.0
        self.saw_partial = False


class Case:
    def __init__(self, ns, binary, wine=False, sanitized=False):
        """binary: the command that runs wxsave (under Wine: wine and the exe).
        sanitized: it was built with AddressSanitizer."""
        self.ns = ns
        self.binary = binary
        self.wine = wine
        self.sanitized = sanitized
        self.routes = {}
        self.failures = []
        self.log = os.path.join(ns.scratch, "platform.jsonl")
        self.proxy_log = os.path.join(ns.scratch, "proxy.jsonl")

    # Set-up ----------------------------------------------------------------

    def route(self, host_target, **response):
        self.routes[host_target] = response

    def publish_routes(self):
        """Writes the routes where the fake platform reads them, also while it
        serves: it reads them again when they change."""
        routes = os.path.join(self.ns.scratch, "routes.json")
        with open(routes + ".new", "w", encoding="utf-8") as f:
            json.dump(self.routes, f)
        os.replace(routes + ".new", routes)
        return routes

    def serve(self, untrusted=False, wrong_host=False):
        routes = self.publish_routes()
        c = self.ns.certificates
        cert, key = (c.untrusted_cert, c.untrusted_key) if untrusted else (c.cert, c.key)
        if wrong_host:
            cert, key = c.wrong_host()
        self.ns.start(sys.executable, os.path.join(HERE, "fake_platform.py"), routes, self.log, cert, key)

    def proxy(self):
        self.ns.start(sys.executable, os.path.join(HERE, "recording_proxy.py"), "3128", self.proxy_log)
        return "http://127.0.0.1:3128"

    # Running ---------------------------------------------------------------

    def run(self, link, env=None, mount=None, interrupt_on=None, interrupt=signal.SIGINT,
            close_stdout_after=None, timeout=90, args=(), wrap=(), to_group=False, work=None):
        """Runs the binary with `args` and `link` on stdin. mount: tmpfs options for its
        working directory. interrupt_on: a stdout prefix after which, once a
        file is being written, the signal `interrupt` is sent: with to_group,
        to the whole process group, as a terminal sends Ctrl-C.
        close_stdout_after: the number of lines read before stdout is closed,
        as `head -n N` does. wrap: a command that runs the binary, given
        as its last words. work: the working directory (a fresh one if None)."""
        out = Outcome()
        work = work or self.work_dir()
        environment = self.environment(env)
        listing = os.path.join(self.ns.scratch, "files.tar")
        if mount:
            script = ('opts="$1"; dir="$2"; listing="$3"; shift 3; mount -t tmpfs -o "$opts" tmpfs "$dir" && '
                      'cd "$dir" || exit 99; "$@"; rc=$?; tar -C "$dir" -cf "$listing" .; exit $rc')
            command = self.ns.command(*environment, "sh", "-c", script, "sh", mount, work, listing,
                                      *self.binary, *args)
        else:
            command = self.ns.command(*environment, *wrap, *self.binary, *args)
        start = time.monotonic()
        process = subprocess.Popen(command, cwd=work, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, process_group=0 if to_group else None)
        try:
            process.stdin.write((link + "\n").encode())
            process.stdin.close()
        except BrokenPipeError:
            pass  # a run that ends before it reads its link (a record in use, a usage error)
        chunks, errors = [], []
        seen = threading.Event()

        def read_stdout():
            for line in process.stdout:
                chunks.append(line)
                if interrupt_on and line.decode(errors="replace").startswith(interrupt_on):
                    seen.set()
                if close_stdout_after is not None and len(chunks) == close_stdout_after:
                    process.stdout.close()
                    return
            # the prompt has no line end: iterating stops at EOF with it already read

        readers = [threading.Thread(target=read_stdout),
                   threading.Thread(target=lambda: errors.append(process.stderr.read()))]
        for r in readers:
            r.start()
        if interrupt_on:
            if seen.wait(30):
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline and not out.saw_partial:
                    out.saw_partial = self.writing(process.pid, work)
                    time.sleep(0.05)
                time.sleep(0.3)
            start = time.monotonic()
            if to_group:
                os.killpg(process.pid, interrupt)
            else:
                process.send_signal(interrupt)
        try:
            out.status = process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            out.status = process.wait()
            self.fail(f"the run did not end within {timeout} s")
        out.elapsed = time.monotonic() - start
        for r in readers:
            r.join()
        out.stdout = self.text_lines("stdout", b"".join(chunks)).decode("utf-8", errors="replace")
        out.stderr = self.text_lines("stderr", b"".join(errors)).decode("utf-8", errors="replace")
        if mount:
            if os.path.exists(listing):
                with tarfile.open(listing) as tar:
                    for member in tar.getmembers():
                        if member.isfile():
                            out.files[os.path.basename(member.name)] = tar.extractfile(member).read()
        else:
            for name in os.listdir(work):
                if not os.path.isfile(os.path.join(work, name)):
                    continue  # the Markdown files' assets/, read by their cases
                with open(os.path.join(work, name), "rb") as f:
                    out.files[name] = f.read()
        out.raw_files = dict(out.files)
        for name in out.files:
            if name.endswith(".html"):
                out.files[name] = self.text_lines(name, out.files[name])
        out.requests = self.read_log(self.log)
        out.proxied = self.read_log(self.proxy_log)
        return out

    def work_dir(self):
        return tempfile.mkdtemp(dir=self.ns.scratch, prefix="work-")

    def environment(self, env=None):
        """`env -i` and the variables a run gets."""
        environment = ["env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"]
        if self.wine:
            # LANG: Wine stores file names in the Unix locale's charset, so
            # Chinese names need a UTF-8 one (NTFS needs nothing of the kind).
            environment += ["TZ=CST-8", "HOME=" + os.environ.get("HOME", "/root"), "LANG=C.UTF-8"] + \
                wine_test.wine_variables() + \
                ["SSL_CERT_FILE=Z:" + ("/etc/ssl/" + netns_env.BUNDLE).replace("/", "\\")]
        else:
            environment += ["TZ=Asia/Shanghai"]
        return environment + [f"{k}={v}" for k, v in (env or {}).items()]

    def text_lines(self, what, data):
        """Under Wine, text ends its lines in CR LF: checked, then read as LF."""
        if not self.wine:
            return data
        if data.count(b"\n") != data.count(b"\r\n"):
            self.fail(f"{what}: a line feed without CR before it")
        return data.replace(b"\r\n", b"\n")

    @staticmethod
    def writing(pid, work):
        """Whether process `pid` or one of its children has a file in `work`
        open: a named temporary file, or an unnamed one, which only /proc
        shows."""
        if any(n.endswith(".tmp") for n in os.listdir(work)):
            return True
        family, targets = [pid], []
        while family:
            member = family.pop()
            try:
                with open(f"/proc/{member}/task/{member}/children") as f:
                    family += [int(child) for child in f.read().split()]
                fds = f"/proc/{member}/fd"
                targets += [os.readlink(os.path.join(fds, fd)) for fd in os.listdir(fds)]
            except OSError:
                pass
        return any(t.startswith(work + "/") for t in targets)

    @staticmethod
    def read_log(path):
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    # Checking --------------------------------------------------------------

    def fail(self, message):
        self.failures.append(message)

    def equal(self, what, actual, expected):
        if actual != expected:
            self.fail(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")

    def true(self, what, condition):
        if not condition:
            self.fail(what)

    def no_partial_files(self, out):
        leftovers = [n for n in out.files if n.endswith(".tmp")]
        self.equal("temporary files left behind", leftovers, [])

    def fallbacks(self, out):
        """The fallback files' contents, in name order; their names checked."""
        found = []
        for name, data in sorted(out.files.items()):
            m = re.fullmatch(r"(\d+)\.html", name)
            if m:
                self.true(f"fallback number out of range: {name}", 1 <= int(m.group(1)) <= 10)
                found.append(data)
        return found

    def one_line_error(self, out, *needles):
        self.true(f"exit status is {out.status}, not an error", out.status not in (0, None))
        self.equal("lines on stderr", out.stderr.count("\n"), 1)
        for needle in needles:
            self.true(f"stderr names {needle!r}: {out.stderr!r}", needle in out.stderr)


class Skip(Exception):
    pass
