#!/usr/bin/env bash
# Renders the same tones with `tonegen render` and with SoX's synth effect
# and prints, per case, the best wall time of each over a few runs and
# their ratio. The aim: tonegen faster on every case, and the largest
# image (16-bit, 96000/s, stereo) in under half of SoX's time.
#
#   bench/compare-sox.sh [path/to/tonegen]      (REPEAT=N, default 3)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tonegen=${1:-${TONEGEN:-$here/../build/cli/tonegen}}
repeat=${REPEAT:-3}
seconds=32.767   # the longest tone tonegen makes: 32767 ms
frequency=440

command -v sox >/dev/null || { echo "compare-sox: sox is not installed" >&2; exit 2; }
[ -x "$tonegen" ] || { echo "compare-sox: no tonegen at $tonegen (build target tonegen_cli)" >&2; exit 2; }

# Both write to the same place; memory-backed when there is one, so the
# disk does not decide the race.
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/compare-sox.XXXXXX")
trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }

# Best wall time in ms of "$@" over $repeat runs.
best_ms() {
  local best= t0 t1 ms i
  for ((i = 0; i < repeat; i++)); do
    t0=$(now_ns)
    "$@" >/dev/null 2>&1 || { echo "compare-sox: failed: $*" >&2; exit 1; }
    t1=$(now_ns)
    ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

export TONEGEN_SOUND=null
printf '%-28s %12s %10s %8s\n' "case" "tonegen ms" "sox ms" "ratio"
all_faster=yes
largest_ok=yes
for format in "16 96000" "8 96000" "16 44100"; do
  read -r bits rate <<<"$format"
  for wave in sine square triangle sawtooth noise; do
    t=$(best_ms "$tonegen" render --frequency "$frequency" --duration 32767 --waveform "$wave" \
          --bits "$bits" --rate "$rate" --stereo -o "$work/tonegen.wav")
    s=$(best_ms sox -n -r "$rate" -b "$bits" -c 2 "$work/sox.wav" synth "$seconds" "$wave" "$frequency")
    ratio=$(awk -v t="$t" -v s="$s" 'BEGIN { printf "%.2f", (s > 0 ? t / s : 0) }')
    printf '%-28s %12s %10s %8s\n' "$wave ${bits}-bit ${rate}/s stereo" "$t" "$s" "$ratio"
    [ "$t" -lt "$s" ] || all_faster=no
    if [ "$bits" = 16 ] && [ "$rate" = 96000 ] && [ $((t * 2)) -ge "$s" ]; then largest_ok=no; fi
  done
done
echo
echo "tonegen faster on every case: $all_faster"
echo "largest image (16-bit 96000/s stereo) in under half of SoX's time: $largest_ok"
