"""The adapter types of `tarvex.email._glimmex._interop` other than the stream
adapter: their module set-up (order, markers, interface sets), their creation
slot and binding statuses (own and referenced tables, in subprocesses with
entries made missing), their cast family, and the iteration protocol of
`_IterWrapper` and `_IterableWrapper` end to end against the reference
side's enumerators over list storage."""
import ctypes
import json
import unittest

import _tarvex_probe as probe
import support
import tarvex.email as email
from tarvex.email._glimmex import _interop

ADAPTERS = ("_IDisposableWrapper", "_IterWrapper", "_IterableWrapper", "_IColWrapper", "_IListWrapper",
            "_RoColBaseWrapper", "_ColBaseWrapper", "_ArrayWrapper", "_ArrListWrapper")
MODULE_ORDER = ADAPTERS + ("_ShlBufferView", "_StreamWrapper")
# interface set of each adapter (None: not set)
INTERFACES = {
    "_IDisposableWrapper": None,
    "_IterWrapper": None,
    "_IterableWrapper": None,
    "_IColWrapper": ("_IterableWrapper",),
    "_IListWrapper": ("_IterableWrapper", "_IColWrapper"),
    "_RoColBaseWrapper": ("_IterableWrapper", "_IColWrapper"),
    "_ColBaseWrapper": ("_IterableWrapper", "_IColWrapper", "_IListWrapper"),
    "_ArrayWrapper": ("_IterableWrapper", "_IColWrapper", "_IListWrapper"),
    "_ArrListWrapper": ("_IterableWrapper", "_IColWrapper", "_IListWrapper"),
    "_StreamWrapper": ("_IDisposableWrapper",),
}
NO_CONSTRUCTOR = "type has no available constructor"
REFERENCED = "one or more refereced type is not initialized"
CAST_FAMILY = ("get_type", "_type_of", "_cast_to", "_cast_from", "_is_assignable", "_reinterpret_obj",
               "_cast_as")
MAIL_KEY = 0x5A20001  # type key under which the probe wraps MailMessage objects


def binding_text(table, entry):
    return ("While initializing the host for the 'Tarvex.Glimmex.Interop.%s (Assembly=VekInterop.Tarvex.Email)' "
            "type, an error occurred - Method '%s' not found (error=-2146233069)" % (table, entry))


def ref():
    r = support.reference()
    if not hasattr(r, "_list_items_ready"):
        r.lib.tarvex_ref_set_list_items.restype = ctypes.c_int
        r.lib.tarvex_ref_set_list_items.argtypes = (ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                                                    ctypes.c_int)
        r._list_items_ready = True
    return r


def set_items(handle, items):
    arr = (ctypes.c_char_p * max(len(items), 1))(*[None if i is None else i.encode() for i in items])
    return ref().lib.tarvex_ref_set_list_items(handle, arr, len(items))


def managed(type_name, items=()):
    """A MailMessage wrapper over a new managed object whose dynamic type is
    then changed to `type_name` and whose list storage holds `items`;
    returns (wrapper, handle)."""
    r = ref()
    handle = r.lib.tarvex_ref_new_object(b"Tarvex.Email.MailMessage")
    tables = r.callback("SetPyStaticCallbacks")
    wrapper, _, error = probe.static_entry(tables, 1, 0, handle, MAIL_KEY)
    if error is not None:
        raise AssertionError(error)
    if not r.lib.tarvex_ref_set_object_type(handle, type_name.encode()):
        raise AssertionError("type not set")
    if not set_items(handle, list(items)):
        raise AssertionError("items not set")
    return wrapper, handle


def iterable(items=(), type_name="System.Collections.ArrayList"):
    source, handle = managed(type_name, items)
    wrapped = _interop._IterableWrapper._cast_to(source).value
    return wrapped, source, handle


class Case(unittest.TestCase):
    def setUp(self):
        self.ref = ref()
        self.ref.reset()


class ModuleTest(Case):
    def test_types_in_order(self):
        names = [n for n in vars(_interop) if not n.startswith("__")]
        self.assertEqual(names, list(MODULE_ORDER))
        for name in MODULE_ORDER:
            t = getattr(_interop, name)
            self.assertEqual(t.__name__, name)
            self.assertEqual(t.__module__, "tarvex.email._glimmex._interop")
            self.assertEqual(t.__bases__, (object,))

    def test_markers_and_interface_sets(self):
        for name, expected in INTERFACES.items():
            with self.subTest(name=name):
                d = vars(getattr(_interop, name))
                self.assertIs(d["_tarvex_clr_host"], None)
                self.assertIn("_tarvex_clr_castable_obj", d)
                self.assertIsNone(d["_tarvex_clr_castable_obj"])
                for key in ("_additional_interfaces", "_implicit_interfaces"):
                    if expected is None:
                        self.assertNotIn(key, d)
                    else:
                        self.assertEqual(set(d[key]), {getattr(_interop, n) for n in expected})

    def test_shl_buffer_view_has_no_markers(self):
        d = vars(_interop._ShlBufferView)
        for key in ("_tarvex_clr_host", "_tarvex_clr_castable_obj", "_additional_interfaces",
                    "_implicit_interfaces"):
            self.assertNotIn(key, d)

    def test_generated_classes_use_the_runtime_types(self):
        self.assertIn(_interop._IDisposableWrapper, email.MailMessage._additional_interfaces)
        self.assertIn(_interop._IterableWrapper, email.MailMessage._additional_interfaces)

    def test_cast_family_members(self):
        for name in ADAPTERS:
            with self.subTest(name=name):
                t = getattr(_interop, name)
                for member in CAST_FAMILY:
                    self.assertTrue(hasattr(t, member), member)
        for name in ("_IterWrapper", "_IterableWrapper"):
            public = {n for n in vars(getattr(_interop, name)) if not n.startswith("__")}
            self.assertEqual(public - set(CAST_FAMILY) - {"_tarvex_clr_host", "_tarvex_clr_castable_obj"},
                             set())
        self.assertFalse(hasattr(_interop._IterWrapper, "__len__"))
        self.assertFalse(hasattr(_interop._IterableWrapper, "__getitem__"))

    def test_no_constructor(self):
        for name in ADAPTERS:
            with self.subTest(name=name):
                t = getattr(_interop, name)
                for args in ((), (1,), ("x", 2)):
                    with self.assertRaises(TypeError) as cm:
                        t(*args)
                    self.assertEqual(str(cm.exception), NO_CONSTRUCTOR)
        self.assertEqual(self.ref.calls(), [])


class CastTest(Case):
    # (adapter, target reached by the reference side's btp entries)
    CASES = (("_IDisposableWrapper", "System.IDisposable"),
             ("_IterableWrapper", "System.Collections.IEnumerable"),
             ("_IColWrapper", "System.Collections.ICollection"),
             ("_IListWrapper", "System.Collections.IList"),
             ("_ArrListWrapper", "System.Collections.ArrayList"),
             ("_ArrayWrapper", "System.Array"),
             ("_ColBaseWrapper", "System.Collections.CollectionBase"),
             ("_RoColBaseWrapper", "System.Collections.ReadOnlyCollectionBase"))

    def test_each_cast_entry_into_its_own_slot(self):
        for name, target in self.CASES:
            with self.subTest(name=name):
                t = getattr(_interop, name)
                source, handle = managed(target)
                for member, entry in (("_cast_to", "btp_CastTo"), ("_cast_as", "btp_CastAs"),
                                      ("_is_assignable", "btp_IsAssignable")):
                    self.ref.reset()
                    result = getattr(t, member)(source)
                    self.assertEqual(self.ref.entries(), [entry])
                    if member == "_is_assignable":
                        self.assertIs(result, True)
                    else:
                        self.assertIs(type(result.value), t)
                        self.assertEqual(result.value, source)
                        del result
                self.ref.reset()
                self.assertIsNotNone(t._type_of())
                self.assertEqual(self.ref.entries(), ["btp_TypeOf"])

    def test_not_assignable(self):
        msg = email.MailMessage()
        for name in ("_IterWrapper", "_IColWrapper", "_ArrayWrapper"):
            with self.subTest(name=name):
                t = getattr(_interop, name)
                self.assertIs(t._is_assignable(msg), False)
                self.assertIs(t._is_assignable(None), False)

    def test_reinterpret_of_interface_adapters_refuses(self):
        source, _ = managed("System.Collections.ArrayList")
        for name in ("_IterWrapper", "_IterableWrapper", "_IDisposableWrapper", "_IColWrapper", "_IListWrapper"):
            with self.subTest(name=name):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    getattr(_interop, name)._reinterpret_obj(source)
                self.assertEqual(str(cm.exception), "cannot convert from  'tarvex.email.MailMessage' to "
                                 "'tarvex.email._glimmex._interop.%s'" % name)
                self.assertEqual(self.ref.calls(), [])


class IterationTest(Case):
    def test_items_in_order_with_null_items(self):
        cases = ((), ("a",), ("a", "b", "c"), (None,), ("x", None, "", "y"))
        for items in cases:
            with self.subTest(items=items):
                c, _, _ = iterable(items)
                self.assertEqual(list(c), list(items))
                self.assertEqual(list(c), list(items))  # a new enumerator each time

    def test_iter_of_iterator_is_itself(self):
        c, _, _ = iterable(["a"])
        it = iter(c)
        self.assertIs(type(it), _interop._IterWrapper)
        self.assertIs(iter(it), it)
        self.assertEqual(next(it), "a")

    def test_one_managed_call_per_element(self):
        c, _, _ = iterable(["a", "b"])
        self.ref.reset()
        self.assertEqual(list(c), ["a", "b"])
        self.assertEqual(self.ref.entries(), ["GetEnumerator", "MoveNext", "MoveNext", "MoveNext"])

    def test_after_stop_iteration_asks_again(self):
        c, _, handle = iterable(["a"])
        it = iter(c)
        self.assertEqual(next(it), "a")
        with self.assertRaises(StopIteration) as cm:
            next(it)
        self.assertIsNone(cm.exception.value)
        self.assertEqual(cm.exception.args, ())
        with self.assertRaises(StopIteration):
            next(it)
        set_items(handle, ["a", "b", "c"])
        self.ref.reset()
        self.assertEqual(next(it), "b")
        self.assertEqual(self.ref.entries(), ["MoveNext"])
        self.assertEqual(list(it), ["c"])

    def test_null_enumerator(self):
        c, _, _ = iterable(["a"])
        for result, call in ((0, iter), (3, list), (0, lambda o: [x for x in o])):
            with self.subTest(result=result):
                self.ref.script("GetEnumerator", "int", result)
                with self.assertRaises(TypeError) as cm:
                    call(c)
                self.assertIn("NoneType", str(cm.exception))
                self.assertNotIn("unknown wrapper type", str(cm.exception))
        self.assertEqual(list(c), ["a"])

    def test_enumerator_of_an_unrelated_registered_type_comes_back_as_iter_wrapper(self):
        c, _, _ = iterable(["q"])
        # MailMessage is registered but does not list _IterWrapper among its implicit interfaces
        self.ref.script("GetEnumerator", "type", 0, "Tarvex.Email.MailMessage")
        it = iter(c)
        self.assertIs(type(it), _interop._IterWrapper)
        self.assertEqual(list(it), ["q"])
        self.ref.script("GetEnumerator", "type", 0, "Some.Unregistered.Enumerator")
        self.assertIs(type(iter(c)), _interop._IterWrapper)

    def test_managed_errors_propagate(self):
        c, _, _ = iterable(["a", "b"])
        cases = (("GetEnumerator", lambda: iter(c)),
                 ("MoveNext", lambda: next(iter(c))))
        for entry, fn in cases:
            with self.subTest(entry=entry):
                self.ref.raise_next(entry, "InvalidOperationException", "boom in %s" % entry)
                with self.assertRaises(Exception) as cm:
                    fn()
                self.assertNotIsInstance(cm.exception, StopIteration)
                self.assertIn("boom in %s" % entry, str(cm.exception))
        it = iter(c)
        self.ref.raise_next("MoveNext", "InvalidOperationException", "once")
        self.assertRaises(Exception, next, it)
        self.assertEqual(next(it), "a")  # the enumerator lives on

    def test_negative_get_enumerator_with_error(self):
        c, _, _ = iterable(["a"])
        self.ref.script("GetEnumerator", "int", -1)
        with self.assertRaises(Exception) as cm:
            iter(c)
        self.assertIn("Collection was modified.", str(cm.exception))

    def test_failure_codes_without_error_raise(self):
        c, _, _ = iterable(["a"])
        for code in (2, -1, 7):
            with self.subTest(code=code):
                it = iter(c)
                self.ref.script("MoveNext", "int", code)
                with self.assertRaises(SystemError):
                    next(it)
        it = iter(c)
        self.ref.script("MoveNext", "int", 0)  # an item reported but none stored
        self.assertRaises(SystemError, next, it)

    def test_bad_enumerator_handle(self):
        source, _ = managed("System.Collections.IEnumerator")
        it = _interop._IterWrapper._cast_to(source).value
        # the object has no enumerator state: the managed side refuses
        self.assertRaises(Exception, next, it)
        self.assertEqual(self.ref.entries()[-1], "MoveNext")

    def test_handles_given_back(self):
        live = self.ref.counter("live")
        c, source, _ = iterable(["a", "b"])
        it = iter(c)
        next(it)
        del it  # an unfinished enumeration is dropped
        for _ in range(3):
            list(c)
        del c, source
        self.assertEqual(self.ref.counter("live"), live)


class BindingFailureTest(unittest.TestCase):
    """Adapter tables with an entry made missing, in subprocesses."""

    def run_chain(self, missing, code):
        body = """
import json
import tarvex.email as email
from tarvex.email._glimmex import _interop
def chain(e):
    out = []
    while e is not None:
        out.append([type(e).__name__, str(e)])
        e = e.__cause__
    return out
results = []
for line in %r:
    try:
        eval(line)
        results.append([])
    except Exception as e:
        results.append(chain(e))
print("CHAIN " + json.dumps(results))
""" % (list(code),)
        rc, out, err = support.run_python(body, TARVEX_REF_MISSING_ENTRIES=missing)
        lines = [l for l in out.splitlines() if l.startswith("CHAIN ")]
        self.assertTrue(lines, err)
        return json.loads(lines[0][6:])

    def expect(self, missing, cases):
        results = self.run_chain(missing, [c for c, _ in cases])
        for (code, expected), got in zip(cases, results):
            with self.subTest(missing=missing, code=code):
                self.assertEqual(got, expected)

    def test_enumerable_missing(self):
        text = binding_text("SiApiEnumerable", "GetEnumerator")
        own = [["TypeError", text]]
        referenced = [["TypeError", REFERENCED], ["TypeError", text]]
        cases = [("_interop._IterableWrapper()", own),
                 ("_interop._IterableWrapper._cast_to(None)", own),
                 ("_interop._IterableWrapper._cast_as(None)", own),
                 ("_interop._IterWrapper()", [["TypeError", NO_CONSTRUCTOR]]),
                 ("_interop._IDisposableWrapper()", [["TypeError", NO_CONSTRUCTOR]]),
                 ("email.Attachment.__new__(email.Attachment) and None", [])]
        for name in ("_IColWrapper", "_IListWrapper", "_RoColBaseWrapper", "_ColBaseWrapper", "_ArrayWrapper",
                     "_ArrListWrapper"):
            cases.append(("_interop.%s()" % name, referenced))
            cases.append(("_interop.%s._cast_to(None)" % name, referenced))
        self.expect("Tarvex.Glimmex.Interop.SiApiEnumerable/GetEnumerator", cases)

    def test_only_cnt_list_missing(self):
        text = binding_text("SiApiCntList", "SqGetItem")
        cases = [("_interop._ColBaseWrapper()", [["TypeError", REFERENCED], ["TypeError", text]]),
                 ("_interop._IListWrapper()", [["TypeError", text]]),
                 ("_interop._IColWrapper()", [["TypeError", NO_CONSTRUCTOR]]),
                 ("_interop._RoColBaseWrapper()", [["TypeError", NO_CONSTRUCTOR]]),
                 ("_interop._ArrayWrapper()", [["TypeError", NO_CONSTRUCTOR]])]
        self.expect("Tarvex.Glimmex.Interop.SiApiCntList/SqGetItem", cases)

    def test_third_entry_named_and_later_entries_not_bound(self):
        for table, entry, adapter in (("SiApiEnumerable", "btp_IsAssignable", "_IterableWrapper"),
                                      ("SiApiCntCollection", "CountOf", "_IColWrapper"),
                                      ("SiApiArrayList", "Clear", "_ArrListWrapper"),
                                      ("SiApiArray", "SqSetItemNoChek", "_ArrayWrapper"),
                                      ("SiApiCntList", "SqSetItemNoCheck", "_IListWrapper"),
                                      ("SiApiCollectionBase", "btp_IsAssignable", "_ColBaseWrapper"),
                                      ("SiApiReadOnlyCollectionBase", "btp_TypeOf", "_RoColBaseWrapper")):
            with self.subTest(table=table):
                self.expect("Tarvex.Glimmex.Interop.%s/%s" % (table, entry),
                            [("_interop.%s._type_of()" % adapter, [["TypeError", binding_text(table, entry)]])])

    def test_disposable_status(self):
        text = binding_text("SiApiDisposable", "btp_TypeOf")
        self.expect("Tarvex.Glimmex.Interop.SiApiDisposable/btp_TypeOf",
                    [("_interop._IDisposableWrapper()", [["TypeError", text]]),
                     ("email.Attachment.__new__(email.Attachment)", [["TypeError", REFERENCED], ["TypeError", text]]),
                     ("_interop._StreamWrapper()", [["TypeError", NO_CONSTRUCTOR]]),
                     ("_interop._IterableWrapper()", [["TypeError", NO_CONSTRUCTOR]])])
        # the disposable table bound: classes listing it stay usable whatever else failed
        self.expect("Tarvex.Glimmex.Interop.SiApiEnumerator/MoveNext,Tarvex.Glimmex.Interop.SiApiArray/Sort",
                    [("email.Attachment.__new__(email.Attachment) and None", [])])

    def test_iter_wrapper_failure_gives_the_enumerator_back(self):
        code = """
import ctypes, json
import _tarvex_probe as probe
import support
import tarvex.email as email
from tarvex.email._glimmex import _interop
import test_interop_adapters as t
r = t.ref()
c, source, h = t.iterable(["a"])
live = r.counter("live")
try:
    iter(c)
    out = None
except TypeError as e:
    out = [str(e), r.counter("live") - live]
print("OUT " + json.dumps(out))
"""
        import os
        here = os.path.dirname(os.path.abspath(__file__))
        rc, out, err = support.run_python("import sys; sys.path.insert(0, %r)\n" % here + code,
                                          TARVEX_REF_MISSING_ENTRIES="Tarvex.Glimmex.Interop.SiApiEnumerator/btp_CastAs")
        lines = [l for l in out.splitlines() if l.startswith("OUT ")]
        self.assertTrue(lines, err)
        self.assertEqual(json.loads(lines[0][4:]), [binding_text("SiApiEnumerator", "btp_CastAs"), 0])


if __name__ == "__main__":
    unittest.main()
