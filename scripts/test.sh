#!/usr/bin/env bash
# Builds for every interpreter (or those given) and runs the whole test suite
# on each; the last line is the summary "N passed, N failed".
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/build.sh" "$@"
build="${BUILD_DIR:-$here/build}"
python3_runner="$(head -n1 "$build/staged_interpreters.txt" | cut -d' ' -f2)"
exec "$python3_runner" "$here/tests/run_all.py" --build "$build"
