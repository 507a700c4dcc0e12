#!/usr/bin/env bash
# Installs, builds and runs the main job: only what the demo host and the component it loads
# need is installed and built, in a build without tests; ./test.sh installs and builds the rest.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
bash scripts/install-deps.sh demo
BUILD_TARGETS=kestrune-demo bash scripts/build.sh "$root/build/demo" -DBUILD_TESTING=OFF
exec "$root/build/demo/demo/kestrune-demo" "$@"
