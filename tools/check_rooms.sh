#!/usr/bin/env bash
# Checks that every include between the program's rooms runs down a floor:
# a room includes its own files and those of rooms on lower floors, never
# one on its own floor or above. The floors are doc/DEVELOPING.md's map of
# the rooms. Tests (*_test.cc) may also include testing/; testing/, fuzz/
# and bench/ stand outside the floors and may include any room.
# Prints each include that breaks the rule; exits 1 if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A floor=(
  [sys]=1
  [naming]=2 [html]=2 [net]=2
  [platform]=3
  [media]=4
  [offline]=5 [archive]=5
  [reading]=6
  [markdown]=7
  [book]=8
  [app]=9
)

broken=0
for room in "${!floor[@]}"; do
  while IFS=: read -r file line text; do
    target="${text#*\"}"
    target="${target%%/*}"
    if [[ "$target" == "$room" ]]; then
      continue
    fi
    if [[ "$target" == testing && "$file" == *_test.cc ]]; then
      continue
    fi
    if [[ -n "${floor[$target]:-}" && "${floor[$target]}" -lt "${floor[$room]}" ]]; then
      continue
    fi
    echo "$file:$line: $room (floor ${floor[$room]}) includes $target/ (floor ${floor[$target]:-none})"
    broken=1
  done < <(git ls-files "$room/*.h" "$room/*.cc" | xargs grep -n '^#include "' /dev/null || true)
done
if [[ "$broken" == 0 ]]; then
  echo "rooms: every include runs down a floor"
fi
exit "$broken"
