#!/usr/bin/env bash
# Sets up a Debian 12 machine for wxsave and builds it, then starts it (run)
# or runs the whole test suite (test). Installs missing packages as root, or
# through sudo.
set -euo pipefail

here="$(pwd)"
repo="$(cd "$(dirname "$0")" && pwd)"
cd "$repo"

packages=(
  g++ cmake make pkg-config ca-certificates
  libcurl4-openssl-dev libre2-dev nlohmann-json3-dev
  libgtest-dev libcpp-httplib-dev
  python3 iproute2 openssl
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} > 0)); then
  sudo=()
  if [[ "$(id -u)" -ne 0 ]]; then sudo=(sudo); fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs="$(nproc)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"

case "${1:-}" in
  run)
    cd "$here"  # files are saved where the user stands
    exec "$repo/build/wxsave"
    ;;
  test)
    cd build
    ctest --output-on-failure -j"$jobs"
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
