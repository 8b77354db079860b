#!/usr/bin/env bash
# Fails on an include that points up the layers of docs/ARCHITECTURE.md:
# runtime <- platform <- services <- input <- engine <- delivery <-
# coordinator <- shell <- app. A file may include its own layer and the
# layers below it, never one above.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(runtime platform services input engine delivery coordinator shell app)
rank_of() {
  local index
  for index in "${!layers[@]}"; do
    [[ "${layers[$index]}" == "$1" ]] && { echo "$index"; return; }
  done
  echo -1
}

violations=0
for layer in "${layers[@]}"; do
  own=$(rank_of "$layer")
  [[ -d "src/$layer" ]] || continue
  while IFS=: read -r file line text; do
    included=$(sed -E 's/^[[:space:]]*#include "([a-z]+)\/.*/\1/' <<<"$text")
    rank=$(rank_of "$included")
    if ((rank > own)); then
      echo "$file:$line: $layer includes $included, a layer above it" >&2
      violations=$((violations + 1))
    fi
  done < <(grep -rnE '^[[:space:]]*#include "[a-z]+/' "src/$layer" --include='*.h' --include='*.cpp' || true)
done

if ((violations > 0)); then
  echo "$violations include(s) against the layers" >&2
  exit 1
fi
echo "Every include keeps to the layers."
