#!/usr/bin/env bash
# Stage: Fuzzing (libFuzzer with AddressSanitizer + UndefinedBehaviorSanitizer)
# Each target of fuzz/ runs a bounded number of inputs, starting from its seed corpus and past
# findings, with its dictionary. New inputs go to a temporary folder; the committed corpus is
# never changed. A finding stops the stage: its input is kept under build-fuzz/findings/ and
# belongs, once fixed, in fuzz/regressions/<target>/ (replayed by every test build).
#   ORVALUME_FUZZ_RUNS  inputs per target (default 20000)
#   ORVALUME_FUZZ_SEED  libFuzzer's random seed (default 1, so that a run can be repeated)
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs="${ORVALUME_JOBS:-$(nproc)}"
runs="${ORVALUME_FUZZ_RUNS:-20000}"
seed="${ORVALUME_FUZZ_SEED:-1}"
build_dir=build-fuzz

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DORVALUME_SANITIZE=ON -DORVALUME_BUILD_FUZZERS=ON \
    -DORVALUME_BUILD_TESTS=OFF -DORVALUME_BUILD_BENCHMARKS=OFF >/dev/null
targets=(config language update_answer update_response key_handler statistics)
cmake --build "$build_dir" -j"$jobs" --target "${targets[@]/#/fuzz_}"

work="$(mktemp -d "${TMPDIR:-/tmp}/orvalume-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
findings="$build_dir/findings"
mkdir -p "$findings"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# One target per process, all at once (each is single-threaded).
run_target() {
    local target=$1 started=$SECONDS
    local inputs=(fuzz/corpus/"$target") dict=()
    [[ -d fuzz/regressions/$target ]] && inputs+=(fuzz/regressions/"$target")
    case $target in
    key_handler) ;;
    update_response) dict=(-dict=fuzz/dict/http.dict) ;;
    *) dict=(-dict=fuzz/dict/json.dict) ;;
    esac
    mkdir -p "$work/$target"
    if ! "$build_dir/fuzz/fuzz_$target" -runs="$runs" -seed="$seed" -max_len=4096 -timeout=20 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$target-" "${dict[@]}" \
        "$work/$target" "${inputs[@]}" >"$work/$target.log" 2>&1; then
        return 1
    fi
    local executed
    executed="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")"
    echo "fuzz_$target: ${executed:-?} inputs, $((SECONDS - started)) s, no finding"
}
pids=()
for target in "${targets[@]}"; do
    run_target "$target" &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    if ! wait "${pids[$i]}"; then
        target=${targets[$i]}
        tail -n 60 "$work/$target.log" >&2
        echo "[Erreur] fuzz_$target : entrée fautive gardée dans $findings/" >&2
        failed=1
    fi
done
exit "$failed"
