#!/usr/bin/env bash
# Installs, builds and runs the main job: only the demo host and the component it loads are
# built; ./test.sh builds the rest.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
bash scripts/install-deps.sh
BUILD_TARGETS=kestrune-demo bash scripts/build.sh "$root/build/normal"
exec "$root/build/normal/demo/kestrune-demo" "$@"
