"""A network namespace in which the platform's host names lead to loopback
and a test CA is trusted, prepared and removed by the end-to-end tests.

`ip netns exec` bind-mounts /etc/netns/NAME/hosts over /etc/hosts and
/etc/netns/NAME/ssl over /etc/ssl for what it runs, so the machine's own
files stay untouched.
"""
import base64
import os
import shutil
import subprocess
import tempfile

HOSTS = ["mp.weixin.qq.com", "res.wx.qq.com", "mpvideo.qpic.cn", "mmbiz.qpic.cn"]
BUNDLE = "certs/ca-certificates.crt"


def run(*args, **kwargs):
    return subprocess.run(list(args), check=True, capture_output=True, text=True, **kwargs)


def missing_requirements():
    if os.geteuid() != 0:
        return "needs root (network namespaces and mounts)"
    for tool in ("ip", "openssl"):
        if shutil.which(tool) is None:
            return f"needs {tool} (Debian packages iproute2 and openssl)"
    if not os.path.exists(os.path.join("/etc/ssl", BUNDLE)):
        return "needs the system trust store /etc/ssl/" + BUNDLE + " (package ca-certificates)"
    probe = subprocess.run(["ip", "netns", "add", f"wxsave-probe-{os.getpid()}"], capture_output=True, text=True)
    if probe.returncode != 0:
        return "cannot create a network namespace: " + probe.stderr.strip()
    subprocess.run(["ip", "netns", "del", f"wxsave-probe-{os.getpid()}"], capture_output=True)
    return None


def _der_element(data, at):
    """The tag, the content's start and the content's end of the DER element at `at`."""
    tag, length, at = data[at], data[at + 1], at + 2
    if length & 0x80:
        count = length & 0x7F
        length, at = int.from_bytes(data[at:at + count], "big"), at + count
    return tag, at, at + length


def _der_children(data, start, end):
    while start < end:
        tag, content, start = _der_element(data, start)
        yield tag, content, start


def full_width_signature(pem):
    """Whether the P-256 signature of the certificate in `pem` has an r and an
    s of 32 bytes each. Wine 8's crypt32 joins the two without padding them to
    the curve's size, so it calls about 1 signature in 128 (one whose r or s
    begins with a zero byte) invalid, on every run, where Windows accepts it.
    The tests choose signatures that both read alike."""
    body = "".join(line for line in open(pem).read().splitlines() if not line.startswith("-----"))
    der = base64.b64decode(body)
    _, start, end = _der_element(der, 0)
    *_, (tag, bits, bits_end) = _der_children(der, start, end)
    assert tag == 0x03, "a certificate ends with its signature's bit string"
    _, start, end = _der_element(der, bits + 1)  # after the bit string's unused-bits byte
    halves = [der[c:e].lstrip(b"\0") for _, c, e in _der_children(der, start, end)]
    return len(halves) == 2 and all(len(h) == 32 for h in halves)


class Certificates:
    """A trusted test CA with one server certificate for every host, and an
    untrusted CA with its own certificate for the same hosts."""

    def __init__(self, folder):
        self.folder = folder
        self.ca = self._ca("trusted")
        self.cert, self.key = self._leaf("trusted", "server")
        self._ca("untrusted")
        self.untrusted_cert, self.untrusted_key = self._leaf("untrusted", "rogue")

    def wrong_host(self):
        """A certificate of the trusted CA for a host that is none of the
        platform's, made when first asked for."""
        if not hasattr(self, "_wrong_host"):
            self._wrong_host = self._leaf("trusted", "elsewhere", ["elsewhere.example"])
        return self._wrong_host

    def _path(self, name):
        return os.path.join(self.folder, name)

    def _ca(self, name):
        pem = self._path(name + "-ca.pem")
        while True:
            run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-days", "2", "-subj", f"/CN=wxsave test CA {name}",
                "-keyout", self._path(name + "-ca.key"), "-out", pem)
            if full_width_signature(pem):
                return pem

    def _leaf(self, ca, name, hosts=HOSTS):
        key, csr, cert = self._path(name + ".key"), self._path(name + ".csr"), self._path(name + ".pem")
        ext = self._path(name + ".ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=" + ",".join("DNS:" + h for h in hosts) + "\n")
        run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-subj", "/CN=" + hosts[0], "-keyout", key, "-out", csr)
        while True:  # each signing draws a fresh ECDSA nonce
            run("openssl", "x509", "-req", "-in", csr, "-CA", self._path(ca + "-ca.pem"),
                "-CAkey", self._path(ca + "-ca.key"), "-CAcreateserial", "-days", "2",
                "-extfile", ext, "-out", cert)
            if full_width_signature(cert):
                return cert, key


class Namespace:
    def __init__(self):
        self.name = f"wxsave-e2e-{os.getpid()}"
        self.etc = os.path.join("/etc/netns", self.name)
        self.scratch = tempfile.mkdtemp(prefix="wxsave-e2e-")
        self.processes = []

    def __enter__(self):
        try:
            self._create()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _create(self):
        run("ip", "netns", "add", self.name)
        run("ip", "netns", "exec", self.name, "ip", "link", "set", "lo", "up")
        self.certificates = Certificates(self.scratch)
        os.makedirs(self.etc)
        with open(os.path.join(self.etc, "hosts"), "w") as f:
            f.write("127.0.0.1 localhost\n")
            for host in HOSTS:
                f.write(f"127.0.0.1 {host}\n")
        shutil.copytree("/etc/ssl", os.path.join(self.etc, "ssl"), symlinks=True)
        bundle = os.path.join(self.etc, "ssl", BUNDLE)
        trusted = open(bundle).read()
        os.remove(bundle)  # it may be a link into the machine's own store
        with open(bundle, "w") as f:
            f.write(trusted + "\n" + open(self.certificates.ca).read())

    def __exit__(self, *exc):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            process.wait()
        subprocess.run(["ip", "netns", "del", self.name], capture_output=True)
        shutil.rmtree(self.etc, ignore_errors=True)
        shutil.rmtree(self.scratch, ignore_errors=True)
        return False

    def command(self, *args):
        return ["ip", "netns", "exec", self.name, *args]

    def start(self, *args):
        """Starts a helper inside the namespace and waits for its "ready" line."""
        process = subprocess.Popen(self.command(*args), stdout=subprocess.PIPE, text=True)
        self.processes.append(process)
        line = process.stdout.readline()
        if line.strip() != "ready":
            raise RuntimeError(f"{args[1]} did not start")
        return process
