#!/usr/bin/env bash
# Fails, naming them, when the program holds any symbol of the simulated
# desktop (murmo::Sim...): the program ships real backends only, each port
# real or unavailable. A program whose symbols cannot be listed fails too, as
# nothing was checked.
#
# Usage: program-ships-no-simulator.sh NM PROGRAM
set -euo pipefail

if (($# != 2)); then
  echo "usage: $0 NM PROGRAM" >&2
  exit 2
fi
nm_tool=$1
program=$2

symbols=$("$nm_tool" -C "$program") || {
  echo "cannot list the symbols of $program with $nm_tool" >&2
  exit 1
}
if [[ -z "$symbols" ]]; then
  echo "$program lists no symbols (stripped?), so nothing could be checked" >&2
  exit 1
fi

simulated=$(grep -F 'murmo::Sim' <<<"$symbols" | sort -u || true)
if [[ -n "$simulated" ]]; then
  echo "$program holds $(wc -l <<<"$simulated") symbol(s) of the simulated desktop, from:" >&2
  grep -oE 'murmo::Sim[A-Za-z0-9_]*' <<<"$simulated" | sort -u | sed 's/^/  /' >&2
  echo "The symbols:" >&2
  sed 's/^/  /' <<<"$simulated" >&2
  exit 1
fi
echo "$program holds no symbol of the simulated desktop ($(wc -l <<<"$symbols") symbols checked)."
