#!/usr/bin/env bash
# Builds Quorvel and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the whole suite (under Xvfb when there is no display).
# Arguments are passed to ctest, e.g. ./test.sh -L unit
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$top/tools/deps.sh"
# shellcheck disable=SC2086
qv_install_packages $QV_BUILD_PACKAGES $QV_TEST_PACKAGES $QV_FUZZ_PACKAGES

build="$top/build/test"
jobs=${QV_JOBS:-$(nproc)} # QV_JOBS: fewer build and test jobs on a shared machine
# The fuzz targets are built by clang in a folder of their own; the suite
# replays their corpora and runs each for a few seconds.
fuzz_build="$top/build/fuzz"
QV_JOBS=$jobs QV_FUZZ_BUILD="$fuzz_build" "$top/tools/fuzz.sh" --build
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_FUZZ_DIR="$fuzz_build" >/dev/null
cmake --build "$build" -j "$jobs"

export SDL_AUDIODRIVER=dummy
export QV_NONINTERACTIVE=1 # message boxes are logged, never shown
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:abort_on_error=0
# The leak check does not follow __tls_get_addr: after the GL driver has been
# unloaded its record of the main thread's dynamic TLS can hold a stale range,
# and the check then crashes at exit (a test that passed fails). Our code keeps
# nothing in thread-local storage.
export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
run=(ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error "$@")
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}"
fi
exec "${run[@]}"
