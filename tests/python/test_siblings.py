"""Tests for the sibling stand-ins tarvex.pymirel, tarvex.pyrask, tarvex.pyquell.

Run with the staged package on the path:
    PYTHONPATH=<stage>/pyNN python -m unittest tests/python/test_siblings.py
"""
import ctypes
import gc
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
import weakref

import tarvex.pymirel as pymirel
import tarvex.pyquell as pyquell
import tarvex.pyrask as pyrask

PKG_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(pymirel.__file__)))
KNOBS = ("TARVEX_TEST_PYMIREL_VERSION", "TARVEX_TEST_PYMIREL_THRESHOLD",
         "TARVEX_TEST_PYRASK_VERSION", "TARVEX_TEST_PYRASK_THRESHOLD",
         "TARVEX_TEST_PYMIREL_NO_CAPSULE", "TARVEX_TEST_PYRASK_NO_CAPSULE")

# Shared by this process and the child processes.
HELPERS = textwrap.dedent('''
    import ctypes
    from ctypes import PYFUNCTYPE, POINTER, c_int, c_int32, c_void_p, c_ssize_t, py_object
    _get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    _get_pointer.restype = c_void_p
    _get_pointer.argtypes = (py_object, ctypes.c_char_p)

    def capsule_table(module, attr, count):
        name = (module.__name__ + "." + attr).encode()
        return (c_void_p * count).from_address(_get_pointer(getattr(module, attr), name))

    def entry(module, attr, index, proto, count=3):
        return proto(capsule_table(module, attr, count)[index])

    MAKE = PYFUNCTYPE(py_object, c_void_p)
    GET = PYFUNCTYPE(c_int, py_object, POINTER(c_void_p))

    class VersionLayout(ctypes.Structure):
        _fields_ = [("ob_refcnt", c_ssize_t), ("ob_type", c_void_p), ("major", c_int32),
                    ("minor", c_int32), ("patch", c_int32), ("sub", c_int32),
                    ("text", c_void_p)]
''')
exec(HELPERS)

DESCRIBE = HELPERS + textwrap.dedent('''
    import json, sys, tarvex.pymirel, tarvex.pyrask
    def describe(v):
        if type(v).__name__ != "_ModuleVersionType":
            return [type(v).__name__, v]
        raw = VersionLayout.from_address(id(v))
        assert raw.ob_type == id(type(v)) and raw.text == id(str(v))
        return ["version", [raw.major, raw.minor, raw.patch, raw.sub], str(v), v.view]
    out = {}
    for m in (tarvex.pymirel, tarvex.pyrask):
        for attr in ("VERSION", "_BACKWARD_COMPATIBILITY_THRESHOLD", "_C_APIT_Enum",
                     "_C_APIT_Object", "_C_APIT_Type", "_C_APIF"):
            if hasattr(m, attr):
                v = getattr(m, attr)
                out[m.__name__[7:] + "." + attr] = "capsule" if attr.startswith("_C") else describe(v)
    print(json.dumps(out))
''')


def run_child(code, env=None, args=()):
    full = dict((k, v) for k, v in os.environ.items() if k not in KNOBS)
    full["PYTHONPATH"] = os.pathsep.join([PKG_ROOT] + ([os.environ["PYTHONPATH"]]
                                                       if os.environ.get("PYTHONPATH") else []))
    full.update(env or {})
    p = subprocess.Popen([sys.executable, "-c", code] + list(args), env=full,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    out, err = p.communicate()
    return p.returncode, out, err


def version(fields, text=None):
    text = text or ".".join(map(str, fields))
    return ["version", list(fields), text, text]


DEFAULTS = {
    "pymirel.VERSION": version((24, 5, 3, 0)),
    "pymirel._BACKWARD_COMPATIBILITY_THRESHOLD": version((20, 1, 0, 0)),
    "pyrask.VERSION": version((24, 5, 3, 0)),
    "pyrask._BACKWARD_COMPATIBILITY_THRESHOLD": version((20, 1, 0, 0)),
    "pymirel._C_APIT_Enum": "capsule", "pymirel._C_APIT_Object": "capsule",
    "pymirel._C_APIT_Type": "capsule", "pyrask._C_APIF": "capsule",
}



def managed_handle(default):
    """A handle the owning reflection object may release: a real managed object
    when the reference managed side is loaded in this process, else `default`."""
    try:
        lib = ctypes.PyDLL("VekInterop.Tarvex.Email.so", mode=os.RTLD_NOLOAD | os.RTLD_NOW)
    except OSError:
        return default
    lib.tarvex_ref_new_object.restype = c_void_p
    lib.tarvex_ref_new_object.argtypes = (ctypes.c_char_p,)
    return lib.tarvex_ref_new_object(b"System.Object")

class VersionTests(unittest.TestCase):
    def test_layout_and_behaviour(self):
        for mod in (pymirel, pyrask):
            for attr, fields in (("VERSION", (24, 5, 3, 0)),
                                 ("_BACKWARD_COMPATIBILITY_THRESHOLD", (20, 1, 0, 0))):
                v = getattr(mod, attr)
                tp = type(v)
                self.assertEqual(tp.__name__, "_ModuleVersionType")
                self.assertEqual(tp.__module__, mod.__name__)
                self.assertEqual(tp.__itemsize__, 0)
                if ctypes.sizeof(c_void_p) == 8 and not hasattr(sys, "getobjects"):
                    self.assertEqual(tp.__basicsize__, 40)
                self.assertEqual(tp.__basicsize__, ctypes.sizeof(VersionLayout))
                raw = VersionLayout.from_address(id(v))
                self.assertEqual(raw.ob_type, id(tp))
                self.assertEqual((raw.major, raw.minor, raw.patch, raw.sub), fields)
                self.assertEqual(raw.text, id(str(v)))
                text = ".".join(map(str, fields))
                self.assertEqual(str(v), text)
                self.assertEqual(repr(v), "<%s._ModuleVersionType: %s>" % (mod.__name__, text))
                self.assertEqual((v.major, v.minor, v.patch, v.sub), fields)
                self.assertIs(v.view, str(v))
                for name in ("major", "minor", "patch", "sub", "view"):
                    self.assertRaises(AttributeError, setattr, v, name, 1)

    def test_defaults_in_child(self):
        rc, out, err = run_child(DESCRIBE)
        self.assertEqual(rc, 0, err)
        self.assertEqual(json.loads(out), DEFAULTS)

    def test_knobs(self):
        good = [("24.5.2.9", version((24, 5, 2, 9))), ("-1.0.0.0", version((-1, 0, 0, 0))),
                ("2147483647.-2147483648.+3.007",
                 version((2147483647, -2147483648, 3, 7), "2147483647.-2147483648.+3.007")),
                ("absent", None), ("str", ["str", "24.5.3.0"]), ("int", ["int", 7])]
        bad = ["", "1.2.3", "1.2.3.4.5", "1..2.3", "a.b.c.d", "2147483648.0.0.0",
               "-2147483649.0.0.0", " 1.2.3.4", "1.2.3.4 ", "1.2.3.4x", "Absent"]
        cases = [("TARVEX_TEST_PYMIREL_VERSION", v, e) for v, e in good]
        cases += [(var, v, e) for var in KNOBS[1:4] for v, e in (good[0], good[3], good[5])]
        cases += [("TARVEX_TEST_PYMIREL_VERSION", v, ValueError) for v in bad]
        cases += [(var, "1.2.3", ValueError) for var in KNOBS[1:4]]
        cases += [("TARVEX_TEST_PYMIREL_NO_CAPSULE", "Enum", "pymirel._C_APIT_Enum"),
                  ("TARVEX_TEST_PYMIREL_NO_CAPSULE", "Object", "pymirel._C_APIT_Object"),
                  ("TARVEX_TEST_PYMIREL_NO_CAPSULE", "Type", "pymirel._C_APIT_Type"),
                  ("TARVEX_TEST_PYMIREL_NO_CAPSULE", "Capsule", ValueError),
                  ("TARVEX_TEST_PYRASK_NO_CAPSULE", "1", "pyrask._C_APIF"),
                  ("TARVEX_TEST_PYRASK_NO_CAPSULE", "yes", ValueError)]
        keys = {"PYMIREL_VERSION": "pymirel.VERSION", "PYRASK_VERSION": "pyrask.VERSION",
                "PYMIREL_THRESHOLD": "pymirel._BACKWARD_COMPATIBILITY_THRESHOLD",
                "PYRASK_THRESHOLD": "pyrask._BACKWARD_COMPATIBILITY_THRESHOLD"}
        for var, value, expected in cases:
            with self.subTest(var=var, value=value):
                rc, out, err = run_child(DESCRIBE, {var: value})
                if expected is ValueError:
                    self.assertNotEqual(rc, 0)
                    self.assertIn("ValueError: " + var, err)
                    continue
                self.assertEqual(rc, 0, err)
                want = dict(DEFAULTS)
                key = expected if var.endswith("NO_CAPSULE") else keys[var[12:]]
                if expected is None or var.endswith("NO_CAPSULE"):
                    del want[key]
                else:
                    want[key] = expected
                self.assertEqual(json.loads(out), want)


class PymirelTests(unittest.TestCase):
    def test_reflection_classes(self):
        for cls in (pymirel.Type, pymirel.Object, pymirel.Enum):
            o = cls(0xbeef)
            self.assertEqual(o.handle, 0xbeef)
            self.assertEqual(cls(handle=0).handle, 0)
            self.assertEqual(repr(o), "<tarvex.pymirel.%s handle=0xbeef>" % cls.__name__)
            self.assertRaises(AttributeError, setattr, o, "handle", 1)
            self.assertRaises(OverflowError, cls, -1)
            self.assertRaises(TypeError, cls, "1")
            self.assertEqual(cls(2 ** 64 - 1).handle, 2 ** 64 - 1)

    def test_enum_capsule(self):
        class EnumArg(ctypes.Structure):
            _fields_ = [("value", c_void_p), ("object", c_void_p)]
        convert = entry(pymirel, "_C_APIT_Enum", 0, PYFUNCTYPE(c_int, py_object, c_void_p), 2)
        make = entry(pymirel, "_C_APIT_Enum", 1, MAKE, 2)
        h = managed_handle(0x1234)
        e = make(h)
        self.assertIs(type(e), pymirel.Enum)
        self.assertEqual(e.handle, h)
        self.assertIsNone(make(None))
        Sub = type("Sub", (pymirel.Enum,), {})
        for obj in (e, Sub(7)):
            arg = EnumArg()
            before = sys.getrefcount(obj)
            self.assertEqual(convert(obj, ctypes.addressof(arg)), 1)
            self.assertEqual((arg.value, arg.object), (obj.handle, id(obj)))
            self.assertEqual(sys.getrefcount(obj), before + 1)
            ctypes.pythonapi.Py_DecRef(py_object(obj))
            self.assertEqual(sys.getrefcount(obj), before)
        for bad, name in ((pymirel.Object(1), "tarvex.pymirel.Object"), (3, "int")):
            with self.assertRaises(TypeError) as cm:
                convert(bad, ctypes.addressof(EnumArg()))
            self.assertEqual(str(cm.exception), "can't build Enum from '%s'" % name)

    def test_object_and_type_capsules(self):
        for attr, cls, other in (("_C_APIT_Object", pymirel.Object, pymirel.Type),
                                 ("_C_APIT_Type", pymirel.Type, pymirel.Object)):
            self.assertIsNone(capsule_table(pymirel, attr, 3)[0])
            make, get = entry(pymirel, attr, 1, MAKE), entry(pymirel, attr, 2, GET)
            h = managed_handle(0x55)
            o = make(h)
            self.assertIs(type(o), cls)
            self.assertEqual(repr(o), "<tarvex.pymirel.%s handle=%#x>" % (cls.__name__, h))
            self.assertIsNone(make(None))
            out = c_void_p()
            self.assertEqual(get(o, ctypes.byref(out)), 1)
            self.assertEqual(out.value, h)
            self.assertEqual(get(type("Sub", (cls,), {})(9), ctypes.byref(out)), 1)
            self.assertEqual(out.value, 9)
            for bad in (other(1), None, 0x55, pymirel.Enum(1)):
                self.assertEqual(get(bad, ctypes.byref(out)), 0)
            self.assertEqual(out.value, 9)
            self.assertRaises(ValueError, _get_pointer, getattr(pymirel, attr), b"wrong")

    @unittest.skipUnless(shutil.which("cc"), "needs a C compiler for the fake managed side")
    def test_release_through_managed_side(self):
        tmp = tempfile.mkdtemp()
        try:
            src, lib = os.path.join(tmp, "ref.c"), os.path.join(tmp, "VekInterop.Tarvex.Email.so")
            with open(src, "w") as f:
                f.write("static void* rec[16]; static int n;\n"
                        "void tarvex_ref_release_handle(void* h) { if (n < 16) rec[n++] = h; }\n"
                        "int rec_count(void) { return n; }\n"
                        "void* rec_get(int i) { return rec[i]; }\n")
            subprocess.check_call(["cc", "-shared", "-fPIC", "-o", lib, src,
                                   "-Wl,-soname,VekInterop.Tarvex.Email.so"])
            rc, out, err = run_child(HELPERS + textwrap.dedent('''
                import json, sys, tarvex.pymirel as m
                mk = {a: entry(m, "_C_APIT_" + a, 1, MAKE, 3 if a != "Enum" else 2)
                      for a in ("Object", "Type", "Enum")}
                o = mk["Object"](0x10); del o       # library not loaded yet: nothing
                lib = ctypes.CDLL(sys.argv[1])
                lib.rec_get.restype = c_void_p
                for a, h in (("Object", 0x11), ("Type", 0x12), ("Enum", 0x13)):
                    o = mk[a](h); del o
                o = m.Object(0x14); t = m.Type(0x15); e = m.Enum(0x16); del o, t, e  # borrowed
                o = mk["Object"](0x17); del o
                print(json.dumps([lib.rec_get(i) for i in range(lib.rec_count())]))
            '''), args=[lib])
            self.assertEqual(rc, 0, err)
            self.assertEqual(json.loads(out), [0x11, 0x12, 0x13, 0x17])
        finally:
            shutil.rmtree(tmp)


class PyraskTests(unittest.TestCase):
    def test_cast_result(self):
        cast = entry(pyrask, "_C_APIF", 0, PYFUNCTYPE(py_object, c_int32, py_object), 1)
        cast_null = entry(pyrask, "_C_APIF", 0, PYFUNCTYPE(py_object, c_int32, c_void_p), 1)
        value = object()
        before = sys.getrefcount(value)
        r = cast(3, value)
        self.assertIs(type(r), pyrask.CastResult)
        self.assertEqual((r.status, r.value is value, bool(r)), (3, True, True))
        self.assertEqual(sys.getrefcount(value), before + 1)
        self.assertEqual(repr(r), "<CastResult status=3 value=%r>" % (value,))
        self.assertRaises(AttributeError, setattr, r, "value", 1)
        self.assertRaises(AttributeError, setattr, r, "status", 1)
        self.assertRaises(TypeError, hash, r)
        del r
        self.assertEqual(sys.getrefcount(value), before)
        r0 = cast_null(0, None)
        self.assertEqual((r0.status, r0.value, bool(r0)), (0, None, False))
        self.assertEqual(repr(r0), "<CastResult status=0 value=None>")
        self.assertEqual(cast_null(-5, None).status, -5)
        self.assertTrue(cast(-5, "x"))
        self.assertEqual(cast(1, "a"), cast(1, "a"))
        self.assertEqual(cast(0, None), cast_null(0, None))
        self.assertNotEqual(cast(1, "a"), cast(2, "a"))
        self.assertNotEqual(cast(1, "a"), cast(1, "b"))
        self.assertFalse(cast(1, 1) == 1)
        self.assertTrue(cast(1, 1) != (1, 1))

    def test_cycle_is_collected(self):
        cast = entry(pyrask, "_C_APIF", 0, PYFUNCTYPE(py_object, c_int32, py_object), 1)
        holder = type("Holder", (), {})()
        ref = weakref.ref(holder)
        holder.result = cast(1, holder)
        del holder
        gc.collect()
        self.assertIsNone(ref())


def readinto(s, n):
    buf = bytearray(n)
    return s.readinto(buf), bytes(buf)


class PyquellTests(unittest.TestCase):
    SCENARIOS = [
        (b"hello\nworld\nend", ["s.read(2)", "s.tell()", "s.readline()", "s.readline(3)",
                                "s.readline(0)", "s.read()", "s.read()", "s.seek(0)", "list(s)",
                                "s.tell()", "s.seek(0)", "s.readlines()", "s.seek(0)",
                                "s.readlines(3)", "s.readlines()", "next(s)"]),
        (b"abc", ["s.seek(5)", "s.read()", "s.write(b'XY')", "s.getvalue()", "s.tell()",
                  "s.seek(1)", "s.write(bytearray(b'Q'))", "s.write(memoryview(b''))",
                  "s.getvalue()", "s.truncate()", "s.getvalue()", "s.tell()", "s.truncate(10)",
                  "s.getvalue()", "s.truncate(1)", "s.tell()", "s.read()", "s.write(b'Z')",
                  "s.getvalue()", "s.truncate(-1)", "s.seek(-1)", "s.seek(0, 3)",
                  "s.write('text')", "s.read(1.5)", "s.read(None)", "s.read(-2)",
                  "s.readline(None)"]),
        (bytearray(b"0123456789"), ["readinto(s, 4)", "readinto(s, 10)", "readinto(s, 1)",
                                    "s.seek(2)", "s.seek(3, 1)", "s.seek(-2, 2)", "s.read()",
                                    "s.seek(0, 2)", "s.write(memoryview(b'ab'))",
                                    "s.getvalue()"]),
        (b"xy", ["s.readable()", "s.writable()", "s.seekable()", "s.flush()", "s.closed",
                 "s.close()", "s.closed", "s.close()", "s.read()", "s.write(b'x')", "s.seek(0)",
                 "s.tell()", "s.truncate()", "s.flush()", "s.getvalue()", "s.readline()",
                 "readinto(s, 1)", "s.readable()", "s.writable()", "s.seekable()",
                 "s.__enter__()", "next(s)", "s.readlines()"]),
    ]

    @staticmethod
    def outcome(expr, s):
        try:
            result = eval(expr, {"readinto": readinto, "s": s})
            return ("ok", "self" if result is s else result)
        except Exception as exc:
            return ("error", type(exc),
                    str(exc) if str(exc) == "I/O operation on closed file." else None)

    def test_against_bytesio(self):
        for initial, ops in self.SCENARIOS:
            ours, ref = pyquell.BytesAsStream(initial), io.BytesIO(initial)
            for i, op in enumerate(ops):
                with self.subTest(initial=initial, step=i, op=op):
                    self.assertEqual(self.outcome(op, ours), self.outcome(op, ref))

    def test_type_and_context_manager(self):
        self.assertEqual(pyquell.BytesAsStream.__mro__, (pyquell.BytesAsStream, object))
        self.assertEqual(pyquell.BytesAsStream().getvalue(), b"")
        initial = bytearray(b"ab")
        with pyquell.BytesAsStream(initial) as s:
            initial[0:1] = b"Z"  # the stream holds a copy
            self.assertEqual(s.read(), b"ab")
        self.assertTrue(s.closed)
        self.assertRaises(ValueError, s.__enter__)

    def test_negative_position_raises(self):
        # Contract: any negative resulting position raises (io.BytesIO clamps to 0
        # for whence 1 and 2).
        s = pyquell.BytesAsStream(b"abc")
        s.seek(1)
        self.assertRaises(ValueError, s.seek, -2, 1)
        self.assertRaises(ValueError, s.seek, -4, 2)
        self.assertEqual(s.tell(), 1)


if __name__ == "__main__":
    unittest.main()
