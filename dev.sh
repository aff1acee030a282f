#!/usr/bin/env bash
# Sets up a Debian 12 machine for wxsave and builds it, then
#   run    starts the program in the directory you called this from;
#   test   runs everything CI runs: the test suite (unit, in-process and
#          end-to-end), the static checks (clang-format, clang-tidy), the
#          suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
#          and a short run of every fuzz target.
# Installs missing packages as root, or through sudo.
set -euo pipefail

here="$(pwd)"
repo="$(cd "$(dirname "$0")" && pwd)"
cd "$repo"

packages=(
  g++ cmake make pkg-config ca-certificates
  libcurl4-openssl-dev libre2-dev nlohmann-json3-dev
  libgtest-dev libcpp-httplib-dev libbenchmark-dev
  python3 iproute2 openssl
)
check_packages=(clang clang-tidy clang-format libclang-rt-14-dev)

install_missing() {
  local missing=()
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if ((${#missing[@]} > 0)); then
    local sudo=()
    if [[ "$(id -u)" -ne 0 ]]; then sudo=(sudo); fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

jobs="$(nproc)"

build() {  # build DIR [cmake options...]
  local dir="$1"
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@"
  cmake --build "$dir" -j"$jobs"
}

suite() {  # suite DIR
  (cd "$1" && ctest --output-on-failure -j"$jobs")
}

static_checks() {
  local sources
  mapfile -t sources < <(git ls-files '*.cc' '*.h')
  clang-format --dry-run --Werror "${sources[@]}"
  echo "clang-format: clean"
  git ls-files 'app/*.cc' 'net/*.cc' 'naming/*.cc' 'media/*.cc' 'sys/*.cc' | grep -v '_test\.cc$' |
    xargs -P"$jobs" -n1 clang-tidy -p build --quiet
  echo "clang-tidy: clean"
}

case "${1:-}" in
  run)
    install_missing "${packages[@]}"
    build build
    cd "$here"  # files are saved where the user stands
    exec "$repo/build/wxsave"
    ;;
  test)
    install_missing "${packages[@]}" "${check_packages[@]}"
    build build
    suite build
    static_checks
    build build-sanitize -DWXSAVE_SANITIZE=ON
    suite build-sanitize
    build build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DWXSAVE_FUZZ=ON -DWXSAVE_BUILD_TESTS=OFF
    fuzz/smoke.sh build-fuzz 30
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
