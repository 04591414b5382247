#!/usr/bin/env bash
# Configures and builds everything: the reference managed side once, and the
# extension, the sibling stand-ins and the test probe for each interpreter.
#   scripts/build.sh [version-or-interpreter ...]
# Environment: BUILD_DIR (default build), JOBS (parallel build jobs, default nproc),
# TARVEX_SANITIZE=1 for the sanitizer build (which also carries the start-up fault injection of the tests; TARVEX_FAULT_INJECTION=1
# or 0 decides it for any build), TARVEX_BUILD_MARKS=DIR for a folder where the build leaves
# a file as it gets on, for what waits on it (tests/run_all.py --follow): "configured", then
# "py<tag>" for each interpreter built, then "done"; "failed" when it fails.
# TARVEX_BUILD_REST=0 builds only the package trees, for scripts/example.sh: no test-only module,
# wrapper fixture or native test executable.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
marks="${TARVEX_BUILD_MARKS:-}"
mark() { [ -z "$marks" ] || { mkdir -p "$marks" && touch "$marks/$1"; }; }
trap 'rc=$?; [ "$rc" = 0 ] || mark failed' EXIT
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
mark configured
jobs="${JOBS:-$(nproc)}"
# One part at a time, each reported as it starts and ends: the reference managed
# side (and what every interpreter and its suite share), each interpreter, then
# the rest (native tests). Every step builds with all the jobs.
step() {
  local name="$1" start=$SECONDS
  shift
  echo "build: $name started"
  cmake --build "$build" -j "$jobs" "$@"
  echo "build: $name done ($((SECONDS - start)) s)"
}
rest="${TARVEX_BUILD_REST:-1}"
tests() { [ "$rest" = 0 ] || echo "--target $1"; }
# shellcheck disable=SC2046
step "reference side" --target shared_parts $(tests shared_test_parts)
while IFS=$'\t' read -r tag py _; do
  # shellcheck disable=SC2046
  step "py$tag ($py)" --target "interpreter_$tag" $(tests "interpreter_tests_$tag")
  mark "py$tag"
done < "$build/staged_interpreters.txt"
[ "$rest" = 0 ] || step "the rest"
mark done
echo "build: staged $(wc -l < "$build/staged_interpreters.txt") interpreter(s) under $build/stage"
