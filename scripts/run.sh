#!/usr/bin/env bash
# Builds and starts the shell on the simulated desktop; extra arguments go to lumenor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j"$(nproc)" --target lumenor
exec build/linux/backend/lumenor "$@"
