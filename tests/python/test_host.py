"""The managed runtime host: directory search, wrapper loading, the AppDomain,
tracing, entry binding failures. Each case runs in its own interpreter."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import support
from support import import_chain, load_error, run_python

EXE = os.path.realpath(sys.executable)
EXE_DIR = os.path.dirname(EXE) + "/"
NETCORE = support.NETCORE_DIR
PYLUMBARD = os.path.join(support.ASSEMBLY_ROOT, "pylumbard")
ASSEMBLY = "VekInterop.Tarvex.Email"


def traced(code="import tarvex.email\n", **env):
    env.setdefault("COREHOST_TRACE", "1")
    rc, out, err = run_python(code, **env)
    return rc, out.splitlines(), err


def trace_value(lines, key):
    prefix = key + ": '"
    values = [l[len(prefix):-1] for l in lines if l.startswith(prefix)]
    assert len(values) == 1, (key, lines)
    return values[0]


def binding_failure(type_name, entry, code):
    return ("While initializing the host for the '%s (Assembly=%s)' type, an error occurred - "
            "Method '%s' not found (error=%d)" % (type_name, ASSEMBLY, entry, code))


class TempTree(object):
    def __init__(self, test):
        self.root = tempfile.mkdtemp(prefix="tarvex-host-")
        test.addCleanup(shutil.rmtree, self.root, True)

    def folder(self, *parts):
        path = os.path.join(self.root, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def runtime(self, name, wrapper=support.WRAPPER_PATH):
        """A netcore folder holding a wrapper and the runtime."""
        path = self.folder(name)
        shutil.copy(wrapper, os.path.join(path, "tarvex.embed.coreclrwrap.so"))
        shutil.copy(support.RUNTIME_PATH, path)
        return path


def full_trace():
    """The trace lines of an import and the shutdown at exit, in order."""
    paths = PYLUMBARD + ":" + NETCORE
    wrapper = os.path.join(NETCORE, "tarvex.embed.coreclrwrap.so")
    return [
        "CLR host tracing enabled",
        "Initializing .NET Core host...",
        "NETCORE_DIR: '%s'" % NETCORE,
        "PRODUCT_ASSEMBLY_DIR: '%s'" % paths,
        "Loading: '%s'" % wrapper,
        "Try get module...",
        "No existed module...",
        "wrap dll loaded",
        "Loading2: '%s'" % os.path.join(NETCORE, "libcoreclr.so"),
        ".NET Core host ready.",
        "Creating default AppDomain...",
        "APP_PATH: '%s'" % paths,
        "APP_NI_PATHS: '%s'" % paths,
        "NATIVE_DLL_SEARCH_DIRECTORIES: '%s'" % paths,
        "HOST_EXE_PATH: '%s'" % EXE,
        "Default AppDomain ready.",
        "Shutdowning .NET Core host...",
        ".NET Core host is down: 0",
    ]


class TraceTest(unittest.TestCase):
    def test_full_trace_of_a_start_and_the_shutdown_at_exit(self):
        rc, lines, err = traced()
        self.assertEqual(rc, 0, err)
        self.assertEqual(lines, full_trace())

    def test_each_trace_line_ends_with_cr_lf(self):
        # read as bytes: a text-mode read turns "\r\n" into "\n" and cannot tell them apart
        proc = subprocess.run([sys.executable, "-c", "import tarvex.email"],
                              env=support.child_env(COREHOST_TRACE="1"), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b"".join(line.encode() + b"\r\n" for line in full_trace()))

    def test_trace_switch_values(self):
        for value, on in (("1", True), ("7", True), (" 2", True), ("+3", True), ("4x", True),
                          ("0", False), ("-1", False), ("word", False), ("", False)):
            with self.subTest(value=value):
                rc, lines, err = traced("import tarvex.email; print('done')\n", COREHOST_TRACE=value)
                self.assertEqual(rc, 0, err)
                if on:
                    self.assertEqual(lines[0], "CLR host tracing enabled")
                    self.assertIn(".NET Core host ready.", lines)
                else:
                    self.assertEqual(lines, ["done"])

    def test_appdomain_properties_reach_the_runtime(self):
        code = """
import ctypes, tarvex.email, support
lib = ctypes.CDLL(support.RUNTIME_PATH)
n = lib.tarvex_ref_runtime_state(None, 0)
buf = ctypes.create_string_buffer(n + 1)
lib.tarvex_ref_runtime_state(buf, n + 1)
print(buf.value.decode())
"""
        rc, out, err = run_python("import sys; sys.path.insert(0, %r)\n" % os.path.dirname(__file__) + code,
                                  COREHOST_TRACE=None)
        self.assertEqual(rc, 0, err)
        paths = PYLUMBARD + ":" + NETCORE
        self.assertEqual(out.splitlines()[:7], [
            "exe=" + EXE, "domain=TarvexCLRHostDomain", "TRUSTED_PLATFORM_ASSEMBLIES=",
            "APP_PATHS=" + paths, "APP_NI_PATHS=" + paths,
            "NATIVE_DLL_SEARCH_DIRECTORIES=" + paths,
            "AppDomainCompatSwitch=UseLatestBehaviorWhenTFMNotSpecified"])


class DirectorySearchTest(unittest.TestCase):
    def test_without_variables_both_directories_are_the_interpreters(self):
        # The extension alone (no package defaults): unset and empty both count as not set.
        for value in (None, ""):
            with self.subTest(value=value):
                rc, lines, err = traced(support.EXTENSION_ALONE + "import tarvex.email\n",
                                        NETCORE_WRAPPER_NETCORE_DIR_tarvex=value,
                                        NETCORE_WRAPPER_ASSEMBLY_DIR_tarvex=value)
                self.assertEqual(trace_value(lines, "NETCORE_DIR"), EXE_DIR)
                self.assertEqual(trace_value(lines, "PRODUCT_ASSEMBLY_DIR"), EXE_DIR)
                wrapper = EXE_DIR + "tarvex.embed.coreclrwrap.so"
                self.assertEqual(lines[-5:], ["Loading: '%s'" % wrapper, "Try get module...",
                                              "No existed module...", "No module...", "No: '%s'" % wrapper])

    def test_netcore_version_folder_choice(self):
        cases = (
            (("netcore6.0",), ("netcore8.0",), "netcore6.0"),
            (("netcore6.0", "netcore8.0"), (), "netcore8.0"),
            (("netcore9.0", "netcore10.0"), (), "netcore10.0"),
            (("netcore8.0", "netcore8.10"), ("netcore9", "netcore9.x", "NetCore9.0"), "netcore8.10"),
        )
        for with_wrapper, without, expected in cases:
            with self.subTest(expected=expected):
                tree = TempTree(self)
                for name in with_wrapper:
                    tree.runtime(name)
                for name in without:
                    tree.folder(name)
                rc, lines, err = traced(NETCORE_WRAPPER_NETCORE_DIR_tarvex=tree.root,
                                        NETCORE_WRAPPER_ASSEMBLY_DIR_tarvex=support.ASSEMBLY_ROOT)
                self.assertEqual(rc, 0, err)
                chosen = os.path.join(tree.root, expected)
                self.assertEqual(trace_value(lines, "NETCORE_DIR"), chosen)
                self.assertEqual(trace_value(lines, "PRODUCT_ASSEMBLY_DIR"), PYLUMBARD + ":" + chosen)

    def test_debug_names_are_never_chosen(self):
        tree = TempTree(self)
        debug_only = tree.folder("netcore9.0")
        open(os.path.join(debug_only, "tarvex.embed.coreclrwrap.debug.so"), "w").close()
        tree.runtime("netcore8.0")
        assemblies = TempTree(self)
        shutil.copytree(PYLUMBARD, os.path.join(assemblies.root, "pylumbard"))
        assemblies.folder("pylumbard", "debug")
        rc, lines, err = traced(NETCORE_WRAPPER_NETCORE_DIR_tarvex=tree.root,
                                NETCORE_WRAPPER_ASSEMBLY_DIR_tarvex=assemblies.root)
        self.assertEqual(rc, 0, err)
        chosen = os.path.join(tree.root, "netcore8.0")
        self.assertEqual(trace_value(lines, "NETCORE_DIR"), chosen)
        self.assertEqual(trace_value(lines, "PRODUCT_ASSEMBLY_DIR"),
                         os.path.join(assemblies.root, "pylumbard") + ":" + chosen)
        self.assertIn("Loading: '%s'" % os.path.join(chosen, "tarvex.embed.coreclrwrap.so"), lines)

    def test_netcore_folder_without_any_wrapper_falls_back_to_the_interpreter(self):
        tree = TempTree(self)
        tree.folder("netcore8.0")
        rc, lines, err = traced(NETCORE_WRAPPER_NETCORE_DIR_tarvex=tree.root)
        self.assertEqual(trace_value(lines, "NETCORE_DIR"), EXE_DIR)

    def test_assembly_folders_in_reverse_order_with_pylumbard_last(self):
        tree = TempTree(self)
        for name in ("A", "B", "C"):
            tree.folder(name)
        shutil.copytree(PYLUMBARD, os.path.join(tree.root, "pylumbard"))
        open(os.path.join(tree.root, "plain-file"), "w").close()
        rc, lines, err = traced(NETCORE_WRAPPER_ASSEMBLY_DIR_tarvex=tree.root)
        self.assertEqual(rc, 0, err)
        expected = ":".join(os.path.join(tree.root, n) for n in ("C", "B", "A", "pylumbard"))
        self.assertEqual(trace_value(lines, "PRODUCT_ASSEMBLY_DIR"), expected + ":" + NETCORE)

    def test_netcore_folder_already_listed_is_not_repeated(self):
        rc, lines, err = traced(NETCORE_WRAPPER_ASSEMBLY_DIR_tarvex=support.CLR_DIR)
        # The scan lists assemblies and netcore8.0, so netcore_dir is there once.
        self.assertEqual(trace_value(lines, "PRODUCT_ASSEMBLY_DIR"),
                         NETCORE + ":" + support.ASSEMBLY_ROOT)


class PackageDefaultTest(unittest.TestCase):
    """The package points a directory variable that is not set, or set to the empty string,
    at its own runtime folder; a variable with a value is left as it is."""
    CODE = ("import json, os, tarvex\n"
            "print('ENV ' + json.dumps([os.environ.get(n) for n in (%r, %r)]))\n"
            "import tarvex.email\n" % ("NETCORE_WRAPPER_NETCORE_DIR_tarvex", "NETCORE_WRAPPER_ASSEMBLY_DIR_tarvex"))

    def start(self, netcore, assembly):
        """(variables the package leaves, NETCORE_DIR, PRODUCT_ASSEMBLY_DIR) of a child's import."""
        import json
        rc, lines, err = traced(self.CODE, NETCORE_WRAPPER_NETCORE_DIR_tarvex=netcore,
                                NETCORE_WRAPPER_ASSEMBLY_DIR_tarvex=assembly)
        self.assertEqual(rc, 0, err)
        env = json.loads([l for l in lines if l.startswith("ENV ")][0][4:])
        return env, trace_value(lines, "NETCORE_DIR"), trace_value(lines, "PRODUCT_ASSEMBLY_DIR")

    def test_unset_and_empty_variables_get_the_bundled_folders(self):
        for netcore in (None, ""):
            for assembly in (None, ""):
                with self.subTest(netcore=netcore, assembly=assembly):
                    env, found, assemblies = self.start(netcore, assembly)
                    self.assertEqual(env, [support.CLR_DIR, support.ASSEMBLY_ROOT])
                    self.assertEqual(found, NETCORE)
                    self.assertEqual(assemblies, PYLUMBARD + ":" + NETCORE)

    def test_a_set_variable_is_left_as_set(self):
        tree = TempTree(self)
        tree.runtime("netcore8.0")
        chosen = os.path.join(tree.root, "netcore8.0")
        env, found, assemblies = self.start(tree.root, "")
        self.assertEqual(env, [tree.root, support.ASSEMBLY_ROOT])
        self.assertEqual((found, assemblies), (chosen, PYLUMBARD + ":" + chosen))
        own = TempTree(self)
        shutil.copytree(PYLUMBARD, os.path.join(own.root, "pylumbard"))
        env, found, assemblies = self.start("", own.root)
        self.assertEqual(env, [support.CLR_DIR, own.root])
        self.assertEqual((found, assemblies), (NETCORE, os.path.join(own.root, "pylumbard") + ":" + NETCORE))


class StartFailureTest(unittest.TestCase):
    RETRY = """
import json, sys
results = []
for attempt in range(2):
    try:
        import tarvex.email
        results.append(None)
    except ImportError as e:
        results.append([str(e), type(e.__cause__).__name__, str(e.__cause__)])
print("RETRY " + json.dumps(results))
"""

    def retried(self, prelude="", **env):
        import json
        rc, out, err = run_python(prelude + self.RETRY, **env)
        self.assertEqual(rc, 0, err)
        line = [l for l in out.splitlines() if l.startswith("RETRY ")][0]
        return json.loads(line[6:])

    # two imports with the host traced, a marker line after each
    TRACED_RETRY = """
import sys
for attempt in (1, 2):
    try:
        import tarvex.email
    except ImportError as e:
        sys.stdout.write("ATTEMPT %d %s | %s\\n" % (attempt, e, e.__cause__))
    sys.stdout.flush()
"""

    def traced_retry(self, prelude="", **env):
        """The two attempts' texts and the trace lines written between them."""
        rc, out, err = run_python(prelude + self.TRACED_RETRY, COREHOST_TRACE="1", **env)
        self.assertEqual(rc, 0, err)
        lines = [l.rstrip("\r") for l in out.splitlines()]
        marks = [i for i, l in enumerate(lines) if l.startswith("ATTEMPT ")]
        self.assertEqual(len(marks), 2, lines)
        return [lines[i][len("ATTEMPT 1 "):] for i in marks], lines[marks[0] + 1:marks[1]]

    def test_a_start_that_failed_once_the_library_was_loaded_is_not_started_again(self):
        # the record keeps the library it loaded, so no later import starts or traces again,
        # and each fails with the first failure's text
        cases = [("initialize", {"TARVEX_REF_INIT_RC": "5"}, "coreclr_initialize failed (0x5) [")]
        for fixture, symbol in (("noshutdown", "coreclr_wrap_shutdown"), ("noload", "coreclr_wrap_load")):
            tree = TempTree(self)
            tree.runtime("netcore8.0", wrapper=os.path.join(support.FIXTURES_DIR, fixture,
                                                            "tarvex.embed.coreclrwrap.so"))
            cases.append((fixture, {"NETCORE_WRAPPER_NETCORE_DIR_tarvex": tree.root}, "No such symbol: " + symbol))
        for label, env, text in cases:
            with self.subTest(label):
                (first, second), between = self.traced_retry(**env)
                self.assertTrue(first.startswith("%s | %s" % (load_error(-1007), text)), first)
                self.assertEqual(second, first)
                self.assertEqual(between, [])
        # a start that failed before any library was loaded holds none: the next import starts again
        (first, second), between = self.traced_retry(support.EXTENSION_ALONE)
        self.assertEqual((first, second), ("%s | DynamicLibrary::load" % load_error(-1007),) * 2)
        self.assertEqual(between[0], "Initializing .NET Core host...")
        self.assertIn("No existed module...", between)

    def test_wrapper_not_found(self):
        chain, _, _ = import_chain(support.EXTENSION_ALONE)
        self.assertEqual(chain, [["ImportError", load_error(-1007), True],
                                 ["TypeError", "DynamicLibrary::load", False]])

    def test_missing_wrapper_exports_leave_no_half_started_host(self):
        for fixture, symbol in (("noshutdown", "coreclr_wrap_shutdown"), ("noload", "coreclr_wrap_load")):
            with self.subTest(fixture=fixture):
                tree = TempTree(self)
                wrapper = os.path.join(support.FIXTURES_DIR, fixture, "tarvex.embed.coreclrwrap.so")
                tree.runtime("netcore8.0", wrapper=wrapper)
                results = self.retried(NETCORE_WRAPPER_NETCORE_DIR_tarvex=tree.root)
                expected = [load_error(-1007), "TypeError", "No such symbol: " + symbol]
                self.assertEqual(results[0], expected)
                # The second attempt finds the library in the record and fails with
                # the first failure's text instead of binding through that record.
                self.assertEqual(results[1], expected)

    def test_failing_initialize_gives_the_init_exception_text(self):
        chain, _, err = import_chain(TARVEX_REF_INIT_RC="0x80004005")
        paths = PYLUMBARD + ":" + NETCORE
        message = ("coreclr_initialize failed (0x80004005) [<APP_DOMAIN_NAME>='TarvexCLRHostDomain',"
                   "<HOST_EXE_PATH>='%s',<TRUSTED_PLATFORM_ASSEMBLIES>='',<APP_PATHS>='%s',"
                   "<APP_NI_PATHS>='%s',<NATIVE_DLL_SEARCH_DIRECTORIES>='%s',"
                   "<AppDomainCompatSwitch>='UseLatestBehaviorWhenTFMNotSpecified']"
                   % (EXE, paths, paths, paths))
        self.assertEqual(chain, [["ImportError", load_error(-1007), True], ["TypeError", message, False]])
        chain, _, _ = import_chain(TARVEX_REF_INIT_RC="-5")
        self.assertTrue(chain[1][1].startswith("coreclr_initialize failed (0xfffffffb) ["), chain)

    def test_retry_after_failing_initialize_fails_cleanly(self):
        results = self.retried(TARVEX_REF_INIT_RC="0x80004005")
        self.assertTrue(results[0][2].startswith("coreclr_initialize failed (0x80004005)"))
        self.assertEqual(results[1], results[0])


class AlreadyLoadedWrapperTest(unittest.TestCase):
    PRELOAD = """
import ctypes, os, sys
sys.path.insert(0, %(here)r)
import support
w = ctypes.CDLL(support.WRAPPER_PATH)
path = (support.RUNTIME_PATH + "\\0").encode("utf-16-le")
assert w.coreclr_wrap_load(ctypes.create_string_buffer(path, len(path)))
if %(initialize)r:
    keys = (ctypes.c_char_p * 1)(b"APP_PATHS")
    values = (ctypes.c_char_p * 1)(os.path.join(support.ASSEMBLY_ROOT, "pylumbard").encode())
    assert w.coreclr_wrap_initialize(b"/other/host", b"OtherDomain", 1, keys, values) == 0
"""
    COUNTERS = """
counts = [ctypes.c_int(), ctypes.c_int(), ctypes.c_int()]
w.coreclr_wrap_test_counters(*[ctypes.byref(c) for c in counts])
print("COUNTERS", [c.value for c in counts])
"""

    def test_domain_of_another_module_is_used(self):
        code = (self.PRELOAD % {"here": os.path.dirname(__file__), "initialize": True} +
                "import tarvex.email\n" + self.COUNTERS)
        rc, lines, err = traced(code)
        self.assertEqual(rc, 0, err)
        self.assertIn("Using existed module...", lines)
        for absent in ("No existed module...", "Creating default AppDomain...", "Shutdowning .NET Core host..."):
            self.assertNotIn(absent, lines)
        self.assertFalse([l for l in lines if l.startswith("Loading2")])
        self.assertEqual(lines[-1], "COUNTERS [1, 1, 0]")  # only the preload's own calls

    def test_wrapper_loaded_without_a_domain_cannot_bind(self):
        code = self.PRELOAD % {"here": os.path.dirname(__file__), "initialize": False} + support.IMPORT_CHAIN
        rc, out, err = run_python(code)
        import json
        chain = json.loads([l for l in out.splitlines() if l.startswith("CHAIN ")][0][6:])
        self.assertEqual(chain[0][1], load_error(-1007))
        self.assertEqual(chain[1], ["TypeError", binding_failure(
            "Tarvex.Glimmex.Interop.ExchangeHost", "GetTypeName", -2147418113), False])


class HostTableBindingTest(unittest.TestCase):
    EXCHANGE = "Tarvex.Glimmex.Interop.ExchangeHost"
    OBJECT = "Tarvex.Glimmex.Interop.ObjectHost"

    def test_missing_entries(self):
        cases = (
            (self.OBJECT + "/Dispose", self.OBJECT, "Dispose", -2146233069),
            (self.OBJECT + "/ToStringOfStc=7", self.OBJECT, "ToStringOfStc", 7),
            (self.OBJECT + "/GetStcType=0x10", self.OBJECT, "GetStcType", 16),
            (self.EXCHANGE + "/GetTypeName", self.EXCHANGE, "GetTypeName", -2146233069),
            (self.EXCHANGE + "/FreePendingArgs=-3", self.EXCHANGE, "FreePendingArgs", -3),
            (self.EXCHANGE + "/BoxStcTarget", self.EXCHANGE, "BoxStcTarget", -2146233069),
            # the unraisable-string builder is bound before the plain one
            (self.EXCHANGE + "/SetPyStrBuilderCallback," + self.EXCHANGE + "/SetPyUnraisableStrBuilderCallback",
             self.EXCHANGE, "SetPyUnraisableStrBuilderCallback", -2146233069),
            (self.EXCHANGE + "/SetPyStrBuilderCallback," + self.EXCHANGE + "/SetPyBytesBuilderCallback",
             self.EXCHANGE, "SetPyStrBuilderCallback", -2146233069),
        )
        for missing, type_name, entry, code in cases:
            with self.subTest(missing=missing):
                chain, _, err = import_chain(TARVEX_REF_MISSING_ENTRIES=missing)
                self.assertEqual(chain, [["ImportError", load_error(-1007), True],
                                         ["TypeError", binding_failure(type_name, entry, code), False]])


if __name__ == "__main__":
    unittest.main()
