#!/usr/bin/env bash
# Prints the CMake generator options for a build tree: Ninja when it is on the
# machine and the tree is new (Ninja starts a target's compiles without waiting
# for the targets it links, which the Makefile generator serialises); an
# existing tree keeps the generator it was configured with.
#   scripts/generator.sh BUILD_DIR
set -euo pipefail
if [ ! -f "$1/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  echo "-G Ninja"
fi
