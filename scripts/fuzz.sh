#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer (preset fuzz, clang) and runs each
# for a bounded time on its corpus from the tree. New inputs go to a
# throw-away folder; a crash leaves its input there and fails the run.
#   scripts/fuzz.sh [seconds per target, default 10]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh"
seconds="${1:-10}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target corvane_fuzz_step

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
while IFS=$'\t' read -r name binary corpus; do
    mkdir -p "$work/$name"
    log="$work/$name.log"
    # -timeout: one input taking longer than 5 s counts as a hang.
    if timeout $((seconds + 120)) "$binary" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
        -artifact_prefix="$work/$name-" "$work/$name" ${corpus:+"$corpus"} >"$log" 2>&1; then
        runs="$(grep -o 'Done [0-9]* runs' "$log" | tail -1 || true)"
        printf '%-34s ok (%s)\n' "$name" "${runs:-no summary}"
    else
        printf '%-34s FAILED; its output ends:\n' "$name"
        tail -n 40 "$log"
        status=1
    fi
done <build/fuzz/fuzz_step.txt
exit "$status"
