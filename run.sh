#!/usr/bin/env bash
# Installs, builds and runs the main job.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh "$root/build/normal"
demo="$root/build/normal/demo/kestrune-demo"
if [ -x "$demo" ]; then
  exec "$demo" "$@"
fi
echo "Built artefacts:"
find "$root/build/normal" -maxdepth 3 \( -name '*.so' -o -name '*.a' \) -printf '  %P\n' | sort
