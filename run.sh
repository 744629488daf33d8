#!/usr/bin/env bash
# Installs what is missing, builds and starts Ondavex.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
ondavex_install_missing "${ONDAVEX_BUILD_PACKAGES[@]}" "${ONDAVEX_RUN_PACKAGES[@]}"

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" --target ondavex
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); Ondavex is a desktop program and needs one." >&2
  echo "run.sh: built $BUILD_DIR/app/ondavex; start it from a desktop session." >&2
  exit 1
fi
exec "$BUILD_DIR/app/ondavex" "$@"
