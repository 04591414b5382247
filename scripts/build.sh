#!/usr/bin/env bash
# Configures and builds everything: the reference managed side once, and the
# extension, the sibling stand-ins and the test probe for each interpreter.
#   scripts/build.sh [version-or-interpreter ...]
# Environment: BUILD_DIR (default build), JOBS (parallel build jobs, default nproc),
# TARVEX_SANITIZE=1 for the sanitizer build (which also carries the start-up fault injection of the tests; TARVEX_FAULT_INJECTION=1
# or 0 decides it for any build).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
build="${BUILD_DIR:-$here/build}"
pythons="$("$here/scripts/pythons.sh" "$@" | paste -sd';' -)"
[ -n "$pythons" ] || { echo "build: no interpreter found" >&2; exit 1; }
san=OFF; [ "${TARVEX_SANITIZE:-0}" = 1 ] && san=ON
fault=$san
case "${TARVEX_FAULT_INJECTION:-}" in 1) fault=ON ;; 0) fault=OFF ;; esac
# shellcheck disable=SC2046
cmake $("$here/scripts/generator.sh" "$build") -S "$here" -B "$build" -DTARVEX_PYTHONS="$pythons" -DTARVEX_SANITIZE="$san" \
  -DTARVEX_FAULT_INJECTION="$fault" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
echo "build: staged $(wc -l < "$build/staged_interpreters.txt") interpreter(s) under $build/stage"
