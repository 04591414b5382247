#!/usr/bin/env bash
# The type checks of the package's stubs, on the staged 3.11 tree:
#   1. mypy's stubtest over every module of tarvex.email against the built module (one check a
#      module);
#   2. the user scripts (examples/*.py and tests/typing/script_*.py), each run on the staged tree
#      and checked clean by `mypy --strict` and, where pyright is installed, by pyright in its
#      basic and strict modes (one check each);
#   3. mypy over every stub file with --warn-unused-ignores (no ignore the checker does not need),
#      and over the typed user code of tests/typing/ (one check a row: the revealed type, or the
#      error the stubs must raise), both targeting 3.11 and 3.7 (one check a target version).
# Builds for 3.11 first (incrementally: only the 3.11 targets when the tree has them, else the
# tree's interpreters and 3.11).
# The last line is "N passed, N failed, N skipped".
# Debian's mypy runs on the system's python3; the pyenv 3.11 build imports there too (same
# 3.11 ABI), so stubtest runs on its own interpreter with the staged tree on PYTHONPATH.
# Environment: BUILD_DIR (default build), JOBS; TYPECHECK_BUILD=0 when the tree is known to be
# built and must be left alone (CI, while the suites run on it).
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
stage="$build/stage/py311"
TARVEX_TYPES=1 "$here/scripts/setup.sh" || true
# pyright (the checker behind the common editor plugin) comes from the npm registry
if ! command -v pyright >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  echo "typecheck: installing pyright"
  npm install -g --no-fund --no-audit pyright@1.1.414 >/dev/null 2>&1 || echo "typecheck: pyright not installed"
fi
skip() { echo "typecheck: $1"; echo "0 passed, 0 failed, 1 skipped"; exit 0; }
command -v stubtest >/dev/null 2>&1 && command -v mypy >/dev/null 2>&1 || skip "mypy is not installed"
checker_py="$(head -n1 "$(command -v stubtest)" | sed 's/^#!//')"
[ "$("$checker_py" -c 'import sys; print("%d%d" % sys.version_info[:2])')" = 311 ] ||
  skip "mypy does not run on a 3.11 interpreter here"

# the build's interpreters, one a line: tag, interpreter, stage folder, separated by tabs
staged="$build/staged_interpreters.txt"
py311_of() { awk -F'\t' -v s="$stage" '$3 == s { print $2 }' "$staged" 2>/dev/null; }
if [ "${TYPECHECK_BUILD:-1}" = 0 ]; then
  [ -n "$(py311_of)" ] || { echo "typecheck: $build has no 3.11 tree"; exit 1; }
elif [ -n "$(py311_of)" ]; then
  cmake --build "$build" --target interpreter_311 -j "${JOBS:-$(nproc)}" >/dev/null || exit 1
else
  # keep the interpreters the tree is configured for, and add 3.11
  pys=()
  [ -f "$staged" ] && mapfile -t pys < <(cut -f2 "$staged")
  "$here/scripts/build.sh" "${pys[@]}" 3.11 >/dev/null || exit 1
fi
py311="$(py311_of)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"  # the checkers' caches go here
export PYTHONPATH="$stage" MYPYPATH="$stage"
# every module of the tree, as the runtime holds it
PYTHONPATH="$stage:$here/tests/python" "$py311" -c \
  'import oracle; print("\n".join(m.__name__ for m in oracle.module_tree()))' > modules || exit 1
tally="$checker_py $here/tests/typing/tally.py"

# stubtest goes over tarvex.email and every module below it
stubtest --allowlist "$build/generated/stubtest_allowlist.txt" tarvex.email > stubtest.out 2>&1
$tally stubtest modules stubtest.out > stubtest.sum
# mypy_run VERSION FILE...: mypy targeting that Python version
mypy_run() {
  local version="$1"; shift
  mypy --no-incremental --python-version "$version" --show-error-codes --cache-dir "$work/cache.$version" "$@"
}
# the user scripts: they run, and the checkers find nothing, strict as they come (one run of
# each checker over all of them; each file's lines of its output make its check)
scripts=("$here"/examples/*.py "$here"/tests/typing/script_*.py)
mypy_run 3.11 --strict "${scripts[@]}" > scripts.mypy.out 2>&1
have_pyright=0
if command -v pyright >/dev/null 2>&1; then
  have_pyright=1
  for mode in basic strict; do
    printf '{"extraPaths": ["%s"], "typeCheckingMode": "%s", "pythonVersion": "3.11"}\n' "$stage" "$mode" > "pyright.$mode.json"
    pyright -p "pyright.$mode.json" "${scripts[@]}" > "scripts.pyright.$mode.out" 2>&1
  done
else
  echo "typecheck: pyright is not installed (npm install -g pyright); its checks are skipped"
fi
# verdict NAME OUTPUT FILE: the checker's lines about FILE, or its success
verdict() {
  if grep -F "$3" "$2" | grep -qE "error|warning"; then grep -F "$3" "$2" | grep -E "error|warning"
  elif grep -qE "^Found [0-9]+ error|^Success|^[0-9]+ errors?, " "$2"; then echo "Success: no issues found"
  else tail -n 5 "$2"; fi > "$1.status"
}
for f in "${scripts[@]}"; do
  name="${f#"$here"/}"; key="$(basename "$f" .py)"
  if "$py311" "$f" > "run.$key.out" 2>&1; then echo "Success: no issues found" > "run.$key.status"; else tail -n 5 "run.$key.out" > "run.$key.status"; fi
  $tally clean "$name (runs)" "run.$key.status" > "run.$key.sum"
  verdict "mypy.$key" scripts.mypy.out "$f"
  $tally clean "$name (mypy --strict)" "mypy.$key.status" > "example.$key.sum"
  if [ "$have_pyright" = 1 ]; then
    for mode in basic strict; do
      verdict "pyright.$mode.$key" "scripts.pyright.$mode.out" "$f"
      $tally clean "$name (pyright $mode)" "pyright.$mode.$key.status" > "pyright.$mode.$key.sum"
    done
  fi
done
# every stub file, read by mypy as a user's import of each module makes it read them; and the
# typed user code, under the newest and the oldest target the checker knows that the package
# supports (3.7 lacks typing.final, so the stubs must not take it from there)
sed 's/^/import /' modules > all_modules.py
for v in 3.11 3.7; do
  mypy_run "$v" --warn-unused-ignores all_modules.py > "stubs.$v.out" 2>&1
  $tally clean "mypy stubs (target $v)" "stubs.$v.out" > "stubs.$v.sum"
  mypy_run "$v" "$here/tests/typing/user_code.py" > "rows.$v.out" 2>&1
  $tally rows "$here/tests/typing/user_code.py" "rows.$v.out" > "rows.$v.sum"
done

for s in stubtest.sum run.*.sum example.*.sum pyright.*.sum stubs.*.sum rows.*.sum; do
  [ -f "$s" ] || continue
  grep -v '^[0-9]* passed' "$s"
  echo "typecheck ${s%.sum}: $(tail -n1 "$s")"
done
cat ./*.sum | grep -E '^[0-9]+ passed' | awk '
  { p += $1; f += $3; k += $5 }
  END { printf "%d passed, %d failed, %d skipped\n", p, f, k; exit (f > 0) }'
