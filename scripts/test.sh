#!/usr/bin/env bash
# Every test: unit tests natively and under ASan+UBSan and TSan, a short run of each fuzz
# target, the UI's tests (Vitest, and end to end in Chromium), the Windows cross build, and its
# win32 seam under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
start=$SECONDS

step() { printf '\n== %s (%ss)\n' "$1" $((SECONDS - start)); }

step "modules: no include loop between the modules of backend/"
bash scripts/check-modules.sh

step "linux: build and unit tests"
cmake --preset linux >/dev/null
cmake --build --preset linux -j"$jobs"
ctest --preset linux -j"$jobs"

step "fuzz: a short run of each libFuzzer target"
cmake --preset linux-fuzz >/dev/null
cmake --build --preset linux-fuzz -j"$jobs" --target lumenor_fuzz_bridge lumenor_fuzz_persistence
bash scripts/fuzz.sh -max_total_time=15

step "ui: unit tests and end-to-end in Chromium against the real backend"
(cd ui && npm test && npm run e2e)

step "linux-asan: build and unit tests"
cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan -j"$jobs"
ctest --preset linux-asan -j"$jobs"

step "linux-tsan: build and unit tests"
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j"$jobs"
ctest --preset linux-tsan -j"$jobs"

step "windows-cross: build lumenor.exe and the wine tests"
cmake --preset windows-cross >/dev/null
cmake --build --preset windows-cross -j"$jobs"
test -f build/windows-cross/backend/lumenor.exe

step "wine: the win32 seam on a real Win32"
bash tests/wine/with-wine.sh ctest --test-dir build/windows-cross -L wine --output-on-failure

step "done"
