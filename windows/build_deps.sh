#!/usr/bin/env bash
# Cross-builds the static Windows libraries wxsave links, from Debian's own
# source packages (apt-get source, Debian's patches applied, nothing of ours):
#   curl   HTTP and HTTPS over Schannel, the Windows TLS stack, with zlib
#   re2    the pattern rules
#   gumbo  the HTML5 parser the Markdown files are read with: the one
#          ruby-nokogiri's source package maintains (gumbo-parser/src, C99)
#   libzip the archive library the books are written with, with zlib
#   gtest  GoogleTest, from /usr/src/googletest (libgtest-dev), for the tests
#   cpp-httplib and nlohmann-json, header-only: copied into PREFIX/include
#          (Debian installs cpp-httplib as a compiled library; its source
#          package holds the header-only form)
# Usage: windows/build_deps.sh PREFIX    (installs into PREFIX)
set -euo pipefail

prefix="$1"
here="$(cd "$(dirname "$0")" && pwd)"
toolchain="$here/mingw-w64.cmake"
jobs="$(nproc)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$prefix"

cross_cmake() {  # cross_cmake SOURCE BUILD [options...]
  local source="$1" build="$2"
  shift 2
  cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DWXSAVE_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$build" -j"$jobs" >/dev/null
  cmake --install "$build" >/dev/null
}

cd "$work"
echo "windows deps: fetching the Debian sources of curl, re2, ruby-nokogiri, libzip and cpp-httplib"
apt-get source -qq curl re2 ruby-nokogiri libzip cpp-httplib >/dev/null 2>&1 ||
  apt-get source curl re2 ruby-nokogiri libzip cpp-httplib
curl_src="$(find . -maxdepth 1 -type d -name 'curl-*' | head -n1)"
re2_src="$(find . -maxdepth 1 -type d -name 're2-*' | head -n1)"
httplib_src="$(find . -maxdepth 1 -type d -name 'cpp-httplib-*' | head -n1)"
nokogiri_src="$(find . -maxdepth 1 -type d -name 'ruby-nokogiri-*' | head -n1)"
libzip_src="$(find . -maxdepth 1 -type d -name 'libzip-*' | head -n1)"
# Licences of what is linked into wxsave.exe, for the release zip (the test
# libraries are not).
mkdir -p "$prefix/licenses"
cp "$curl_src/COPYING" "$prefix/licenses/curl.txt"
cp "$re2_src/LICENSE" "$prefix/licenses/re2.txt"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$prefix/licenses/zlib.txt"
# gumbo: its stanza of the source package's copyright, then the licence it
# names.
{
  sed -n '/^Files: gumbo-parser/,/^$/p' "$nokogiri_src/debian/copyright"
  cat /usr/share/common-licenses/Apache-2.0
} >"$prefix/licenses/gumbo.txt"
cp "$libzip_src/LICENSE" "$prefix/licenses/libzip.txt"

echo "windows deps: curl (Schannel, HTTP only, static)"
# CA_BUNDLE and CA_PATH none: otherwise the build machine's bundle path is
# baked into the library, and it names no file on Windows.
cross_cmake "$curl_src" build-curl -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON \
  -DCURL_ZLIB=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF \
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_MANUAL=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none

echo "windows deps: re2 (static)"
# The source package leaves out three generated tables; Debian's build makes
# them with the tarball's own scripts, and so does this.
(
  cd "$re2_src/re2"
  perl make_perl_groups.pl >perl_groups.cc
  python3 make_unicode_casefold.py >unicode_casefold.cc
  python3 make_unicode_groups.py >unicode_groups.cc
)
cross_cmake "$re2_src" build-re2 -DRE2_BUILD_TESTING=OFF

echo "windows deps: gumbo (static)"
# The source package builds it with its own small Makefile (every .c of
# gumbo-parser/src, C99); the same here, without the Ruby extension around it.
mkdir -p build-gumbo "$prefix/lib" "$prefix/include"
for source in "$nokogiri_src"/gumbo-parser/src/*.c; do
  x86_64-w64-mingw32-gcc-posix -std=c99 -O2 -Wall -c "$source" -o "build-gumbo/$(basename "$source" .c).o"
done
rm -f "$prefix/lib/libgumbo.a"
x86_64-w64-mingw32-ar rcs "$prefix/lib/libgumbo.a" build-gumbo/*.o
cp "$nokogiri_src/gumbo-parser/src/gumbo.h" "$prefix/include/"

echo "windows deps: libzip (static, zlib only)"
# No encryption, bzip2 or xz: the books are deflated or stored.
cross_cmake "$libzip_src" build-libzip -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF

echo "windows deps: googletest (static)"
cross_cmake /usr/src/googletest build-gtest -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF
# Header-only libraries, from their Debian packages.
mkdir -p "$prefix/include"
cp -r /usr/include/nlohmann "$prefix/include/"
cp "$httplib_src/httplib.h" "$prefix/include/"
cp /usr/share/doc/nlohmann-json3-dev/copyright "$prefix/licenses/nlohmann-json.txt"
# The runtime that mingw-w64 links into every exe: its C++ library, libgcc
# and winpthreads, and the mingw-w64 runtime itself.
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$prefix/licenses/gcc-runtime.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$prefix/licenses/mingw-w64-runtime.txt"
echo "windows deps: done in $prefix"
