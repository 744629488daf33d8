#!/usr/bin/env bash
# Loops a tone through the private sound server for MINUTES (default 60)
# while one busy process per core competes for the processor, then prints
# the stream's underflow count, the player's resident memory at start and
# end, and the gaps found in the sink's monitor recording.
#
# Usage: bench/soak/loop.sh [MINUTES]   (from anywhere; builds nothing)
# Environment: ONDAVEX_BUILD   the build folder (default: <source>/build)
# Exit status: 0 when every acceptance line holds, 1 when one does not.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${ONDAVEX_BUILD:-$root/build}
minutes=${1:-60}
hz=1000  # soak_loop's tone

# Run inside a private environment of our own.
if [ -z "${ONDAVEX_SOAK_INSIDE:-}" ]; then
  ONDAVEX_SOAK_INSIDE=1 exec "$root/tools/test-env.sh" "$0" "$@"
fi

for tool in "$build/bench/soak/soak_loop" "$build/bench/soak/soak_analyse"; do
  [ -x "$tool" ] || { echo "loop.sh: $tool is not built" >&2; exit 2; }
done
[ -n "${PULSE_SERVER:-}" ] || { echo "loop.sh: no private sound server" >&2; exit 2; }
seconds=$(awk -v m="$minutes" 'BEGIN { if (m + 0 <= 0) exit 1; printf "%.3f", m * 60 }') ||
  { echo "loop.sh: '$minutes' is not a positive number of minutes" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ondavex-soak-XXXXXX")
hogs=()
parec_pid=
finish() {
  local pid
  for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${hogs[@]}"; do wait "$pid" 2>/dev/null; done
  if [ -n "$parec_pid" ]; then kill "$parec_pid" 2>/dev/null; wait "$parec_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

"$build/bench/soak/soak_analyse" selftest >"$work/selftest.txt" ||
  { cat "$work/selftest.txt"; echo "loop.sh: the gap detector fails its own check" >&2; exit 1; }

# Our own low-latency recorder of the monitor, started before the tone.
parec --device="$ONDAVEX_PULSE_SINK.monitor" --latency-msec=10 \
  --format=s16le --channels=2 --rate=48000 --raw >"$work/monitor.raw" 2>"$work/parec.log" &
parec_pid=$!
sleep 0.5

cores=$(nproc)
for _ in $(seq 1 "$cores"); do
  ( while :; do :; done ) &
  hogs+=($!)
done

echo "loop: $minutes min of a $hz Hz tone, $cores busy processes (one per core)"
echo "started: $(date -u '+%Y-%m-%d %H:%M:%S UTC')"
"$build/bench/soak/soak_loop" "$seconds" ${ONDAVEX_SOAK_PAUSE_AT:+"$ONDAVEX_SOAK_PAUSE_AT"} \
  >"$work/loop.txt" 2>&1
loop_rc=$?
for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null; done
sleep 0.5
kill "$parec_pid" 2>/dev/null; wait "$parec_pid" 2>/dev/null; parec_pid=
echo "ended: $(date -u '+%Y-%m-%d %H:%M:%S UTC')"
cat "$work/loop.txt"
[ "$loop_rc" = 0 ] || { echo "loop.sh: soak_loop failed ($loop_rc)" >&2; exit 1; }
"$build/bench/soak/soak_analyse" loop "$work/monitor.raw" "$hz" | tee "$work/gaps.txt"

# Acceptance: no underflow, no gap, no disturbance, under 1 MiB growth,
# and the tone sounded for the whole time.
verdict=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; verdict=1; fi; }
underflows=$(sed -n 's/^underflows: //p' "$work/loop.txt")
growth=$(sed -n 's/.*(growth \(-\{0,1\}[0-9]*\) KiB).*/\1/p' "$work/loop.txt")
gaps=$(sed -n 's/^gaps over 5 ms: //p' "$work/gaps.txt")
short=$(sed -n 's/^shorter disturbances: //p' "$work/gaps.txt")
sound=$(sed -n 's/^sound: \([0-9.]*\) s/\1/p' "$work/gaps.txt")
check "0 underflows" '[ "$underflows" = 0 ]'
check "0 gaps over 5 ms" '[ "$gaps" = 0 ]'
check "0 shorter disturbances" '[ "$short" = 0 ]'
check "memory growth under 1 MB" '[ -n "$growth" ] && [ "$((growth * 1024))" -lt 1000000 ]'
check "the tone sounded for the whole time" \
  'awk -v s="$sound" -v want="$seconds" "BEGIN { exit !(s + 1 >= want) }"'
exit $verdict
