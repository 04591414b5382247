#!/usr/bin/env python3
"""Benchmarks of tarvex.email against the bare native calls.

Run with the staged tree of the interpreter on the path:

    PYTHONPATH=build/stage/py311 python3.11 bench/run.py

Each operation of tarvex.email is timed next to a function of the test-only
module _tarvex_bench_baseline (bench/baseline.cpp) that makes the same calls
into the reference managed side with the least work possible on the Python
side: that is the limit a binding could reach. The baseline module is taken
from the path when it was built (-DTARVEX_BUILD_BENCH=ON puts it into each
staged tree), else compiled here with the interpreter's own flags into a
temporary folder.

The figures are nanoseconds per call, the best of several repeats, with the
cost of the empty timing loop taken off. Benchmarks gate nothing.
Standard library only; any CPython 3.6+.
"""
import argparse
import collections
import ctypes
import gc
import os
import re
import shutil
import statistics
import subprocess
import sys
import sysconfig
import tempfile
import timeit

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BASELINE = "_tarvex_bench_baseline"

# Variables a child interpreter must not inherit.
_CLEAN = ("COREHOST_TRACE", "NETCORE_WRAPPER_NETCORE_DIR_tarvex", "NETCORE_WRAPPER_ASSEMBLY_DIR_tarvex",
          "TARVEX_REF_MISSING_ENTRIES", "TARVEX_REF_INIT_RC")


def child_env():
    return {k: v for k, v in os.environ.items() if k not in _CLEAN}


# ---- the baseline module -----------------------------------------------------------------------

def compile_baseline(out_dir):
    """Compiles bench/baseline.cpp for this interpreter into out_dir."""
    include = sysconfig.get_paths()["include"]
    suffix = sysconfig.get_config_var("EXT_SUFFIX") or ".so"
    target = os.path.join(out_dir, BASELINE + suffix)
    cxx = os.environ.get("CXX") or "g++"
    cmd = [cxx, "-std=c++17", "-O2", "-fPIC", "-shared", "-fvisibility=hidden",
           "-I", include, "-I", ROOT, os.path.join(HERE, "baseline.cpp"), "-o", target, "-ldl"]
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    if proc.returncode != 0:
        sys.exit("bench: compiling the baseline failed:\n%s\n%s" % (" ".join(cmd), proc.stdout))
    return target


def load_baseline(force_compile):
    """The baseline module and where it came from."""
    if not force_compile:
        try:
            mod = __import__(BASELINE)
            return mod, mod.__file__, None
        except ImportError:
            pass
    tmp = tempfile.mkdtemp(prefix="tarvex-bench-")
    path = compile_baseline(tmp)
    sys.path.insert(0, tmp)
    sys.modules.pop(BASELINE, None)
    mod = __import__(BASELINE)
    return mod, path + " (compiled now)", tmp


# ---- timing ------------------------------------------------------------------------------------

def calibrate(timer, min_time):
    number = 1
    while True:
        t = timer.timeit(number)
        if t >= min_time:
            return number
        number = number * 10 if t < min_time / 10 else int(number * min_time / max(t, 1e-9) * 1.2) + 1


def call_lines(ref):
    """The reference side's call log since its last reset, handle tokens blanked."""
    ref.tarvex_ref_call_log.restype = ctypes.c_int
    ref.tarvex_ref_call_log.argtypes = (ctypes.c_char_p, ctypes.c_int)
    n = ref.tarvex_ref_call_log(None, 0)
    buf = ctypes.create_string_buffer(n + 1)
    ref.tarvex_ref_call_log(buf, n + 1)
    return [re.sub(r"#\d+", "#", line) for line in buf.value.decode("utf-8").splitlines()]


def check_same_calls(cases, ref):
    """Each case's two statements make the same managed calls (in any order),
    run once after a warm-up run (which fills the binding's caches); what a run
    leaves bound is dropped inside its own log."""
    for c in cases:
        seen = []
        for stmt, setup in c.sources:
            code = compile(setup + "\n" + stmt, "<%s>" % c.name, "exec")
            exec(code, dict(NS))
            ref.tarvex_ref_reset()
            exec(code, dict(NS))
            seen.append(collections.Counter(call_lines(ref)))
        if seen[0] != seen[1]:
            sys.exit("bench: %s: the baseline makes other calls than the module (module only: %s; baseline only: %s)"
                     % (c.name.split("  ")[0], dict(seen[0] - seen[1]), dict(seen[1] - seen[0])))


class Case(object):
    """One operation and its baseline; `per` divides the figures (the elements
    of one iteration, so that those cases give ns per element)."""

    def __init__(self, name, module_stmt, module_setup, base_stmt, base_setup, per=1):
        self.name = name
        self.per = per
        self.sources = ((module_stmt, module_setup), (base_stmt, base_setup))
        self.timers = (timeit.Timer(module_stmt, module_setup, globals=NS),
                       timeit.Timer(base_stmt, base_setup, globals=NS))
        self.numbers = None
        self.best = [float("inf"), float("inf")]
        self.pair_ratios = []


NS = {}


def run_cases(cases, repeat, min_time, reset=lambda: None):
    empty = timeit.Timer("pass")
    n_empty = calibrate(empty, min_time)
    loop = min(empty.repeat(repeat, n_empty)) / n_empty
    for c in cases:
        c.numbers = [calibrate(t, min_time) for t in c.timers]
    # Repeats interleave the module and the baseline, so that drift hits both.
    for _ in range(repeat):
        for c in cases:
            pair = []
            for i, t in enumerate(c.timers):
                reset()
                per_call = t.timeit(c.numbers[i]) / c.numbers[i]
                c.best[i] = min(c.best[i], per_call)
                pair.append(max(per_call - loop, 1e-12))
            c.pair_ratios.append(pair[0] / pair[1])
    for c in cases:
        c.best = [max(b - loop, 0.0) / c.per for b in c.best]
    return loop


# ---- import time -------------------------------------------------------------------------------

IMPORT_CODE = ("import time\n"
               "t = time.perf_counter()\n"
               "import tarvex.email\n"
               "print(time.perf_counter() - t)\n")


def time_imports(count):
    """Median in-process time of `import tarvex.email` in fresh interpreters, and
    the median wall time of such a process against one that does nothing."""
    env = child_env()
    inner, full, bare = [], [], []
    for _ in range(count):
        t = timeit.default_timer()
        proc = subprocess.run([sys.executable, "-c", IMPORT_CODE], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=True)
        full.append(timeit.default_timer() - t)
        if proc.returncode != 0:
            sys.exit("bench: importing tarvex.email in a child failed:\n" + proc.stderr)
        inner.append(float(proc.stdout.strip().splitlines()[-1]))
        t = timeit.default_timer()
        subprocess.run([sys.executable, "-c", "pass"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        bare.append(timeit.default_timer() - t)
    return statistics.median(inner), statistics.median(full), statistics.median(bare)


# ---- main --------------------------------------------------------------------------------------

HANDLE_OFFSET = object.__basicsize__  # a wrapper's handle follows the object header


def handle_of(obj):
    """The managed handle a tarvex.email wrapper holds (an int)."""
    return ctypes.c_void_p.from_address(id(obj) + HANDLE_OFFSET).value


def string_list(email, ref, items):
    """A `_ListWrapper_CBE911FC` (a List<String> result) holding `items`: a
    message's managed object retyped on the reference side, then cast."""
    from tarvex.email._glimmex import _generic
    carrier = email.MailMessage()
    ref.tarvex_ref_set_object_type.restype = ctypes.c_int
    ref.tarvex_ref_set_object_type.argtypes = (ctypes.c_void_p, ctypes.c_char_p)
    if ref.tarvex_ref_set_object_type(handle_of(carrier), b"System.Collections.Generic.List`1[CBE911FC]") != 1:
        sys.exit("bench: the reference side did not retype the carrier object")
    x = _generic._ListWrapper_CBE911FC._cast_to(carrier).value
    x.extend(items)
    return x


def message_collection(email, count):
    """A MailMessageCollection of `count` new messages."""
    c = email.MailMessageCollection()
    for i in range(count):
        m = email.MailMessage()
        m.subject = "m%d" % i
        c.append(m)
    return c


def reference_control():
    """The reference side's control functions (the same library instance), or None."""
    import tarvex
    path = os.path.join(os.path.dirname(os.path.abspath(tarvex.__file__)), "_clr", "assemblies",
                        "pylumbard", "VekInterop.Tarvex.Email.so")
    try:
        lib = ctypes.PyDLL(path)
        lib.tarvex_ref_counter.restype = ctypes.c_longlong
        lib.tarvex_ref_counter.argtypes = (ctypes.c_char_p,)
        lib.tarvex_ref_reset.restype = None
        return lib
    except (OSError, AttributeError):
        return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--repeat", type=int, default=25, help="repeats per operation (best is kept)")
    ap.add_argument("--min-time", type=float, default=0.02, help="seconds per timed run (calibration)")
    ap.add_argument("--pin", type=int, metavar="CPU", help="pin the process to that CPU")
    ap.add_argument("--imports", type=int, default=9, help="child processes for the import time")
    ap.add_argument("--items", type=int, default=100, help="elements of the iterated collections")
    ap.add_argument("--compile", action="store_true", help="compile the baseline even when one is on the path")
    args = ap.parse_args()
    if args.items < 1:
        ap.error("--items must be at least 1")
    if args.pin is not None:
        os.sched_setaffinity(0, {args.pin})

    try:
        import tarvex.email as email
    except ImportError as e:
        sys.exit("bench: cannot import tarvex.email (%s); set PYTHONPATH to build/stage/py3XY" % e)
    baseline, baseline_from, tmp = load_baseline(args.compile)
    try:
        baseline.bind()
        report(email, baseline, baseline_from, args)
    finally:
        if tmp:
            shutil.rmtree(tmp, ignore_errors=True)


def report(email, baseline, baseline_from, args):
    a, b, s = "alice@example.com", "bob@example.com", "Quarterly report: figures attached"
    msg = email.MailMessage(a, b)
    msg.subject = s
    h = baseline.new_message(a, b)
    baseline.set_subject(h, s)
    # Both sides must do the same thing before they are compared.
    assert msg.subject == baseline.get_subject(h) == s
    assert type(msg.create_read_receipt(a, b)) is email.MailMessage
    assert type(email.MailMessage(a, b)) is email.MailMessage

    ref = reference_control()
    n, mid = args.items, args.items // 2
    # The String list needs the reference side's control functions to exist.
    strings = string_list(email, ref, ["item %d" % i for i in range(n)]) if ref is not None else None
    messages = message_collection(email, n)
    hs, hm = (handle_of(strings) if strings is not None else None), handle_of(messages)
    if strings is not None:
        assert strings[mid] == baseline.string_item(hs, mid) == "item %d" % mid
        assert strings[-1] == baseline.string_item(hs, -1)
        assert list(strings) == baseline.list_strings(hs) == ["item %d" % i for i in range(n)]
        assert len([v for v in strings]) == baseline.iterate_strings(hs) == n
    assert messages[mid].subject == "m%d" % mid and baseline.message_item(hm, mid) is None
    assert [type(m) for m in messages] == [email.MailMessage] * n and baseline.iterate_messages(hm) == n

    NS.update(email=email, baseline=baseline, MailMessage=email.MailMessage, msg=msg, h=h, a=a, b=b, s=s,
              strings=strings, messages=messages, hs=hs, hm=hm, mid=mid)
    cases = [
        Case("property get   msg.subject",
             "m.subject", "m = msg",
             "f(x)", "f = baseline.get_subject; x = h"),
        Case("property set   msg.subject = s",
             "m.subject = t", "m = msg; t = s",
             "f(x, t)", "f = baseline.set_subject; x = h; t = s"),
        Case("method, 2 str  msg.create_read_receipt(a, b)",
             "f(p, q)", "f = msg.create_read_receipt; p = a; q = b",
             "f(x, p, q)", "f = baseline.create_read_receipt; x = h; p = a; q = b"),
        Case("constructor    MailMessage(a, b)",
             "C(p, q)", "C = MailMessage; p = a; q = b",
             "f(p, q)", "f = baseline.construct; p = a; q = b"),
    ]
    if strings is not None:
        cases += [
            Case("list item      strings[i] (str)",
                 "x[i]", "x = strings; i = mid",
                 "f(y, i)", "f = baseline.string_item; y = hs; i = mid"),
        ]
    cases += [
        Case("list item      messages[i] (MailMessage)",
             "x[i]", "x = messages; i = mid",
             "f(y, i)", "f = baseline.message_item; y = hm; i = mid"),
    ]
    if strings is not None:
        cases += [
            Case("iteration      for v in strings, per element",
                 "for v in x: pass", "x = strings",
                 "f(y)", "f = baseline.iterate_strings; y = hs", per=n),
            Case("iteration      list(strings), per element",
                 "f(x)", "f = list; x = strings",
                 "f(y)", "f = baseline.list_strings; y = hs", per=n),
        ]
    cases += [
        Case("iteration      for m in messages, per element",
             "for v in x: pass", "x = messages",
             "f(y)", "f = baseline.iterate_messages; y = hm", per=n),
    ]
    if ref is not None:
        check_same_calls(cases, ref)
    # Every timed run starts with an empty call log, so that both sides find it alike.
    reset = ref.tarvex_ref_reset if ref is not None else (lambda: None)
    gc.collect()
    live_before = ref.tarvex_ref_counter(b"live") if ref is not None else None
    loop = run_cases(cases, args.repeat, args.min_time, reset)
    noop = Case("", "pass", "", "f(x)", "f = baseline.noop; x = h")
    run_cases([noop], args.repeat, args.min_time)
    gc.collect()
    live_after = ref.tarvex_ref_counter(b"live") if ref is not None else None
    inner, full, bare = time_imports(args.imports)

    print("tarvex.email benchmarks: Python %s (%s)" % (sys.version.split()[0], sys.executable))
    print("  module:   %s" % email.__file__)
    print("  baseline: %s" % baseline_from)
    print("  best of %d repeats, ns per call without the empty loop (%.1f ns)%s"
          % (args.repeat, loop * 1e9, "" if args.pin is None else ", pinned to CPU %d" % args.pin))
    print()
    width = max(len(c.name) for c in cases)
    print("%-*s  %10s  %12s  %6s  %11s  %17s"
          % (width, "operation", "module ns", "baseline ns", "ratio", "overhead ns", "paired: med [min]"))
    print("-" * (width + 66))
    for c in cases:
        m, bl = c.best[0] * 1e9, c.best[1] * 1e9
        print("%-*s  %10.1f  %12.1f  %6.2f  %11.1f  %10.2f [%.2f]"
              % (width, c.name, m, bl, m / bl if bl else float("nan"), m - bl,
                 statistics.median(c.pair_ratios), min(c.pair_ratios)))
    print()
    print("ratio = module / baseline (best runs), overhead = module - baseline; paired = the ratio")
    print("of each back-to-back run of the two, median and minimum over the repeats. The baseline")
    print("makes the same native calls (construct and create_read_receipt include the FreeInstance")
    print("that dropping the result wrapper makes), so the reference side's own work is in both.")
    print("strings: a List<String> result of %d str; messages: a MailMessageCollection of %d messages;" % (n, n))
    print("i = %d. The item cases make SqLength + SqGetItem (messages: + the element's FreeInstance);" % mid)
    print("the iterations GetEnumerator, MoveNext per element (+ its FreeInstance for messages) and the")
    print("enumerator's FreeInstance, list() also SqLength; their figures are per element.")
    print("empty C call with one argument (baseline.noop): %.1f ns" % (noop.best[1] * 1e9))
    print()
    print("import tarvex.email, fresh interpreter, median of %d:" % args.imports)
    print("  in-process import     %8.2f ms" % (inner * 1e3))
    print("  whole process         %8.2f ms  (python -c pass: %.2f ms, difference %.2f ms)"
          % (full * 1e3, bare * 1e3, (full - bare) * 1e3))
    if live_before is not None:
        print()
        print("live handles on the reference side: %d before the timed runs, %d after"
              % (live_before, live_after))
    if strings is None:
        print()
        print("not measured: the String list cases (no reference-side control functions)")
    print()
    print("not measured: a comparison with an equivalent pybind11 binding (pybind11 is not available here).")
    baseline.free(h)


if __name__ == "__main__":
    main()
