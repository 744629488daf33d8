#!/usr/bin/env bash
# The CPU a programme costs the tool against paplay playing a file of the
# same tone, in one run on the server of the test environment:
#   tools/test-env.sh bench/playback/programme-cpu.sh TONEGEN [seconds]
# Prints "tonegen X % N cs paplay Y % M cs": user + system time over wall
# time, and context switches (voluntary + involuntary) over the run.
set -euo pipefail
tool=${1:?the tonegen binary}
seconds=${2:-20}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
command -v paplay >/dev/null || { echo "programme-cpu: paplay missing" >&2; exit 1; }
# One step of the whole length, and paplay of its export: the same frames
# in the same format.
printf '1000 %ss\n' "$seconds" >"$dir/steady.txt"
"$tool" programme "$dir/steady.txt" --export "$dir/tone.wav" 2>/dev/null
# "% of one core, context switches" of a command, to the millisecond: run
# in the subshell of $(...), whose children are this command alone.
cpu() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%c %w" -o "$dir/switches" "$@" </dev/null >/dev/null 2>&1
  end=$(date +%s%N)
  times >"$dir/times"
  awk -v wall=$(((end - start) / 1000)) 'NR == 2 {
      for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] }
      printf "%.3f", 100 * s * 1e6 / wall }' "$dir/times"
  echo " % $(awk '{ print $1 + $2 }' "$dir/switches") cs"
}
tonegen=$(cpu "$tool" programme "$dir/steady.txt")
paplay=$(cpu paplay "$dir/tone.wav")
echo "tonegen $tonegen paplay $paplay"
