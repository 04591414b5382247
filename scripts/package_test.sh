#!/usr/bin/env bash
# The package as a user installs it, for one interpreter (default 3.11): a wheel
# built by pip from a clean copy of the tree, installed into a new venv, the
# example and the packaging tests run there from another folder, then uninstalled
# without a trace (tests/package/check_install.py). Takes one full build for that
# interpreter (a few minutes); the last line is "N passed, N failed, N skipped".
#   scripts/package_test.sh [version-or-interpreter]
# Environment: JOBS (parallel build jobs), TARVEX_PACKAGE_TEST_DIR (scratch folder, kept).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
py="$("$here/scripts/pythons.sh" "${1:-3.11}")"
exec "$py" "$here/tests/package/check_install.py"
