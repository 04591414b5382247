#!/usr/bin/env bash
# The main job in small: builds for one interpreter (the newest CPython under pyenv, or the
# version or path given) and runs examples/example.py with it. Only what the example needs is
# built (no test-only module, fixture or native test executable); scripts/test.sh builds the
# rest in the same tree.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -gt 0 ]; then
  py="$("$here/scripts/pythons.sh" "$1" | tail -n1)"
else
  py="$("$here/scripts/pythons.sh" | tail -n1)"
fi
[ -n "$py" ] || py="$(command -v python3)"
tag="$("$py" -c 'import sys; print("%d%d" % sys.version_info[:2])')"
version="$("$py" -c 'import sys; print("%d.%d" % sys.version_info[:2])')"
echo "example: building for Python $version ($py)"
# the reference side and the one interpreter's package: the example runs no test
TARVEX_BUILD_REST=0 "$here/scripts/build.sh" "$py"
build="${BUILD_DIR:-$here/build}"
echo "example: the package is in $build/stage/py$tag; run your own scripts with"
echo "example:   PYTHONPATH=$build/stage/py$tag $py your_script.py"
PYTHONPATH="$build/stage/py$tag" exec "$py" "$here/examples/example.py"
