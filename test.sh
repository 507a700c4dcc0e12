#!/usr/bin/env bash
# Installs, builds and runs every test: a normal build, an ASan+UBSan build, a TSan build (the
# TSan build runs the tests labelled "threads"), the android flavour, whose tests run inside a JVM
# with -Xcheck:jni, the macos flavour (the macOS deliverables over our stand-ins for the
# frameworks, run here), the 32-bit Linux library (its file is checked, not run), the 64-bit Windows
# build with its tests under wine, and the 32-bit Windows build, checked by its file only.
set -uo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
# shellcheck source=scripts/ctest-log.sh
source scripts/ctest-log.sh
bash scripts/install-deps.sh all || { echo "dependency installation failed"; exit 1; }

# CTEST_JOBS, when set, caps how many tests run at once (else one per core); NINJA_FLAGS, when
# set, goes to Ninja (-j2: two build jobs).
jobs=${CTEST_JOBS:-$(nproc)}
passed=0; failed=0; skipped=0; status=0
# CTEST_WRAPPER, when set, runs ctest inside it (the wine session of the Windows tests).
run_config() { # name, ctest args, cmake args...
  local name=$1 ctest_args=$2; shift 2
  local dir="$root/build/$name" log start=$SECONDS
  echo "== $name: build"
  if ! bash scripts/build.sh "$dir" "$@"; then
    echo "== $name: build FAILED"; status=1; return
  fi
  echo "== $name: built in $((SECONDS - start)) s; test"
  start=$SECONDS
  log=$(mktemp)
  local junit="$log.junit.xml"
  (cd "$dir" && ${CTEST_WRAPPER:-} ctest --output-on-failure -j "${CTEST_JOBS:-$jobs}" --timeout 300 \
    --repeat until-pass:2 --output-junit "$junit" $ctest_args) >"$log" 2>&1
  local rc=$?
  echo "== $name: tested in $((SECONDS - start)) s"
  cat "$log"
  local counts
  counts=$(ctest_counts "$junit")
  if [ -n "$counts" ]; then
    # A test that fails once on a loaded machine gets a second run; name it so it is looked into.
    local tests
    tests=$(mktemp)
    (cd "$dir" && ctest -N $ctest_args) >"$tests.all" 2>&1
    ctest_tests "$tests.all" >"$tests"
    ctest_retry_notices "$name" "$log" "$tests"
    rm -f "$tests" "$tests.all"
    local p f s
    read -r p f s <<<"$counts"
    passed=$((passed + p)); failed=$((failed + f)); skipped=$((skipped + s))
  else
    # No test listed (a program whose listing failed stops them all) or ctest ended early.
    echo "== $name: ctest gave no summary (exit status $rc)"
    rc=1
  fi
  rm -f "$log" "$junit"
  [ $rc -eq 0 ] || status=1
}

run_config normal "" 
run_config asan "" -DKESTRUNE_SANITIZE=asan
run_config tsan "-L threads" -DKESTRUNE_SANITIZE=tsan -DKESTRUNE_TSAN_ONLY_THREADED=ON
# OpenJDK 17 even where another JDK is the default.
JAVA_HOME=/usr/lib/jvm/java-17-openjdk-amd64 run_config android "-L android" -DKESTRUNE_PLATFORM=android
run_config macos "" -DKESTRUNE_PLATFORM=macos
# install-deps.sh goes on without the i386 packages when the machine cannot have them.
if echo 'int main() {}' | g++ -m32 -x c++ - -o /dev/null -lX11 -lXi >/dev/null 2>&1; then
  run_config lin32 "" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/Lin32Toolchain.cmake" -DKESTRUNE_LIBRARY_ONLY=ON
else
  echo "== lin32: SKIPPED: g++ -m32 cannot link against the i386 X libraries (see scripts/install-deps.sh)"
fi
# The Windows tests share one wine session (one desktop and its focus, one registry, one
# wineserver): with more than two at a time, one now and then upsets another.
CTEST_JOBS=$((jobs < 2 ? jobs : 2)) CTEST_WRAPPER="bash $root/scripts/wine-session.sh" \
  run_config win64 "" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake"
run_config win32 "" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw32.cmake" -DKESTRUNE_LIBRARY_ONLY=ON

echo "tests: $passed passed, $failed failed, $skipped skipped"
exit $status
