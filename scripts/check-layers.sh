#!/usr/bin/env bash
# Fails on an include that points up or sideways against the layers of
# docs/ARCHITECTURE.md. Each folder of src/ below is a layer; a file may include
# its own layer and the layers it names here, nothing else. A folder takes the
# layer of its longest listed prefix (src/platform/linux/x11 is platform/linux).
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [runtime]=""
  [runtime/glib]="runtime"
  [platform]="runtime"
  [platform/sim]="runtime platform"
  [platform/unavailable]="runtime platform"
  # The Linux backends take the unavailable ports where a real one cannot
  # open.
  [platform/linux]="runtime runtime/glib platform platform/unavailable"
  [services]="runtime platform"
  [input]="runtime platform services"
  [hud]="runtime platform services"
  [engine]="runtime platform input"
  [delivery]="runtime platform input"
  [adapters]="runtime platform engine"
  [coordinator]="runtime platform services input hud engine delivery"
  [shell]="runtime platform services input hud engine delivery coordinator"
  [app]="runtime runtime/glib platform platform/linux platform/unavailable services input hud engine delivery adapters coordinator shell"
  [bridge]="runtime"
  # The clipboard keeper serves the X selection as the Linux backend does.
  [keeper]="runtime platform platform/linux"
)

# The layer a path under src/ belongs to, its longest prefix in the table, in
# `layer` (no subshell: the check reads thousands of includes).
declare -A layer_of_folder=()
find_layer() {
  local folder=${1%/*} best="" candidate
  if [[ -z "${layer_of_folder[$folder]+set}" ]]; then
    for candidate in "${!allowed[@]}"; do
      if [[ "$folder" == "$candidate" || "$folder" == "$candidate/"* ]] && ((${#candidate} > ${#best})); then
        best=$candidate
      fi
    done
    layer_of_folder[$folder]=$best
  fi
  layer=${layer_of_folder[$folder]}
}

violations=0

# The program ships real backends only: the simulated desktop is for tests,
# benchmarks and the gallery, so no source under src/ but the simulator's own
# includes it, whatever the table above says.
while IFS=: read -r file line _; do
  echo "$file:$line: includes the simulated desktop, which the program must not ship" >&2
  violations=$((violations + 1))
done < <(grep -rnE '^[[:space:]]*#include "platform/sim/' src --include='*.h' --include='*.cpp' |
  grep -v '^src/platform/sim/' || true)

while IFS=: read -r file line text; do
  find_layer "${file#src/}"
  from=$layer
  [[ -n "$from" ]] || { echo "$file: in no layer of scripts/check-layers.sh" >&2; violations=$((violations + 1)); continue; }
  [[ "$text" =~ \#include\ \"([^\"]+)\" ]] || continue
  find_layer "${BASH_REMATCH[1]}"
  to=$layer
  [[ -n "$to" && "$to" != "$from" ]] || continue
  if [[ " ${allowed[$from]} " != *" $to "* ]]; then
    echo "$file:$line: $from includes $to, which is not below it" >&2
    violations=$((violations + 1))
  fi
done < <(grep -rnE '^[[:space:]]*#include "[a-z]+/' src --include='*.h' --include='*.cpp' || true)

if ((violations > 0)); then
  echo "$violations include(s) against the layers" >&2
  exit 1
fi
echo "Every include keeps to the layers."
