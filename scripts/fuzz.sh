#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer) into build/fuzz and runs each one on its corpus for a while.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#   SECONDS_PER_TARGET  default 600; .ci/run uses 20
#   TARGET              default all: midi_stream_parser reply_handler
#                       engine_device simulator_decoder seven_bit_codec
#                       image_loader option_parsers
# The seeds in tests/fuzz/corpus/TARGET are read, never written: new inputs go
# to build/fuzz/corpus/TARGET. A crash leaves its input in
# build/fuzz/crashes/TARGET/; once the fault is fixed, add that input to
# tests/fuzz/corpus/TARGET/, where every build replays it as a test.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(midi_stream_parser reply_handler engine_device simulator_decoder
                                     seven_bit_codec image_loader option_parsers)

bash scripts/setup-debian.sh fuzz

source scripts/compiler-cache.sh
# -O1 and line tables only: quick to build, fast enough to run, and crash
# reports still name the file and line.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DMIVO_SANITIZE=fuzz -DMIVO_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" >/dev/null
cmake --build build/fuzz --target mivo_fuzzers

# The longest input each target takes: a reply stream of a whole short
# update, several code packets of data, an image around the chunk size.
max_len() {
    case "$1" in
        engine_device) echo 2048 ;;
        seven_bit_codec) echo 16384 ;;
        *) echo 4096 ;;
    esac
}

dictionary() {
    [ "$1" = option_parsers ] && echo tests/fuzz/options.dict || echo tests/fuzz/protocol.dict
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=()
printf '%-20s %12s %10s %8s %8s %8s %s\n' target inputs exec/s corpus cov ft result
for target in "${targets[@]}"; do
    mkdir -p "build/fuzz/corpus/$target" "build/fuzz/crashes/$target" build/fuzz/logs
    log="build/fuzz/logs/$target.log"
    result=ok
    "build/fuzz/bin/fuzz_$target" "build/fuzz/corpus/$target" "tests/fuzz/corpus/$target" \
        -dict="$(dictionary "$target")" -max_len="$(max_len "$target")" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
        -artifact_prefix="build/fuzz/crashes/$target/" >"$log" 2>&1 || { result=FAILED; failed+=("$target"); }

    inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
    corpus=$(sed -n 's/.* corp: \([^ ]*\).*/\1/p' <<<"$last")
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    printf '%-20s %12s %10s %8s %8s %8s %s\n' "$target" "${inputs:-?}" "${rate:-?}" "${corpus:-?}" \
        "${cov:-?}" "${ft:-?}" "$result"
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzzing found faults in: ${failed[*]} (logs in build/fuzz/logs, inputs in build/fuzz/crashes)" >&2
    exit 1
fi
