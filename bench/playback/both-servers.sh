#!/usr/bin/env bash
# Runs the playback bench against each private sound server the test
# environment can start and prints one table of their figures.
#   bench/playback/both-servers.sh [BUILD_DIR] [loop-seconds] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-10}
runs=${3:-50}
bench="$build/bench/playback/bench_playback"
[ -x "$bench" ] || { echo "both-servers: $bench is not built" >&2; exit 1; }

tool="$build/cli/tonegen"
[ -x "$tool" ] || { echo "both-servers: $tool is not built" >&2; exit 1; }

echo "| server | play → first sound, median (max) | stop → silence, median (max) | CPU while looping | underflows | \`play --loop\` CPU | paplay CPU | \`programme\` CPU (switches) | paplay CPU (switches) |"
echo "|---|---|---|---|---|---|---|---|---|"
for server in pulseaudio pipewire; do
  out=$(ONDAVEX_SOUND_SERVER=$server "$root/tools/test-env.sh" "$bench" "$seconds" "$runs") || {
    echo "both-servers: the bench failed on $server:" >&2
    echo "$out" >&2
    exit 1
  }
  pick() { sed -n "s/^$1: min [0-9.]* ms, median \([0-9.]*\) ms, max \([0-9.]*\) ms.*/\1 ms (\2)/p" <<<"$out"; }
  cpu=$(sed -n 's/^CPU while looping.*(\([0-9.]* %\) of one core), \([0-9]*\) underflows/\1|\2/p' <<<"$out")
  loop=$(ONDAVEX_SOUND_SERVER=$server "$root/tools/test-env.sh" \
    "$root/bench/playback/loop-cpu.sh" "$tool" "$((seconds * 2))") || {
    echo "both-servers: the loop CPU run failed on $server" >&2
    exit 1
  }
  read -r _ tonegen_cpu _ _ paplay_cpu _ <<<"$loop"
  prog=$(ONDAVEX_SOUND_SERVER=$server "$root/tools/test-env.sh" \
    "$root/bench/playback/programme-cpu.sh" "$tool" "$((seconds * 2))") || {
    echo "both-servers: the programme CPU run failed on $server" >&2
    exit 1
  }
  read -r _ prog_cpu _ prog_cs _ _ prog_paplay _ prog_paplay_cs _ <<<"$prog"
  echo "| $server | $(pick "play to first sound") | $(pick "stop to silence") | ${cpu%|*} | ${cpu#*|} | $tonegen_cpu % | $paplay_cpu % | $prog_cpu % ($prog_cs) | $prog_paplay % ($prog_paplay_cs) |"
done
# The test server fixes PipeWire's period at 1024 frames (see
# tools/sound-server.sh); a desktop as shipped lets the stream's own
# 256-frame request set it. The native stream asks for less than the
# monitor does, so the period below is the player's, not the bench's.
out=$(ONDAVEX_SOUND_SERVER=pipewire TONEGEN_SOUND=pipewire "$root/tools/test-env.sh" bash -c \
  'pw-metadata -n settings 0 clock.force-quantum 0 >/dev/null && exec "$@"' _ "$bench" 1 "$runs") || {
  echo "both-servers: the bench failed on pipewire with its period as shipped:" >&2
  echo "$out" >&2
  exit 1
}
pick() { sed -n "s/^$1: min [0-9.]* ms, median \([0-9.]*\) ms, max \([0-9.]*\) ms.*/\1 ms (\2)/p" <<<"$out"; }
echo "| pipewire, period as shipped | $(pick "play to first sound") | $(pick "stop to silence") | | | | | | |"
