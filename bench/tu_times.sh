#!/usr/bin/env bash
# Clean build of everything (the reference managed side, the host, the
# extension for the given interpreters, the native tests), timed as a whole
# and per translation unit; prints the wall time and the slowest units.
#   bench/tu_times.sh [version-or-interpreter ...]     (default 3.11)
# Environment: BUILD_DIR (default /tmp/tarvex-tu-times; emptied first),
#              JOBS (default nproc), SOURCE_DIR (default this checkout),
#              TARVEX_SANITIZE=1 (the sanitizer build), TOP (default 15),
#              TARGETS (default: all; "refclr": the reference managed side
#              and its tests; else target names, built one after another).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
src="${SOURCE_DIR:-$here}"
build="${BUILD_DIR:-/tmp/tarvex-tu-times}"
jobs="${JOBS:-$(nproc)}"
top="${TOP:-15}"
[ $# -gt 0 ] || set -- 3.11
pythons="$("$here/scripts/pythons.sh" "$@" | paste -sd';' -)"
san=OFF; [ "${TARVEX_SANITIZE:-0}" = 1 ] && san=ON
rm -rf "$build"
mkdir -p "$build"
log="$build/tu_times.log"
: > "$log"
gen="$("$here/scripts/generator.sh" "$build")"
# shellcheck disable=SC2086
cmake $gen -S "$src" -B "$build" -DTARVEX_PYTHONS="$pythons" -DTARVEX_SANITIZE="$san" \
  -DCMAKE_CXX_COMPILER_LAUNCHER="$here/bench/timed_cc.sh;$log" >/dev/null
# With make, several --target names build one after another (its top
# Makefile is not parallel), so the reference side is built as its folder's
# "all"; Ninja has a target for that folder.
dir="$build"
targets=()
case "${TARGETS:-}" in
  "") ;;
  refclr) if [ -n "$gen" ]; then targets=(--target refclr/all); else dir="$build/refclr"; fi ;;
  *) read -r -a names <<< "$TARGETS"; targets=(--target "${names[@]}") ;;
esac
t0=$(date +%s.%N)
cmake --build "$dir" -j "$jobs" "${targets[@]}" >/dev/null
t1=$(date +%s.%N)
awk -v a="$t0" -v b="$t1" -v j="$jobs" -v s="$san" \
  -v t="${TARGETS:-all}" -v g="${gen:-make}" \
  'BEGIN { sub(/^-G /, "", g); printf "build (%s, %s): %.1f s wall, %d jobs, sanitizers %s\n", t, g, b - a, j, s }'
awk '{ sum += $1; n++ } END { printf "translation units: %d, %.1f CPU s of compiling in all\n", n, sum }' "$log"
echo "slowest (CPU s, wall s):"
sort -rn "$log" | head -n "$top" | awk '{ printf "  %7.2f %7.2f  %s\n", $1, $2, $3 }'
