#!/usr/bin/env bash
# Programme exports against the tools that write the same bytes: a WAV
# export against dd copying that WAV to the same disk (with its one fsync),
# and a FLAC export against `flac -5` encoding that WAV. Pairs in turn, in
# one run, pinned; prints each pair's wall seconds and the median ratio.
#
#   bench/export/export-vs-tools.sh BUILD_DIR [RUNS] [CPUS] [FOLDER]
#
# CPUS (taskset's list, default 2-5) is given to both sides alike; FOLDER
# (default a new one in /var/tmp) is where every file is written.
set -eu
Build=${1:?usage: export-vs-tools.sh BUILD_DIR [RUNS] [CPUS] [FOLDER]}
Runs=${2:-5}
Cpus=${3:-2-5}
Tool=$(realpath "$Build/cli/tonegen")
Dir=${4:-$(mktemp -d /var/tmp/export-bench.XXXXXX)}
mkdir -p "$Dir"
cd "$Dir"
export TONEGEN_SOUND=null

# 60 one-minute glides up and down, and one tone for an hour: 691 MB each.
: > glides.txt
for i in $(seq 0 59); do
  if (( i % 2 )); then echo "2000..200 60s glide=exponential"; else echo "200..2000 60s glide=exponential"; fi >> glides.txt
done
echo "440 60m" > tone.txt

wall() {  # wall seconds of one command, pinned
  local Start End
  Start=$(date +%s.%N)
  taskset -c "$Cpus" "$@" > /dev/null 2>&1
  End=$(date +%s.%N)
  echo "$End - $Start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

pair() {  # NAME, then A and B as strings
  local Name=$1 A=$2 B=$3 Ra=() Rb=() Ratio=()
  eval "$A"; eval "$B"  # warm-up: the page cache and the files there
  for _ in $(seq "$Runs"); do
    local Ta Tb
    Ta=$(eval wall "$A")
    Tb=$(eval wall "$B")
    Ra+=("$Ta"); Rb+=("$Tb"); Ratio+=("$(echo "$Ta / $Tb" | bc -l)")
  done
  printf '%-22s ours %s s  theirs %s s  ratio %.2f (min %.2f, max %.2f)\n' "$Name" \
    "$(printf '%s\n' "${Ra[@]}" | median | xargs printf '%.3f')" \
    "$(printf '%s\n' "${Rb[@]}" | median | xargs printf '%.3f')" \
    "$(printf '%s\n' "${Ratio[@]}" | median)" \
    "$(printf '%s\n' "${Ratio[@]}" | sort -g | head -1)" \
    "$(printf '%s\n' "${Ratio[@]}" | sort -g | tail -1)"
}

for P in glides tone; do
  "$Tool" programme $P.txt --export $P.wav
  pair "$P: WAV vs dd" "\"$Tool\" programme $P.txt --export x.wav" \
    "dd if=$P.wav of=y.wav bs=1M conv=fsync status=none"
  pair "$P: FLAC vs flac -5" "\"$Tool\" programme $P.txt --export x.flac" \
    "flac -5 -f -s $P.wav -o y.flac"
done
[ -n "${4:-}" ] || rm -rf "$Dir"
