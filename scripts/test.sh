#!/usr/bin/env bash
# Builds for every interpreter (or those given) and runs the whole test suite
# on each, each interpreter's suite as soon as that interpreter is built (the
# build goes on beside the suites), each suite split by test module into
# SUITE_PARTS processes (default 4) dealt by the modules' measured times
# (tests/module_times.json), so the last interpreter built does not end the run
# with one long process; the last line is the summary "N passed, N failed, N skipped".
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
marks="$build/build-marks"
rm -rf "$marks"
mkdir -p "$build"
TARVEX_BUILD_MARKS="$marks" "$here/scripts/build.sh" "$@" &
builder=$!
# The runner needs only the standard library: the first interpreter given or found.
runner_py="$("$here/scripts/pythons.sh" "$@" | sed -n 1p)"
rc=0
"$runner_py" "$here/tests/run_all.py" --build "$build" --follow "$marks" --parts "${SUITE_PARTS:-4}" || rc=$?
wait "$builder" || rc=1
exit "$rc"
