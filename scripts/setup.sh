#!/usr/bin/env bash
# Installs what the build needs (Debian packages) when it is missing.
set -euo pipefail
need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
if [ "${TARVEX_SANITIZE:-0}" = 1 ]; then
  [ -n "$(g++ -print-file-name=libasan.so | grep /)" ] || need+=(libasan8)
fi
# Ninja builds in parallel across targets; without it the build uses make.
want_ninja=0
command -v ninja >/dev/null 2>&1 || want_ninja=1
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
if [ "$want_ninja" = 1 ]; then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  echo "setup: installing ninja-build"
  { [ ${#need[@]} -gt 0 ] || $SUDO apt-get update -qq; } &&
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq ninja-build ||
    echo "setup: ninja-build not installed; building with make"
fi
# The type checks (scripts/typecheck.sh) need mypy's stubtest; only they ask for it.
if [ "${TARVEX_TYPES:-0}" = 1 ] && ! command -v stubtest >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  echo "setup: installing mypy"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq mypy
fi
