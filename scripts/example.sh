#!/usr/bin/env bash
# The main job in small: builds for one interpreter (the newest CPython under pyenv, or the
# version or path given) and runs examples/example.py with it.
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
"$here/scripts/build.sh" "$py"
build="${BUILD_DIR:-$here/build}"
echo "example: the package is in $build/stage/py$tag; run your own scripts with"
echo "example:   PYTHONPATH=$build/stage/py$tag $py your_script.py"
PYTHONPATH="$build/stage/py$tag" exec "$py" "$here/examples/example.py"
