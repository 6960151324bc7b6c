#!/usr/bin/env bash
# Runs each libFuzzer target of the linux-fuzz build, one after another, on a working copy of
# its committed seed corpus. Extra arguments go to libFuzzer, for example:
#   bash scripts/fuzz.sh -max_total_time=15     # the short run of scripts/test.sh
#   bash scripts/fuzz.sh -runs=10000000         # a long run
# FUZZ_BUILD names another build directory; FUZZ_TARGETS a subset ("bridge persistence tray").
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD:-build/linux-fuzz}
args=("$@")
((${#args[@]})) || args=(-max_total_time=15)
for name in ${FUZZ_TARGETS:-bridge persistence tray}; do
  corpus="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name/"
  seeds=fuzz/corpus/$name
  mkdir -p "$corpus" "$artifacts"
  dict=()
  [[ -f fuzz/$name.dict ]] && dict=(-dict="fuzz/$name.dict")
  echo "== fuzz $name ${args[*]}"
  "$build/fuzz/lumenor_fuzz_$name" "${dict[@]}" -artifact_prefix="$artifacts" -print_final_stats=1 \
    "${args[@]}" "$corpus" "$seeds"
done
