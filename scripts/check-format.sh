#!/usr/bin/env bash
# Fails on any C++ file of the repository that the repository's .clang-format
# would change, and names each one. The files are checked in parallel, one
# clang-format per file, on every core (MURMO_FORMAT_JOBS to use fewer).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${MURMO_FORMAT_JOBS:-$(nproc)}
# Each worker takes a batch of files and prints the name of each one
# clang-format would change; sorted, so the list reads the same on every run.
mapfile -t unformatted < <(
  git ls-files -z '*.cpp' '*.h' |
    xargs -0 -r -P "${jobs}" -n 32 bash -c \
      'for file; do clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || printf "%s\n" "$file"; done' _ |
    LC_ALL=C sort
)

if [[ ${#unformatted[@]} -gt 0 ]]; then
  echo "Not formatted by .clang-format (run clang-format -i on them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "Every C++ file is formatted."
