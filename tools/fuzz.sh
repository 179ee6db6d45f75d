#!/usr/bin/env bash
# The fuzz targets of tests/fuzz, built with clang and libFuzzer into build/fuzz.
#
#   tools/fuzz.sh TARGET SECONDS   builds, then fuzzes one target; the corpus
#                                  grows in build/fuzz/corpus/TARGET and
#                                  failing inputs land in build/fuzz/artifacts/TARGET
#   tools/fuzz.sh --all SECONDS [N]  builds, then fuzzes every target, N at a
#                                  time (default 4), going on after findings, and
#                                  prints per target the executions, the corpus
#                                  size and the findings by kind
#   tools/fuzz.sh --list           the targets
#   tools/fuzz.sh --build          configures and builds the targets (test.sh does)
#   tools/fuzz.sh --replay TARGET  every seed and saved finding once (a test)
#   tools/fuzz.sh --run TARGET     a short run from the seeds (a test)
#
# QV_JOBS limits the build's jobs; QV_FUZZ_BUILD names another build folder.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QV_FUZZ_BUILD:-$top/build/fuzz}
found=$top/tests/fuzz/found

# A file that gets here is a finding: over 10 s for one input, a single
# allocation over 1 GiB, or over 2 GiB in all (the sanitizers' share included).
limits=(-timeout=10 -malloc_limit_mb=1024 -rss_limit_mb=2048)
# The short run is one fixed sequence of inputs (seed 1), cut off after a
# few seconds: every machine tries the same inputs, a slower one fewer.
short_runs=(-seed=1 -runs=10000 -max_total_time=3)
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export SDL_AUDIODRIVER=dummy QV_NONINTERACTIVE=1

build_targets() {
  . "$top/tools/deps.sh"
  # shellcheck disable=SC2086
  qv_install_packages $QV_BUILD_PACKAGES $QV_FUZZ_PACKAGES
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
  cmake --build "$build" -j "${QV_JOBS:-$(nproc)}" --target qv_fuzz_targets
}

binary() {
  local b="$build/fuzz-bin/fuzz_$1"
  [ -x "$b" ] || { echo "no fuzz target '$1' in $build (tools/fuzz.sh --list)" >&2; exit 2; }
  echo "$b"
}

# The seed folder and, when there are any, the saved findings.
corpora() {
  echo "$build/seeds/$1"
  [ -d "$found/$1" ] && echo "$found/$1"
  return 0
}

case "${1:-}" in
--list)
  ls "$build/fuzz-bin" 2>/dev/null | sed -n 's/^fuzz_//p'
  ;;
--build)
  build_targets
  ;;
--replay)
  b=$(binary "$2")
  mapfile -t inputs < <(corpora "$2" | xargs -I{} find {} -type f | sort)
  [ ${#inputs[@]} -gt 0 ] || { echo "no seeds for $2" >&2; exit 1; }
  exec "$b" "${limits[@]}" "${inputs[@]}"
  ;;
--run)
  b=$(binary "$2")
  work=$(mktemp -d "${TMPDIR:-/tmp}/qvfuzzrun.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/corpus"
  mapfile -t dirs < <(corpora "$2")
  "$b" "${limits[@]}" "${short_runs[@]}" -artifact_prefix="$work/" \
    "$work/corpus" "${dirs[@]}" || { ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null | head -5 | xargs -r -n1 sh -c 'echo "input: $0"; od -c "$0" | head -20'; exit 1; }
  ;;
--all)
  seconds=${2:?usage: tools/fuzz.sh --all SECONDS [N]}
  build_targets >/dev/null
  mkdir -p "$build/logs"
  "$0" --list | xargs -P "${3:-4}" -I{} sh -c '"$0" --survey {} "$1" >"$2/logs/{}.log" 2>&1' \
    "$0" "$seconds" "$build" || true # a target's findings are in its log
  printf '%-22s %12s %8s  %s\n' target executions corpus 'oom/timeout/crash'
  for t in $("$0" --list); do
    last=$(grep -E '^#[0-9]+: cov:' "$build/logs/$t.log" | tail -1)
    runs=$(echo "$last" | sed -n 's/^#\([0-9]*\):.*/\1/p')
    found=$(echo "$last" | sed -n 's/.*oom\/timeout\/crash: \([0-9/]*\).*/\1/p')
    files=$(find "$build/corpus/$t" -type f | wc -l)
    printf '%-22s %12s %8s  %s\n' "$t" "${runs:-?}" "$files" "${found:-?}"
  done
  ;;
--survey)
  # Goes on after a finding (each is kept in the artifacts folder), so that
  # one known fault does not end the run.
  target=$2 seconds=$3
  b=$(binary "$target")
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target" "$build/tmp/$target"
  mapfile -t dirs < <(corpora "$target")
  trap 'rm -rf "$build/tmp/$target"' EXIT
  TMPDIR="$build/tmp/$target" "$b" "${limits[@]}" -max_total_time="$seconds" -fork=1 -ignore_crashes=1 \
    -ignore_ooms=1 -ignore_timeouts=1 -artifact_prefix="$build/artifacts/$target/" \
    "$build/corpus/$target" "${dirs[@]}"
  ;;
--long)
  target=$2 seconds=$3
  b=$(binary "$target")
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  mapfile -t dirs < <(corpora "$target")
  exec "$b" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target/" "$build/corpus/$target" "${dirs[@]}"
  ;;
-*|"")
  sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
  ;;
*)
  build_targets
  exec "$0" --long "$1" "${2:?usage: tools/fuzz.sh TARGET SECONDS}"
  ;;
esac
