#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12. Idempotent and quiet:
# apt-get runs only when a package is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libboost-dev libboost-locale-dev libboost-thread-dev libboost-regex-dev libboost-system-dev
  libtinyxml2-dev libjsoncpp-dev libutfcpp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev libxi-dev
  # keyboard-capture tests: a virtual X server, a second master keyboard, injected keys
  xvfb xinput xdotool libxtst-dev x11-xkb-utils x11-utils
  # tVariant layout check of the Windows build (a ctest calls the cross compiler)
  g++-mingw-w64-x86-64
  # macOS back ends tested over our framework stand-in: GCC's Objective-C++ and libobjc
  gobjc++
  # the android flavour: JNI headers, javac, and the JVM its tests run in
  openjdk-17-jdk-headless
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
log=$(mktemp)
if ! { "${sudo_cmd[@]}" apt-get update -qq && \
       "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2; rm -f "$log"; exit 1
fi
rm -f "$log"
