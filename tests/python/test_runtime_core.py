"""The wrapper runtime: shared slots, readiness test, markers and extractors,
the cast family, converters, the type registry and result wrapping, and the
descriptor and method-object types.

The runtime is driven through `_tarvex_runtime_probe`, which compiles the same
sources against scripted host tables: every stand-in entry writes a line to a
call log (`probe.log()` returns and clears it) and answers from
`probe.configure(...)`. Handles are plain integers.
"""
import enum
import gc
import re
import sys
import unittest
import weakref

import _tarvex_runtime_probe as probe
import tarvex.pyrask as pyrask

Thing, Derived, IFace = probe.Thing, probe.Derived, probe.IFace
StaticThing, ValueThing, NoCtor = probe.StaticThing, probe.ValueThing, probe.NoCtor
Broken, BrokenRef, Unmarked = probe.Broken, probe.BrokenRef, probe.Unmarked
PROBE = "_tarvex_runtime_probe."


class Fake(object):
    """A Python class that carries the markers in its dictionary: never a wrapper."""
    _tarvex_clr_host = None
    _additional_interfaces = {IFace}
    handle = 5


def iface(handle):
    return probe.wrap_handle(handle, IFace)


def fnv1a(name):
    h = 0xcbf29ce484222325
    for b in name.encode("utf-16-le", "surrogatepass"):
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def pointer_hash(address):
    y = ((address >> 4) | (address << 60)) & 0xFFFFFFFFFFFFFFFF
    x = y - (1 << 64) if y >= (1 << 63) else y
    return -2 if x == -1 else x


def cast(status, value=None):
    return (status, value)


def pair(result):
    """(status, value) of a tarvex.pyrask.CastResult."""
    assert type(result) is pyrask.CastResult, result
    return (result.status, result.value)


class ProbeTest(unittest.TestCase):
    def setUp(self):
        probe.reset()

    def tearDown(self):
        probe.reset()

    def assertLog(self, expected):
        self.assertEqual(probe.log(), expected)

    def assertRaisesText(self, exc_type, text, fn, *args, **kwargs):
        with self.assertRaises(exc_type) as cm:
            fn(*args, **kwargs)
        self.assertEqual(str(cm.exception), text)
        return cm.exception


class ReadinessTest(ProbeTest):
    def test_failed_status_refuses_creation_with_its_text(self):
        e = self.assertRaisesText(TypeError, "Broken binding failed", Broken, 1)
        self.assertIsNone(e.__cause__)

    def test_referenced_failure_is_chained(self):
        e = self.assertRaisesText(TypeError, "one or more refereced type is not initialized",
                                  BrokenRef, 1)
        self.assertIsInstance(e.__cause__, TypeError)
        self.assertEqual(str(e.__cause__), "Base binding failed")
        self.assertIs(e.__context__, e.__cause__)

    def test_static_members_and_casts_test_the_status(self):
        t = Thing(3)
        probe.log()
        for call in (Broken._type_of, lambda: Broken._cast_to(5), lambda: Broken._cast_as(t),
                     lambda: Broken._is_assignable(5), lambda: Broken._reinterpret_obj(5),
                     lambda: probe.convert_broken(t), probe.broken_color_type_of):
            with self.subTest(call=call):
                self.assertRaisesText(TypeError, "Broken binding failed", call)
        self.assertLog([])

    def test_converter_tests_status_only_on_its_assignable_path(self):
        self.assertEqual(probe.convert_broken(None), 0)
        self.assertRaisesText(TypeError, "can't build Broken value from 'int'", probe.convert_broken, 5)

    def test_wrap_of_unready_class_gives_the_handle_back(self):
        self.assertRaisesText(TypeError, "Broken binding failed", probe.wrap_handle, 9, Broken)
        self.assertLog(["FreeInstance 9"])


class RichCompareTest(ProbeTest):
    def test_table(self):
        t, other, value, unmarked = Thing(5), Thing(6), ValueThing(8), Unmarked(3)
        fake = Fake()
        cases = [
            # (expression, result, log)
            (lambda: t == None, True, ["IsEqualsOfObj 5 0 0"]),  # noqa: E711
            (lambda: t != None, False, ["IsEqualsOfObj 5 0 0"]),  # noqa: E711
            (lambda: t == other, True, ["IsEqualsOfObj 5 0 6"]),
            (lambda: t == value, True, ["IsEqualsOfObj 5 1 8"]),
            (lambda: t == 5, False, []),
            (lambda: t != 5, True, []),
            (lambda: t == fake, False, []),
            (lambda: t == unmarked, True, ["IsEqualsOfObj 3 0 5"]),  # reflected to Unmarked's slot
            (lambda: t == t, True, []),
            (lambda: t != t, False, []),
        ]
        probe.log()
        for i, (expr, result, log) in enumerate(cases):
            with self.subTest(case=i):
                self.assertIs(expr(), result)
                self.assertLog(log)

    def test_managed_answer_false(self):
        t = Thing(5)
        probe.configure(equals=0)
        self.assertIs(t == None, False)  # noqa: E711
        self.assertIs(t != None, True)  # noqa: E711

    def test_ordering_is_not_implemented(self):
        t = Thing(5)
        probe.log()
        with self.assertRaises(TypeError):
            t < None  # noqa: B015
        self.assertLog([])

    def test_managed_error_propagates(self):
        t = Thing(5)
        probe.configure(raise_IsEqualsOfObj=1)
        self.assertRaisesText(RuntimeError, "IsEqualsOfObj failed", lambda: t == None)  # noqa: E711


class HashReprTest(ProbeTest):
    def test_hash_table(self):
        t = Thing(5)
        for managed, expected in ((5, 5), (0, 0), (-1, -2), (-2, -2), (-7, -7), (2 ** 31 - 1, 2 ** 31 - 1)):
            with self.subTest(managed=managed):
                probe.configure(hash=managed)
                self.assertEqual(hash(t), expected)

    def test_hash_error(self):
        t = Thing(5)
        probe.configure(raise_GetHashOfObj=1)
        self.assertRaisesText(RuntimeError, "GetHashOfObj failed", hash, t)

    def test_repr_is_the_managed_text_and_str_falls_back_to_it(self):
        t = Thing(5)
        self.assertEqual(repr(t), "managed#5")
        self.assertEqual(str(t), "managed#5")

    def test_repr_default_when_no_text(self):
        t = Thing(5)
        probe.configure(repr_none=1)
        self.assertRegex(repr(t), r"^<%s object at 0x[0-9a-fA-F]+>$" % re.escape(PROBE + "Thing"))
        self.assertEqual(int(repr(t).split()[-1][:-1], 16), id(t))

    def test_repr_error(self):
        t = Thing(5)
        probe.configure(raise_ToStringOfObj=1)
        self.assertRaisesText(RuntimeError, "ToStringOfObj failed", repr, t)

    def test_repr_keeps_a_pending_error(self):
        t = Thing(5)
        result, pending = probe.repr_with_pending(t)
        self.assertEqual(result, "managed#5")
        self.assertIsInstance(pending, ValueError)
        self.assertEqual(str(pending), "held")

    def test_repr_error_while_an_error_is_pending_is_unraisable(self):
        t = Thing(5)
        probe.configure(raise_ToStringOfObj=1)
        seen = []
        hook = getattr(sys, "unraisablehook", None)
        if hook is not None:
            sys.unraisablehook = lambda u: seen.append((u.exc_type, str(u.exc_value), u.object))
        try:
            result, pending = probe.repr_with_pending(t)
        finally:
            if hook is not None:
                sys.unraisablehook = hook
        self.assertIsNone(result)
        self.assertIsInstance(pending, ValueError)
        self.assertEqual(str(pending), "held")
        if hook is not None:
            self.assertEqual(seen, [(RuntimeError, "ToStringOfObj failed", "FormatCallbackException")])


class LifecycleTest(ProbeTest):
    def test_no_constructor(self):
        for cls in (NoCtor, IFace, StaticThing):
            with self.subTest(cls=cls.__name__):
                self.assertRaisesText(TypeError, "type has no available constructor", cls)

    def test_deallocation_gives_the_handle_back(self):
        for make, log in ((lambda: Thing(7), ["FreeInstance 7"]),
                          (lambda: ValueThing(8), ["FreeValueInstance 8"]),
                          (lambda: Thing.__new__(Thing), []),
                          (lambda: Thing(0), [])):
            with self.subTest(log=log):
                obj = make()
                del obj
                gc.collect()
                self.assertLog(log)

    def test_deallocation_keeps_a_pending_error(self):
        items = [Thing(5), ValueThing(6)]
        pending = probe.clear_with_pending(items)
        self.assertEqual(items, [])
        self.assertLog(["FreeValueInstance 6", "FreeInstance 5"])
        self.assertIsInstance(pending, ValueError)
        self.assertEqual(str(pending), "held")

    def test_a_hand_back_error_in_deallocation_is_unraisable(self):
        # the object is gone when the error is reported: it is reported under its type
        for make, entry in ((lambda: Thing(7), "FreeInstance"), (lambda: ValueThing(8), "FreeValueInstance")):
            with self.subTest(entry=entry):
                probe.configure(**{"raise_" + entry: 1})
                seen = []
                hook = getattr(sys, "unraisablehook", None)
                if hook is not None:
                    sys.unraisablehook = lambda u: seen.append((u.exc_type, str(u.exc_value), u.object))
                try:
                    obj = make()
                    kind = type(obj)
                    del obj
                    gc.collect()
                finally:
                    probe.configure(**{"raise_" + entry: 0})
                    if hook is not None:
                        sys.unraisablehook = hook
                if hook is not None:
                    self.assertEqual(seen, [(RuntimeError, entry + " failed", kind)])
                self.assertEqual(probe.log()[-1].split()[0], entry)

    def test_second_init_gives_the_previous_handle_back(self):
        t = Thing(1)
        t.__init__(2)
        self.assertLog(["FreeInstance 1"])
        self.assertEqual(probe.handle_of(t), 2)
        t.__init__(2)
        self.assertLog([])
        v = ValueThing(3)
        v.__init__(4)
        self.assertLog(["FreeValueInstance 3"])
        del t, v
        self.assertLog(["FreeInstance 2", "FreeValueInstance 4"])

    def test_with_disposes_and_keeps_the_handle(self):
        t = Thing(5)
        with t as entered:
            self.assertIs(entered, t)
        del entered
        self.assertLog(["Dispose 5"])
        self.assertEqual(probe.handle_of(t), 5)
        self.assertIsNone(t.__exit__(1, 2, 3))
        self.assertLog(["Dispose 5"])
        del t
        self.assertLog(["FreeInstance 5"])

    def test_dispose_error_propagates(self):
        t = Thing(5)
        probe.configure(raise_Dispose=1)
        self.assertRaisesText(RuntimeError, "Dispose failed", t.__exit__, None, None, None)

    def test_get_type_and_cast_from(self):
        t = Thing(5)
        self.assertEqual(t.get_type(), ("Type", 0x5000))
        self.assertLog(["GetObjType 5"])
        for arg in (None, 5, t, ("Type", 1)):
            self.assertEqual(pair(t._cast_from(arg)), cast(0))
        self.assertLog([])
        probe.configure(raise_GetObjType=1)
        self.assertRaisesText(RuntimeError, "GetObjType failed", t.get_type)

    def test_wrapper_types_cannot_be_subclassed(self):
        for cls in (Thing, IFace, StaticThing):
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError):
                    type("Sub", (cls,), {})

    def test_wrapped_inheritance(self):
        d = Derived(4)
        self.assertIsInstance(d, Thing)
        self.assertTrue(issubclass(Derived, Thing))


class QuietFailureTest(ProbeTest):
    """An entry that reports failure without leaving an error raises SystemError."""

    def test_table(self):
        t = Thing(5)
        cases = [
            ("GetObjType", t.get_type),
            ("btp_TypeOf", Thing._type_of),
            ("btp_ReInterpretObj", lambda: Thing._reinterpret_obj(("Object", 1))),
            ("btp_TypeOf", lambda: Color._type_of()),
            ("btp_AsUniEnum", lambda: Color.RED._as_uni_enum()),
            ("btp_GetType", lambda: Color.RED.get_type()),
            ("btp_ReInterpretObj", lambda: Color._reinterpret_obj(("Object", 1))),
        ]
        probe.install_enum(Color)
        for entry, call in cases:
            with self.subTest(entry=entry, call=call):
                probe.reset()
                probe.configure(**{"quiet_" + entry: 1})
                self.assertRaisesText(SystemError, "%s reported a failure without an error" % entry, call)
                # the out slot came in cleared, and nothing was given back for a result never made
                log = probe.log()
                self.assertNotIn("stale " + entry, log)
                self.assertFalse([line for line in log if line.startswith("FreeInstance")], log)
                probe.reset()
                call()  # the same member answering normally also finds its slot cleared
                self.assertNotIn("stale " + entry, probe.log())


class CheckArgumentCountTest(ProbeTest):
    def test_table(self):
        cases = [
            (2, "read", 0, 1, "read() takes at most 1 argument (2 given)"),
            (0, None, 1, 1, "function takes exactly 1 argument (0 given)"),
            (0, "f", 2, 3, "f() takes at least 2 arguments (0 given)"),
            (5, "g", 0, 2, "g() takes at most 2 arguments (5 given)"),
            (1, "h", 2, 2, "h() takes exactly 2 arguments (1 given)"),
            (0, "k", 1, 4, "k() takes at least 1 argument (0 given)"),
            (3, None, 0, 0, "function takes exactly 0 arguments (3 given)"),
            (9, "x" * 200, 0, 1, "x" * 150 + "() takes at most 1 argument (9 given)"),
        ]
        for given, name, lo, hi, text in cases:
            with self.subTest(given=given, name=name, lo=lo, hi=hi):
                self.assertRaisesText(TypeError, text, probe.check_args, given, name, lo, hi)
        for given, lo, hi in ((0, 0, 1), (1, 0, 1), (2, 2, 2), (3, 1, 4)):
            self.assertIs(probe.check_args(given, "read", lo, hi), False)


class MarkersTest(ProbeTest):
    def test_readers_recognise_only_module_wrappers(self):
        t, v, u, f = Thing(3), ValueThing(4), Unmarked(2), Fake()
        cases = [
            # object, get_clr_host_kind, has_clr_host_marker, object record, wrapper record,
            # wrapper handle, wrapper kind
            (t, 0, True, (0, 3), (0, 3), 3, 0),
            (v, 1, False, (1, 4), (1, 4), None, 1),
            (u, None, False, None, None, None, 0),
            (f, None, False, None, None, None, None),
            (None, None, False, (0, 0), None, None, None),
            (5, None, False, None, None, None, None),
            (Thing, None, False, None, None, None, None),
        ]
        for obj, kind, marked, orec, wrec, handle, wkind in cases:
            with self.subTest(obj=type(obj).__name__):
                self.assertEqual(probe.get_clr_host_kind(obj), kind)
                self.assertIs(probe.has_clr_host_marker(obj), marked)
                self.assertEqual(probe.extract_object_record(obj), orec)
                self.assertEqual(probe.extract_wrapper_record(obj), wrec)
                self.assertEqual(probe.extract_wrapper_handle(obj), handle)
                self.assertEqual(probe.get_wrapper_kind(obj), wkind)
                self.assertIs(probe.is_module_wrapper(obj), wkind is not None)

    def test_writers_store_interned_keys(self):
        self.assertIsNone(Thing.__dict__["_tarvex_clr_host"])
        self.assertNotIn("_tarvex_clr_host", Unmarked.__dict__)

    def test_castable_marker_is_seen_at_once(self):
        # The type's attribute cache must be invalidated after each write.
        for value in (None, Ellipsis, None, Ellipsis):
            probe.set_castable_marker(Derived, value)
            self.assertIs(Derived._tarvex_clr_castable_obj, value)
            self.assertIs(Derived.__dict__["_tarvex_clr_castable_obj"], value)

    def test_interface_sets(self):
        probe.set_additional_interfaces(Unmarked, [IFace, Thing])
        self.assertEqual(Unmarked.__dict__["_additional_interfaces"], {IFace, Thing})
        self.assertIs(type(Unmarked.__dict__["_additional_interfaces"]), set)
        u = Unmarked(1)
        self.assertTrue(probe.has_additional_interface(u, IFace))
        self.assertFalse(probe.has_additional_interface(u, Derived))
        self.assertFalse(probe.has_additional_interface(Fake(), IFace))
        probe.set_implicit_interfaces(Unmarked, [])
        self.assertEqual(Unmarked.__dict__["_implicit_interfaces"], set())
        self.assertRaises(TypeError, probe.set_additional_interfaces, Unmarked, [5])

    def test_type_set_contains(self):
        probe.set_castable_marker(Unmarked, [IFace])  # a list is not a set
        cases = [
            (Derived, "_implicit_interfaces", Thing, True),
            (Derived, "_implicit_interfaces", IFace, False),
            (Derived, "_additional_interfaces", IFace, True),
            (Derived, "_implicit_interfaces", [], False),  # unhashable: cleared, false
            (Thing, "_implicit_interfaces", Thing, False),
            (Unmarked, "_tarvex_clr_castable_obj", IFace, False),
        ]
        for type_, key, item, expected in cases:
            with self.subTest(type=type_.__name__, key=key, item=item):
                self.assertIs(probe.type_set_contains(type_, key, item), expected)
        self.assertTrue(probe.has_implicit_interface(Derived, Thing))
        self.assertFalse(probe.has_implicit_interface(Derived, IFace))
        self.assertFalse(probe.has_implicit_interface(Thing, Thing))


class ClassCastFamilyTest(ProbeTest):
    def test_type_of(self):
        for cls in (Thing, IFace, StaticThing):
            with self.subTest(cls=cls.__name__):
                self.assertEqual(cls._type_of(), ("Type", 0x6000))
                self.assertLog(["btp_TypeOf"])
        probe.configure(raise_btp_TypeOf=1)
        self.assertRaisesText(RuntimeError, "btp_TypeOf failed", Thing._type_of)

    def objects(self):
        objs = {"thing": Thing(3), "value": ValueThing(4), "unmarked": Unmarked(2), "fake": Fake(),
                "int": 5, "none": None}
        probe.log()
        return objs

    def check_cast(self, method, cases, result_type):
        objs = self.objects()
        for name, log, status in cases:
            with self.subTest(method=method.__name__, obj=name):
                result = method(objs[name])
                self.assertLog(log)
                self.assertEqual(result.status, status)
                if status:
                    self.assertIs(type(result.value), result_type)
                    self.assertEqual(probe.handle_of(result.value), 0x7000)
                else:
                    self.assertIsNone(result.value)
                del result
                probe.log()

    def test_class_cast_to(self):
        self.check_cast(Thing._cast_to, [
            ("thing", ["btp_CastTo 0 3"], 1), ("none", ["btp_CastTo 0 0"], 1),
            ("value", ["btp_CastTo 1 4"], 1), ("int", [], 0), ("fake", [], 0),
            ("unmarked", [], 0)], Thing)

    def test_class_cast_as(self):
        self.check_cast(Thing._cast_as, [
            ("thing", ["btp_CastAs 3"], 1), ("none", [], 0), ("value", [], 0), ("int", [], 0),
            ("fake", [], 0), ("unmarked", [], 0)], Thing)

    def test_interface_cast_to_and_as(self):
        self.check_cast(IFace._cast_to, [
            ("thing", ["btp_CastTo 0 3"], 1), ("none", ["btp_CastTo 0 0"], 1),
            ("value", ["btp_CastTo 1 4"], 1), ("fake", [], 0)], IFace)
        self.check_cast(IFace._cast_as, [
            ("thing", ["btp_CastAs 0 3"], 1), ("none", [], 0), ("value", ["btp_CastAs 1 4"], 1),
            ("int", [], 0), ("fake", [], 0)], IFace)

    def test_static_class_has_no_casts(self):
        objs = self.objects()
        for name, obj in objs.items():
            with self.subTest(obj=name):
                self.assertEqual(pair(StaticThing._cast_to(obj)), cast(0))
                self.assertEqual(pair(StaticThing._cast_as(obj)), cast(0))
                self.assertIs(StaticThing._is_assignable(obj), False)
                self.assertLog([])

    def test_cast_statuses(self):
        t = Thing(3)
        probe.log()
        cases = [
            # configuration, status, value handle (None: no object), log after the call
            (dict(cast_status=0), 0, None, ["btp_CastTo 0 3", "FreeInstance 28672"]),
            (dict(cast_status=0, cast_out=0), 0, None, ["btp_CastTo 0 3"]),
            (dict(cast_status=3), 3, 0x7000, ["btp_CastTo 0 3"]),
            (dict(cast_status=-1), -1, 0x7000, ["btp_CastTo 0 3"]),  # -1 without an error: cast
            (dict(cast_status=1, cast_out=0), 1, None, ["btp_CastTo 0 3"]),
        ]
        for config, status, handle, log in cases:
            with self.subTest(config=config):
                probe.reset()
                probe.configure(**config)
                result = Thing._cast_to(t)
                self.assertLog(log)
                self.assertEqual(result.status, status)
                if handle is None:
                    self.assertIsNone(result.value)
                else:
                    self.assertEqual(probe.handle_of(result.value), handle)
                del result

    def test_cast_error_propagates(self):
        t = Thing(3)
        for method in (Thing._cast_to, Thing._cast_as, IFace._cast_to, IFace._cast_as):
            with self.subTest(method=method):
                probe.configure(raise_btp_CastTo=1, raise_btp_CastAs=1)
                with self.assertRaises(RuntimeError):
                    method(t)

    def test_is_assignable(self):
        objs = self.objects()
        cases = [
            (Thing, "thing", 1, True, ["btp_IsAssignable 3"]),
            (Thing, "thing", 0, False, ["btp_IsAssignable 3"]),
            (Thing, "none", 1, False, []),
            (Thing, "value", 1, False, []),
            (Thing, "fake", 1, False, []),
            (Thing, "int", 1, False, []),
            (IFace, "thing", 1, True, ["btp_IsAssignable 0 3"]),
            (IFace, "value", 1, True, ["btp_IsAssignable 1 4"]),
            (IFace, "none", 1, False, []),
            (IFace, "fake", 1, False, []),
        ]
        for cls, name, answer, expected, log in cases:
            with self.subTest(cls=cls.__name__, obj=name, answer=answer):
                probe.configure(assignable=answer)
                self.assertIs(cls._is_assignable(objs[name]), expected)
                self.assertLog(log)

    def test_is_assignable_tests_for_a_pending_error(self):
        t = Thing(3)
        probe.configure(raise_btp_IsAssignable=1)
        for cls in (Thing, IFace):
            with self.subTest(cls=cls.__name__):
                self.assertRaisesText(RuntimeError, "btp_IsAssignable failed", cls._is_assignable, t)

    def test_reinterpret_obj(self):
        r = Thing._reinterpret_obj(("Object", 11))
        self.assertIs(type(r), Thing)
        self.assertEqual(probe.handle_of(r), 0x8000)
        self.assertLog(["btp_ReInterpretObj 11"])
        probe.configure(reinterpret_out=0)
        self.assertIsNone(Thing._reinterpret_obj(("Object", 12)))
        for arg, name in ((5, "int"), (Thing(1), PROBE + "Thing"), (("Type", 1), "tuple"), (None, "NoneType")):
            with self.subTest(arg=name):
                self.assertRaisesText(
                    TypeError, "_reinterpret_obj() expects a .Net Object argument, got a %s object" % name,
                    Thing._reinterpret_obj, arg)
        probe.configure(raise_btp_ReInterpretObj=1)
        self.assertRaisesText(RuntimeError, "btp_ReInterpretObj failed", Thing._reinterpret_obj,
                              ("Object", 13))

    def test_reinterpret_obj_of_interfaces_and_static_classes_always_raises(self):
        for cls in (IFace, StaticThing):
            for arg, name in ((("Object", 11), "tuple"), (5, "int"), (None, "NoneType")):
                with self.subTest(cls=cls.__name__, arg=name):
                    self.assertRaisesText(
                        TypeError, "cannot convert from  '%s' to '%s%s'" % (name, PROBE, cls.__name__),
                        cls._reinterpret_obj, arg)
        self.assertLog([])


class ConverterTest(ProbeTest):
    def test_class_converter(self):
        t, d, i, v, u = Thing(3), Derived(4), iface(5), ValueThing(6), Unmarked(7)
        probe.log()
        cases = [
            (None, 0, []), (t, 3, []), (d, 4, []), (i, 5, ["btp_IsAssignable 5"]),
        ]
        for obj, handle, log in cases:
            with self.subTest(obj=type(obj).__name__):
                self.assertEqual(probe.convert_thing(obj), handle)
                self.assertLog(log)
        refused = [(i, "IFace", ["btp_IsAssignable 5"]), (v, "ValueThing", []), (u, "Unmarked", []),
                   (Fake(), None, []), (5, None, [])]
        probe.configure(assignable=0)
        for obj, name, log in refused:
            with self.subTest(refused=type(obj).__name__):
                self.assertRaisesText(TypeError, "can't build Thing value from '%s'" % (
                    PROBE + name if name else type(obj).__name__), probe.convert_thing, obj)
                self.assertLog(log)

    def test_a_no_beside_a_pending_error_is_the_converters_refusal(self):
        cases = ((probe.convert_thing, iface(5), "Thing", PROBE + "IFace", "btp_IsAssignable 5"),
                 (probe.convert_iface, Thing(3), "IFace", PROBE + "Thing", "btp_IsAssignable 0 3"))
        for convert, obj, what, name, log in cases:
            with self.subTest(convert=what):
                probe.log()
                probe.configure(raise_btp_IsAssignable=1)
                self.assertRaisesText(TypeError, "can't build %s value from '%s'" % (what, name), convert, obj)
                self.assertLog([log])

    def test_interface_converter(self):
        i, d, v, t = iface(5), Derived(4), ValueThing(6), Thing(3)
        probe.log()
        cases = [
            (None, (0, 0), []), (i, (0, 5), []), (d, (0, 4), []),
            (v, (1, 6), ["btp_IsAssignable 1 6"]), (t, (0, 3), ["btp_IsAssignable 0 3"]),
        ]
        for obj, record, log in cases:
            with self.subTest(obj=type(obj).__name__):
                self.assertEqual(probe.convert_iface(obj), record)
                self.assertLog(log)
        probe.configure(assignable=0)
        for obj, name in ((t, PROBE + "Thing"), (Fake(), "Fake"), (5, "int")):
            with self.subTest(refused=name):
                self.assertRaisesText(TypeError, "can't build IFace value from '%s'" % name,
                                      probe.convert_iface, obj)


class Color(enum.IntEnum):
    RED = 1
    GREEN = 2


class Other(enum.IntEnum):
    RED = 1


class EnumerationTest(ProbeTest):
    @classmethod
    def setUpClass(cls):
        probe.install_enum(Color)

    def test_members_are_descriptors_of_the_right_kind(self):
        kinds = {"_type_of": "_StaticMethodDescrType", "_cast_to": "_StaticMethodDescrType",
                 "_cast_from": "_InstanceMethodDescrType", "_reinterpret_obj": "_StaticMethodDescrType",
                 "_as_uni_enum": "_InstanceMethodDescrType", "_cast_as": "_StaticMethodDescrType",
                 "_is_assignable": "_StaticMethodDescrType", "get_type": "_InstanceMethodDescrType"}
        for name, kind in kinds.items():
            with self.subTest(name=name):
                self.assertEqual(type(Color.__dict__[name]).__name__, kind)

    def test_reflection(self):
        self.assertEqual(Color._type_of(), ("Type", 0x6000))
        self.assertEqual(Color.RED._as_uni_enum(), ("Enum", 0x9001))
        self.assertEqual(Color.GREEN.get_type(), ("Type", 0xA002))
        self.assertLog(["btp_TypeOf", "btp_AsUniEnum 1", "btp_GetType 2"])
        self.assertEqual(pair(Color.GREEN._cast_from(Thing(1))), cast(0))

    def test_unbound_instance_member(self):
        unbound = Color._as_uni_enum
        self.assertEqual(repr(unbound), "<extension method _as_uni_enum of Color objects>")
        self.assertRaisesText(TypeError, "unbound method _as_uni_enum() needs a 'self' argument", unbound)
        self.assertEqual(unbound(Color.GREEN), ("Enum", 0x9002))
        self.assertRaisesText(TypeError, "descriptor '_as_uni_enum' for 'Color' objects doesn't apply "
                              "to a 'int' object", unbound, 5)

    def test_casts(self):
        t = Thing(3)
        probe.log()
        self.assertEqual(pair(Color._cast_to(t)), cast(1, Color.GREEN))
        self.assertLog(["btp_CastTo 0 3"])
        self.assertEqual(pair(Color._cast_to(None)), cast(1, Color.GREEN))
        self.assertLog(["btp_CastTo 0 0"])
        self.assertEqual(pair(Color._cast_as(t)), cast(1, Color.GREEN))
        self.assertLog(["btp_CastAs 3"])
        probe.configure(enum_value=1, cast_status=4)
        self.assertIs(pair(Color._cast_to(t))[1], Color.RED)
        self.assertEqual(pair(Color._cast_to(t)), cast(4, Color.RED))
        probe.configure(cast_status=0)
        self.assertEqual(pair(Color._cast_to(t)), cast(0))
        probe.log()
        for obj in (5, Fake(), Color.RED):
            self.assertEqual(pair(Color._cast_to(obj)), cast(0))
        for obj in (None, 5, Fake()):
            self.assertEqual(pair(Color._cast_as(obj)), cast(0))
        self.assertLog([])

    def test_is_assignable_and_reinterpret(self):
        t = Thing(3)
        probe.log()
        self.assertIs(Color._is_assignable(t), True)
        self.assertIs(Color._is_assignable(5), False)
        self.assertIs(Color._reinterpret_obj(("Object", 11)), Color.GREEN)
        self.assertLog(["btp_IsAssignable 3", "btp_ReInterpretObj 11"])
        self.assertRaisesText(TypeError, "_reinterpret_obj() expects a .Net Object argument, got a int object",
                              Color._reinterpret_obj, 5)
        probe.configure(raise_btp_IsAssignable=1)
        self.assertRaises(RuntimeError, Color._is_assignable, t)

    def test_converter_accepts_only_members(self):
        self.assertEqual(probe.convert_color(Color.RED), 1)
        self.assertEqual(probe.convert_color(Color.GREEN), 2)
        for obj, name in ((1, "int"), (True, "bool"), (Other.RED, "Other"), (None, "NoneType"), ("1", "str")):
            with self.subTest(obj=obj):
                self.assertRaisesText(TypeError, "can't build Color value from '%s'" % name,
                                      probe.convert_color, obj)

    def test_wrap_enum(self):
        self.assertIs(probe.wrap_color(2), Color.GREEN)
        self.assertRaises(ValueError, probe.wrap_color, 9)


class WideColor(enum.IntFlag):
    LOW = 0xFFFFFFFF
    HIGH = 0x100000000


class WideEnumerationTest(ProbeTest):
    """An enumeration whose values cross as int64: values beyond the int32 range
    reach the entries and come back unchanged, never cut to 32 bits."""

    @classmethod
    def setUpClass(cls):
        probe.install_enum(WideColor, True)

    def test_cast_out_slots_are_64_bits(self):
        t = Thing(3)
        for value, member in ((0xFFFFFFFF, WideColor.LOW), (0x100000000, WideColor.HIGH)):
            with self.subTest(value=value):
                probe.configure(enum_value=value, cast_status=1)
                self.assertEqual(pair(WideColor._cast_to(t)), cast(1, member))
                self.assertEqual(pair(WideColor._cast_as(t)), cast(1, member))
                self.assertIs(WideColor._reinterpret_obj(("Object", 11)), member)

    def test_values_reach_the_entries_as_64_bits(self):
        probe.log()
        self.assertEqual(WideColor.HIGH._as_uni_enum(), ("Enum", 0x9000))
        self.assertEqual(WideColor.LOW.get_type(), ("Type", 0xA000))
        self.assertLog(["btp_AsUniEnum 4294967296", "btp_GetType 4294967295"])

    def test_converter_and_wrapper(self):
        self.assertEqual(probe.convert_wide_color(WideColor.LOW), 0xFFFFFFFF)
        self.assertEqual(probe.convert_wide_color(WideColor.LOW | WideColor.HIGH), 0x1FFFFFFFF)
        self.assertRaisesText(TypeError, "can't build WideColor value from 'int'",
                              probe.convert_wide_color, 0xFFFFFFFF)
        self.assertIs(probe.wrap_wide_color(0x100000000), WideColor.HIGH)
        self.assertIs(probe.wrap_wide_color(0xFFFFFFFF), WideColor.LOW)


class RegistryTest(ProbeTest):
    counter = [0x100000]

    def fresh(self):
        self.counter[0] += 1
        return self.counter[0]

    def test_name_hash_is_fnv1a_over_utf16le(self):
        self.assertEqual(probe.name_hash(""), 0xcbf29ce484222325)
        for name in ("Tarvex.Email.AlternateView", "Tarvex.Email.MhtTemplateName+Contact", "a",
                     "\u00e9\u4e2d", "\U0001F600x"):
            with self.subTest(name=name):
                self.assertEqual(probe.name_hash(name), fnv1a(name))

    def test_register_find_replace(self):
        probe.register("Probe.Reg.A", Thing)
        self.assertIs(probe.find("Probe.Reg.A"), Thing)
        probe.register("Probe.Reg.A", Derived)
        self.assertIs(probe.find("Probe.Reg.A"), Derived)
        probe.register_ascii("Probe.Reg.Outer+Inner", IFace)
        self.assertIs(probe.find("Probe.Reg.Outer+Inner"), IFace)
        probe.register("Probe.Reg.\u00e9", StaticThing)
        self.assertIs(probe.find("Probe.Reg.\u00e9"), StaticThing)
        self.assertIsNone(probe.find("Probe.Reg.Missing"))
        self.assertIsNone(probe.find("probe.reg.a"))

    def test_result_cache_stores_hits_and_misses(self):
        probe.register("Probe.Cache.B", Thing)
        h, key, miss_h, miss_key = self.fresh(), self.fresh(), self.fresh(), self.fresh()
        probe.set_type_name(h, "Probe.Cache.B")
        for expected_log in (["GetTypeName %d" % h], []):
            self.assertIs(probe.lookup_of_result(h, key), Thing)
            self.assertLog(expected_log)
        for expected_log in (["GetTypeName %d" % miss_h], []):
            self.assertIsNone(probe.lookup_of_result(miss_h, miss_key))
            self.assertLog(expected_log)

    def test_callback_cache_stores_only_hits(self):
        probe.register("Probe.Cache.A", Thing)
        h, key, miss_h, miss_key = self.fresh(), self.fresh(), self.fresh(), self.fresh()
        probe.set_type_name(h, "Probe.Cache.A")
        for expected_log in (["GetTypeName %d" % h], []):
            self.assertIs(probe.lookup_by_key(h, key), Thing)
            self.assertLog(expected_log)
        for _ in range(2):
            self.assertIsNone(probe.lookup_by_key(miss_h, miss_key))
            self.assertLog(["GetTypeName %d" % miss_h])

    def test_caches_are_separate(self):
        probe.register("Probe.Cache.Sep", Thing)
        h, key = self.fresh(), self.fresh()
        probe.set_type_name(h, "Probe.Cache.Sep")
        self.assertIs(probe.lookup_of_result(h, key), Thing)
        self.assertIs(probe.lookup_by_key(h, key), Thing)
        self.assertLog(["GetTypeName %d" % h] * 2)

    def test_failed_name_query_is_not_cached(self):
        h, key = self.fresh(), self.fresh()
        probe.configure(raise_GetTypeName=1)
        self.assertRaisesText(RuntimeError, "GetTypeName failed", probe.lookup_of_result, h, key)
        probe.configure(raise_GetTypeName=0)
        self.assertIsNone(probe.lookup_of_result(h, key))
        self.assertLog(["GetTypeName %d" % h] * 2)

    def test_wrap_handle(self):
        self.assertIsNone(probe.wrap_handle(0, Thing))
        w = probe.wrap_handle(9, Thing)
        self.assertIs(type(w), Thing)
        self.assertEqual(probe.handle_of(w), 9)
        self.assertLog([])
        for type_, exc, text in ((Broken, TypeError, "Broken binding failed"),
                                 (Fake, TypeError, "unknown wrapper type"),
                                 (int, TypeError, "unknown wrapper type")):
            with self.subTest(type=type_.__name__):
                self.assertRaisesText(exc, text, probe.wrap_handle, 10, type_)
                self.assertLog(["FreeInstance 10"])

    def test_wrap_after_construction_runs_the_types_own_status_test(self):
        # wrapping follows constructions of other classes: each wrap makes its own
        # type through its own class's status test
        made = [Thing(1), Derived(2), ValueThing(3)]
        del made
        probe.reset()
        for type_, freed in ((Thing, "FreeInstance"), (Broken, None), (Derived, "FreeInstance"),
                             (ValueThing, "FreeValueInstance"), (Broken, None), (Thing, "FreeInstance")):
            with self.subTest(type=type_.__name__):
                if freed is None:
                    self.assertRaisesText(TypeError, "Broken binding failed", probe.wrap_handle, 10, type_)
                    self.assertLog(["FreeInstance 10"])
                    continue
                w = probe.wrap_handle(11, type_)
                self.assertIs(type(w), type_)
                self.assertEqual(probe.handle_of(w), 11)
                del w
                self.assertLog([freed + " 11"])

    def registered(self, name, type_):
        probe.register(name, type_)
        h, key = self.fresh(), self.fresh()
        probe.set_type_name(h, name)
        return h, key

    def test_null_results_give_none_without_a_look_up(self):
        key = self.fresh()
        for fn in (lambda: probe.wrap_result(0, key, Thing),
                   lambda: probe.wrap_class_result(1, 0, key, Thing),
                   lambda: probe.wrap_interface_result(1, 0, key, IFace),
                   lambda: probe.wrap_interface_result(2, None, key, IFace),
                   lambda: probe.wrap_stream_result(1, 0, key, Thing),
                   lambda: probe.wrap_by_dynamic_type(0, key)):
            self.assertIsNone(fn())
        self.assertLog([])

    def check_wrapped(self, obj, type_, handle):
        self.assertIs(type(obj), type_)
        self.assertEqual(probe.handle_of(obj), handle)

    def test_wrap_result_needs_the_implicit_interface(self):
        h, key = self.registered("Probe.Res.Derived", Derived)
        self.check_wrapped(probe.wrap_result(h, key, Thing), Derived, h)
        self.check_wrapped(probe.wrap_result(h, key, IFace), IFace, h)
        u, ukey = self.fresh(), self.fresh()
        self.check_wrapped(probe.wrap_result(u, ukey, Thing), Thing, u)

    def test_wrap_class_result(self):
        h, key = self.registered("Probe.Res.Class", Thing)
        self.check_wrapped(probe.wrap_class_result(1, h, key, IFace), Thing, h)
        probe.log()
        kept = probe.wrap_class_result(0, h, self.fresh(), IFace)  # no look-up for kind 0
        self.assertLog([])
        self.check_wrapped(kept, IFace, h)
        u = self.fresh()
        self.check_wrapped(probe.wrap_class_result(1, u, self.fresh(), IFace), IFace, u)

    def test_wrap_interface_result(self):
        h, key = self.registered("Probe.Res.Iface", Derived)
        self.check_wrapped(probe.wrap_interface_result(0, h, key, Thing), Derived, h)
        self.check_wrapped(probe.wrap_interface_result(1, h, key, Thing), Derived, h)
        probe.log()
        # Not standing in for the declared type: a value-type object is boxed first,
        # and the value's own handle is given back.
        boxed = probe.wrap_interface_result(1, h, key, IFace)
        self.assertLog(["BoxStcTarget %d" % h, "FreeInstance %d" % h])
        self.check_wrapped(boxed, IFace, h + 0x100)
        plain = probe.wrap_interface_result(0, h, key, IFace)
        self.assertLog([])
        self.check_wrapped(plain, IFace, h)
        probe.configure(raise_BoxStcTarget=1)
        self.assertRaisesText(RuntimeError, "BoxStcTarget failed", probe.wrap_interface_result, 1, h, key, IFace)

    def test_kind_2_returns_the_very_object(self):
        obj = object()
        before = sys.getrefcount(obj)
        for fn in (probe.wrap_class_result, probe.wrap_interface_result, probe.wrap_stream_result):
            with self.subTest(fn=fn.__name__):
                result = fn(2, obj, self.fresh(), IFace)
                self.assertIs(result, obj)
                del result
                self.assertEqual(sys.getrefcount(obj), before)
        self.assertLog([])

    def test_wrap_stream_result(self):
        h, key = self.registered("Probe.Res.Stream", Derived)
        self.check_wrapped(probe.wrap_stream_result(0, h, key, IFace), Derived, h)
        u = self.fresh()
        self.check_wrapped(probe.wrap_stream_result(0, u, self.fresh(), IFace), IFace, u)

    def test_wrap_failure_gives_the_handle_back(self):
        h, key = self.registered("Probe.Res.Broken", Broken)
        for fn in (lambda: probe.wrap_class_result(1, h, key, Thing),
                   lambda: probe.wrap_stream_result(0, h, key, Thing),
                   lambda: probe.wrap_result(h, key, Broken)):
            probe.log()
            self.assertRaisesText(TypeError, "Broken binding failed", fn)
            self.assertEqual(probe.log()[-1], "FreeInstance %d" % h)

    def test_wrap_by_dynamic_type(self):
        h, key = self.registered("Probe.Dyn.Thing", Thing)
        kept = probe.wrap_by_dynamic_type(h, key)
        self.check_wrapped(kept, Thing, h)
        u, ukey = self.fresh(), self.fresh()
        probe.log()
        self.assertRaisesText(TypeError, "unknown wrapper type", probe.wrap_by_dynamic_type, u, ukey)
        self.assertLog(["GetTypeName %d" % u, "FreeInstance %d" % u])
        b, bkey = self.registered("Probe.Dyn.Broken", Broken)
        self.assertRaisesText(TypeError, "Broken binding failed", probe.wrap_by_dynamic_type, b, bkey)
        self.assertEqual(probe.log()[-1], "FreeInstance %d" % b)

    def test_wrap_by_dynamic_type_status(self):
        h, key = self.registered("Probe.DynS.Thing", Thing)
        rc, kept, error = probe.wrap_by_dynamic_type_status(h, key)
        self.assertEqual((rc, error), (1, None))
        self.check_wrapped(kept, Thing, h)
        u, ukey = self.fresh(), self.fresh()
        probe.log()
        self.assertEqual(probe.wrap_by_dynamic_type_status(u, ukey), (0, None, None))
        self.assertLog(["GetTypeName %d" % u, "FreeInstance %d" % u])
        b, bkey = self.registered("Probe.DynS.Broken", Broken)
        rc, obj, error = probe.wrap_by_dynamic_type_status(b, bkey)
        self.assertEqual((rc, obj), (-1, None))
        self.assertIsInstance(error, TypeError)
        self.assertEqual(probe.log()[-1], "FreeInstance %d" % b)


DESCRIPTOR_TYPES = ("_FieldDescrType", "_InstanceMethodDescrType", "_StaticMethodDescrType",
                    "_MixMethodDescrType", "_MethodObjectType")


class DescriptorTypesTest(ProbeTest):
    def test_names_flags_and_readiness(self):
        types = probe.ready_descriptor_types()
        self.assertEqual([t.__name__ for t in types], list(DESCRIPTOR_TYPES))
        for t in types:
            with self.subTest(type=t.__name__):
                self.assertEqual(t.__module__, "tarvex.email")
                with self.assertRaises(TypeError):
                    type("Sub", (t,), {})

    def test_objects_are_tracked(self):
        t = Thing(1)
        for obj in (probe.field_descr(Thing, "COUNTER"), probe.instance_descr(Thing, "o"),
                    probe.static_descr(Thing, "static_o"), probe.mix_descr(Thing, "static_o", "o"),
                    probe.method_object(Thing, "o", t)):
            with self.subTest(type=type(obj).__name__):
                self.assertTrue(gc.is_tracked(obj))

    def test_no_leaks(self):
        t = Thing(1)
        before = sys.getrefcount(t), sys.getrefcount(Thing)
        d = probe.instance_descr(Thing, "o")
        for _ in range(50):
            m = d.__get__(t, Thing)
            m(1)
            probe.method_object(Thing, "varargs")(t, 1, 2, k=3)
            probe.mix_descr(Thing, "static_o", "o").__get__(t)(1)
            del m
        del d
        gc.collect()
        self.assertEqual((sys.getrefcount(t), sys.getrefcount(Thing)), before)


class FieldDescrTest(ProbeTest):
    # Kept out of the class namespace, where they would act as descriptors.
    fields = {}

    @classmethod
    def setUpClass(cls):
        for name in ("COUNTER", "CLOSURE"):
            cls.fields[name] = probe.field_descr(Thing, name)
            probe.install(Thing, name, cls.fields[name])

    @property
    def counter(self):
        return self.fields["COUNTER"]

    @property
    def closure(self):
        return self.fields["CLOSURE"]

    def test_read_through_class_and_instance_every_time(self):
        t = Thing(1)
        none, first = Thing.COUNTER
        self.assertIsNone(none)
        self.assertEqual(t.COUNTER, (None, first + 1))
        self.assertEqual(Thing.COUNTER, (None, first + 2))
        self.assertEqual(self.counter.__get__(t), (None, first + 3))
        self.assertEqual(Thing.CLOSURE, "closure text")

    def test_read_only(self):
        t = Thing(1)
        with self.assertRaises(AttributeError):
            t.COUNTER = 5
        self.assertFalse(hasattr(type(self.counter), "__set__"))

    def test_repr_and_doc(self):
        self.assertEqual(repr(self.counter), "<attribute 'COUNTER' of '%sThing' objects>" % PROBE)
        self.assertEqual(self.counter.__doc__, "counter doc")
        self.assertIsNone(self.closure.__doc__)

    def test_needs_a_type(self):
        self.assertRaisesText(TypeError, "descriptor 'COUNTER' needs a type, not 'int', as arg 2",
                              self.counter.__get__, None, 5)


class MethodDescrTest(ProbeTest):
    def test_instance_descr(self):
        d = probe.instance_descr(Thing, "o")
        probe.install(Thing, "o_method", d)
        t, sub = Thing(1), Derived(2)
        self.assertEqual(repr(d), "<method 'o' of '%sThing' objects>" % PROBE)
        self.assertIsNone(d.__doc__)
        self.assertEqual(probe.instance_descr(Thing, "noargs").__doc__, "noargs doc")
        self.assertEqual(t.o_method(5), ("o", t, 5))
        self.assertEqual(sub.o_method(5), ("o", sub, 5))
        unbound = Thing.o_method
        self.assertEqual(repr(unbound), "<extension method o of %sThing objects>" % PROBE)
        self.assertEqual(unbound(t, 6), ("o", t, 6))
        bound = t.o_method
        self.assertRegex(repr(bound), r"^<extension method o of %s object at 0x[0-9a-fA-F]+>$"
                         % re.escape(PROBE + "Thing"))
        self.assertRaisesText(TypeError, "descriptor 'o' for '%sThing' objects doesn't apply to a '%sIFace' "
                              "object" % (PROBE, PROBE), d.__get__, iface(3))
        self.assertRaisesText(TypeError, "descriptor 'o' needs a type, not 'int', as arg 2", d.__get__, None, 5)

    def test_static_descr(self):
        d = probe.static_descr(Thing, "static_o")
        probe.install(Thing, "s_method", d)
        t = Thing(1)
        self.assertIs(Thing.s_method, Thing.s_method)
        self.assertIs(t.s_method, Thing.s_method)
        self.assertEqual(Thing.s_method(5), ("o", None, 5))
        self.assertEqual(repr(d), "<method 'static_o' of '%sThing' objects>" % PROBE)
        self.assertEqual(repr(Thing.s_method), "<extension method static_o of %sThing objects>" % PROBE)
        self.assertEqual(probe.static_descr(Thing, "static_noargs").__doc__, "static doc")
        for args in ((None, 5), (t, 5)):
            with self.subTest(args=args):
                self.assertRaisesText(TypeError, "descriptor 'static_o' needs a type, not 'int', as arg 2",
                                      d.__get__, *args)

    def test_mix_descr(self):
        d = probe.mix_descr(Thing, "static_o", "o")
        probe.install(Thing, "mixed", d)
        t = Thing(1)
        self.assertIs(Thing.mixed, Thing.mixed)
        self.assertEqual(Thing.mixed(5), ("o", None, 5))
        self.assertEqual(t.mixed(5), ("o", t, 5))
        self.assertIsNot(t.mixed, t.mixed)
        self.assertEqual(repr(d), "<method 'o' of '%sThing' objects>" % PROBE)
        self.assertIsNone(d.__doc__)
        self.assertEqual(probe.mix_descr(Thing, "static_o", "noargs").__doc__, "noargs doc")
        self.assertRaisesText(TypeError, "descriptor 'o' for '%sThing' objects doesn't apply to a 'int' object"
                              % PROBE, d.__get__, 5)
        self.assertRaisesText(TypeError, "descriptor 'o' needs a type, not 'int', as arg 2", d.__get__, None, 5)


class MethodObjectTest(ProbeTest):
    def test_call_table(self):
        t = Thing(1)
        mo = probe.method_object
        apply = "doesn't apply to a 'int' object"
        cases = [
            # (method name, bound self or None, args, kwargs, result or (TypeError text))
            ("noargs", t, (), {}, ("noargs", t, None)),
            ("noargs", t, (1,), {}, "noargs() takes no arguments (1 given)"),
            ("noargs", t, (), {"a": 1}, "noargs() takes no keyword arguments"),
            ("o", t, (5,), {}, ("o", t, 5)),
            ("o", t, (), {}, "o() takes exactly one argument (0 given)"),
            ("o", t, (1, 2), {}, "o() takes exactly one argument (2 given)"),
            ("o", t, (1,), {"a": 2}, "o() takes no keyword arguments"),
            ("varargs", t, (1, 2), {"k": 3}, ("varargs", t, (1, 2), {"k": 3})),
            ("varargs", t, (), {}, ("varargs", t, (), None)),
            ("varargs_nokw", t, (1,), {}, ("varargs_nokw", t, (1,))),
            ("varargs_nokw", t, (), {"k": 1}, "varargs_nokw() takes no keyword arguments"),
            ("noargs", None, (), {}, "unbound method noargs() needs a 'self' argument"),
            ("noargs", None, (5,), {}, "descriptor 'noargs' for '%sThing' objects %s" % (PROBE, apply)),
            ("noargs", None, (t,), {}, ("noargs", t, None)),
            ("noargs", None, (t, 1), {}, "noargs() takes no arguments (1 given)"),
            ("noargs", None, (t,), {"k": 1}, "noargs() takes no keyword arguments"),
            ("o", None, (), {}, "unbound method o() needs a 'self' argument"),
            ("o", None, (5, 1), {}, "descriptor 'o' for '%sThing' objects %s" % (PROBE, apply)),
            ("o", None, (t,), {}, "o() takes exactly one argument (0 given)"),
            ("o", None, (t, 1), {}, ("o", t, 1)),
            ("o", None, (t, 1, 2), {}, "o() takes exactly one argument (2 given)"),
            ("o", None, (t, 1), {"k": 2}, "o() takes no keyword arguments"),
            ("varargs", None, (t, 1, 2), {}, ("varargs", t, (1, 2), None)),
            ("varargs", None, (t,), {"k": 1}, ("varargs", t, (), {"k": 1})),
            ("varargs", None, (), {}, "unbound method varargs() needs a 'self' argument"),
            ("varargs", None, (5,), {}, "descriptor 'varargs' for '%sThing' objects %s" % (PROBE, apply)),
            ("varargs_nokw", None, (t, 1), {}, ("varargs_nokw", t, (1,))),
            ("static_noargs", None, (), {}, ("noargs", None, None)),
            ("static_noargs", None, (1,), {}, "static_noargs() takes no arguments (1 given)"),
            ("static_o", None, (1,), {}, ("o", None, 1)),
            ("static_varargs", None, (1,), {"k": 2}, ("varargs", None, (1,), {"k": 2})),
        ]
        for name, self_, args, kwargs, expected in cases:
            with self.subTest(name=name, bound=self_ is not None, args=args, kwargs=kwargs):
                m = mo(Thing, name, self_) if self_ is not None else mo(Thing, name)
                if isinstance(expected, str):
                    self.assertRaisesText(TypeError, expected, m, *args, **kwargs)
                else:
                    self.assertEqual(m(*args, **kwargs), expected)

    def test_derived_instance_applies(self):
        d = Derived(2)
        self.assertEqual(probe.method_object(Thing, "o")(d, 1), ("o", d, 1))

    def test_repr_and_doc(self):
        t = Thing(1)
        bound = probe.method_object(Thing, "noargs", t)
        self.assertEqual(repr(bound), "<extension method noargs of %sThing object at %s>"
                         % (PROBE, repr(bound).split()[-1][:-1]))
        self.assertEqual(int(repr(bound).split()[-1][:-1], 16), id(t))
        self.assertEqual(repr(probe.method_object(Thing, "static_o")),
                         "<extension method static_o of %sThing objects>" % PROBE)
        self.assertEqual(bound.__doc__, "noargs doc")
        self.assertIsNone(probe.method_object(Thing, "o").__doc__)
        self.assertIsNone(probe.method_object(Thing, "varargs").__doc__)

    def test_equality_and_hash(self):
        t, u = Thing(1), Thing(2)
        a, b = probe.method_object(Thing, "o", t), probe.method_object(Thing, "o", t)
        self.assertIsNot(a, b)
        self.assertTrue(a == b)
        self.assertFalse(a != b)
        self.assertEqual(hash(a), hash(b))
        self.assertTrue(a != probe.method_object(Thing, "o", u))
        self.assertTrue(a != probe.method_object(Thing, "noargs", t))
        self.assertTrue(a != probe.method_object(Thing, "o"))
        self.assertFalse(a == 5)
        with self.assertRaises(TypeError):
            a < b  # noqa: B015
        # pointer hash of self XOR pointer hash of the function; self's part is separable.
        unbound = probe.method_object(Thing, "o")
        self.assertEqual(hash(a) ^ hash(unbound), pointer_hash(id(t)))
        self.assertEqual(probe.method_object(Thing, "o"), unbound)

    def test_weak_references(self):
        m = probe.method_object(Thing, "o", Thing(1))
        r = weakref.ref(m)
        self.assertIs(r(), m)
        del m
        gc.collect()
        self.assertIsNone(r())


if __name__ == "__main__":
    unittest.main()
