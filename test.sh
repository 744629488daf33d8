#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with a private
# sound server and a virtual display; then builds the library, the tool and
# the non-GUI tests for arm64 and runs them under qemu.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
ondavex_install_missing "${ONDAVEX_BUILD_PACKAGES[@]}" "${ONDAVEX_RUN_PACKAGES[@]}" \
  "${ONDAVEX_TEST_PACKAGES[@]}" "${ONDAVEX_CROSS_PACKAGES[@]}"

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR"
ONDAVEX_REQUIRE_TEST_ENV=1 tools/test-env.sh ctest --test-dir "$BUILD_DIR" --output-on-failure "$@"
# What plays through a sound server, again against PipeWire with its
# PulseAudio server (most desktops run it rather than PulseAudio).
ONDAVEX_SOUND_SERVER=pipewire ONDAVEX_REQUIRE_TEST_ENV=1 tools/test-env.sh \
  ctest --test-dir "$BUILD_DIR" --output-on-failure -L sound-server "$@"

# arm64: no sound server library, no Qt, no benchmarks. The renders of a
# table of settings are compared with the native tool's.
CROSS_BUILD_DIR=${CROSS_BUILD_DIR:-build-aarch64}
cross_start=$SECONDS
cmake -S . -B "$CROSS_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DTONEGEN_WITH_PULSE=OFF -DONDAVEX_BUILD_APP=OFF -DONDAVEX_BUILD_BENCH=OFF \
  -DONDAVEX_INSTALL=OFF -DONDAVEX_GTEST_SOURCE_DIR=/usr/src/googletest \
  -DONDAVEX_NATIVE_TONEGEN="$(realpath "$BUILD_DIR")/cli/tonegen"
cmake --build "$CROSS_BUILD_DIR"
for program in cli/tonegen tonegen/libtonegen.so platform/libtonegen-platform.so \
               tests/synth/synth_tests; do
  if ! file -L "$CROSS_BUILD_DIR/$program" | grep -q "ARM aarch64"; then
    echo "test.sh: $CROSS_BUILD_DIR/$program is not an arm64 program:" >&2
    file -L "$CROSS_BUILD_DIR/$program" >&2
    exit 1
  fi
done
# Fewer random settings in the synthesis comparison: emulation is slow.
SYNTH_RANDOM_CASES=${SYNTH_RANDOM_CASES:-200} \
  ctest --test-dir "$CROSS_BUILD_DIR" --output-on-failure -j2 "$@"
echo "test.sh: arm64 build and tests took $((SECONDS - cross_start)) s"
