"""Counts the type checks' results for scripts/typecheck.sh; prints one line per check, then
"N passed, N failed, N skipped".

    tally.py stubtest MODULES_FILE OUTPUT      one check per module stubtest went over: passed
                                               when no error names it (or a module under it
                                               that is not itself listed)
    tally.py rows USER_CODE OUTPUT             one check per row of the typed user code: its
                                               revealed type, or the error it must raise
    tally.py clean NAME OUTPUT                 one check: mypy found no issue (or the script
                                               wrote "Success: no issues found" for another
                                               tool)

OUTPUT is what the checker printed. Standard library only.
"""
import re
import sys

EXPECT_RE = re.compile(r"#\s*expect(-error)?:\s*(.+?)\s*$")
NOTE_RE = re.compile(r'^(?P<path>[^:]+):(?P<line>\d+): note: Revealed type is "(?P<type>.*)"$')
ERROR_RE = re.compile(r"^(?P<path>[^:]+):(?P<line>\d+): error: (?P<text>.*?)(?:  \[(?P<code>[a-z-]+)\])?$")


def read(path):
    with open(path) as f:
        return f.read().splitlines()


def stubtest(modules_file, output):
    modules = [m for m in read(modules_file) if m]
    errors = {}
    general = []
    for line in read(output):
        m = re.match(r"^error: (\S+)", line)
        if not m:
            continue
        name = m.group(1)
        owner = max((mod for mod in modules if name == mod or name.startswith(mod + ".")),
                    key=len, default=None)
        if owner is None:
            general.append(line)
        else:
            errors.setdefault(owner, []).append(line)
    results = []
    for mod in modules:
        bad = errors.get(mod, []) + general
        results.append((not bad, "stubtest %s" % mod, bad[:3]))
    return results


def rows(user_code, output):
    revealed, raised = {}, {}
    for line in read(output):
        m = NOTE_RE.match(line)
        if m:
            revealed.setdefault(int(m.group("line")), []).append(m.group("type"))
            continue
        m = ERROR_RE.match(line)
        if m:
            raised.setdefault(int(m.group("line")), []).append(m.group("code") or m.group("text"))
    results = []
    expected_lines = set()
    for number, text in enumerate(read(user_code), 1):
        m = EXPECT_RE.search(text)
        if not m:
            continue
        expected_lines.add(number)
        want = m.group(2)
        label = "line %d: %s" % (number, text.split("#")[0].strip())
        if m.group(1):
            got = raised.get(number, [])
            results.append((want in got, label, ["want error [%s], got %s" % (want, got)]))
        else:
            got = revealed.get(number, [])
            errs = raised.get(number, [])
            results.append((got == [want] and not errs, label,
                            ["want %s, got %s%s" % (want, got, (" and errors %s" % errs) if errs else "")]))
    # an error on a line that expects none fails the run as one more check
    stray = ["line %d: %s" % (n, e) for n, es in sorted(raised.items()) if n not in expected_lines for e in es]
    results.append((not stray, "no error outside the rows that expect one", stray[:5]))
    return results


def clean(name, output):
    lines = read(output)
    ok = any(line.startswith("Success: no issues found") for line in lines)
    return [(ok, name, [line for line in lines if "error" in line][:5] or lines[-5:])]


def main(argv):
    if len(argv) != 4 or argv[1] not in ("stubtest", "rows", "clean"):
        sys.stderr.write(__doc__)
        return 2
    results = {"stubtest": stubtest, "rows": rows, "clean": clean}[argv[1]](argv[2], argv[3])
    passed = failed = 0
    for ok, label, detail in results:
        if ok:
            passed += 1
        else:
            failed += 1
            print("FAIL %s" % label)
            for d in detail:
                print("    %s" % d)
    print("%d passed, %d failed, 0 skipped" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
