"""Saved pages judged as a reader sees them: headless Chromium, without a
network or inside the namespace, its DOM, console and screenshots."""
import os
import shutil
import struct
import subprocess
import tempfile
import urllib.parse
import zlib


CHROMIUM = "/usr/bin/chromium"


def png_colours(data):
    """The colours of an 8-bit RGB or RGBA PNG without interlacing, as
    Chromium writes its screenshots: {rgb: pixels}."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour_type in (2, 6) and interlace == 0, (depth, colour_type, interlace)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = 3 if colour_type == 2 else 4
    stride = width * channels
    raw = zlib.decompress(idat)
    counts, previous = {}, bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        for x in range(0, stride, channels):
            rgb = (line[x], line[x + 1], line[x + 2])
            counts[rgb] = counts.get(rgb, 0) + 1
        previous = line
    return counts


def chromium(html_path, scratch, shot=None, net_log=None, namespace=None, file_access=False):
    """Opens the file in headless Chromium: in a network namespace with no
    network at all, or with `namespace` given in that one's network, where the
    fake platform answers. file_access: a file's scripts may read other
    files. Returns (the DOM it shows, its console lines)."""
    profile = tempfile.mkdtemp(dir=scratch, prefix="chromium-")
    flags = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile, "--window-size=800,1400", "--virtual-time-budget=5000",
             "--enable-logging=stderr", "--v=0"]
    if shot:
        flags.append("--screenshot=" + shot)
    else:
        flags.append("--dump-dom")
    if net_log:
        flags.append("--log-net-log=" + net_log)
    if file_access:
        flags.append("--allow-file-access-from-files")
    command = [CHROMIUM] + flags + ["file://" + urllib.parse.quote(html_path)]
    command = namespace.command(*command) if namespace else ["unshare", "--net"] + command
    done = subprocess.run(command, cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    console = [line for line in done.stderr.decode(errors="replace").splitlines() if ":CONSOLE" in line]
    return done.stdout.decode(errors="replace"), console


def screenshot_colours(html_path, scratch, label="shot"):
    """The colours of the file's screenshot without a network: {rgb: pixels}.
    With WXSAVE_E2E_SHOTS set, the screenshot is kept in that folder too."""
    shot = os.path.join(scratch, "shot.png")
    if os.path.exists(shot):
        os.remove(shot)
    chromium(html_path, scratch, shot=shot)
    if os.environ.get("WXSAVE_E2E_SHOTS"):
        keep = os.environ["WXSAVE_E2E_SHOTS"]
        os.makedirs(keep, exist_ok=True)
        shutil.copy(shot, os.path.join(keep, label + ".png"))
    with open(shot, "rb") as f:
        return png_colours(f.read())
