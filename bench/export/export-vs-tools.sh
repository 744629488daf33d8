#!/usr/bin/env bash
# Programme exports against the tools that write the same bytes: a WAV
# export against dd copying that WAV to the same disk (with its one fsync),
# and a FLAC export against `flac -5` encoding that WAV. Each side removes
# its old file first. Pairs in turn, in one run, pinned to the same CPUs;
# prints the median wall seconds of each and the median of the ratios.
#
#   bench/export/export-vs-tools.sh BUILD_DIR [RUNS] [CPUS] [FOLDER]
#
# CPUS is taskset's list (default 2-5); FOLDER (default a new one in
# /var/tmp, removed at the end) is where every file is written.
set -eu
Build=${1:?usage: export-vs-tools.sh BUILD_DIR [RUNS] [CPUS] [FOLDER]}
Runs=${2:-5}
Cpus=${3:-2-5}
Tool=$(realpath "$Build/cli/tonegen")
Keep=${4:-}
Dir=${Keep:-$(mktemp -d /var/tmp/export-bench.XXXXXX)}
mkdir -p "$Dir"
cd "$Dir"
export TONEGEN_SOUND=null

# 60 one-minute glides up and down, and one tone for an hour: 691 MB each.
for i in $(seq 0 59); do
  if ((i % 2)); then echo "2000..200 60s glide=exponential"; else echo "200..2000 60s glide=exponential"; fi
done > glides.txt
echo "440 60m" > tone.txt

OursWav() { rm -f x.wav; "$Tool" programme "$1.txt" --export x.wav; }
TheirsWav() { rm -f y.wav; dd if="$1.wav" of=y.wav bs=1M conv=fsync status=none; }
OursFlac() { rm -f x.flac; "$Tool" programme "$1.txt" --export x.flac; }
TheirsFlac() { rm -f y.flac; flac -5 -s "$1.wav" -o y.flac; }

# Wall seconds of one call, pinned.
Wall() {
  local Start End
  Start=$(date +%s.%N)
  taskset -c "$Cpus" bash -c "$(declare -f "$1"); Tool='$Tool'; $1 $2" > /dev/null 2>&1
  End=$(date +%s.%N)
  awk -v a="$End" -v b="$Start" 'BEGIN { print a - b }'
}

Median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

Pair() {  # what, ours, theirs, programme
  local A=() B=() R=() Ta Tb
  Wall "$2" "$4" > /dev/null
  Wall "$3" "$4" > /dev/null
  for _ in $(seq "$Runs"); do
    Ta=$(Wall "$2" "$4")
    Tb=$(Wall "$3" "$4")
    A+=("$Ta")
    B+=("$Tb")
    R+=("$(awk -v a="$Ta" -v b="$Tb" 'BEGIN { print a / b }')")
  done
  printf '%-26s ours %6.3f s  theirs %6.3f s  ratio %.2f (%.2f..%.2f)\n' "$1" \
    "$(printf '%s\n' "${A[@]}" | Median)" "$(printf '%s\n' "${B[@]}" | Median)" \
    "$(printf '%s\n' "${R[@]}" | Median)" "$(printf '%s\n' "${R[@]}" | sort -g | head -1)" \
    "$(printf '%s\n' "${R[@]}" | sort -g | tail -1)"
}

for P in glides tone; do
  "$Tool" programme $P.txt --export $P.wav
  Pair "$P: WAV vs dd" OursWav TheirsWav $P
  Pair "$P: FLAC vs flac -5" OursFlac TheirsFlac $P
done
[ -n "$Keep" ] || rm -rf "$Dir"
