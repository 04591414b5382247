"""Runs the fuzzed edit check (tests/python/edit_fuzz.py) on new seeds for a given time and prints
the first failing input of each kind, reduced (chunks of lines, then of bytes, taken away while the same fault
holds), with the edit and what went wrong; the last line is a JSON summary of the counts.

    cd tests/python && PYTHONPATH=$PWD/../../build/stage/py311:. nice python3.11 ../../bench/fuzz_edits.py \\
        --minutes 30 --seed 1000

Input k of seed s is made from (s, k) alone: --seed S --first K --count 1 replays it. Never run in CI."""
import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))

import edit_fuzz  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--minutes", type=float, default=1.0)
    ap.add_argument("--seed", type=int, default=int(time.time()) % 100000 + 1000)
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--count", type=int, default=0, help="inputs of the seed (0: as many as the time allows)")
    ap.add_argument("--no-reduce", action="store_true")
    args = ap.parse_args()
    end = time.time() + args.minutes * 60
    counts = edit_fuzz.Counts()
    seed, first = args.seed, args.first
    kinds = {}
    while time.time() < end:
        n = args.count or 50
        done = len(counts.faults)
        edit_fuzz.run(seed, n, first, counts, stop=lambda: time.time() >= end)
        for i, data, edit, what in counts.faults[done:]:
            kind = (edit, edit_fuzz.fault_kind(what))
            kinds[kind] = kinds.get(kind, 0) + 1
            if kinds[kind] > 1:  # the first of a kind is shown
                continue
            small = data if args.no_reduce else edit_fuzz.reduced(
                data, lambda d: edit_fuzz.still_fails(d, seed, i, edit, kind[1]))
            print("FAULT seed %d input %d, edit %r: %s\n  reduced (%d of %d bytes): %r" % (
                seed, i, edit or "(none)", what[:600], len(small), len(data), small[:1500]), flush=True)
        if args.count:
            break
        first += n
        if first >= 10 ** 7:
            seed, first = seed + 1, 0
    print(counts.line(), flush=True)
    for (edit, kind), n in sorted(kinds.items(), key=lambda x: -x[1]):
        print("  %5d  %s: %s" % (n, edit or "(none)", kind))
    print(json.dumps({"inputs": counts.inputs, "loaded": counts.loaded, "load_refused": counts.load_refused,
                      "saved_as_read": counts.saved_whole, "edits": counts.edits, "refused": counts.refused,
                      "faults": len(counts.faults), "kinds": len(kinds), "unread_by_python": counts.bytes_alone,
                      "seed": args.seed}))


if __name__ == "__main__":
    main()
