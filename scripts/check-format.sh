#!/usr/bin/env bash
# Fails on any C++ file of the repository that the repository's .clang-format
# would change, and names each one. Starting clang-format costs far more than
# checking a file, so each run checks a batch of files, and the batches run in
# parallel on every core (MURMO_FORMAT_JOBS to use fewer); only a batch that
# fails is checked again file by file, to name its files.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${MURMO_FORMAT_JOBS:-$(nproc)}
check_batch='
  clang-format --dry-run -Werror "$@" >/dev/null 2>&1 && exit 0
  for file; do
    clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || printf "%s\n" "$file"
  done'
# Sorted, so the list reads the same on every run.
mapfile -t unformatted < <(
  git ls-files -z '*.cpp' '*.h' |
    xargs -0 -r -P "${jobs}" -n 64 bash -c "${check_batch}" _ |
    LC_ALL=C sort
)

if [[ ${#unformatted[@]} -gt 0 ]]; then
  echo "Not formatted by .clang-format (run clang-format -i on them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "Every C++ file is formatted."
