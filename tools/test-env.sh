#!/usr/bin/env bash
# Runs a command with the private test environment: a PulseAudio server
# with only a null sink (its monitor recorded, which keeps the sink awake)
# and an Xvfb display. Both are stopped afterwards.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for part in "$here"/test-env.d/*.sh; do
  [ -e "$part" ] && source "$part"
done
"$@"
status=$?
exit $status
