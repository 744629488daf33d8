#!/usr/bin/env bash
# The desktop program's whole programme, unattended, under a private
# display and sound server: see programme.py for what it prints.
#
# Usage: bench/soak/programme.sh MINUTES_PER_STEP [STEPS]
# Environment: ONDAVEX_BUILD           the build folder (default: <source>/build)
#              ONDAVEX_SOAK_ARTIFACTS  where the log and screenshot go
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${ONDAVEX_BUILD:-$root/build}
[ $# -ge 1 ] || { echo "usage: programme.sh MINUTES_PER_STEP [STEPS]" >&2; exit 2; }
for tool in "$build/app/ondavex" "$build/bench/soak/soak_analyse"; do
  [ -x "$tool" ] || { echo "programme.sh: $tool is not built" >&2; exit 2; }
done
exec "$root/tools/test-env.sh" python3 "$here/programme.py" \
  "$build/app/ondavex" "$build/bench/soak/soak_analyse" "$@"
