#!/usr/bin/env bash
# Clean build time of the extension for one interpreter.
#   bench/build_time.sh [version-or-interpreter]     (default 3.11)
# Environment: BUILD_DIR (default /tmp/tarvex-build-time; emptied first),
#              JOBS (default nproc), SOURCE_DIR (default this checkout).
# Configures a fresh build tree, builds the reference managed side and the
# Python-free host library first (timed apart), then times
#   cmake --build <dir> --target email_<tag>
# alone: the generated classes, the runtime and the host compiled for that
# interpreter and linked. Wall-clock seconds and CPU seconds (user + sys).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
src="${SOURCE_DIR:-$here}"
build="${BUILD_DIR:-/tmp/tarvex-build-time}"
jobs="${JOBS:-$(nproc)}"
py="$("$here/scripts/pythons.sh" "${1:-3.11}" | head -n1)"
tag="$("$py" -c 'import sys; print("%d%d" % sys.version_info[:2])')"

# wall and CPU seconds of one command (CPU of its children included)
timed() {
  local label="$1"; shift
  local t0 c0 t1 c1
  t0=$(date +%s.%N)
  c0=$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)
  "$@" >/dev/null
  t1=$(date +%s.%N)
  c1=$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)
  awk -v l="$label" -v a="$t0" -v b="$t1" -v c="$c0" -v d="$c1" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "  %-34s %7.2f s wall  %8.2f s CPU\n", l, b - a, (d - c) / hz }'
}

rm -rf "$build"
echo "build time: $py (py$tag), $jobs jobs, $(nproc) cores"
echo "  sources $src, build tree $build"
timed "configure (runs the generator)" \
  cmake $("$here/scripts/generator.sh" "$build") -S "$src" -B "$build" -DTARVEX_PYTHONS="$py" \
    -DTARVEX_BUILD_TESTS=OFF -DTARVEX_SANITIZE=OFF
timed "reference managed side" \
  cmake --build "$build" -j "$jobs" --target tarvex_coreclrwrap tarvex_refcoreclr tarvex_interop
timed "host library (Python-free)" \
  cmake --build "$build" -j "$jobs" --target tarvex_hostcore
timed "extension email_$tag" \
  cmake --build "$build" -j "$jobs" --target "email_$tag"
