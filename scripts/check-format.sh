#!/usr/bin/env bash
# Fails on any C++ file of the repository that the repository's .clang-format
# would change, and names each one.
set -euo pipefail
cd "$(dirname "$0")/.."

unformatted=()
while IFS= read -r -d '' file; do
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files -z '*.cpp' '*.h')

if [[ ${#unformatted[@]} -gt 0 ]]; then
  echo "Not formatted by .clang-format (run clang-format -i on them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "Every C++ file is formatted."
