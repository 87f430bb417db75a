#!/usr/bin/env bash
# Cross-builds kinroll and its unit tests for aarch64, ppc64le and s390x (static, Debian's cross
# g++), runs the unit tests under qemu-user, and checks that small versions of the bench workloads
# write byte-identical pedigree files, Linkwise scripts and console output to x86-64.
#
# Usage: tests/cross/run.sh [--record] [target ...]
#   targets: native (this machine's own build), aarch64, ppc64le, s390x (default: all four).
#   --record runs the workloads natively and writes tests/cross/expected.md5 (on x86-64 only).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
here="$root/tests/cross"
out="$root/build-cross"
expected="$here/expected.md5"
record=0
if [ "${1:-}" = "--record" ]; then
    record=1
    shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(native aarch64 ppc64le s390x)
[ $record -eq 1 ] && targets=(native)
# The targets are built and run side by side, the machine's cores shared among them.
cores=$(nproc 2>/dev/null || echo 2)
jobs=$(( cores / ${#targets[@]} ))
[ $jobs -ge 1 ] || jobs=1
mkdir -p "$out"
source "$root/bench/workloads.sh"

declare -A triple=([aarch64]=aarch64-linux-gnu [ppc64le]=powerpc64le-linux-gnu [s390x]=s390x-linux-gnu)
declare -A qemu=([aarch64]=qemu-aarch64 [ppc64le]=qemu-ppc64le [s390x]=qemu-s390x)

# A small version of bench workload $1: a twentieth of the families (of p: its shape file's, in
# workload_md5s), and the Linkwise script.
small_workload() {
    "workload_$1" | awk '
        /^set (nfam|mzfam|halfsibs) / { $3 = int($3 / 20) }
        /^simulate / { print "write loc " substr($2, 1, length($2) - 4) ".in" }
        { print }'
}
# The console without its clock-dependent lines (as bench/run masks them).
masked_md5() {
    sed -E 's/^\|\|\|\| Job run: .{24}$/|||| Job run: <date>/; s/^This job took .*/This job took <t>/' "$1" |
        md5sum | cut -d' ' -f1
}

# Runs the small workloads with "$@" as the program; writes "<file> <md5>" lines to stdout
# and each run's wall-clock seconds to $times.
workload_md5s() {
    local dir start
    dir=$(mktemp -d "$out/work.XXXXXX")
    : >"$times"
    # The files the workloads read (p's shapes), a twentieth of its families too.
    workload_files "$dir"
    awk '/^shape / { $3 = int($3 / 20) } { print }' "$dir/p.fam" >"$dir/p.small" && mv "$dir/p.small" "$dir/p.fam"
    for w in a b c d p; do
        small_workload "$w" >"$dir/$w.cmd"
        start=$(date +%s.%N)
        (cd "$dir" && "$@" <"$w.cmd" >"$w.console")
        awk -v w="$w" -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%s %.2f\n", w, b - a }' >>"$times"
        echo "$w.ped $(md5sum <"$dir/$w.ped" | cut -d' ' -f1)"
        echo "$w.in $(md5sum <"$dir/$w.in" | cut -d' ' -f1)"
        echo "$w.console $(masked_md5 "$dir/$w.console")"
    done
    rm -rf "$dir"
}

# Googletest built from Debian's sources for the target, installed under the target's folder.
build_gtest() {
    local t=$1 dir=$out/$1
    [ -f "$dir/gtest/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
    mkdir -p "$dir"
    { cmake -S /usr/src/googletest -B "$dir/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$t.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$dir/gtest" &&
        cmake --build "$dir/gtest-build" -j$jobs && cmake --install "$dir/gtest-build"; } >"$dir/gtest.log" 2>&1 ||
        { tail -30 "$dir/gtest.log" >&2; return 1; }
}

# Configures and builds kinroll and the unit tests for target $1 (native: this machine).
build_target() {
    local t=$1 dir=$out/$1
    local args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST)
    if [ "$t" != native ]; then
        build_gtest "$t"
        args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$t.cmake" -DGTest_DIR="$dir/gtest/lib/cmake/GTest")
    fi
    mkdir -p "$dir"
    cmake -S "$root" -B "$dir/build" "${args[@]}" >"$dir/configure.log" 2>&1 || { tail -30 "$dir/configure.log" >&2; return 1; }
    # The unit tests: one executable per tests/unit/test_<module>.cpp (the others run programs).
    local units
    units=$(cd "$root/tests/unit" && ls test_*.cpp | sed 's/\.cpp$//' | grep -v '^test_support$')
    [ -n "$units" ] || { echo "no unit tests in tests/unit" >&2; return 1; }
    # (Static glibc warns about name lookups in googletest's streaming listener; they are not used.)
    cmake --build "$dir/build" -j$jobs --target kinroll $units >"$dir/build.log" 2>&1 ||
        { grep -v "statically linked\|in function" "$dir/build.log" | tail -30 >&2; return 1; }
    echo "$units"
}

# One target from build to md5 check; its report on stdout, a failure in its exit status.
run_target() {
    local t=$1 start fail=0 run units bin times
    start=$(date +%s)
    if [ "$t" = native ]; then
        run=()
    else
        run=("${qemu[$t]}")
    fi
    echo "== $t: building"
    units=$(build_target "$t") || { echo "FAIL $t: the build failed"; return 1; }
    bin="$out/$t/build"
    echo "== $t: unit tests"
    # googletest starts its death tests by clone(), which qemu-user does not emulate: they run natively.
    local filter=()
    [ "$t" = native ] || filter=(--gtest_filter=-*DeathTest*)
    local u exe pids=() names=()
    for u in $units; do
        exe=$(find "$bin" -type f -name "$u" -perm -u+x | head -1)
        if [ -z "$exe" ]; then
            echo "FAIL $t: $u was not built"
            fail=1
            continue
        fi
        # At most $jobs at once.
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
        "${run[@]}" "$exe" --gtest_brief=1 "${filter[@]}" </dev/null >"$out/$t/$u.log" 2>&1 &
        pids+=($!)
        names+=("$u")
    done
    local i
    for i in "${!pids[@]}"; do
        if ! wait "${pids[$i]}"; then
            echo "FAIL $t: ${names[$i]} (see $out/$t/${names[$i]}.log)"
            tail -30 "$out/$t/${names[$i]}.log"
            fail=1
        fi
    done
    echo "== $t: workloads"
    times="$out/$t/times.txt"
    workload_md5s "${run[@]}" "$bin/kinroll" </dev/null >"$out/$t/md5.now"
    echo "   seconds per small workload: $(tr '\n' ' ' <"$times")"
    if [ $record -eq 1 ]; then
        [ "$(uname -m)" = x86_64 ] || { echo "record on x86-64 only" >&2; return 2; }
        cp "$out/$t/md5.now" "$expected"
        echo "recorded $expected"
    elif ! diff "$expected" "$out/$t/md5.now"; then
        echo "FAIL $t: the workloads' files differ from x86-64 (above: < x86-64, > $t)"
        fail=1
    fi
    echo "== $t: done in $(($(date +%s) - start)) s"
    return $fail
}

for t in "${targets[@]}"; do
    [ "$t" = native ] && continue
    [ -n "${triple[$t]:-}" ] || { echo "unknown target $t" >&2; exit 2; }
    command -v "${triple[$t]}-g++" >/dev/null || { echo "FAIL $t: ${triple[$t]}-g++ is missing" >&2; exit 1; }
    command -v "${qemu[$t]}" >/dev/null || { echo "FAIL $t: ${qemu[$t]} is missing" >&2; exit 1; }
done
fail=0
declare -A pid
for t in "${targets[@]}"; do
    mkdir -p "$out/$t"
    run_target "$t" >"$out/$t/report.txt" 2>&1 &
    pid[$t]=$!
done
for t in "${targets[@]}"; do
    wait "${pid[$t]}" || fail=1
    cat "$out/$t/report.txt"
done
[ $fail -eq 0 ] && echo "cross: all passed"
exit $fail
