#!/usr/bin/env bash
# Builds an optimised Quorvel (with debug information) and starts it.
# Arguments are passed to the game.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$top/tools/deps.sh"
# shellcheck disable=SC2086
qv_install_packages $QV_BUILD_PACKAGES

build="$top/build/play"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DQV_BENCH=OFF >/dev/null
cmake --build "$build"
exec "$build/bin/quorvel" "$@"
