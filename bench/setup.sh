#!/usr/bin/env bash
# Installs what the benchmarks need beyond the build: the pybind11 headers
# (Debian's pybind11-dev) for the pybind11 column of bench/run.py. Only the
# benchmark asks for it; the build and the tests never need it.
#   bench/setup.sh
set -euo pipefail
if [ -f /usr/include/pybind11/pybind11.h ]; then
  exit 0
fi
echo "bench setup: installing pybind11-dev"
SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq pybind11-dev
