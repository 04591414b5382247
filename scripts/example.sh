#!/usr/bin/env bash
# The main job in small: builds for one interpreter and runs the example.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
py="$("$here/scripts/pythons.sh" "${1:-}" 2>/dev/null | tail -n1)"
[ -n "$py" ] || py="$(command -v python3)"
"$here/scripts/build.sh" "$py"
build="${BUILD_DIR:-$here/build}"
tag="$("$py" -c 'import sys; print("%d%d" % sys.version_info[:2])')"
PYTHONPATH="$build/stage/py$tag" exec "$py" "$here/examples/example.py"
