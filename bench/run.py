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
temporary folder. A third column is the same members bound with pybind11
(bench/pybind_baseline.cpp, compiled here against Debian's pybind11-dev,
which bench/setup.sh installs when it is missing).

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
PYBIND = "_tarvex_bench_pybind"

# The benchmarks time the binding's road to an entry and back; some entries they call (a
# method with two str arguments, the overload trials) are not modelled on the reference side
# and refuse by default, so they take the generic answers here, in this process and its
# children, as a scripted result would give them.
os.environ.setdefault("TARVEX_REF_GENERIC_ANSWERS", "1")

# Variables a child interpreter must not inherit.
_CLEAN = ("COREHOST_TRACE", "NETCORE_WRAPPER_NETCORE_DIR_tarvex", "NETCORE_WRAPPER_ASSEMBLY_DIR_tarvex",
          "TARVEX_REF_MISSING_ENTRIES", "TARVEX_REF_INIT_RC", "TARVEX_REF_CALL_LOG")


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


def pybind_version():
    try:
        with open("/usr/include/pybind11/detail/common.h") as f:
            text = f.read()
        return ".".join(re.search(r"#define PYBIND11_VERSION_%s (\d+)" % k, text).group(1)
                        for k in ("MAJOR", "MINOR", "PATCH"))
    except (OSError, AttributeError):
        return "?"


def load_pybind(tmp_dirs, install):
    """The pybind11 module built now for this interpreter and where it came
    from, or None and why it is not there."""
    header = "/usr/include/pybind11/pybind11.h"
    if not os.path.exists(header) and install:
        proc = subprocess.run([os.path.join(HERE, "setup.sh")], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              universal_newlines=True)
        if proc.returncode != 0:
            lines = proc.stdout.strip().splitlines()
            return None, "bench/setup.sh could not install pybind11-dev (%s)" % (lines[-1] if lines else "failed")
    if not os.path.exists(header):
        return None, "pybind11 headers not installed (run bench/setup.sh)"
    include = sysconfig.get_paths()["include"]
    suffix = sysconfig.get_config_var("EXT_SUFFIX") or ".so"
    out_dir = tempfile.mkdtemp(prefix="tarvex-bench-pybind-")
    tmp_dirs.append(out_dir)
    target = os.path.join(out_dir, PYBIND + suffix)
    cxx = os.environ.get("CXX") or "g++"
    cmd = [cxx, "-std=c++17", "-O2", "-fPIC", "-shared", "-fvisibility=hidden",
           "-I", include, "-I", ROOT, os.path.join(HERE, "pybind_baseline.cpp"), "-o", target, "-ldl"]
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    if proc.returncode != 0:
        first = [l for l in proc.stdout.splitlines() if "error" in l][:1]
        return None, "pybind11 %s does not build for Python %d.%d (%s)" % (
            pybind_version(), sys.version_info[0], sys.version_info[1], first[0].strip() if first else "compile failed")
    sys.path.insert(0, out_dir)
    try:
        mod = __import__(PYBIND)
    except ImportError as e:
        return None, "the pybind11 module does not import (%s)" % e
    finally:
        sys.path.remove(out_dir)
    return mod, "%s (pybind11 %s, compiled now)" % (target, pybind_version())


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
    """Each case's statements make the same managed calls (in any order),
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
        for i in range(1, len(seen)):
            if seen[0] != seen[i]:
                what = COLUMNS[c.columns[i]]
                sys.exit("bench: %s: the %s makes other calls than the module (module only: %s; %s only: %s)"
                         % (c.name, what, dict(seen[0] - seen[i]), what, dict(seen[i] - seen[0])))


COLUMNS = {"module": "module", "bare": "baseline", "pybind": "pybind11 binding",
           "min": "minimal type made the module's way"}


class Case(object):
    """One operation as (statement, setup) pairs: the module's, the baseline's
    and, when given, the pybind11 binding's and the minimal type's (`minimal`);
    `per` divides the figures (the elements of one iteration, so that those
    cases give ns per element). `best` and `sources` follow `columns`."""

    def __init__(self, name, module, base, pybind=None, per=1, minimal=None):
        self.name = name
        self.per = per
        given = (("module", module), ("bare", base), ("pybind", pybind), ("min", minimal))
        self.columns = [k for k, v in given if v]
        self.sources = tuple(v for _, v in given if v)
        self.timers = [timeit.Timer(stmt, setup, globals=NS) for stmt, setup in self.sources]
        self.numbers = None
        self.best = [float("inf")] * len(self.timers)
        self.pair_ratios = []

    def ns(self, column):
        """Best ns of a column, or None when the case does not have it."""
        return self.best[self.columns.index(column)] if column in self.columns else None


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


def time_imports(count, call_log):
    """Median in-process time of `import tarvex.email` in fresh interpreters, and
    the median wall time of such a process against one that does nothing."""
    env = child_env()
    if not call_log:
        env["TARVEX_REF_CALL_LOG"] = "0"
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
        lib.tarvex_ref_set_call_log.restype = ctypes.c_int
        lib.tarvex_ref_set_call_log.argtypes = (ctypes.c_int,)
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
    ap.add_argument("--no-pybind", action="store_true", help="leave the pybind11 column out (nothing installed)")
    ap.add_argument("--call-log", action="store_true",
                    help="keep the reference side's call log on in the timed runs (off by default)")
    ap.add_argument("--build-time", action="store_true",
                    help="also run bench/build_time.sh for this interpreter (a clean build: minutes)")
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
    tmp_dirs = [tmp] if tmp else []
    try:
        baseline.bind()
        if args.no_pybind:
            pybind, pybind_from = None, "left out (--no-pybind)"
        else:
            pybind, pybind_from = load_pybind(tmp_dirs, install=True)
        if pybind is not None:
            pybind.bind()
        report(email, baseline, baseline_from, pybind, pybind_from, args)
    finally:
        for d in tmp_dirs:
            shutil.rmtree(d, ignore_errors=True)
    if args.build_time:
        print()
        sys.stdout.flush()
        subprocess.run([os.path.join(HERE, "build_time.sh"), sys.executable], env=child_env())


SIZES = ((10, "10 B"), (10 * 1024, "10 KB"), (10 * 1024 * 1024, "10 MB"))


def report(email, baseline, baseline_from, pybind, pybind_from, args):
    from tarvex.email import mime
    a, b, s = "alice@example.com", "bob@example.com", "Quarterly report: figures attached"
    msg = email.MailMessage(a, b)
    msg.subject = s
    h = baseline.new_message(a, b)
    baseline.set_subject(h, s)
    bobj = baseline.Obj(h)
    headers = mime.HeaderCollection()
    hh = baseline.new_headers()
    bheaders = baseline.Obj(hh)
    # Both sides must do the same thing before they are compared.
    assert msg.subject == bobj.subject() == baseline.get_subject(h) == s
    assert type(msg.create_read_receipt(a, b)) is email.MailMessage
    assert type(email.MailMessage(a, b)) is email.MailMessage
    assert type(email.MailAddress(a, True)) is email.MailAddress
    assert type(email.MailAddress(a, "Alice")) is email.MailAddress
    # Nothing matching gives the list of every overload's error.
    try:
        email.MailAddress(1, 2)
        raise AssertionError("MailAddress(1, 2) was accepted")
    except TypeError as e:
        assert isinstance(e.args[0], list) and len(e.args[0]) == 6, e.args
    pmsg = pheaders = None
    if pybind is not None:
        pmsg = pybind.MailMessage(a, b)
        pmsg.subject = s
        assert pmsg.subject == s
        pheaders = pybind.HeaderCollection()

    ref = reference_control()
    n, mid = args.items, args.items // 2
    # The String list needs the reference side's control functions to exist.
    strings = string_list(email, ref, ["item %d" % i for i in range(n)]) if ref is not None else None
    messages = message_collection(email, n)
    hs, hm = (handle_of(strings) if strings is not None else None), handle_of(messages)
    pstrings = pybind.StringList.from_handle(hs) if pybind is not None and strings is not None else None
    pmessages = pybind.MessageList.from_handle(hm) if pybind is not None else None
    if strings is not None:
        assert strings[mid] == baseline.string_item(hs, mid) == "item %d" % mid
        assert strings[-1] == baseline.string_item(hs, -1)
        assert list(strings) == baseline.list_strings(hs) == ["item %d" % i for i in range(n)]
        assert len([v for v in strings]) == baseline.iterate_strings(hs) == n
        if pstrings is not None:
            assert pstrings[mid] == strings[mid] and list(pstrings) == list(strings)
    assert messages[mid].subject == "m%d" % mid and baseline.message_item(hm, mid) is None
    assert [type(m) for m in messages] == [email.MailMessage] * n and baseline.iterate_messages(hm) == n
    if pmessages is not None:
        assert pmessages[mid].subject == "m%d" % mid and len(list(pmessages)) == n
    mmessages = baseline.MinList(hm)
    assert type(mmessages[mid]) is baseline.MinMessage and len(list(mmessages)) == n
    assert type(baseline.MinMessage(a, b)) is baseline.MinMessage

    texts = {size: "x" * size for size, _ in SIZES}
    blobs = {size: b"x" * size for size, _ in SIZES}
    NS.update(email=email, baseline=baseline, pybind=pybind, MailMessage=email.MailMessage,
              MailAddress=email.MailAddress, MimeHeader=mime.MimeHeader, msg=msg, h=h, bobj=bobj,
              headers=headers, bheaders=bheaders, pmsg=pmsg, pheaders=pheaders, a=a, b=b, s=s,
              strings=strings, messages=messages, hs=hs, hm=hm, mid=mid, pstrings=pstrings,
              pmessages=pmessages, texts=texts, blobs=blobs, mobj=baseline.MinObj(h),
              mmessages=mmessages)
    P = pybind is not None

    def case(name, module, base, pyb=None, per=1, needs_strings=False, minimal=None):
        if needs_strings and strings is None:
            return None
        if pyb is not None and (not P or (needs_strings and pstrings is None)):
            pyb = None
        return Case(name, module, base, pyb, per, minimal)

    cases = [
        case("property get       msg.subject",
             ("m.subject", "m = msg"), ("f()", "f = bobj.subject"), ("m.subject", "m = pmsg")),
        case("property set       msg.subject = s",
             ("m.subject = t", "m = msg; t = s"), ("f(x, t)", "f = baseline.set_subject; x = h; t = s"),
             ("m.subject = t", "m = pmsg; t = s")),
        case("no-arg method      msg.recompose_tnef_content()",
             ("f()", "f = msg.recompose_tnef_content"), ("f()", "f = bobj.recompose"),
             ("f()", "f = pmsg.recompose_tnef_content")),
        case("2-str method       headers.set(a, b)",
             ("f(p, q)", "f = headers.set; p = a; q = b"), ("f(p, q)", "f = bheaders.set; p = a; q = b"),
             ("f(p, q)", "f = pheaders.set; p = a; q = b")),
        case("2-str, keywords    headers.set(name=a, value=b)",
             ("f(name=p, value=q)", "f = headers.set; p = a; q = b"),
             ("f(name=p, value=q)", "f = bheaders.set; p = a; q = b"),
             ("f(name=p, value=q)", "f = pheaders.set; p = a; q = b")),
        case("new wrapper        msg.create_read_receipt(a, b)",
             ("f(p, q)", "f = msg.create_read_receipt; p = a; q = b"),
             ("f(x, p, q)", "f = baseline.create_read_receipt; x = h; p = a; q = b"),
             ("f(p, q)", "f = pmsg.create_read_receipt; p = a; q = b"),
             minimal=("f(p, q)", "f = mobj.receipt; p = a; q = b")),
        case("constructor        MailMessage(a, b)",
             ("C(p, q)", "C = MailMessage; p = a; q = b"), ("f(p, q)", "f = baseline.construct; p = a; q = b"),
             ("C(p, q)", "C = pybind.MailMessage; p = a; q = b"),
             minimal=("C(p, q)", "C = baseline.MinMessage; p = a; q = b")),
        case("1 overload         MimeHeader(a, b)",
             ("C(p, q)", "C = MimeHeader; p = a; q = b"), ("f(p, q)", "f = baseline.mime_header; p = a; q = b"),
             ("C(p, q)", "C = pybind.MimeHeader; p = a; q = b"),
             minimal=("C(p, q)", "C = baseline.MinHeader; p = a; q = b")),
        case("overload 1 of 6    MailAddress(a, True)",
             ("C(p, True)", "C = MailAddress; p = a"), ("f(p, True)", "f = baseline.address_first; p = a"),
             ("C(p, True)", "C = pybind.MailAddress; p = a"),
             minimal=("C(p, True)", "C = baseline.MinAddressFlag; p = a")),
        case("overload 6 of 6    MailAddress(a, b)",
             ("C(p, q)", "C = MailAddress; p = a; q = b"), ("f(p, q)", "f = baseline.address_last; p = a; q = b"),
             ("C(p, q)", "C = pybind.MailAddress; p = a; q = b"),
             minimal=("C(p, q)", "C = baseline.MinAddress; p = a; q = b")),
        case("list item          strings[i] (str)",
             ("x[i]", "x = strings; i = mid"), ("f(y, i)", "f = baseline.string_item; y = hs; i = mid"),
             ("x[i]", "x = pstrings; i = mid"), needs_strings=True),
        case("list item          messages[i] (MailMessage)",
             ("x[i]", "x = messages; i = mid"), ("f(y, i)", "f = baseline.message_item; y = hm; i = mid"),
             ("x[i]", "x = pmessages; i = mid"),
             minimal=("x[i]", "x = mmessages; i = mid")),
        case("iteration/element  for v in strings",
             ("for v in x: pass", "x = strings"), ("f(y)", "f = baseline.iterate_strings; y = hs"),
             ("for v in x: pass", "x = pstrings"), per=n, needs_strings=True),
        case("iteration/element  list(strings)",
             ("f(x)", "f = list; x = strings"), ("f(y)", "f = baseline.list_strings; y = hs"),
             ("f(x)", "f = list; x = pstrings"), per=n, needs_strings=True),
        case("iteration/element  for m in messages",
             ("for v in x: pass", "x = messages"), ("f(y)", "f = baseline.iterate_messages; y = hm"),
             ("for v in x: pass", "x = pmessages"), per=n,
             minimal=("for v in x: pass", "x = mmessages")),
    ]
    for size, label in SIZES:
        cases.append(case("str arg %-10s headers.set(t, b)" % label,
                          ("f(t, q)", "f = headers.set; t = texts[%d]; q = b" % size),
                          ("f(t, q)", "f = bheaders.set; t = texts[%d]; q = b" % size),
                          ("f(t, q)", "f = pheaders.set; t = texts[%d]; q = b" % size)))
    for size, label in SIZES:
        cases.append(case("bytes arg %-8s msg.attach_signature(d, False)" % label,
                          ("f(d, False)", "f = msg.attach_signature; d = blobs[%d]" % size),
                          ("f(x, d, False)", "f = baseline.attach_signature; x = h; d = blobs[%d]" % size),
                          ("f(d, False)", "f = pmsg.attach_signature; d = blobs[%d]" % size),
                          minimal=("f(d, False)", "f = mobj.signature; d = blobs[%d]" % size)))
    cases = [c for c in cases if c is not None]
    if ref is not None:
        ref.tarvex_ref_set_call_log(1)
        check_same_calls(cases, ref)
        ref.tarvex_ref_reset()
        ref.tarvex_ref_set_call_log(1 if args.call_log else 0)
    # Every timed run starts with an empty call log, so that the columns find it alike.
    reset = ref.tarvex_ref_reset if ref is not None else (lambda: None)
    gc.collect()
    live_before = ref.tarvex_ref_counter(b"live") if ref is not None else None
    loop = run_cases(cases, args.repeat, args.min_time, reset)
    noop = Case("", ("pass", ""), ("f(x)", "f = baseline.noop; x = h"))
    run_cases([noop], args.repeat, args.min_time)
    gc.collect()
    live_after = ref.tarvex_ref_counter(b"live") if ref is not None else None
    inner, full, bare = time_imports(args.imports, args.call_log)

    print("tarvex.email benchmarks: Python %s (%s)" % (sys.version.split()[0], sys.executable))
    print("  module:   %s" % email.__file__)
    print("  baseline: %s" % baseline_from)
    print("  pybind11: %s" % pybind_from)
    print("  best of %d repeats, ns per call without the empty loop (%.1f ns)%s; call log %s"
          % (args.repeat, loop * 1e9, "" if args.pin is None else ", pinned to CPU %d" % args.pin,
             "on" if args.call_log or ref is None else "off in the timed runs"))
    print()
    width = max(len(c.name) for c in cases)
    head = "%-*s  %9s  %9s  %9s  %9s  %7s  %7s  %9s  %8s  %11s" % (
        width, "operation", "bare C", "min type", "module", "pybind11", "mod/C", "mod/min", "pyb/mod", "overhead",
        "paired m/C")
    print(head)
    print("-" * len(head))
    for c in cases:
        m_ns, c_ns, p_ns, low_ns = (None if x is None else x * 1e9 for x in (c.ns("module"), c.ns("bare"),
                                                                              c.ns("pybind"), c.ns("min")))
        print("%-*s  %9.1f  %s  %9.1f  %s  %7.2f  %s  %s  %8.1f  %5.2f [%.2f]"
              % (width, c.name, c_ns, "%9s" % "-" if low_ns is None else "%9.1f" % low_ns, m_ns,
                 "%9s" % "n/a" if p_ns is None else "%9.1f" % p_ns, m_ns / c_ns if c_ns else float("nan"),
                 "%7.2f" % (m_ns / low_ns) if low_ns else "%7s" % "-",
                 "%9.2f" % (p_ns / m_ns) if p_ns is not None and m_ns else "%9s" % "-",
                 m_ns - c_ns, statistics.median(c.pair_ratios), min(c.pair_ratios)))
    print()
    print("ns per call (per element for the iterations). bare C: the baseline function making the same")
    print("native calls; min type: a minimal extension type making and dropping the same wrapper the way")
    print("the module does (tp_new + tp_init, PyArg_ParseTupleAndKeywords, METH_VARARGS | METH_KEYWORDS,")
    print("tp_alloc, FreeInstance in tp_dealloc): the limit of a call that makes a wrapper;")
    print("module: tarvex.email; pybind11: the same members bound with pybind11.")
    print("mod/C = module / bare C; mod/min = module / min type; pyb/mod = pybind11 / module (above 1: the")
    print("module is faster); overhead = module - bare C; paired m/C = median [minimum] of back-to-back")
    print("module/bare ratios.")
    print("empty C call with one argument (baseline.noop): %.1f ns" % (noop.best[1] * 1e9))
    print()
    def ns(prefix, col):
        for c in cases:
            if c.name.startswith(prefix):
                return c.ns(("module", "bare", "pybind")[col])
        return None

    goals = []

    def goal(text, value, limit, above=False):
        if value is None:
            goals.append((text, None, limit, above))
        else:
            goals.append((text, value, limit, above))

    def ratio(x, y):
        return None if x is None or y is None or not y else x / y

    goal("property get, module / bare METH_NOARGS", ratio(ns("property get", 0), ns("property get", 1)), 1.3)
    goal("2-str method, module / bare PyArg_ParseTupleAndKeywords",
         ratio(ns("2-str method", 0), ns("2-str method", 1)), 1.3)
    goal("property get, pybind11 / module", ratio(ns("property get", 2), ns("property get", 0)), 4, True)
    goal("no-arg method, pybind11 / module", ratio(ns("no-arg method", 2), ns("no-arg method", 0)), 4, True)
    goal("2-str method, pybind11 / module", ratio(ns("2-str method", 2), ns("2-str method", 0)), 2, True)
    goal("overload 6 of 6 / 1 overload (module)", ratio(ns("overload 6 of 6", 0), ns("1 overload", 0)), 3)
    goal("str arg 10 MB / 10 B (module)", ratio(ns("str arg 10 MB", 0), ns("str arg 10 B", 0)), 1.5)
    goal("bytes arg 10 MB / 10 B (module)", ratio(ns("bytes arg 10 MB", 0), ns("bytes arg 10 B", 0)), 1.5)
    print("goals (ratios of this run):")
    for text, value, limit, above in goals:
        if value is None:
            print("  %-58s  n/a" % text)
            continue
        met = value >= limit if above else value <= limit
        print("  %-58s %6.2f  %s %-4g %s" % (text, value, ">=" if above else "<=", limit,
                                             "met" if met else "MISSED"))
    print("  (flat: 10 MB within 1.5x of 10 B)")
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
    if not args.build_time:
        print()
        print("clean build time: bench/run.py --build-time, or bench/build_time.sh %d.%d" % sys.version_info[:2])
    baseline.free(h)
    baseline.free(hh)


if __name__ == "__main__":
    main()
