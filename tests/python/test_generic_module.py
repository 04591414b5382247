"""The module `tarvex.email._glimmex._generic`: exactly the generic wrapper
types of the description, in its order, with their markers, interface sets
and bases; and the kinds built from it working end to end through the
reference managed side (List results, arrays, iterables, iterators of every
element form)."""
import datetime
import os
import sys
import unittest

import tarvex.email as email
import tarvex.email.calendar.recurrences as recurrences
import tarvex.email.mime as mime
from oracle import Oracle, oid
from tarvex.email._glimmex import _generic, _interop
from support import generic_answers_on

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "codegen"))
import generic_desc  # noqa: E402

DATA = generic_desc.load(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "api",
                                      "generic.types"))
SHORT = {"iterable": "_IterableWrapper_", "iterator": "_IterWrapper_", "list": "_ListWrapper_",
         "array": "_ArrayWrapper_", "ilist": "_IListWrapper_", "icol": "_IColWrapper_",
         "readonly": "_ReadOnlyColWrapper_"}


def short(t):
    return SHORT[t.kind] + t.hash


def resolve(name):
    return getattr(_generic, name, None) or getattr(_interop, name)


class ModuleTest(unittest.TestCase):
    def test_exactly_the_types_in_order(self):
        names = [n for n in vars(_generic) if not n.startswith("__")]
        self.assertEqual(names, [short(t) for t in DATA.types])
        self.assertEqual(len(names), 172)

    def test_markers_interfaces_and_bases(self):
        for t in DATA.types:
            with self.subTest(type=short(t)):
                cls = getattr(_generic, short(t))
                d = vars(cls)
                self.assertEqual(cls.__name__, short(t))
                self.assertEqual(cls.__module__, "tarvex.email._glimmex._generic")
                self.assertIsNone(d["_tarvex_clr_host"])
                self.assertIsNone(d["_tarvex_clr_castable_obj"])
                expected = {resolve(i) for i in t.interfaces}
                self.assertEqual(set(d["_additional_interfaces"]), expected)
                self.assertEqual(set(d["_implicit_interfaces"]), expected)
                # Two set objects: changing one must not change the other.
                self.assertIsNot(d["_additional_interfaces"], d["_implicit_interfaces"])
                self.assertEqual(cls.__bases__, (_interop._ArrayWrapper,) if t.base else (object,))
                with self.assertRaises(TypeError):
                    type("Sub", (cls,), {})

    def test_members_by_kind(self):
        cast = ["_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable",
                "get_type"]
        expected = {
            "iterator": cast + ["__enter__", "__exit__"],
            "iterable": cast,
            "list": cast + ["extend", "append", "insert", "remove", "pop", "clear", "index", "count", "sort",
                            "reverse", "copy", "contains"],
            "array": cast + ["index", "count", "sort", "reverse", "copy", "contains"],
            "icol": cast + ["append", "remove", "clear", "extend", "contains", "count", "copy"],
        }
        for t in DATA.types:
            if t.kind not in expected:
                continue
            with self.subTest(type=short(t)):
                d = vars(getattr(_generic, short(t)))
                self.assertEqual([n for n in d if n in expected[t.kind]], expected[t.kind])

    def test_every_table_of_the_description_is_bound(self):
        # The binding list of the runtime (common/generic_tables.h) holds every table the
        # description names, with the same variant.
        import re
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common", "generic_tables.h")
        with open(path) as f:
            text = f.read()
        families = {"L": "SiApiCntList", "C": "SiApiCntCollection", "E": "SiApiEnumerable", "N": "SiApiEnumerator",
                    "S": "SiApiList", "A": "SiApiArray", "R": "SiApiReadOnlyCollection"}
        bound = {(families[m.group(1)], m.group(2)): int(m.group(3))
                 for m in re.finditer(r'TARVEX_([LCENSAR])\("([0-9A-F]{8})", (\d+)\)', text)}
        for table in DATA.tables.values():
            with self.subTest(table=table.name):
                self.assertEqual(bound.get((table.family, table.hash)), table.variant)

    def test_every_settable_array_has_its_element_reads(self):
        # the rows the reference side reads a set array's items with (common/generic_tables.h):
        # each names its hash's listget and seqget entries, and every settable array has one
        import re
        import support
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common", "generic_tables.h")
        with open(path) as f:
            text = f.read()
        rows = {m.group(1): (int(m.group(2)), int(m.group(3)))
                for m in re.finditer(r'\{"([0-9A-F]{8})", (\d+), (\d+)\}', text)}
        entries = {}
        for c in DATA.callbacks:
            entries.setdefault(c.hash, {})[c.form] = c.position
        for h, row in rows.items():
            with self.subTest(hash=h):
                self.assertEqual(row, (entries[h].get("listget"), entries[h].get("seqget")))
        arrays = set(p.kind[6:-1] for ns in support.description() for c in ns.classes for p in c.of("property")
                     if p.settable and p.kind.startswith("Array<"))
        self.assertEqual(arrays - set(rows), set())
        # the rows it reads a Python iterable argument's items with: each its hash's step entry
        steps = {m.group(1): int(m.group(2)) for m in re.finditer(r'\{"([0-9A-F]{8})", (\d+)\}', text)}
        self.assertIn("CBE911FC", steps)
        for h, step in steps.items():
            with self.subTest(step=h):
                self.assertEqual(step, entries[h].get("step"))

    def test_no_constructor(self):
        for name in ("_IterWrapper_0205E559", "_ListWrapper_CBE911FC", "_ArrayWrapper_CBE911FC",
                     "_IterableWrapper_B80952C0"):
            with self.subTest(name=name):
                with self.assertRaises(TypeError) as cm:
                    getattr(_generic, name)()
                self.assertEqual(str(cm.exception), "type has no available constructor")


class KindsTest(Oracle):
    def test_string_list_result(self):
        x = self.retyped("System.Collections.Generic.List`1[CBE911FC]", _generic._ListWrapper_CBE911FC)
        x.extend(["b", "a", None])
        self.assertEqual(list(x), ["b", "a", None])
        self.assertEqual(x[1:], ["a", None])
        x.remove(None)
        x.sort()
        self.assertEqual(x.copy(), ["a", "b"])
        self.assertEqual(x.pop(0), "a")
        x += ["c"]
        self.assertEqual(x * 2, ["b", "c", "b", "c"])
        h = oid(x)
        self.ref.reset()
        x.extend(("p", "q"))
        self.assertEqual(self.ref.calls(), ["EnsureCapacity %s 2" % h, 'Add %s "p"' % h, 'Add %s "q"' % h])
        del x[::2]
        self.assertIn("MpRemoveItems %s" % h, " ".join(self.ref.calls("MpRemoveItems")))
        self.assertEqual(len(x), 2)

    def test_runtime_and_generic_types_keep_the_default_repr(self):
        # Only namespace classes show the managed object's text; the _glimmex types
        # answer repr and str without a managed call, also with a null handle.
        x = self.retyped("System.Collections.Generic.List`1[CBE911FC]", _generic._ListWrapper_CBE911FC)
        objects = (x, iter(x), iter(email.MailMessageCollection()), _generic._ListWrapper_CBE911FC.__new__(
            _generic._ListWrapper_CBE911FC), _interop._IterWrapper.__new__(_interop._IterWrapper))
        for obj in objects:
            with self.subTest(type=type(obj).__name__):
                self.ref.reset()
                prefix = "<%s.%s object at 0x" % (type(obj).__module__, type(obj).__name__)
                self.assertTrue(repr(obj).startswith(prefix), repr(obj))
                self.assertEqual(str(obj), repr(obj))
                self.assertEqual(self.ref.calls(), [])
        self.ref.reset()
        m = email.MailMessage()
        self.assertNotIn("object at", repr(m))  # a namespace class: the managed text
        self.assertTrue(self.ref.calls())

    def test_list_result_slice_deletion(self):
        # A contiguous run crosses as (lowest index, count, -1) whichever way it was
        # written; any other step as (highest index, count, -|step|).
        x = self.retyped("System.Collections.Generic.List`1[CBE911FC]", _generic._ListWrapper_CBE911FC)
        h = oid(x)
        cases = ((5, slice(1, 4), "1 3 -1"), (5, slice(None, None, -1), "0 5 -1"), (10, slice(2, 5), "2 3 -1"),
                 (10, slice(7, 2, -1), "3 5 -1"), (5, slice(None, None, 2), "4 3 -2"),
                 (10, slice(8, 1, -3), "8 3 -3"), (4, slice(2, 2), "2 0 -1"))
        for n, key, args in cases:
            with self.subTest(n=n, key=key):
                x.clear()
                x.extend(str(i) for i in range(n))
                expected = [str(i) for i in range(n)]
                del expected[key]
                self.ref.reset()
                del x[key]
                self.assertEqual(self.ref.calls("MpRemoveItems"), ["MpRemoveItems %s %s" % (h, args)])
                self.assertEqual(list(x), expected)

    def test_array_results_keep_their_size(self):
        h = mime.HeaderCollection()
        a = h.all_keys
        self.assertIs(type(a), _generic._ArrayWrapper_CBE911FC)
        self.assertIsInstance(a, _interop._ArrayWrapper)
        self.assertEqual(len(a), 0)
        with self.assertRaises(ValueError):
            del a[0:0]
        for name in ("append", "extend", "pop", "insert"):
            self.assertFalse(hasattr(a, name), name)

    def test_iterators_of_every_element_form(self):
        cases = (  # (managed list type, generic type, elements put in, elements read back)
            ("System.Collections.Generic.List`1[CBE911FC]", _generic._ListWrapper_CBE911FC, ["a", None],
             ["a", None]),
            ("System.Collections.Generic.List`1[9F8DCB2C]", _generic._IListWrapper_9F8DCB2C,
             [datetime.datetime(2020, 5, 17, 8, 30)], [datetime.datetime(2020, 5, 17, 8, 30)]),
            ("System.Collections.Generic.List`1[F372CE9B]", _generic._IListWrapper_F372CE9B, [1, "x"], [1, "x"]),
        )
        for managed, cls, items, expected in cases:
            with self.subTest(cls=cls.__name__):
                x = self.retyped(managed, cls)
                x.extend(items)
                it = iter(x)
                self.assertEqual(type(it).__name__, "_IterWrapper_" + cls.__name__[-8:])
                self.assertEqual(list(it), expected)
                self.assertRaises(StopIteration, next, it)

    def test_enumeration_elements(self):
        x = self.retyped("System.Array`1[91518E67]", _generic._ArrayWrapper_91518E67)
        self.assertEqual(len(x), 0)
        self.assertEqual(list(x), [])
        day = recurrences.CalendarDay(1)
        self.assertEqual(x.count(day), 0)
        with self.assertRaises(TypeError):
            x.count(1)  # a plain int is not a member

    def test_iterable_of_messages(self):
        c = email.MailMessageCollection()
        c.append(email.MailMessage())
        it = _generic._IterableWrapper_B80952C0._cast_to(c).value
        self.assertIs(type(it), _generic._IterableWrapper_B80952C0)
        items = list(it)
        self.assertEqual(len(items), 1)
        self.assertIs(type(items[0]), email.MailMessage)


class ArgumentConverterTest(Oracle):
    """Array parameters take their element's array type, wrapped managed objects the managed
    side accepts, lists and other sized sequences; nothing else."""

    def test_array_parameter(self):
        m = email.MailMessage()
        self.neutral("call_002_CheckSignature")
        a = m.check_signature()
        self.assertIs(type(a), _generic._ArrayWrapper_292EBAD0)

        class Sub(list):
            pass

        self.ref.reset()
        for value in (a, [b"x"], Sub(), (b"x",), None):
            with self.assertRaises(RuntimeError):  # the entry is called with the argument, and refuses
                m.encrypt(value)
        kinds = [line.split()[-1] for line in self.ref.calls("call_001_Encrypt")]
        self.assertEqual(kinds, ["generic{0:%s}" % oid(a), "generic{2}", "generic{2}", "generic{3}"])
        self.assertEqual(self.ref.calls("call_000_Encrypt"), ["call_000_Encrypt %s null" % oid(m)])
        self.assertNotIn("btp_IsAssignable", self.ref.entries())  # its own array type needs no question
        for value in ({"k": 1}, (n for n in ()), email.MailMessage()):
            with self.subTest(value=type(value).__name__):
                with self.assertRaises(TypeError) as cm:
                    m.encrypt(value)
                name = type(value).__module__ + "." + type(value).__name__ if type(value) is email.MailMessage \
                    else type(value).__name__
                self.assertEqual(cm.exception.args[0][1], "can't build Array value from '%s'" % name)

    @generic_answers_on()
    def test_one_entry_array_tables(self):
        self.ref.reset()
        e = email.TarvexException("f {0}", [1, "x"])
        self.assertIs(type(e), email.TarvexException)
        with self.assertRaises(TypeError):
            email.TarvexException("f", {"k": 1})


class CastFormTest(Oracle):
    """"btp_CastAs" and "btp_IsAssignable" of every generic type take the form of its
    kind: the plain handle for the managed classes (list, array, read-only collection),
    the {kind; handle} record for the interfaces; both halves must agree, or the
    managed side reads a handle as a record and every cast raises."""

    CLASS_FORM = ("_ListWrapper_", "_ArrayWrapper_", "_ReadOnlyColWrapper_")
    RECORD_FORM = ("_IterWrapper_", "_IterableWrapper_", "_IListWrapper_", "_IColWrapper_")

    def test_every_type_casts_an_unrelated_object_to_nothing(self):
        other = mime.ContentType()
        h = oid(other)
        names = [n for n in vars(_generic) if not n.startswith("__")]
        self.assertGreater(len(names), 100)
        for name in names:
            t = getattr(_generic, name)
            with self.subTest(type=name):
                self.assertTrue(name.startswith(self.CLASS_FORM + self.RECORD_FORM), name)
                arg = h if name.startswith(self.CLASS_FORM) else "{0:%s}" % h
                self.ref.reset()
                self.assertIs(t._is_assignable(other), False)
                r = t._cast_as(other)
                self.assertEqual((r.status, r.value), (0, None))
                self.assertCalls("btp_IsAssignable %s" % arg, "btp_CastAs %s" % arg)


if __name__ == "__main__":
    unittest.main()
