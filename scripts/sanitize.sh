#!/usr/bin/env bash
# The sanitizer gate: builds the extension, the stand-ins and the reference
# managed side with AddressSanitizer and UndefinedBehaviorSanitizer for one
# interpreter, and runs the whole suite on it with the sanitizer runtime
# preloaded into the ordinary interpreter, split by test module into parts that
# run side by side, dealt by the modules' measured times (tests/module_times.json;
# the Python suite starts once the interpreter is built, beside the build of the
# native tests). The last line is the summary
# "N passed, N failed, N skipped".
#   scripts/sanitize.sh [version-or-interpreter]     (default 3.11)
# Environment: SANITIZE_BUILD_DIR (default: BUILD_DIR with "-asan" appended,
# else build-asan), never the main build tree (the sanitizer option is cached);
# SANITIZE_PARTS, the processes the suite is split into (default 4; JOBS caps how
# many run at once).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${SANITIZE_BUILD_DIR:-${BUILD_DIR:-$here/build}-asan}"
py="$("$here/scripts/pythons.sh" "${1:-3.11}")"
marks="$build/build-marks"
rm -rf "$marks"
mkdir -p "$build"
TARVEX_SANITIZE=1 TARVEX_BUILD_MARKS="$marks" BUILD_DIR="$build" "$here/scripts/build.sh" "$py" &
builder=$!
asan="$(g++ -print-file-name=libasan.so)"
ubsan="$(g++ -print-file-name=libubsan.so)"
for lib in "$asan" "$ubsan"; do
  case "$lib" in /*) ;; *) echo "sanitize: g++ has no $lib" >&2; kill "$builder"; exit 1 ;; esac
done
# CPython leaks at exit, so leak detection is off; every other report ends the
# process. PYTHONMALLOC=malloc sends Python's own objects through the sanitizer's
# allocator, so that a reference counted down too far is a use after free.
export LD_PRELOAD="$asan $ubsan${LD_PRELOAD:+ $LD_PRELOAD}"
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=1:allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export PYTHONMALLOC=malloc
echo "sanitize: $py, build $build"
rc=0
"$py" "$here/tests/run_all.py" --build "$build" --follow "$marks" --parts "${SANITIZE_PARTS:-4}" || rc=$?
wait "$builder" || rc=1
exit "$rc"
