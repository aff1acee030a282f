#!/usr/bin/env bash
# Runs every fuzz target of BUILD_DIR for SECONDS on a scratch copy of its
# seed corpus, two at a time. Fails when a target finds a crash or a broken
# property.   fuzz/smoke.sh BUILD_DIR SECONDS
set -euo pipefail
build="$1"
seconds="$2"
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

run_target() {
  local target="$1"
  mkdir -p "$scratch/$target"
  cp "$here/corpus/$target/"* "$scratch/$target/"
  if "$build/${target}_fuzz" -max_total_time="$seconds" -max_len=8192 \
      -artifact_prefix="$scratch/$target-" "$scratch/$target" >"$scratch/$target.log" 2>&1; then
    echo "fuzz $target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$scratch/$target.log")"
  else
    echo "fuzz $target: FAILED"
    tail -n 40 "$scratch/$target.log"
    return 1
  fi
}

status=0
targets=(page_scanners html_references trim_name video_info charset html_scanner css_scanner image_type base64
  album_form markdown)
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pids=()
  for target in "${targets[@]:i:2}"; do
    run_target "$target" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
done
exit $status
