#!/usr/bin/env bash
# build.sh <build-dir> [extra cmake args...]: configures (once) and builds one configuration.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -- -k 0 ${NINJA_FLAGS:-}
