#!/usr/bin/env bash
# Every test: the sources' formatting, unit tests natively and under ASan+UBSan (clang, whose
# build also gives the fuzz targets for a short run of each) and TSan, the UI's tests (Vitest,
# and end to end in Chromium), the Windows cross build, and its win32 seam under Wine. Every
# build of the project's own code treats a warning as an error.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
start=$SECONDS

step() { printf '\n== %s (%ss)\n' "$1" $((SECONDS - start)); }
# Unity builds: each batch of sources parses the heavy headers once. Developers' own builds
# stay one file per unit, which also keeps every file's own includes honest.
configure() { cmake --preset "$1" -DCMAKE_UNITY_BUILD=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null; }

step "modules: no include loop between the modules of backend/"
bash scripts/check-modules.sh

step "format: the C++ sources as .clang-format has them"
git ls-files -z -- 'backend/*.cpp' 'backend/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
  'fuzz/*.cpp' 'fuzz/*.h' | xargs -0 clang-format --dry-run --Werror

step "linux: build and unit tests"
configure linux
cmake --build --preset linux -j"$jobs"
ctest --preset linux -j"$jobs"

step "ui: formatting (the UI's packages came with the linux build), unit tests, and end-to-end in Chromium against the real backend"
git ls-files -z -- '*.mjs' ':!:ui/*' | xargs -0 ui/node_modules/.bin/prettier --check
(cd ui && node_modules/.bin/prettier --check src e2e '*.ts' '*.json' && npm test && npm run e2e)

step "linux-asan: build, unit tests, and a short run of each libFuzzer target"
configure linux-asan
cmake --build --preset linux-asan -j"$jobs"
ctest --preset linux-asan -j"$jobs"
FUZZ_BUILD=build/linux-asan bash scripts/fuzz.sh -max_total_time=15

step "linux-tsan: build and unit tests"
configure linux-tsan
cmake --build --preset linux-tsan -j"$jobs"
ctest --preset linux-tsan -j"$jobs"

step "windows-cross: build lumenor.exe and the wine tests"
configure windows-cross
cmake --build --preset windows-cross -j"$jobs"
test -f build/windows-cross/backend/lumenor.exe

step "wine: the win32 seam on a real Win32"
bash tests/wine/with-wine.sh ctest --test-dir build/windows-cross -L wine --output-on-failure

step "done"
