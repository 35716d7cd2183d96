#!/bin/bash
# Runs the fuzz targets of a build made with the fuzz or fuzz-coverage preset,
# each *_fuzzer program under fuzz/ in it:
#
#   tools/build/fuzz.sh run FUZZ_BUILD SECONDS
#       each target for SECONDS, from the committed seeds (fuzz/corpus/NAME)
#       and a working corpus of its own (FUZZ_BUILD/corpus/NAME); any crash or
#       broken invariant fails the run, its input kept in FUZZ_BUILD/
#   tools/build/fuzz.sh coverage COVERAGE_BUILD FUZZ_BUILD
#       replays the seeds and FUZZ_BUILD's working corpora through the
#       coverage build and reports the core's line coverage
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

# Every finding stops the program at once, and stack use after return is
# looked for too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# targets BUILD: the fuzz targets' names, without _fuzzer.
targets() {
    local program found=0
    for program in "$1"/fuzz/*_fuzzer; do
        [ -x "$program" ] || continue
        found=1
        program=${program##*/}
        echo "${program%_fuzzer}"
    done
    [ "$found" = 1 ] || { echo "fuzz.sh: $1/fuzz holds no fuzz target; build it first" >&2; return 1; }
}

case "${1:-}" in
    run)
        [ $# = 3 ] || { echo "usage: $0 run FUZZ_BUILD SECONDS" >&2; exit 2; }
        build=$2 seconds=$3
        mapfile -t names < <(targets "$build")
        [ ${#names[@]} -gt 0 ] || exit 1
        set -o pipefail
        for t in "${names[@]}"; do
            mkdir -p "$build/corpus/$t"
            echo "fuzzing $t for $seconds s"
            "$build/fuzz/${t}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
                -artifact_prefix="$build/" "$build/corpus/$t" "fuzz/corpus/$t" 2>&1 | tail -n 12
        done
        ;;
    coverage)
        [ $# = 3 ] || { echo "usage: $0 coverage COVERAGE_BUILD FUZZ_BUILD" >&2; exit 2; }
        build=$2 corpora=$3
        mapfile -t names < <(targets "$build")
        [ ${#names[@]} -gt 0 ] || exit 1
        objects=()
        for t in "${names[@]}"; do
            mkdir -p "$corpora/corpus/$t"
            LLVM_PROFILE_FILE="$build/$t.profraw" "$build/fuzz/${t}_fuzzer" -runs=0 \
                "$corpora/corpus/$t" "fuzz/corpus/$t" >/dev/null 2>&1
            objects+=(-object "$build/fuzz/${t}_fuzzer")
        done
        llvm-profdata merge -o "$build/all.profdata" "$build"/*.profraw
        # The first program is named as the binary, the others as -object.
        llvm-cov report "${objects[@]:1}" -instr-profile="$build/all.profdata" core/
        ;;
    *)
        echo "usage: $0 run FUZZ_BUILD SECONDS | coverage COVERAGE_BUILD FUZZ_BUILD" >&2
        exit 2
        ;;
esac
