#!/usr/bin/env bash
# The root Makefile's own rules, run against stand-ins: configure runs only when a tree
# needs it, and bench runs both benchmarks whatever the first returns.
# usage: test_make_rules.sh SOURCE_DIR
set -u
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Stands in for cmake: notes each configure line and leaves a cache in the tree;
# fails after that when FAIL_CONFIGURE is set, as a configure stopped half way does.
mkdir "$work/bin"
cat >"$work/bin/cmake" <<'EOF'
#!/usr/bin/env bash
echo "$*" >>"$CALLS"
while [ $# -gt 0 ]; do
    [ "$1" = "-B" ] && tree=$2
    shift
done
mkdir -p "$tree" && touch "$tree/CMakeCache.txt"
[ -z "${FAIL_CONFIGURE:-}" ]
EOF
chmod +x "$work/bin/cmake"

# make in the source folder with nothing of the caller's make, CI or WERROR leaking in;
# the first argument is extra environment (NAME=VALUE,... or -), the rest go to make.
run_make() {
    local extra=$1
    shift
    [ "$extra" = "-" ] && extra=""
    extra=${extra//,/ }
    # shellcheck disable=SC2086
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u CI -u WERROR PATH="$work/bin:$PATH" \
        CALLS="$work/calls" $extra make --no-print-directory -C "$source_dir" "$@" \
        >>"$work/make.log" 2>&1
}

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Steps in turn on one tree: its name, extra environment, whether make succeeds and
# whether cmake was run to configure.
tree="$work/tree"
while read -r step environment want_status want_configured; do
    rm -f "$work/calls"
    [ "$step" = "no-cache" ] && rm -f "$tree/CMakeCache.txt"
    run_make "$environment" -o deps configure BUILD="$tree"
    status=$?
    configured=$([ -s "$work/calls" ] && echo yes || echo no)
    [ "$status" -eq 0 ] && status=ok || status=fails
    if [ "$status" != "$want_status" ] || [ "$configured" != "$want_configured" ]; then
        fail "configure, $step: make $status, configured $configured;" \
            "wanted $want_status, $want_configured"
    fi
done <<'EOF'
fresh             -                     ok    yes
warm              -                     ok    no
ci-on             CI=1                  ok    yes
ci-on-warm        CI=1                  ok    no
ci-off            -                     ok    yes
no-cache          -                     ok    yes
broken            CI=1,FAIL_CONFIGURE=1 fails yes
after-broken      CI=1                  ok    yes
after-broken-warm CI=1                  ok    no
EOF

# bench with the build step left out: a stand-in frame benchmark that exits with the
# given status, and a start-up benchmark that exits with its own after leaving a mark.
bench_tree="$work/bench"
mkdir -p "$bench_tree"
printf '#!/bin/sh\ntouch "%s"\nexit "$1"\n' "$work/startup_ran" >"$work/startup_bench"
chmod +x "$work/startup_bench"
while read -r draw_status startup_status want_status; do
    printf '#!/bin/sh\nexit %s\n' "$draw_status" >"$bench_tree/bench_draw"
    chmod +x "$bench_tree/bench_draw"
    rm -f "$work/startup_ran"
    run_make - -o build bench BUILD="$bench_tree" \
        BENCH_STARTUP="$work/startup_bench $startup_status"
    status=$?
    [ "$status" -eq 0 ] && status=ok || status=fails
    [ -e "$work/startup_ran" ] || fail "bench, frame $draw_status: the start-up benchmark did not run"
    [ "$status" = "$want_status" ] ||
        fail "bench, frame $draw_status start-up $startup_status: make $status, wanted $want_status"
done <<'EOF'
0 0 ok
2 0 fails
1 0 fails
0 1 fails
2 1 fails
EOF

if [ "$failures" -ne 0 ]; then
    echo "--- make output"
    cat "$work/make.log"
    exit 1
fi
echo "make rules: all passed"
