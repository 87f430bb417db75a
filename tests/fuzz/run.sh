#!/usr/bin/env bash
# Builds the fuzz targets and runs each for SECONDS (default 60) on its seed corpus and the
# corpus kept from earlier runs; fails on any crash, leak, timeout, out-of-memory or sanitizer report.
# Usage: tests/fuzz/run.sh [SECONDS] [TARGET...]   (targets: interpreter layout values tools)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(interpreter layout values tools)
build="${KINROLL_FUZZ_BUILD:-$root/build-fuzz}"

"$here/build.sh" "$build"
seeds="$(mktemp -d "${TMPDIR:-/tmp}/kinroll-seeds-XXXXXX")"
trap 'rm -rf "$seeds"' EXIT
"$here/seed_corpus.sh" "$seeds"

# One target for $seconds; its report on stdout (or stderr when it fails), a failure in its status.
fuzz_one() {
    local t=$1 corpus="$build/corpus/$1" artifacts="$build/artifacts/$1" log="$build/fuzz_$1.log" rc execs
    mkdir -p "$corpus" "$artifacts"
    local dict=()
    [ -f "$here/$t.dict" ] && dict=("-dict=$here/$t.dict")
    echo "fuzz_$t: ${seconds} s (log $log)"
    set +e
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        "$build/fuzz_$t" "$corpus" "$seeds/$t" "${dict[@]}" \
        -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -close_fd_mask=3 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1
    rc=$?
    set -e
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    if [ $rc -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|SUMMARY: ' "$log"; then
        echo "fuzz_$t FAILED (exit $rc) after ${execs:-?} executions; artifacts in $artifacts:"
        ls "$artifacts" || true
        grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$log" | head -20 || true
        return 1
    fi
    echo "fuzz_$t: clean, ${execs:-?} executions"
}

# Each target is one process of one core: with a core for each they run side by side, each for
# its whole time, otherwise one after another.
status=0
cores=$(nproc 2>/dev/null || echo 1)
if [ "$cores" -gt ${#targets[@]} ]; then
    declare -A pid
    for t in "${targets[@]}"; do
        fuzz_one "$t" >"$build/fuzz_$t.report" 2>&1 &
        pid[$t]=$!
    done
    for t in "${targets[@]}"; do
        if wait "${pid[$t]}"; then cat "$build/fuzz_$t.report"; else cat "$build/fuzz_$t.report" >&2; status=1; fi
    done
else
    for t in "${targets[@]}"; do
        fuzz_one "$t" || status=1
    done
fi
exit $status
