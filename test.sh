#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with a private
# sound server and virtual displays.
#   ./test.sh [ctest arguments]        the native build and all its tests
#   ./test.sh --all [ctest arguments]  what CI runs: that, then the arm64
#       build and tests under qemu, the clang build of the library and the
#       fuzz harnesses, then the sanitized run
# Each phase prints how long it took, wall and CPU.
set -euo pipefail
cd "$(dirname "$0")"
all=0
if [ "${1:-}" = --all ]; then
  all=1
  shift
fi
source tools/packages.sh
packages=("${ONDAVEX_BUILD_PACKAGES[@]}" "${ONDAVEX_RUN_PACKAGES[@]}" "${ONDAVEX_TEST_PACKAGES[@]}")
[ "$all" = 1 ] && packages+=("${ONDAVEX_CROSS_PACKAGES[@]}" "${ONDAVEX_CLANG_PACKAGES[@]}")
ondavex_install_missing "${packages[@]}"

# phase NAME COMMAND...: runs the command and prints its wall and CPU time
# (user + system of the command and everything it waited for).
phases=()
phase() {
  local name=$1 start=$SECONDS before after status=0
  shift
  ondavex_cpu_seconds
  before=$ondavex_cpu
  "$@" || status=$?
  ondavex_cpu_seconds
  after=$ondavex_cpu
  phases+=("$(printf '%-14s %5d s wall %6d s cpu' "$name" $((SECONDS - start)) $((after - before)))")
  echo "test.sh: ${phases[-1]}" >&2
  return "$status"
}
# CPU seconds of this shell's finished children.
ondavex_cpu_seconds() {
  # In this shell itself: a subshell would count only its own children.
  local report
  report=$(mktemp)
  times >"$report"
  ondavex_cpu=$(awk 'NR == 2 { split($1, u, "m"); split($2, s, "m")
    printf "%d\n", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$report")
  rm -f "$report"
}
summary() {
  [ ${#phases[@]} -gt 0 ] && printf 'test.sh: %s\n' "${phases[@]}" >&2
  return 0
}
trap summary EXIT

# Tests that share the sound server's sink or a display hold a resource
# lock, so the rest run side by side. The sound-server tests then run on
# their own: they time what they hear, and a busy processor delays the
# server.
jobs=${ONDAVEX_TEST_JOBS:-$(nproc)}

BUILD_DIR=${BUILD_DIR:-build}
launcher=()
# A compiler cache, where one is installed, keeps what an earlier build made.
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # The test programs share a precompiled GoogleTest header.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi
phase configure cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
phase build cmake --build "$BUILD_DIR"
phase tests env ONDAVEX_REQUIRE_TEST_ENV=1 \
  tools/test-env.sh ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$jobs" -LE sound-server "$@"
phase sound-tests env ONDAVEX_REQUIRE_TEST_ENV=1 \
  tools/test-env.sh ctest --test-dir "$BUILD_DIR" --output-on-failure -L sound-server "$@"
# What plays through a sound server, again against PipeWire with its
# PulseAudio server (most desktops run it rather than PulseAudio).
phase pipewire env ONDAVEX_SOUND_SERVER=pipewire ONDAVEX_REQUIRE_TEST_ENV=1 \
  tools/test-env.sh ctest --test-dir "$BUILD_DIR" --output-on-failure -L sound-server "$@"
[ "$all" = 1 ] || exit 0

# arm64: no sound server library, no FLAC, no libsndfile, no soxr, no FFTW, no Qt (neither
# desktop program), no benchmarks. The renders of a
# table of settings are compared with the native tool's.
cross() {
  local dir=${CROSS_BUILD_DIR:-build-aarch64} program
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DONDAVEX_WITH_PULSE=OFF -DONDAVEX_WITH_PIPEWIRE=OFF -DONDAVEX_WITH_FLAC=OFF -DONDAVEX_WITH_SOXR=OFF -DONDAVEX_WITH_FFTW=OFF \
    -DONDAVEX_WITH_SNDFILE=OFF \
    -DONDAVEX_BUILD_APP=OFF -DONDAVEX_BUILD_PLAYER=OFF -DONDAVEX_BUILD_BENCH=OFF \
    -DONDAVEX_INSTALL=OFF -DONDAVEX_GTEST_SOURCE_DIR=/usr/src/googletest \
    -DONDAVEX_NATIVE_TONEGEN="$(realpath "$BUILD_DIR")/cli/tonegen"
  cmake --build "$dir"
  for program in cli/tonegen tonegen/libtonegen.so platform/libtonegen-platform.so \
                 tests/synth/synth_tests; do
    if ! file -L "$dir/$program" | grep -q "ARM aarch64"; then
      echo "test.sh: $dir/$program is not an arm64 program:" >&2
      file -L "$dir/$program" >&2
      return 1
    fi
  done
  # Fewer random settings in the synthesis comparison: emulation is slow.
  SYNTH_RANDOM_CASES=${SYNTH_RANDOM_CASES:-200} \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}
phase arm64 cross "$@"

# The library, the tool and the fuzz harnesses built with clang (libFuzzer),
# as tools/fuzz.sh builds them, so the library keeps building with both
# compilers. A compile only.
phase clang env FUZZ_DIR="${FUZZ_DIR:-build-fuzz}" CMAKE_CXX_COMPILER_LAUNCHER="${launcher[*]:+ccache}" \
  tools/fuzz.sh --build

# The whole suite once more under AddressSanitizer and
# UndefinedBehaviorSanitizer.
phase sanitized env ONDAVEX_TEST_JOBS="$jobs" tools/sanitized-tests.sh "$@"
