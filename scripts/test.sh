#!/usr/bin/env bash
# Installs what is missing, checks that every C++ file is formatted, that no
# include points up the layers and that clang-tidy finds nothing in the files
# changed since the base (scripts/check-tidy.sh says which), then builds and
# runs the whole test suite: the thread tests and the Linux backends' tests
# under ThreadSanitizer, everything under AddressSanitizer +
# UndefinedBehaviorSanitizer, the fuzz targets for a bounded time, and
# everything in the dev build, last, so the run ends with CTest's summary of
# the full suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

run_preset() {
  local preset=$1
  echo "=== ${preset} ==="
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
  ctest --preset "${preset}" -j "${jobs}" --no-tests=error
}

# Runs a command while every core is busy with a loop of its own at normal
# priority: what a developer's or user's machine busy with other work does to
# the tests. The loops end on every way out.
under_load() {
  local loops=()
  stop_loops() {
    if ((${#loops[@]})); then
      kill "${loops[@]}" 2>/dev/null || true
      wait "${loops[@]}" 2>/dev/null || true
    fi
    loops=()
  }
  trap stop_loops EXIT
  trap 'stop_loops; exit 130' INT
  trap 'stop_loops; exit 143' TERM
  local core
  for ((core = 0; core < jobs; core++)); do
    (while :; do :; done) &
    loops+=("$!")
  done
  local status=0
  "$@" || status=$?
  stop_loops
  trap - EXIT INT TERM
  return "${status}"
}

echo "=== format ==="
bash scripts/check-format.sh
echo "=== layers ==="
bash scripts/check-layers.sh
echo "=== tidy ==="
bash scripts/check-tidy.sh

run_preset tsan
echo "=== tsan-linux ==="
cmake --build --preset tsan-linux -j "${jobs}"
# As many at once as the preset says (fewer than the cores): each test runs a
# desktop, and ThreadSanitizer slows the program under test several times, so
# a fuller machine turns the deadlines the program keeps itself (a live write's
# 0.1 s answer) into failures that are the machine's, not the program's. For
# the same reason the preset leaves out the live writing into real fields (the
# live writer streaming into an entry, live dictation into the three
# toolkits and, through the built program, into an entry), whose field must
# answer each write within 0.1 s: they run in the asan and dev stages, each
# with no other test beside it (tests/CMakeLists.txt).
ctest --preset tsan-linux --no-tests=error
# The linux tests again under load: only with MURMO_TEST_UNDER_LOAD=1.
if [[ "${MURMO_TEST_UNDER_LOAD:-0}" == 1 ]]; then
  echo "=== tsan-linux under load ==="
  under_load ctest --preset tsan-linux --no-tests=error
fi
run_preset asan
echo "=== fuzz ==="
bash scripts/fuzz.sh "${MURMO_FUZZ_SECONDS:-60}"
run_preset dev
# The built program as a user meets it (dictation into another application,
# the copy offer, the assistant, the tray, a second launch, the engine dying),
# three times in a row on a busy machine: each run must pass. With
# MURMO_TEST_UNDER_LOAD=1, beside the loaded linux stage. Half as many at once
# as there are cores, as in the tsan-linux stage: the busy loops are the
# machine's other work, and eight desktops of our own on top of them would
# turn the live writer's own deadline (the field answers each write within
# 0.1 s, else the writer pauses and offers the copy) into a failure of ours.
if [[ "${MURMO_TEST_UNDER_LOAD:-0}" == 1 ]]; then
  echo "=== the program's scenarios under load, three times ==="
  under_load ctest --preset dev -L program -j "$(((jobs + 1) / 2))" --repeat until-fail:3 --no-tests=error
fi
