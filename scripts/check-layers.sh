#!/usr/bin/env bash
# Holds the layer table, the one place it is written, and checks the code, the
# build and the documentation against it. Fails on
# - an include that points up or sideways against the table,
# - a library of src/CMakeLists.txt whose DEPS name a library of a layer its
#   own may not include,
# - a "Layers" table in docs/ARCHITECTURE.md that differs from this one
#   (`bash scripts/check-layers.sh --doc-table` prints the one to paste).
set -euo pipefail
cd "$(dirname "$0")/.."

# Each folder of src/ named here is a layer; a file may include its own layer
# and the layers named after the colon, nothing else. A folder takes the layer
# of its longest listed prefix (src/platform/linux/x11 is platform/linux). The
# rows are in the documentation's order, lowest first.
layer_table='
runtime:
runtime/glib: runtime
platform: runtime
platform/sim: runtime platform
platform/unavailable: runtime platform
# The Linux backends take the unavailable ports where a real one cannot open.
platform/linux: runtime runtime/glib platform platform/unavailable
services: runtime platform
input: runtime platform services
hud: runtime platform services
engine: runtime platform input
delivery: runtime platform input
adapters: runtime platform engine
coordinator: runtime platform services input hud engine delivery
shell: runtime platform services input hud engine delivery coordinator
app: runtime runtime/glib platform platform/linux platform/unavailable services input hud engine delivery adapters coordinator shell
bridge: runtime
# The clipboard keeper serves the X selection as the Linux backend does.
keeper: runtime platform platform/linux
'

declare -A allowed=()
layers_in_order=()
while IFS= read -r row; do
  [[ -n "$row" && "$row" != \#* ]] || continue
  name=${row%%:*}
  read -r -a below <<<"${row#*:}"
  allowed[$name]="${below[*]}"
  layers_in_order+=("$name")
done <<<"$layer_table"

# The documentation's table as it must read, row for row.
print_doc_table() {
  local name
  echo "| layer | may include |"
  echo "|---|---|"
  for name in "${layers_in_order[@]}"; do
    if [[ -z "${allowed[$name]}" ]]; then
      echo "| $name | nothing else |"
    else
      echo "| $name | ${allowed[$name]// /, } |"
    fi
  done
}

if [[ "${1:-}" == "--doc-table" ]]; then
  print_doc_table
  exit 0
fi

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

# The libraries of src/CMakeLists.txt: each murmo_library call on one line,
# "<line> <name> <folder>... DEPS <dep>...", its folders relative to src/.
# Parentheses inside quoted EXCLUDE patterns do not end a call.
cmake_file=src/CMakeLists.txt
library_calls() {
  awk '
    !inside && /^[[:space:]]*murmo_library\(/ { inside = 1; depth = 0; quoted = 0; text = ""; start = FNR }
    inside {
      for (i = 1; i <= length($0); i++) {
        c = substr($0, i, 1)
        if (c == "\"") quoted = !quoted
        else if (!quoted && c == "(") depth++
        else if (!quoted && c == ")") depth--
      }
      text = text " " $0
      if (depth > 0) next
      inside = 0
      sub(/^[[:space:]]*murmo_library\(/, "", text)
      sub(/\)[[:space:]]*$/, "", text)
      n = split(text, word, /[[:space:]]+/)
      out = start; section = ""
      for (i = 1; i <= n; i++) {
        w = word[i]
        if (w == "") continue
        if (w == "DIRS" || w == "RECURSE_DIRS" || w == "EXCLUDE") { section = "dirs"; if (w == "EXCLUDE") section = "skip"; continue }
        if (w == "DEPS") { section = "deps"; out = out " DEPS"; continue }
        if (section == "") { out = out " " w; continue }
        if (section == "dirs") { sub(/^\$\{src\}\//, "", w); out = out " " w }
        else if (section == "deps") out = out " " w
      }
      print out
    }' "$cmake_file"
}

declare -A layer_of_library=()
calls=()
while IFS= read -r call; do
  calls+=("$call")
  read -r line name rest <<<"$call"
  folders=${rest%%DEPS*}
  read -r -a folders <<<"$folders"
  library_layer=""
  for folder in "${folders[@]}"; do
    find_layer "$folder/"
    if [[ -z "$layer" ]]; then
      echo "$cmake_file:$line: $name is made from $folder, which is in no layer of scripts/check-layers.sh" >&2
      violations=$((violations + 1))
    elif [[ -n "$library_layer" && "$layer" != "$library_layer" ]]; then
      echo "$cmake_file:$line: $name is made from two layers, $library_layer and $layer" >&2
      violations=$((violations + 1))
    else
      library_layer=$layer
    fi
  done
  if [[ -n "$library_layer" ]]; then layer_of_library[$name]=$library_layer; fi
done < <(library_calls)

for call in "${calls[@]}"; do
  read -r line name rest <<<"$call"
  [[ -n "${layer_of_library[$name]+set}" && "$rest" == *DEPS* ]] || continue
  from=${layer_of_library[$name]}
  read -r -a deps <<<"${rest#*DEPS}"
  for dep in "${deps[@]}"; do
    # Only the libraries of layers are judged here; packages and helper
    # libraries of one folder are not layers.
    [[ -n "${layer_of_library[$dep]+set}" ]] || continue
    to=${layer_of_library[$dep]}
    [[ "$to" != "$from" ]] || continue
    if [[ " ${allowed[$from]} " != *" $to "* ]]; then
      echo "$cmake_file:$line: $name ($from) links $dep ($to), which is not below it" >&2
      violations=$((violations + 1))
    fi
  done
done

# The documentation's table: the rows from its "### Layers" heading to the
# next heading.
doc_file=docs/ARCHITECTURE.md
doc_table=$(awk '/^#+ / { inside = ($0 ~ /^### Layers[[:space:]]*$/); next } inside && /^\|/' "$doc_file")
if [[ "$doc_table" != "$(print_doc_table)" ]]; then
  echo "$doc_file: the \"Layers\" table differs from the one in scripts/check-layers.sh (- expected, + found):" >&2
  diff <(print_doc_table) <(printf '%s\n' "$doc_table") | grep '^[<>]' | sed 's/^</-/; s/^>/+/' >&2 || true
  echo "(bash scripts/check-layers.sh --doc-table prints the table to paste)" >&2
  violations=$((violations + 1))
fi

if ((violations > 0)); then
  echo "$violations finding(s) against the layers" >&2
  exit 1
fi
echo "Every include, library and the documentation keep to the layers."
