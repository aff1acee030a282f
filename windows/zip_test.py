#!/usr/bin/env python3
"""Builds the release zip with cpack into a scratch folder and checks what a
user finds in it: wxsave.exe, the licences, and README.txt with Windows line
ends throughout (older Notepads show a file of bare LFs as one line).

Usage: zip_test.py CPACK BUILD_DIR
"""
import glob
import os
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_test  # noqa: E402  (its report)


def main():
    cpack, build = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([cpack, "-G", "ZIP", "-B", scratch], cwd=build, check=True, stdout=subprocess.DEVNULL)
        zips = glob.glob(os.path.join(scratch, "*.zip"))
        if len(zips) != 1:
            print(f"FAILED: expected one zip, found {zips}")
            return 1
        with zipfile.ZipFile(zips[0]) as z:
            names = {n.split("/", 1)[1] for n in z.namelist() if "/" in n}
            for wanted in ("wxsave.exe", "README.txt"):
                if wanted not in names:
                    failures.append(f"{wanted} is not in the zip: {sorted(names)}")
            # Of every library linked into the exe.
            for library in ("curl", "re2", "zlib", "gumbo", "libzip", "nlohmann-json", "gcc-runtime",
                            "mingw-w64-runtime"):
                if f"licenses/{library}.txt" not in names:
                    failures.append(f"no licence of {library} in the zip: {sorted(names)}")
            readme = next((n for n in z.namelist() if n.endswith("/README.txt")), None)
            if readme:
                text = z.read(readme)
                lines = text.split(b"\n")
                bare = [i + 1 for i, line in enumerate(lines[:-1]) if not line.endswith(b"\r")]
                if bare:
                    failures.append(f"README.txt lines without CR LF: {bare[:10]}")
                if lines[-1] != b"":
                    failures.append("README.txt does not end with a line end")
                if b".\\wxsave.exe" not in text:
                    failures.append("README.txt gives PowerShell no .\\wxsave.exe")
    return wine_test.report("zip", failures)


if __name__ == "__main__":
    sys.exit(main())
