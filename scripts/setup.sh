#!/usr/bin/env bash
# Installs every system package the build and the tests need on a bare Debian 12
# machine. Safe to run again: apt-get skips what is already there.
#   setup.sh          what the native (x86-64) build and tests need
#   setup.sh --build-only  only what building the plug-in, the Standalone and the renderer
#                     needs (scripts/install.sh), without the test tools and the peer
#                     plug-ins the benchmarks compare with
#   --list            with any of the above: print the packages, one a line, and install nothing
#   setup.sh --arm64  that, and the cross build for 64-bit ARM: Debian's cross compiler,
#                     qemu user emulation and the arm64 -dev packages through multiarch
#   setup.sh --windows  that, and the cross build for 64-bit Windows: Debian's MinGW-w64
#                     compiler and zlib, and Wine to run the tests (libpng, libjpeg and
#                     GoogleTest are built from Debian's sources by scripts/windows-deps.sh)
set -euo pipefail

arm64=0
windows=0
build_only=0
list=0
for option in "$@"; do
  case "$option" in
    --arm64) arm64=1 ;;
    --windows) windows=1 ;;
    --build-only) build_only=1 ;;
    --list) list=1 ;;
    *) echo "usage: setup.sh [--build-only | [--arm64] [--windows]] [--list]" >&2; exit 2 ;;
  esac
done
if [ "$build_only" = 1 ] && [ "$arm64$windows" != 00 ]; then
  echo "setup.sh: --build-only is for this machine's own build; the cross builds run the tests" >&2
  exit 2
fi

# What the plug-in, the Standalone and the renderer are built with.
build_packages=(
  build-essential cmake pkg-config patch
  juce-modules-source
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
  libxrandr-dev libxrender-dev libgl-dev
  lv2-dev libsndfile1-dev libebur128-dev libxsimd-dev
)

# What the tests, the sanitizer builds and the benchmarks add: test frameworks, the
# hosts and checkers the tests load the bundles with, a virtual display, a JACK server,
# and the peer plug-ins the benchmarks compare with.
test_packages=(
  libgtest-dev googletest libbenchmark-dev
  libmpfr-dev
  clang libclang-rt-14-dev clang-format-14
  xvfb xauth libxtst-dev
  sordi lilv-utils liblilv-dev jalv jackd2
  calf-plugins invada-studio-plugins-lv2
  debhelper dpkg-dev lintian help2man appstream desktop-file-utils file
)

packages=("${build_packages[@]}")
if [ "$build_only" = 0 ]; then packages+=("${test_packages[@]}"); fi

# What the cross build links against, as arm64 packages; the headers-only ones
# (xsimd, the LV2 headers and schemas) come from the native list above.
arm64_packages=(
  g++-aarch64-linux-gnu qemu-user-static
  libasound2-dev:arm64 libjack-jackd2-dev:arm64 libfreetype-dev:arm64 libfontconfig1-dev:arm64
  libx11-dev:arm64 libxcomposite-dev:arm64 libxcursor-dev:arm64 libxext-dev:arm64 libxtst-dev:arm64
  libxinerama-dev:arm64 libxrandr-dev:arm64 libxrender-dev:arm64 libgl-dev:arm64
  libjpeg-dev:arm64 libpng-dev:arm64 zlib1g-dev:arm64
  libgtest-dev:arm64 liblilv-dev:arm64 libsndfile1-dev:arm64 libebur128-dev:arm64
)

# The posix thread model (std::thread, std::mutex); wine64 alone, without the wine
# wrapper scripts: the tests start /usr/lib/wine/wine64 directly. nsis and zip make the
# installer and the portable zip (scripts/package-windows.sh).
windows_packages=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 nsis zip
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ "$arm64" = 1 ]; then
  if [ "$list" = 0 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $SUDO dpkg --add-architecture arm64
  fi
  packages+=("${arm64_packages[@]}")
fi
if [ "$windows" = 1 ]; then
  packages+=("${windows_packages[@]}")
fi

if [ "$list" = 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "All system packages present."
fi

# The arm64 programs run under qemu-aarch64. The tests start them directly and also from
# other programs (a shell pipe into the renderer, a test starting the Standalone), so the
# kernel is told to hand every aarch64 executable to qemu, with the registration Debian's
# qemu-user-static ships.
if [ "$arm64" = 1 ]; then
  binfmt=/proc/sys/fs/binfmt_misc
  if [ ! -e "$binfmt/register" ]; then
    $SUDO mount -t binfmt_misc binfmt_misc "$binfmt" ||
      { echo "setup.sh: cannot mount $binfmt; arm64 programs will not start from other programs" >&2; exit 1; }
  fi
  if [ ! -e "$binfmt/qemu-aarch64" ]; then
    $SUDO sh -c "cat /usr/lib/binfmt.d/qemu-aarch64.conf > $binfmt/register" ||
      { echo "setup.sh: cannot register qemu-aarch64 with the kernel" >&2; exit 1; }
  fi
fi
