"""Cost of the overload trial: a call matching the first and one matching the
last of ImapClient.delete_messages' 32 overloads (the largest member; with
delete_message's 12 they make the client's 44 deletion overloads), against a
single-overload call of the same client with the same result (None), and the
call matching nothing.

    PYTHONPATH=build/stage/py311 python3.11 bench/overloads.py [--repeat N] [--min-time S] [--pin CPU]

Standard library only, CPython 3.6+. Figures are ns per call, best of --repeat
runs, the empty timing loop removed; the call log is off in the timed runs."""
import argparse
import os
import sys
import timeit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run import calibrate, reference_control  # noqa: E402

SETUP = ("import tarvex.email.clients.imap as imap\n"
         "c = imap.ImapClient()\n"
         "L = [1]\n"
         "M = imap.ImapMessageInfoCollection()\n")

CASES = [
    # (label, statement, entry it must reach)
    ("1 overload          restore(None, None)", "c.restore(None, None)", "call_000_Restore"),
    ("1 overload, by kw   restore(pst=None, settings=None)", "c.restore(pst=None, settings=None)",
     "call_000_Restore"),
    ("overload 1 of 32    delete_messages(None, L)", "c.delete_messages(None, L)", "call_000_DeleteMessages"),
    # three overloads parse and fail before it (str refused as a connection, as an int)
    ("overload 23 of 32   delete_messages('a', 'b', 9, True)", "c.delete_messages('a', 'b', 9, True)",
     "call_022_DeleteMessages"),
    ("overload 32 of 32   delete_messages(None, message_info_set=L, ...)",
     "c.delete_messages(None, message_info_set=L, modification_sequence=9, commit_now=False)",
     "call_031_DeleteMessages"),
    # a message-info collection: of the earlier 4-argument overloads, the String enumerable's
    # refuses it after asking the managed side (btp_IsAssignable), the str and int ones by its
    # type without a parse; the last overload's own converter asks once more
    ("overload 32 of 32   delete_messages(None, M, 9, False)", "c.delete_messages(None, M, 9, False)",
     "call_031_DeleteMessages"),
]
NO_MATCH = "try:\n    c.delete_messages(object())\nexcept TypeError:\n    pass"


def check(ref):
    """Each statement reaches its entry; nothing matching lists all 32 errors."""
    ns = {}
    exec(SETUP, ns)
    c = ns["c"]
    import ctypes
    buf = ctypes.create_string_buffer(1 << 16)
    ref.tarvex_ref_call_log.restype = ctypes.c_int
    for label, stmt, entry in CASES:
        ref.tarvex_ref_reset()
        exec(stmt, ns)
        ref.tarvex_ref_call_log(buf, len(buf))
        lines = buf.value.decode().splitlines()
        if not any(l.split(" ", 1)[0] == entry for l in lines):
            sys.exit("bench: %s did not reach %s: %r" % (label, entry, lines))
    try:
        c.delete_messages(object())
        sys.exit("bench: delete_messages(object()) was accepted")
    except TypeError as e:
        if not (isinstance(e.args[0], list) and len(e.args[0]) == 32):
            sys.exit("bench: the refusal does not list 32 errors: %r" % (e.args,))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--repeat", type=int, default=25, help="repeats per case (best is kept)")
    ap.add_argument("--min-time", type=float, default=0.02, help="seconds per timed run (calibration)")
    ap.add_argument("--pin", type=int, metavar="CPU", help="pin the process to that CPU")
    args = ap.parse_args()
    if args.pin is not None and hasattr(os, "sched_setaffinity"):
        os.sched_setaffinity(0, {args.pin})
    ref = reference_control()
    if ref is None:
        sys.exit("bench: the reference side's control functions are missing")
    ref.tarvex_ref_set_call_log(1)
    check(ref)
    ref.tarvex_ref_set_call_log(0)
    empty = timeit.Timer("pass")
    n = calibrate(empty, args.min_time)
    loop = min(empty.repeat(args.repeat, n)) / n
    timers = [(label, timeit.Timer(stmt, SETUP)) for label, stmt, _ in CASES]
    timers.append(("no overload matches (TypeError of 32)", timeit.Timer(NO_MATCH, SETUP)))
    numbers = [calibrate(t, args.min_time) for _, t in timers]
    best = [float("inf")] * len(timers)
    for _ in range(args.repeat):  # interleaved, so that drift hits every case
        for i, (_, t) in enumerate(timers):
            ref.tarvex_ref_reset()
            best[i] = min(best[i], t.timeit(numbers[i]) / numbers[i])
    ns = [max(b - loop, 0.0) * 1e9 for b in best]
    width = max(len(label) for label, _ in timers)
    print("%-*s %10s %8s" % (width, "case", "ns/call", "x 1 ovl"))
    for (label, _), v in zip(timers, ns):
        print("%-*s %10.0f %8.2f" % (width, label, v, v / ns[0]))
    print("goals (last of 32 <= 3x the single-overload call):")
    for label, i, j in (("first of 32 / 1 overload", 2, 0),
                        ("overload 23 of 32 / 1 overload", 3, 0),
                        ("last of 32 by keyword / 1 overload by keyword", 4, 1),
                        ("last of 32 by keyword / 1 overload", 4, 0),
                        ("last of 32 after 6 managed checks / 1 overload", 5, 0)):
        r = ns[i] / ns[j]
        print("  %-48s %6.2f  %s" % (label, r, "met" if r <= 3 else "missed"))

if __name__ == "__main__":
    main()
