#!/usr/bin/env bash
# Installs, builds and runs the main job: only what the demo host and the component it loads
# need is installed and built, in a build without tests; ./test.sh installs and builds the rest.
# Only the demo writes to standard output: the steps before it report on standard error, so a
# pipe (./run.sh | head -5) gets the demo's lines and never stops the build.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
bash scripts/install-deps.sh demo >&2
BUILD_TARGETS=kestrune-demo bash scripts/build.sh "$root/build/demo" -DBUILD_TESTING=OFF >&2
exec "$root/build/demo/demo/kestrune-demo" "$@"
