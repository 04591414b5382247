#!/usr/bin/env bash
# Prints the CMake generator options for a build tree: Ninja when it is on the
# machine and the tree is new (Ninja starts a target's compiles without waiting
# for the targets it links, which the Makefile generator serialises); an
# existing tree keeps the generator it was configured with. A tree whose source or
# build path holds a character after which Ninja's reading of the compiler's
# dependency files ends a name (' & ` * ^ < > ?, or a tab, before which it keeps a
# backslash) is left to make, which reads them whole: under Ninja every build would
# compile everything again.
#   scripts/generator.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
case "$here$1" in *[\'\&\`\*\^\<\>\?$'\t']*) exit 0 ;; esac
if [ ! -f "$1/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  echo "-G Ninja"
fi
