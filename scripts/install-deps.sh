#!/usr/bin/env bash
# install-deps.sh [demo|all]: installs what the build needs on Debian 12. "demo" (./run.sh) is
# what the component and the demo host need; "all" (./test.sh, the default) adds every test
# configuration's tools. Idempotent and quiet: apt-get runs only when a package is missing.
set -euo pipefail
set_name=${1:-all}

# The component, the test host and the demo host (a build without tests).
demo_packages=(
  cmake ninja-build g++ pkg-config
  libboost-dev libboost-thread-dev
  # the adapters' bridge is configured beside the component
  libjsoncpp-dev libutfcpp-dev
  libx11-dev libxi-dev libxrandr-dev libstb-dev
  # the demo finds its own windows by the X server's record of their clients' processes (asked
  # through XCB, which keeps no process-wide extension state), and looks at other clients'
  # windows by requests whose errors come back to the asker (XCB)
  libxcb-res0-dev libx11-xcb-dev
  # apt-get source unpacks the Debian source packages built here (tinyxml2, lodepng)
  dpkg-dev
)
test_packages=(
  libboost-locale-dev libboost-regex-dev libboost-system-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # dialog frame: fonts for Xvfb, clipboard and monitor checks; Xnest, a server without some
  # pixmap depths
  xfonts-base xclip x11-xserver-utils xnest
  # dialogs under a window manager that keeps their window unmapped (iconic, another desktop),
  # and a close through it; managers that frame a client at other depths (twm: one level, icewm:
  # two), and a compositing manager beside them
  openbox wmctrl twm icewm xcompmgr
  # keyboard-capture tests: a virtual X server, a second master keyboard, injected keys
  xvfb xinput xdotool libxtst-dev x11-xkb-utils x11-utils
  # tVariant layout check of the Windows build (a ctest calls the cross compiler)
  g++-mingw-w64-x86-64
  # macOS back ends tested over our framework stand-in: GCC's Objective-C++ and libobjc
  gobjc++
  # the android flavour: JNI headers, javac, and the JVM its tests run in
  openjdk-17-jdk-headless
  # Windows builds (the posix flavour has std::thread) and their tests under wine64, with
  # COM ports on socat ptys; never wine32, which breaks /usr/bin/wine here. Without its preloader
  # wine's loader now and then finds the page of the shared user data taken by a heap placed at
  # random, and the program fails to start.
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine64-preloader socat
  # the ActiveX adapter's interfaces: widl, and wine's system IDL files
  mingw-w64-tools libwine-dev
  # the native-messaging host end to end: a headless browser loads a test extension
  chromium
)
# The 32-bit library: Debian's multilib compiler and the i386 libraries through multiarch. They
# co-install with the amd64 ones; wine32, which breaks wine64 here, comes with none of them.
i386_packages=(
  g++-multilib
  libx11-dev:i386 libxi-dev:i386 libxrandr-dev:i386 libboost-thread1.74-dev:i386 libstb-dev:i386
)

case $set_name in
  demo) packages=("${demo_packages[@]}"); i386_packages=() ;;
  all) packages=("${demo_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: install-deps.sh [demo|all]" >&2; exit 2 ;;
esac

# One query for every package: "dpkg -s" per name takes a quarter of a second each, and answers
# "ambiguous" for a package installed for two architectures.
declare -A installed=()
while read -r status name; do
  [ "$status" = ii ] && installed[$name]=1
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' 2>/dev/null)
native=$(dpkg --print-architecture)
is_installed() {
  [ -n "${installed[$1]:-}" ] || { [[ $1 != *:* ]] && [ -n "${installed[$1:$native]:-}" ]; }
}

missing=()
for p in "${packages[@]}"; do
  is_installed "$p" || missing+=("$p")
done
missing_i386=()
for p in "${i386_packages[@]}"; do
  is_installed "$p" || missing_i386+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_i386[@]} -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# Other jobs on the machine may be holding apt's lock.
apt=("${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 -qq)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
quiet() { "$@" >"$log" 2>&1 || { cat "$log" >&2; return 1; }; }

if [ ${#missing_i386[@]} -gt 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  quiet "${sudo_cmd[@]}" dpkg --add-architecture i386 || true
fi
quiet "${apt[@]}" update
[ ${#missing[@]} -eq 0 ] || quiet "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
if [ ${#missing_i386[@]} -gt 0 ] &&
   ! quiet "${apt[@]}" install -y --no-install-recommends "${missing_i386[@]}"; then
  echo "install-deps: the i386 packages cannot be installed here: the 32-bit library is not built" >&2
fi
