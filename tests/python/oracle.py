"""What the member test suites share: reading a wrapper's handle, call-log
tokens, binding-failure texts, and a TestCase base with the call log as oracle."""
import ctypes
import gc
import os
import sys
import types
import unittest

import tarvex.email as email
import tarvex.pymirel as pymirel
from support import reference, scratch_dir

TICKS_PER_DAY = 864000000000
HANDLE_OFFSET = object.__basicsize__  # the handle follows the object header


def handle_of(obj):
    return ctypes.c_void_p.from_address(id(obj) + HANDLE_OFFSET).value


def oid(obj):
    """The call-log token of a wrapper's managed object: its object id."""
    return "#%d" % reference().lib.tarvex_ref_object_id(handle_of(obj))


def type_name(obj):
    """The C-level name of an object's type, as error messages print it."""
    t = type(obj)
    return t.__name__ if t.__module__ == "builtins" else "%s.%s" % (t.__module__, t.__name__)


def ticks(d):
    """The DateTime tick count of a date's midnight."""
    return (d.toordinal() - 1) * TICKS_PER_DAY


def binding_text(interop_type, entry):
    return ("While initializing the host for the '%s (Assembly=VekInterop.Tarvex.Email)' type, an error "
            "occurred - Method '%s' not found (error=-2146233069)" % (interop_type, entry))


def null_text(parameter):
    """What the reference side raises for a null argument it cannot do without."""
    return "Proxy error(ArgumentNullException): Value cannot be null. (Parameter '%s')" % parameter


# What the reference side raises for a null file name.
NULL_PATH = null_text("path")


class Log(object):
    """The call log without the GetHashOfObj lines that oid() itself causes."""

    def __init__(self, ref):
        self.ref = ref

    def __getattr__(self, name):
        return getattr(self.ref, name)

    def calls(self, entry=None):
        return [l for l in self.ref.calls(entry) if not l.startswith("GetHashOfObj ")]

    def entries(self):
        return [l.split(" ", 1)[0] for l in self.calls()]


class Oracle(unittest.TestCase):
    def setUp(self):
        os.chdir(scratch_dir())  # files named by save and load calls land there
        self.ref = Log(reference())
        self.ref.reset()

    def reflection_object(self):
        """A managed object of no wrapped class (a reflection type), as pymirel.Object."""
        obj = email.HeaderType.subject._cast_from(email.MailMessage._type_of()).value
        self.assertIs(type(obj), pymirel.Object)
        self.ref.reset()
        return obj

    def neutral(self, *entries):
        """The next call of each entry runs the generated body instead of the
        reference side's own behaviour (for tests of the binding alone)."""
        for entry in entries:
            self.ref.script(entry, "neutral")

    def assertCalls(self, *expected):
        self.assertEqual(self.ref.calls(), list(expected))

    def assertEntries(self, *expected):
        self.assertEqual(self.ref.entries(), list(expected))

    def assertNoCalls(self):
        self.assertEqual(self.ref.calls(), [])

    def read_int_at(self, obj, name, prop, value):
        """obj's attribute `name` once the reference side holds `value` in its managed property
        `prop` (stored past the binding's own conversion); the read must be the one get_<prop> call."""
        put = self.ref.lib.tarvex_ref_set_int_property
        put.restype = ctypes.c_int
        put.argtypes = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_longlong)
        self.assertEqual(put(handle_of(obj), prop.encode(), value), 1)
        self.ref.reset()
        try:
            return getattr(obj, name)
        finally:
            self.assertEqual(self.ref.entries(), ["get_" + prop])

    def assertErrorList(self, cm, count):
        """The dispatcher's TypeError: one argument, a list of `count` str."""
        self.assertEqual(len(cm.exception.args), 1)
        errors = cm.exception.args[0]
        self.assertIsInstance(errors, list)
        self.assertEqual(len(errors), count, errors)
        for e in errors:
            self.assertIsInstance(e, str)
        return errors

    def assertParserError(self, cm):
        self.assertEqual(len(cm.exception.args), 1)
        self.assertIsInstance(cm.exception.args[0], str)

    def assertStaticCastFamily(self, cls, objects, full_name):
        """A static class's cast family: `_is_assignable` False, `_cast_to` and
        `_cast_as` code 0 with no value, `_reinterpret_obj` refused, whatever the
        object; only `_type_of` asks the managed side."""
        self.ref.reset()
        for obj in objects:
            with self.subTest(obj=type_name(obj)):
                self.assertIs(cls._is_assignable(obj), False)
                for cast in (cls._cast_to, cls._cast_as):
                    r = cast(obj)
                    self.assertEqual((r.status, r.value), (0, None))
                with self.assertRaises(TypeError) as cm:
                    cls._reinterpret_obj(obj)
                self.assertEqual(str(cm.exception), "cannot convert from  '%s' to '%s'" % (type_name(obj), full_name))
        self.assertNoCalls()
        self.assertIs(type(cls._type_of()), pymirel.Type)
        self.assertEntries("btp_TypeOf")

    def retyped(self, managed_type, cls=None):
        """A wrapped object whose managed object has the given dynamic type; with
        `cls`, cast to that class."""
        carrier = email.MailMessage()
        self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(carrier), managed_type.encode()), 1)
        if cls is not None:
            result = cls._cast_to(carrier)
            self.assertIs(type(result.value), cls)
            carrier = result.value
        self.ref.reset()
        return carrier

    def boxed_enum(self, interop_type, value):
        """A reflection Object of a boxed enumeration value (any int32, member or not)."""
        lib = self.ref.lib
        lib.tarvex_interop_get_entry.restype = ctypes.c_int32
        lib.tarvex_interop_get_entry.argtypes = (ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p))
        entry = ctypes.c_void_p()
        self.assertEqual(lib.tarvex_interop_get_entry(interop_type.encode(), b"btp_AsUniEnum", ctypes.byref(entry)), 0)
        as_uni_enum = ctypes.cast(entry, ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_int32,
                                                          ctypes.POINTER(ctypes.c_void_p)))
        out = ctypes.c_void_p()
        self.assertEqual(as_uni_enum(value, ctypes.byref(out)), 1)
        lib.tarvex_ref_release_handle.restype = None
        lib.tarvex_ref_release_handle.argtypes = (ctypes.c_void_p,)
        self.addCleanup(lib.tarvex_ref_release_handle, out.value)  # Python-made reflection objects keep it
        self.ref.reset()
        return pymirel.Object(handle=out.value)


# Managed namespace names of the Python module path segments.
SEGMENTS = {
    "tarvex": "Tarvex", "email": "Email", "calendar": "Calendar", "recurrences": "Recurrences",
    "clients": "Clients", "google": "Google", "graph": "Graph", "imap": "Imap", "pop3": "Pop3",
    "mapi": "Mapi", "msg": "Msg", "mime": "Mime", "personalinfo": "PersonalInfo", "vcard": "VCard",
    "storage": "Storage", "pst": "Pst", "tools": "Tools", "logging": "Logging",
}


def module_tree():
    """tarvex.email and every module reachable from it through module attributes, by name."""
    found, todo = {}, [email]
    while todo:
        module = todo.pop()
        if module.__name__ in found:
            continue
        found[module.__name__] = module
        todo.extend(v for v in vars(module).values()
                    if isinstance(v, types.ModuleType) and v.__name__.startswith("tarvex.email."))
    return [found[k] for k in sorted(found)]


def namespace_modules():
    """The modules of module_tree() less `_glimmex` and those below it (the runtime's adapters and
    generic wrapper types), by name."""
    return [m for m in module_tree()
            if m.__name__ != "tarvex.email._glimmex" and not m.__name__.startswith("tarvex.email._glimmex.")]


def collection_classes():
    """Every namespace collection class of the module (a `length` property and `extend`)."""
    found = []
    for module in namespace_modules():
        for cls in vars(module).values():
            if isinstance(cls, type) and cls.__module__ == module.__name__ and "length" in cls.__dict__ and \
                    "extend" in cls.__dict__:
                found.append(cls)
    return found


def managed_name(cls):
    """The managed name of a namespace class."""
    return ".".join(SEGMENTS[part] for part in cls.__module__.split(".")) + "." + cls.__name__


# PyList_Insert's index rules on the list [1, 2, 3]: (index, the list after
# inserting X there). A negative index counts from the end; one beyond either
# end inserts at that end.
LIST_INSERT_CASES = (
    (0, [None, 1, 2, 3]), (1, [1, None, 2, 3]), (3, [1, 2, 3, None]), (1000, [1, 2, 3, None]),
    (-1, [1, 2, None, 3]), (-3, [None, 1, 2, 3]), (-1000, [None, 1, 2, 3]),
)


def inserted(expected, x):
    """A row's list after the insert, X in the place of None."""
    return [x if v is None else v for v in expected]


class Marker(object):
    """A fresh object whose reference count the tests follow."""


class RaisingEq(object):
    def __eq__(self, other):
        raise ZeroDivisionError("no comparison")

    __hash__ = object.__hash__


class CallbackCase(unittest.TestCase):
    """Tests of the callbacks that managed code calls: the error an entry left
    pending, and the reference counts of the objects handed to it."""

    def assertError(self, error, exc_type, text=None):
        self.assertIsInstance(error, exc_type)
        if text is not None:
            self.assertEqual(str(error), text)

    # The count as seen one call deep, so that `before` and the later counts
    # include the same frames.
    @staticmethod
    def refs(obj):
        return sys.getrefcount(obj)

    def assertConsumed(self, obj, before):
        gc.collect()
        self.assertEqual(sys.getrefcount(obj), before)

    assertReleased = assertConsumed
