#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with a private
# sound server and a virtual display.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
ondavex_install_missing "${ONDAVEX_BUILD_PACKAGES[@]}" "${ONDAVEX_RUN_PACKAGES[@]}" "${ONDAVEX_TEST_PACKAGES[@]}"

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR"
ONDAVEX_REQUIRE_TEST_ENV=1 tools/test-env.sh ctest --test-dir "$BUILD_DIR" --output-on-failure "$@"
