#!/usr/bin/env bash
# Prints the interpreters to build for, one path a line.
#   no arguments: every CPython 3.6+ under pyenv (else python3 on PATH); 3.6 is the
#   oldest built and tested (the code is written for 3.5 too, which is not built here)
#   arguments: versions ("3.11", "3.11.7") or interpreter paths
set -euo pipefail
root="${PYENV_ROOT:-$HOME/.pyenv}"
resolve() {
  local want="$1"
  if [ -x "$want" ]; then echo "$want"; return; fi
  for d in "$root"/versions/"$want"*/; do
    [ -x "$d/bin/python3" ] && { echo "${d%/}/bin/python3"; return; }
  done
  command -v "python$want" >/dev/null 2>&1 && { command -v "python$want"; return; }
  echo "pythons: no interpreter for '$want'" >&2; exit 1
}
if [ $# -gt 0 ]; then
  for a in "$@"; do resolve "$a"; done
  exit 0
fi
found=0
for d in "$root"/versions/3.*/; do
  py="${d%/}/bin/python3"
  [ -x "$py" ] || continue
  "$py" -c 'import sys; sys.exit(0 if sys.version_info >= (3, 6) else 1)' 2>/dev/null || continue
  echo "$py"; found=1
done | sort -t. -k2,2n -k3,3n
if ! ls "$root"/versions/3.*/bin/python3 >/dev/null 2>&1; then command -v python3; fi
