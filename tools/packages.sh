# Debian packages the project builds, runs and tests with. Sourced by
# run.sh and test.sh.
ONDAVEX_BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev
  libpulse-dev libpipewire-0.3-dev libjpeg-dev libflac-dev libsndfile1-dev libsoxr-dev libfftw3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
ONDAVEX_RUN_PACKAGES=(
  pulseaudio-utils fonts-dejavu-core qt6-wayland
)
ONDAVEX_TEST_PACKAGES=(
  pulseaudio pulseaudio-utils xvfb xauth x11-utils sox python3 fpc
  dpkg-dev file fakeroot imagemagick xdotool zsh ffmpeg flac util-linux
  debhelper lintian librsvg2-bin
  openbox wmctrl weston xwayland desktop-file-utils
  dbus-daemon at-spi2-core python3-pyatspi appstream shared-mime-info
  pipewire pipewire-pulse wireplumber pipewire-bin
)
# The arm64 build of test.sh: Debian's cross compiler, qemu-user to run the
# programs, and GoogleTest's sources to build it for the target.
ONDAVEX_CROSS_PACKAGES=(
  g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user googletest file
)

# The clang build of the library and the fuzz harnesses (tools/fuzz.sh):
# clang 14 and its runtime libraries (libFuzzer, the sanitizers).
ONDAVEX_CLANG_PACKAGES=(
  clang-14 libclang-rt-14-dev
)

# Installs whatever of the given packages is missing (needs root or sudo).
ondavex_install_missing() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
