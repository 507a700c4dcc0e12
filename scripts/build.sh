#!/usr/bin/env bash
# build.sh <build-dir> [extra cmake args...]: configures (once) and builds one configuration;
# BUILD_TARGETS, when set, names the only targets to build (with what they need).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# shellcheck disable=SC2086 # the lists split into words
cmake --build "$dir" ${BUILD_TARGETS:+--target $BUILD_TARGETS} -- -k 0 ${NINJA_FLAGS:-}
