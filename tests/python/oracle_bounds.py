"""Sets the per-seed counts of test_mail_oracle's tables (OPEN, MUTATED_OPEN, FLOOR)
to what a run of each seed gives now, after a mend lowered them or a new kind was named:

  cd tests/python && PYTHONPATH=../../build/stage/py311:. python3.11 oracle_bounds.py [--keep]

--keep keeps the larger of the table's count and the run's (for a table that must hold on two
trees: run it on each). A row whose counts are all 0 is left out of MUTATED_OPEN;
OPEN's rows keep their reasons, with {} once no seed meets them (then remove the row by hand)."""
import os
import re
import sys

import test_mail_oracle as oracle

HERE = os.path.dirname(os.path.abspath(__file__))
PATH = os.path.join(HERE, "test_mail_oracle.py")


def measured(seed):
    c = oracle.run(seed, oracle.COUNT)
    if c.partial or c.wrong:
        sys.exit("seed %d: %d partial, %d wrong: mend or name them first" % (seed, len(c.partial), len(c.wrong)))
    taken = lambda prefix: {k[len(prefix):]: n for k, n in c.allowed.items() if k.startswith(prefix)}
    return {"open": {k: n for k, n in c.allowed.items() if k in oracle.OPEN}, "mutated": taken(oracle.MUTATED_READ),
            "whole": c.whole}


def literal(counts):
    return "{" + ", ".join("%d: %d" % kv for kv in sorted(counts.items()) if kv[1]) + "}"


def rewrite(text, runs, keep):
    def counts(kind, table, old):
        new = {seed: runs[seed][table].get(kind, 0) for seed in oracle.SEEDS}
        return {s: max(n, old.get(s, 0)) for s, n in new.items()} if keep else new

    for kind, (_, old) in oracle.OPEN.items():
        at = text.index('    "%s": (' % kind.replace('"', '\\"'), text.index("\nOPEN = {"))
        end = text.index(literal(old) + ")", at)
        text = text[:end] + literal(counts(kind, "open", old)) + text[end + len(literal(old)):]
    for name, table, old_table in (("MUTATED_OPEN", "mutated", oracle.MUTATED_OPEN),):
        kinds = set(old_table) if keep else set()
        kinds |= {k for r in runs.values() for k in r[table]}
        rows = []
        for kind in sorted(kinds, key=lambda k: (-max(r[table].get(k, 0) for r in runs.values()), k)):
            got = counts(kind, table, old_table.get(kind, {}))
            if not any(got.values()):
                continue
            key = '"%s"' % kind.replace('"', '\\"')
            row = "    %s: %s," % (key, literal(got))
            rows.append(row if len(row) <= 120 else "    %s:\n        %s," % (key, literal(got)))
        start = text.index("\n%s = {" % name) + 1
        end = text.index("\n}\n", start) + 3
        text = text[:start] + "%s = {\n" % name + "".join(row + "\n" for row in rows) + "}\n" + text[end:]
    floor = {s: runs[s]["whole"] - runs[s]["whole"] // 100 for s in oracle.SEEDS}
    if keep:
        floor = {s: min(n, oracle.FLOOR[s]) for s, n in floor.items()}
    return re.sub(r"FLOOR = \{[^}]*\}  # [^\n]*", "FLOOR = {%s}  # the inputs read whole by seed (%s when set), less 1%%" % (
        ", ".join("%d: %d" % kv for kv in sorted(floor.items())),
        ", ".join(str(runs[s]["whole"]) for s in sorted(runs))), text)

def main():
    keep = "--keep" in sys.argv[1:]
    runs = {seed: measured(seed) for seed in oracle.SEEDS}
    with open(PATH) as f:
        text = f.read()
    with open(PATH, "w") as f:
        f.write(rewrite(text, runs, keep))
    for seed, r in sorted(runs.items()):
        print("seed %d: whole %d, open %s, mutated %d" % (seed, r["whole"], r["open"], sum(r["mutated"].values())))


if __name__ == "__main__":
    main()
