#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan + fuzzer coverage) in their own
# build folder and runs each in one process, one after the other, for SECONDS on its
# seed corpus (new inputs go to a working corpus in the build folder). Prints each
# target's executions and fails when any target finds a crash, a leak, a hang or
# undefined behaviour, ends before its time for any other reason, or runs fewer than
# MIN_RUNS inputs. The input that caused a finding is kept under FINDINGS/<target>/;
# once fixed, it belongs in fuzz/corpus/<target>/, which the test suite replays.
#
#   fuzz/run_fuzzers.sh SECONDS [TARGET...]
#
# Environment: QUORB_FUZZ_BUILD_DIR (default build-fuzz at the top of the tree),
# QUORB_FUZZ_SOURCE_DIR (default the tree holding this script), QUORB_FUZZ_JOBS
# (build parallelism, default 2), QUORB_FUZZ_FINDINGS_DIR (default fuzz/findings in the
# build folder), QUORB_FUZZ_MIN_RUNS (default 10 per second of SECONDS).
set -euo pipefail

# The whole script is one function, so bash has read all of it before it starts.
main() {
  if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 SECONDS [TARGET...]" >&2
    exit 2
  fi
  seconds=$1
  shift

  fuzz_dir=$(cd "$(dirname "$0")" && pwd)
  source_dir=${QUORB_FUZZ_SOURCE_DIR:-$(dirname "$fuzz_dir")}
  build_dir=${QUORB_FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
  jobs=${QUORB_FUZZ_JOBS:-2}
  findings_root=${QUORB_FUZZ_FINDINGS_DIR:-$build_dir/fuzz/findings}
  min_runs=${QUORB_FUZZ_MIN_RUNS:-$((seconds * 10))}

  targets=("$@")
  if [[ ${#targets[@]} -eq 0 ]]; then
    targets=(png_container_fuzzer png_metadata_fuzzer chain_json_fuzzer history_listing_fuzzer
             settings_ini_fuzzer cli_arguments_fuzzer xz_stream_container_fuzzer
             history_container_fuzzer record_recovery_fuzzer receipt_text_fuzzer)
  fi

  CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORB_FUZZ=ON -DQUORB_SANITIZE=ON >/dev/null
  cmake --build "$build_dir" --target "${targets[@]}" -j"$jobs"

  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

  failed=()
  summary=()
  for target in "${targets[@]}"; do
    seeds=$fuzz_dir/corpus/$target
    work=$build_dir/fuzz/work/$target
    findings=$findings_root/$target
    log=$build_dir/fuzz/$target.log
    mkdir -p "$work" "$findings"

    dictionary=$fuzz_dir/${target%_fuzzer}.dict
    [[ $target == png_* ]] && dictionary=$fuzz_dir/png.dict
    dict_option=()
    [[ -f $dictionary ]] && dict_option=(-dict="$dictionary")

    echo "== $target: ${seconds}s"
    status=0
    "$build_dir/fuzz/$target" "$work" "$seeds" -max_total_time="$seconds" -timeout=30 \
      -rss_limit_mb=2048 -print_final_stats=1 "${dict_option[@]}" \
      -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
    rate=$(grep -o 'exec/s: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
    # libFuzzer ends a full run with "Done N runs in S second(s)"; anything else (a
    # finding, an exception or exit in a harness, a signal) is an early end.
    verdict=ok
    if grep -q '^==[0-9]*==ERROR\|^SUMMARY: \|runtime error:\|Test unit written' "$log"; then
      verdict=finding
    elif [[ $status -ne 0 ]] || ! grep -q '^Done [0-9]* runs in' "$log"; then
      verdict="ended early (exit $status)"
    elif [[ ${runs:-0} -lt $min_runs ]]; then
      verdict="too few runs (fewer than $min_runs)"
    fi
    summary+=("$(printf '%-28s %10s runs  %7s exec/s  %s' "$target" "${runs:-?}" "${rate:-?}" "$verdict")")
    if [[ $verdict != ok ]]; then
      failed+=("$target")
      echo "   $verdict in $target (log: $log, inputs kept in $findings/)"
      grep -m5 'ERROR\|runtime error\|Test unit written\|terminate called\|deadly signal' "$log" | sed 's/^/   /' || true
      tail -n 3 "$log" | sed 's/^/   | /'
    fi
    rmdir "$findings" 2>/dev/null || true
  done

  echo "== summary"
  printf '%s\n' "${summary[@]}"
  if [[ ${#failed[@]} -gt 0 ]]; then
    echo "failed: ${failed[*]}" >&2
    exit 1
  fi
}

main "$@"
