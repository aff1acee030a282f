#!/usr/bin/env bash
# Sets up a Debian 12 machine for wxsave and builds it, then
#   run    builds only the program and starts it in the directory you called
#          this from; arguments after "run" go to the program;
#   windows  cross-builds build-windows/wxsave.exe for 64-bit Windows and
#          its release zip, with libraries built from Debian's sources;
#   test   runs everything CI runs: the test suite (unit, in-process and
#          end-to-end), the static checks (clang-format, clang-tidy), the
#          suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
#          a short run of every fuzz target, the package check, and the
#          Windows build with its tests under Wine.
# Installs missing packages as root, or through sudo where it exists.
set -euo pipefail

here="$(pwd)"
repo="$(cd "$(dirname "$0")" && pwd)"
cd "$repo"

# What the program needs to build and run.
program_packages=(
  g++ cmake make pkg-config ca-certificates
  libcurl4-openssl-dev libre2-dev nlohmann-json3-dev libgumbo-dev libzip-dev zlib1g-dev
)
# What the tests, benchmarks and checks need besides.
test_packages=(
  libgtest-dev libcpp-httplib-dev libbenchmark-dev zlib1g-dev
  python3 iproute2 openssl git dpkg-dev lintian chromium nghttp2-server strace
  fonts-wqy-microhei cmark-gfm python3-yaml epubcheck
  clang clang-tidy clang-format libclang-rt-14-dev
)

# The Windows cross-build: the toolchain, Wine for its tests, and what
# windows/build_deps.sh needs to build curl and re2 from Debian's sources.
windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
  nlohmann-json3-dev libgtest-dev dpkg-dev perl python3 unicode-data
  wine wine64 libgnutls30
)

install_missing() {
  local missing=()
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  ((${#missing[@]} > 0)) || return 0
  local sudo=()
  if [[ "$(id -u)" -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
      echo "dev.sh: these packages are missing: ${missing[*]}" >&2
      echo "dev.sh: installing them needs root, and sudo is not installed; run as root or install them" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

jobs="$(nproc)"

as_root() {
  if [[ "$(id -u)" -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

# apt-get source needs deb-src entries; Debian's images often have none.
add_deb_src() {
  if grep -rqsE '^(deb-src |Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then return; fi
  echo "Adding deb-src entries for apt-get source"
  local list=/etc/apt/sources.list.d/wxsave-deb-src
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | as_root tee "$list.sources" >/dev/null
  else
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | as_root tee "$list.list" >/dev/null
  fi
  as_root apt-get update
}

# Built once per version of their sources and of the build script, in a
# folder outside the clone; rebuilt whenever it is missing.
windows_deps_dir() {
  local key
  key="$(
    cat windows/build_deps.sh windows/mingw-w64.cmake
    apt-cache showsrc curl re2 ruby-nokogiri libzip cpp-httplib | grep -E '^(Package|Version):'
    dpkg-query -W -f='${Version}\n' g++-mingw-w64-x86-64-posix libgtest-dev
  )"
  echo "${WXSAVE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/wxsave}/windows-deps-$(sha256sum <<<"$key" | cut -c1-16)"
}

windows_build() {  # windows_build TESTS(ON|OFF)
  install_missing "${windows_packages[@]}"
  add_deb_src
  local deps
  deps="$(windows_deps_dir)"
  if [[ ! -f "$deps/.complete" ]]; then
    rm -rf "$deps"
    windows/build_deps.sh "$deps"
    touch "$deps/.complete"
  fi
  # Found paths are cached: a build made against other libraries starts over.
  if ! grep -qsxF "WXSAVE_WINDOWS_DEPS:UNINITIALIZED=$deps" build-windows/CMakeCache.txt; then
    rm -f build-windows/CMakeCache.txt
  fi
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=windows/mingw-w64.cmake -DWXSAVE_WINDOWS_DEPS="$deps" \
    -DCMAKE_BUILD_TYPE=Release -DWXSAVE_BUILD_TESTS="$1"
  cmake --build build-windows -j"$jobs"
  (cd build-windows && cpack >/dev/null)
  echo "windows: $repo/build-windows/wxsave.exe and $(ls "$repo"/build-windows/wxsave-*-win64.zip)"
}

configure() {  # configure DIR [cmake options...]
  local dir="$1"
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@"
}

# The program alone: nothing that only tests, benchmarks or fuzzing need.
configure_program() {  # configure_program DIR
  configure "$1" -DWXSAVE_BUILD_TESTS=OFF -DWXSAVE_BUILD_BENCHMARKS=OFF -DWXSAVE_FUZZ=OFF
}

build() {  # build DIR [cmake options...]
  configure "$@"
  cmake --build "$1" -j"$jobs"
}

suite() {  # suite DIR
  (cd "$1" && ctest --output-on-failure -j"$jobs")
}

# `run` must not need the test-only packages: configure it as `run` does and
# check that CMake never looked for them.
lean_configure_check() {
  local dir
  dir="$(mktemp -d)"
  configure_program "$dir" >/dev/null
  local looked
  looked="$(grep -E -i '^(GTest_DIR|GTEST_[A-Z_]*|benchmark_DIR|[A-Z_]*HTTPLIB[A-Z_]*|Python3_EXECUTABLE)[:=]' \
    "$dir/CMakeCache.txt" || true)"
  rm -rf "$dir"
  if [[ -n "$looked" ]]; then
    echo "lean configure: the program's configure looked for test-only packages:" >&2
    echo "$looked" >&2
    exit 1
  fi
  echo "lean configure: clean"
}

static_checks() {
  local sources
  mapfile -t sources < <(git ls-files '*.cc' '*.h')
  clang-format --dry-run --Werror "${sources[@]}"
  echo "clang-format: clean"
  # The Windows files are checked by the Windows build's warnings instead:
  # this compile database is Linux's.
  git ls-files 'app/*.cc' 'archive/*.cc' 'html/*.cc' 'markdown/*.cc' 'media/*.cc' 'naming/*.cc' 'net/*.cc' \
    'offline/*.cc' 'platform/*.cc' 'reading/*.cc' 'book/*.cc' 'sys/*.cc' |
    grep -v -e '_test\.cc$' -e '_windows\.cc$' |
    xargs -P"$jobs" -n1 clang-tidy -p build --quiet
  echo "clang-tidy: clean"
  tools/check_rooms.sh
}

# The .deb states the library versions it needs, computed by dpkg-shlibdeps,
# and passes lintian.
package_check() {
  (cd build && cpack >/dev/null)
  local deb
  deb="$(ls build/wxsave_*_amd64.deb)"
  local depends
  depends="$(dpkg-deb -f "$deb" Depends)"
  echo "package: $deb, Depends: $depends"
  if ! grep -q 'libc6 (>= ' <<<"$depends" || ! grep -q 'ca-certificates' <<<"$depends"; then
    echo "package: Depends lacks computed library versions or ca-certificates" >&2
    exit 1
  fi
  # What a Debian user's tools would flag; warnings are shown, errors fail.
  lintian --fail-on error "$deb"
  echo "package: lintian finds no error"
}

case "${1:-}" in
  run)
    shift
    install_missing "${program_packages[@]}"
    configure_program build-run
    cmake --build build-run --target wxsave -j"$jobs"
    cd "$here"  # files are saved where the user stands
    exec "$repo/build-run/wxsave" "$@"
    ;;
  test)
    install_missing "${program_packages[@]}" "${test_packages[@]}"
    lean_configure_check
    build build -DWXSAVE_BUILD_BENCHMARKS=ON
    suite build
    static_checks
    package_check
    # One clang build under the sanitizers serves the suite and the fuzz
    # targets alike: a second build of everything is the slowest step on
    # a machine of two cores.
    build build-sanitize -DCMAKE_CXX_COMPILER=clang++ -DWXSAVE_FUZZ=ON
    suite build-sanitize
    fuzz/smoke.sh build-sanitize 30
    windows_build ON
    (cd build-windows && ctest -L windows --output-on-failure)
    ;;
  windows)
    install_missing "${program_packages[@]}"
    windows_build OFF
    ;;
  *)
    echo "usage: $0 run [LINK...] | windows | test" >&2
    exit 2
    ;;
esac
