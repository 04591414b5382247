"""Shared helpers of the test suite: subprocess runs with their own
environment, and the reference managed side's control functions."""
import contextlib
import ctypes
import enum
import json
import os
import subprocess
import sys
import textwrap

import tarvex

PACKAGE_DIR = os.path.dirname(os.path.abspath(tarvex.__file__))
CLR_DIR = os.path.join(PACKAGE_DIR, "_clr")
NETCORE_DIR = os.path.join(CLR_DIR, "netcore8.0")
ASSEMBLY_ROOT = os.path.join(CLR_DIR, "assemblies")
INTEROP_PATH = os.path.join(ASSEMBLY_ROOT, "pylumbard", "VekInterop.Tarvex.Email.so")
WRAPPER_PATH = os.path.join(NETCORE_DIR, "tarvex.embed.coreclrwrap.so")
RUNTIME_PATH = os.path.join(NETCORE_DIR, "libcoreclr.so")
BUILD_DIR = os.environ.get("TARVEX_BUILD_DIR", "")
if not BUILD_DIR:
    # a staged package (<build>/stage/pyXY/tarvex) names the build tree it was staged from, so that
    # a module run by hand finds that tree's fixtures as the runner's children do
    _stage = os.path.dirname(os.path.dirname(PACKAGE_DIR))
    if os.path.basename(_stage) == "stage" and os.path.isfile(os.path.join(os.path.dirname(_stage), "CMakeCache.txt")):
        BUILD_DIR = os.environ["TARVEX_BUILD_DIR"] = os.path.dirname(_stage)
FIXTURES_DIR = os.path.join(BUILD_DIR, "clr-fixtures")

# Variables a child must not inherit unless a test sets them.
_CLEAN = ("COREHOST_TRACE", "NETCORE_WRAPPER_NETCORE_DIR_tarvex", "NETCORE_WRAPPER_ASSEMBLY_DIR_tarvex",
          "TARVEX_REF_MISSING_ENTRIES", "TARVEX_REF_INIT_RC", "TARVEX_REF_CALL_LOG")


def child_env(**env):
    out = {k: v for k, v in os.environ.items()
           if k not in _CLEAN and not k.startswith("TARVEX_TEST_")}
    for k, v in env.items():
        if v is None:
            out.pop(k, None)
        else:
            out[k] = v
    return out


def run_python(code, **env):
    """Runs `code` in a new interpreter; returns (returncode, stdout, stderr)."""
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=child_env(**env),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, timeout=120)
    return proc.returncode, proc.stdout, proc.stderr



def not_modelled(what, data=False):
    """The error of the reference side's refusal of what it does not model, `what` naming it (the
    generator's sentence, codegen/refclr_entries.py); `data`: the data given cannot be used."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                    "codegen"))
    try:
        import refclr_entries
    finally:
        del sys.path[0]
    return "Proxy error(NotSupportedException): " + refclr_entries.not_modelled(what, data)


def refusal(cls, member=None, data=False):
    """not_modelled of `cls`.`member` (managed short names), or with no member of the constructor
    of `cls`."""
    return not_modelled("%s.%s" % (cls, member) if member else "the %s constructor" % cls, data)


_mailboxes = iter(range(1, 1 << 62))


def new_user(name="user", domain="example.com"):
    """An address whose mailbox on the reference mail servers holds nothing yet: the servers
    (one per host name) keep every mailbox for the process's life, so each test that counts
    what a mailbox holds logs in as a user of its own."""
    return "%s-%d@%s" % (name, next(_mailboxes), domain)


def chain(e):
    """[[type name, message], ...] of an exception and its causes, outermost first
    (what the child interpreters of the binding-failure tests print)."""
    out = []
    while e is not None:
        out.append([type(e).__name__, str(e)])
        e = e.__cause__
    return out

# The source of chain(e) for child interpreters: the error chain as
# [[type name, message, cause-is-context], ...] from the outermost error inwards.
CHAIN_SOURCE = """
def chain(e):
    out = []
    while e is not None:
        out.append([type(e).__name__, str(e), e.__cause__ is not None and e.__cause__ is e.__context__])
        e = e.__cause__ if e.__cause__ is not None else e.__context__
    return out
"""


def fault_injection_built():
    """Whether the build under test carries the start-up fault injection."""
    try:
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
            return "TARVEX_FAULT_INJECTION:BOOL=ON" in f.read()
    except OSError:
        return False


# Imports tarvex.email in the child and prints the error chain as JSON.
IMPORT_CHAIN = "import json, sys\n" + CHAIN_SOURCE + """
try:
    import tarvex.email
    print("CHAIN " + json.dumps([]))
except BaseException as e:
    print("CHAIN " + json.dumps(chain(e)))
sys.stdout.flush()
"""


# A child prelude that makes `tarvex` a bare package over the same folder, so that
# `import tarvex.email` loads the extension without the package's directory defaults
# (the extension's own search is then what the environment gives it).
EXTENSION_ALONE = """
import sys as _sys, types as _types
_bare = _types.ModuleType("tarvex")
_bare.__path__ = [%r]
_sys.modules["tarvex"] = _bare
""" % PACKAGE_DIR


def import_chain(prelude="", **env):
    rc, out, err = run_python(prelude + IMPORT_CHAIN, **env)
    for line in out.splitlines():
        if line.startswith("CHAIN "):
            return json.loads(line[6:]), out, err
    raise AssertionError("child failed (%d): %s %s" % (rc, out, err))


# What the binding-failure children run their cases with: run(f) gives
# ["ok", result type name] or the chain of the exception f raised.
CHILD_RUN = """
def chain(e):
    out = []
    while e is not None:
        out.append([type(e).__name__, str(e)])
        e = e.__cause__
    return out
def run(f):
    try:
        return ["ok", type(f()).__name__]
    except Exception as e:
        return chain(e)
"""


# Child-side retyping: carrier(managed) is a wrapper (of a class that refers to
# no other table) whose managed object has the given dynamic type, so casts
# and converters can be exercised while the class under test cannot be made.
CHILD_CARRIER = """
import ctypes as _ctypes
import tarvex.email.mapi as _carrier_mapi
_carrier_lib = _ctypes.PyDLL(%r)
_carrier_lib.tarvex_ref_set_object_type.argtypes = (_ctypes.c_void_p, _ctypes.c_char_p)
def carrier(managed):
    c = _carrier_mapi.MailConversionOptions()
    handle = _ctypes.c_void_p.from_address(id(c) + object.__basicsize__).value
    _carrier_lib.tarvex_ref_set_object_type(handle, managed.encode())
    return c
""" % INTEROP_PATH

# The chained error of a class whose referenced table failed to bind.
REFERENCED = ["TypeError", "one or more refereced type is not initialized"]


def carrier_child(code, missing):
    """missing_entries_child with `carrier` defined before `code`."""
    return missing_entries_child(CHILD_CARRIER + code, missing)


def missing_entries_child(code, missing):
    """Runs a child script (after CHILD_RUN) with the (interop type, entry)
    pairs of `missing` unbindable; returns the JSON of its "OUT " line. The members it
    drives give their generic answers (TARVEX_REF_GENERIC_ANSWERS): the child tests the
    binding's failures, not the reference side's models."""
    rc, out, err = run_python(CHILD_RUN + code, TARVEX_REF_MISSING_ENTRIES=",".join("%s/%s" % m for m in missing),
                              TARVEX_REF_GENERIC_ANSWERS="1")
    lines = [l for l in out.splitlines() if l.startswith("OUT ")]
    if not lines:
        raise AssertionError("child failed (%d): %s %s" % (rc, out, err))
    return json.loads(lines[0][4:])


def other_number(value):
    """A bool, enumeration member or number other than `value` (of its kind); None for any other
    value. The sweeps that set a member away from its current value start from it."""
    if isinstance(value, bool):
        return not value
    if isinstance(value, enum.Enum):
        return next((v for v in type(value).__members__.values() if v != value), None)
    if isinstance(value, int):
        return value + 1
    if isinstance(value, float):
        return value + 1.0
    return None


def load_error(code):
    return "One or more errors occurred while loading the module 'tarvex.email' (%d)" % code


_scratch = None


def scratch_dir():
    """This process's scratch working directory (removed at exit). The
    reference side writes and reads the files that save and load calls name,
    so tests run in it and relative names land there."""
    global _scratch
    if _scratch is None:
        import atexit
        import shutil
        import tempfile
        _scratch = tempfile.mkdtemp(prefix="tarvex-tests-")
        atexit.register(shutil.rmtree, _scratch, True)
    return _scratch


class FileFixtures(object):
    """A test case mixin: a new folder in the scratch directory per test, and fixture(name,
    data) writing a file of those bytes in it and giving its path."""

    def setUp(self):
        import tempfile
        self.dir = tempfile.mkdtemp(dir=scratch_dir())

    def fixture(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path


def use_scratch_dir(path):
    """Makes `path` (a folder inside this process's scratch directory) the one
    scratch_dir() gives; the runner gives each test module a new one."""
    global _scratch
    scratch_dir()
    _scratch = path


def _leave_source_tree():
    """A test module run on its own from the checkout (`python -m unittest test_x` in this folder,
    at the project root or anywhere below it) would write the files its saves name there: run it
    in the scratch directory instead. The folders it was given relative to where it started (its
    import path, PYTHONPATH and TARVEX_BUILD_DIR, which children inherit) are made absolute first,
    and this folder is kept importable."""
    global BUILD_DIR, FIXTURES_DIR
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.realpath(os.path.join(here, "..", ".."))
    cwd = os.path.realpath(os.getcwd())
    if cwd != root and not cwd.startswith(root + os.sep):
        return
    sys.path[:] = [os.path.abspath(p) if isinstance(p, str) else p for p in sys.path]
    if here not in sys.path:
        sys.path.insert(0, here)
    if os.environ.get("PYTHONPATH"):
        os.environ["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) if p else p
                                                   for p in os.environ["PYTHONPATH"].split(os.pathsep))
    if BUILD_DIR:
        BUILD_DIR = os.environ["TARVEX_BUILD_DIR"] = os.path.abspath(BUILD_DIR)
        FIXTURES_DIR = os.path.join(BUILD_DIR, "clr-fixtures")
    os.chdir(scratch_dir())


_leave_source_tree()


def touch(*names):
    """Makes empty files (in the working directory) for loads that need one."""
    for name in names:
        with open(name, "wb"):
            pass


class Reference(object):
    """The reference managed side's control functions (the GIL stays held, and
    a Python error left pending by a call is raised)."""

    def __init__(self):
        self.lib = ctypes.PyDLL(INTEROP_PATH)
        self.lib.tarvex_ref_call_log.restype = ctypes.c_int
        self.lib.tarvex_ref_call_log.argtypes = (ctypes.c_char_p, ctypes.c_int)
        self.lib.tarvex_ref_counter.restype = ctypes.c_longlong
        self.lib.tarvex_ref_counter.argtypes = (ctypes.c_char_p,)
        self.lib.tarvex_ref_callback.restype = ctypes.c_void_p
        self.lib.tarvex_ref_callback.argtypes = (ctypes.c_char_p,)
        self.lib.tarvex_ref_raise.restype = ctypes.c_int
        self.lib.tarvex_ref_raise.argtypes = (ctypes.c_char_p, ctypes.c_char_p)

        self.lib.tarvex_ref_script_next.restype = None
        self.lib.tarvex_ref_script_next.argtypes = (ctypes.c_char_p, ctypes.c_char_p, ctypes.c_longlong,
                                                    ctypes.c_char_p)
        self.lib.tarvex_ref_raise_next.restype = None
        self.lib.tarvex_ref_raise_next.argtypes = (ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p)
        self.lib.tarvex_ref_new_object.restype = ctypes.c_void_p
        self.lib.tarvex_ref_new_object.argtypes = (ctypes.c_char_p,)
        self.lib.tarvex_ref_object_type.restype = ctypes.c_int
        self.lib.tarvex_ref_object_id.restype = ctypes.c_longlong
        self.lib.tarvex_ref_object_id.argtypes = (ctypes.c_void_p,)
        self.lib.tarvex_ref_object_type.argtypes = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int)
        self.lib.tarvex_ref_set_object_type.restype = ctypes.c_int
        self.lib.tarvex_ref_set_object_type.argtypes = (ctypes.c_void_p, ctypes.c_char_p)
        self.lib.tarvex_ref_is_live.restype = ctypes.c_int
        self.lib.tarvex_ref_is_live.argtypes = (ctypes.c_void_p,)
        self.lib.tarvex_ref_set_generic_answers.restype = ctypes.c_int
        self.lib.tarvex_ref_set_generic_answers.argtypes = (ctypes.c_int,)

    def script(self, entry, what, value=0, text=None):
        self.lib.tarvex_ref_script_next(entry.encode(), what.encode(), value,
                                        None if text is None else text.encode())

    def raise_next(self, entry, exc_type, message):
        self.lib.tarvex_ref_raise_next(entry.encode(), exc_type.encode(), message.encode())

    def calls(self, entry=None):
        """The call-log lines of member calls (without exception lines and the
        handle releases of deallocation), optionally of one entry."""
        lines = [l for l in self.call_log() if not l.startswith("! ") and not l.startswith("FreeInstance ")]
        if entry is not None:
            lines = [l for l in lines if l.split(" ", 1)[0] == entry]
        return lines

    def entries(self):
        return [l.split(" ", 1)[0] for l in self.calls()]

    def call_log(self):
        n = self.lib.tarvex_ref_call_log(None, 0)
        buf = ctypes.create_string_buffer(n + 1)
        self.lib.tarvex_ref_call_log(buf, n + 1)
        return buf.value.decode("utf-8").splitlines()

    def reset(self):
        self.lib.tarvex_ref_reset()

    def counter(self, name):
        return self.lib.tarvex_ref_counter(name.encode())

    def callback(self, set_entry):
        return self.lib.tarvex_ref_callback(set_entry.encode())


_reference = None


def neutral(*entries):
    """Scripts a `neutral` result for the next call of each entry: a member the reference side
    does not model gives its generic answer once instead of refusing."""
    for entry in entries:
        reference().script(entry, "neutral")


def generic_answers():
    """(setUpModule, tearDownModule) of a module that sweeps the whole description (fuzzing,
    leaks, routes, stub truth) and so drives members the reference side does not model for what
    the binding does with their answers: while its tests run, those members give their generic
    answers instead of refusing, as though a `neutral` result were scripted for every call. One
    line: `setUpModule, tearDownModule = generic_answers()`. Other tests script the calls they
    rely on (`neutral`) or switch per test class (`generic_answers_for`)."""
    def set_up():
        reference().lib.tarvex_ref_set_generic_answers(1)

    def tear_down():
        reference().lib.tarvex_ref_set_generic_answers(0)
    return set_up, tear_down


class generic_answers_on(contextlib.ContextDecorator):
    """A `with` block (or a decorated test) in which the members the reference side does not model
    (read-only properties no model wrote and constructor arguments it does not keep among them)
    give their generic answers: for a test of what the binding does with an answer, or of which
    overload a constructor's arguments reach, not of the answer."""
    def __enter__(self):
        self.was = reference().lib.tarvex_ref_set_generic_answers(1)
        return self

    def __exit__(self, *exc):
        reference().lib.tarvex_ref_set_generic_answers(self.was)
        return False


def generic_answers_for(cls):
    """Class decorator of a test class that sweeps a class's members the reference side does not
    model (every overload, every method): while its tests run, those members give their generic
    answers, as `generic_answers` does for a whole module. The module's other tests see the
    refusals."""
    set_up, tear_down = cls.__dict__.get("setUpClass"), cls.__dict__.get("tearDownClass")

    def set_up_class(klass):
        reference().lib.tarvex_ref_set_generic_answers(1)
        try:
            set_up.__func__(klass) if set_up is not None else super(cls, klass).setUpClass()
        except BaseException:
            reference().lib.tarvex_ref_set_generic_answers(0)  # no tearDownClass follows
            raise

    def tear_down_class(klass):
        try:
            tear_down.__func__(klass) if tear_down is not None else super(cls, klass).tearDownClass()
        finally:
            reference().lib.tarvex_ref_set_generic_answers(0)
    cls.setUpClass = classmethod(set_up_class)
    cls.tearDownClass = classmethod(tear_down_class)
    return cls


def reference():
    global _reference
    if _reference is None:
        import tarvex.email  # noqa: F401  (the managed side is loaded by the import)
        _reference = Reference()
    return _reference


def untouched_str(length):
    """A str of `length` code points whose storage is never written: the allocator maps it
    lazily, so only the converter's length test runs against it. None when it cannot be had."""
    import ctypes
    new = ctypes.pythonapi.PyUnicode_New
    new.restype = ctypes.py_object
    new.argtypes = (ctypes.c_ssize_t, ctypes.c_uint32)
    try:
        return new(length, 127)
    except (MemoryError, OverflowError):
        return None


_DESCRIPTION = []


def description():
    """The binding description's namespaces, root first, as the generator reads and checks them
    (codegen/apidesc.py): the tests' one reader of api/. Read once a process."""
    if not _DESCRIPTION:
        codegen = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "codegen")
        sys.path.insert(0, codegen)
        try:
            import apidesc
        finally:
            sys.path.remove(codegen)
        _DESCRIPTION.extend(apidesc.load(os.path.join(codegen, "..", "api")))
    return _DESCRIPTION


def described_members(module=None):
    """(python module, class name, member) of every member of the description, in its order;
    only the classes of `module` when given. A member's overloads hold its parameters as
    `(keyword, kind)` pairs through `params_of`."""
    for ns in description():
        if module is None or ns.module == module:
            for c in ns.classes:
                for m in c.members:
                    yield ns.module, c.name, m


def params_of(overload):
    return [(p.keyword, p.kind) for p in overload.params]
