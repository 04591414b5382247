"""Edge cases of the list and collection protocol that test_lists and
test_collections leave out: the sequence slots reached directly through the C
API, unusual item keys, a slice read that fails half-way, the operands that
extend and + accept, insert's order of checks, the cast family of the generic
list types, the counted collections, MailAddressCollection.add_range, the
declared element class of AttachmentCollection and the read-only string keys
of HeaderCollection; end to end through the reference managed side."""
import ctypes
import gc
import sys
import unittest

import tarvex.email as email
import tarvex.email.mime as mime
import tarvex.pymirel as pymirel
from oracle import handle_of, oid
from support import neutral, touch
from tarvex.email._glimmex import _generic, _interop
from test_collections import Case
from test_lists import INT32_MESSAGE, ListCase


NOT_ITERABLE = "argument must be iterable or sequence"

_api = ctypes.pythonapi
for _name, _rest, _args in (
        ("PySequence_GetItem", ctypes.py_object, (ctypes.py_object, ctypes.c_ssize_t)),
        ("PySequence_SetItem", ctypes.c_int, (ctypes.py_object, ctypes.c_ssize_t, ctypes.py_object)),
        ("PySequence_DelItem", ctypes.c_int, (ctypes.py_object, ctypes.c_ssize_t)),
        ("PySequence_Size", ctypes.c_ssize_t, (ctypes.py_object,)),
        ("PyMapping_Size", ctypes.c_ssize_t, (ctypes.py_object,))):
    getattr(_api, _name).restype = _rest
    getattr(_api, _name).argtypes = _args


class EdgeCase(ListCase, Case):
    def live(self):
        gc.collect()
        return self.ref.counter("live")

    def subjects(self, seq):
        return [None if m is None else m.subject for m in seq]

    def addresses(self, count):
        """A `_IColWrapper_2DA0B2FA` (the `to` of an IMessage) of `count` new addresses."""
        c = email.IMessage._cast_to(email.MailMessage()).value.to
        self.assertIs(type(c), _generic._IColWrapper_2DA0B2FA)
        for i in range(count):
            c.append(email.MailAddress("a%d@x.org" % i))
        self.ref.reset()
        return c

    def counted(self):
        """(name, maker of a collection of n elements) of the two counted-collection kinds."""
        return (("generic", self.addresses), ("interop", lambda n: self.collection(["p", "q", "r"][:n])))


class SequenceSlotTest(EdgeCase):
    """sq_item and sq_ass_item reached through PySequence_*: CPython has already
    added the length to a negative index; the int32 test is the slot's own."""

    def lists(self):
        """(name, list of three, a value to store, its log token)."""
        m = email.MailMessage()
        return (("strings", self.strings(["a", "b", "c"]), "z", '"z"'), ("messages", self.messages(3), m, oid(m)))

    def test_indexes_beyond_int32_never_reach_the_managed_side(self):
        for name, x, value, _ in self.lists():
            with self.subTest(name):
                self.ref.reset()
                for call in (lambda: _api.PySequence_GetItem(x, 2 ** 31),
                             lambda: _api.PySequence_SetItem(x, 2 ** 31, value),
                             lambda: _api.PySequence_DelItem(x, 2 ** 31)):
                    self.assertRaisesMessage(OverflowError, INT32_MESSAGE % 2 ** 31, call)
                self.assertEqual(self.ref.calls(), [])
                self.assertEqual(len(x), 3)

    def test_negative_indexes_arrive_adjusted(self):
        x = self.strings(["a", "b", "c"])
        h = oid(x)
        self.ref.reset()
        self.assertEqual(_api.PySequence_GetItem(x, -1), "c")
        self.assertRaisesMessage(IndexError, "list index out of range", _api.PySequence_GetItem, x, -2 ** 31)
        self.assertEqual(self.ref.calls("SqGetItem"), ["SqGetItem %s 2" % h, "SqGetItem %s %d" % (h, 3 - 2 ** 31)])
        # Over an empty list the index arrives unchanged: -2**31 passes, one less does not.
        e = self.strings()
        he = oid(e)
        self.ref.reset()
        self.assertRaisesMessage(IndexError, "list index out of range", _api.PySequence_GetItem, e, -2 ** 31)
        self.assertRaisesMessage(OverflowError, INT32_MESSAGE % (-2 ** 31 - 1), _api.PySequence_GetItem, e,
                                 -2 ** 31 - 1)
        self.assertEqual(self.ref.calls("SqGetItem"), ["SqGetItem %s -2147483648" % he])

    def test_assignment_and_deletion(self):
        for name, x, value, token in self.lists():
            with self.subTest(name):
                h = oid(x)
                self.ref.reset()
                self.assertEqual(_api.PySequence_SetItem(x, -1, value), 0)
                self.assertEqual(_api.PySequence_DelItem(x, -1), 0)
                self.assertEqual(_api.PySequence_DelItem(x, 0), 0)
                self.assertRaisesMessage(IndexError, "list index out of range", _api.PySequence_DelItem, x, -2 ** 31)
                self.assertEqual(self.ref.calls("SqSetItem"), ["SqSetItem %s 2 %s" % (h, token)])
                self.assertEqual(self.ref.calls("RemoveAt"), ["RemoveAt %s %d" % (h, i)
                                                              for i in (2, 0, 1 - 2 ** 31)])
                self.assertEqual(len(x), 1)


class ItemKeyTest(EdgeCase):
    def test_keys(self):
        x = self.strings(["a", "b", "c"])
        h = oid(x)
        self.ref.reset()
        self.assertEqual(x[True], "b")
        self.assertEqual(self.ref.calls("SqGetItem"), ["SqGetItem %s 1" % h])
        cases = ((TypeError, "list indices must be integers or slices, not float", lambda: x[1.0]),
                 (TypeError, "list indices must be integers or slices, not NoneType", lambda: x.__delitem__(None)),
                 (ValueError, "slice step cannot be zero", lambda: x[::0]),
                 (ValueError, "slice step cannot be zero", lambda: x.__delitem__(slice(None, None, 0))))
        for exc, message, fn in cases:
            with self.subTest(message=message):
                self.assertRaisesMessage(exc, message, fn)
        self.assertEqual(len(x), 3)

    def test_index_beyond_64_bits_reads_no_element(self):
        # Python's list's error; only the length is read before the key is looked at.
        x = self.messages(2)
        self.ref.reset()
        for key in (2 ** 64, -2 ** 64, 2 ** 63):
            with self.subTest(key=key):
                self.assertRaisesMessage(IndexError, "cannot fit 'int' into an index-sized integer",
                                         lambda: x[key])
                self.assertRaisesMessage(IndexError, "cannot fit 'int' into an index-sized integer",
                                         x.__delitem__, key)
        for entry in ("SqGetItem", "RemoveAt", "SqGetItemNoCheck"):
            self.assertEqual(self.ref.calls(entry), [])


class FailedSliceReadTest(EdgeCase):
    """A slice whose third element cannot be built: the elements read before
    it are given back, nothing stays alive."""

    def test_string_list(self):
        x = self.strings(["a", "b"])
        self.assertEqual(self.ref.lib.tarvex_ref_list_append(handle_of(x), b"int", 5, None, None), 1)
        x.append("d")
        h = oid(x)
        live = self.live()
        self.ref.reset()
        message = ("Proxy error(InvalidCastException): The collection holds a integer element where a string "
                   "element is read.")
        self.assertRaisesMessage(RuntimeError, message, lambda: x[0:4])
        self.assertEqual(self.ref.calls("SqGetItemNoCheck"), ["SqGetItemNoCheck %s %d" % (h, i) for i in range(3)])
        # The partial list and its two strs die: repeating the failure allocates nothing lasting.
        for _ in range(20):
            self.assertRaises(RuntimeError, lambda: x[0:4])
        blocks = sys.getallocatedblocks()
        for _ in range(500):
            self.assertRaises(RuntimeError, lambda: x[0:4])
        self.assertLess(sys.getallocatedblocks() - blocks, 100)
        self.assertEqual(self.live(), live)
        self.assertEqual(x[0:2], ["a", "b"])

    def test_message_list(self):
        x = self.messages(2)
        self.assertEqual(self.ref.lib.tarvex_ref_list_append(handle_of(x), b"int", 5, None, None), 1)
        x.append(email.MailMessage())
        live = self.live()
        for read in (lambda: x[0:4], lambda: x[::-1], x.copy, lambda: x + []):
            with self.subTest(read=read):
                self.assertRaisesMessage(RuntimeError, "Proxy error(InvalidCastException): The collection holds "
                                         "a integer element where a object element is read.", read)
                self.assertEqual(self.live(), live)
        self.assertEqual(self.subjects(x[0:2]), ["m0", "m1"])


class ExtendOperandTest(EdgeCase):
    def test_empty_list_or_tuple_makes_no_call(self):
        x = self.strings(["a"])
        for other in ([], ()):
            self.ref.reset()
            self.assertIsNone(x.extend(other))
            self.assertEqual(self.ref.calls(), [])

    def test_managed_object_that_is_not_a_collection(self):
        x = self.strings(["a"])
        ct = mime.ContentType()
        h, hc = oid(x), oid(ct)
        self.ref.reset()
        self.assertRaisesMessage(ValueError, NOT_ITERABLE, x.extend, ct)
        self.assertEqual(self.ref.calls(), ["SqInplaceConcat %s {0:%s}" % (h, hc)])
        self.assertState(x, ["a"])

    def test_python_operands(self):
        class Indexed(list):
            def __len__(self):
                return 2

            def __getitem__(self, i):
                return "L%d" % i

        for other, expected in ((Indexed(["ignored"]), ["L0", "L1"]), ({"k": 1, "j": 2}, ["k", "j"]),
                                ({"s"}, ["s"])):
            with self.subTest(other=type(other).__name__):
                x = self.strings()
                h = oid(x)
                self.ref.reset()
                x.extend(other)
                self.assertEqual(self.ref.calls("Add"), ['Add %s "%s"' % (h, v) for v in expected])
                self.assertState(x, expected)

    def test_alternate_views_stop_at_the_first_refusal(self):
        touch("a.txt", "b.txt")  # a view made from a file reads it
        for other, name in ((5, "int"), (email.MailAddress("a@x.org"), "tarvex.email.MailAddress")):
            with self.subTest(name=name):
                m = email.MailMessage()
                views = m.alternate_views
                self.assertIs(type(views), email.AlternateViewCollection)
                first, third = email.AlternateView("a.txt"), email.AlternateView("b.txt")
                self.ref.reset()
                self.assertRaisesMessage(TypeError, "can't build AlternateView value from '%s'" % name,
                                         views.extend, [first, other, third])
                self.assertEqual(self.ref.calls("Add"), ["Add %s %s" % (oid(views), oid(first))])
                self.assertEqual(len(views), 1)
                self.assertTrue(views[0] == first)


class ConcatenationTest(EdgeCase):
    def test_handle_list_plus_another_collection(self):
        x = self.messages(2)
        y = self.strings(["p", "q"])
        r = x + y
        self.assertIs(type(r), list)
        self.assertEqual(self.subjects(r[:2]) + r[2:], ["m0", "m1", "p", "q"])
        self.assertEqual([type(v) for v in r], [email.MailMessage, email.MailMessage, str, str])

    def test_self_plus_self(self):
        x = self.messages(2)
        r = x + x
        self.assertEqual(self.subjects(r), ["m0", "m1", "m0", "m1"])
        self.assertIsNot(r[0], r[2])
        self.assertEqual(len(x), 2)

    def test_empty_plus_empty_is_a_new_list(self):
        x = self.messages(0)
        other = []
        r = x + other
        self.assertEqual(r, [])
        self.assertIs(type(r), list)
        self.assertIsNot(r, other)

    def test_elements_are_new_wrappers_and_null_is_none(self):
        x = self.messages(2)
        x.append(None)
        first = x[0]
        r = x + []
        self.assertEqual(self.subjects(r), ["m0", "m1", None])
        self.assertIsNot(r[0], first)
        self.assertTrue(r[0] == first)
        self.assertIs(type(r[0]), email.MailMessage)


class InsertTest(EdgeCase):
    def test_conversion_comes_before_the_index_test(self):
        x = self.strings(["a"])
        self.ref.reset()
        self.assertRaisesMessage(TypeError, "can't build String from 'int'", x.insert, 2 ** 31, 5)
        self.assertRaisesMessage(OverflowError, INT32_MESSAGE % 2 ** 31, x.insert, 2 ** 31, "v")
        self.assertRaisesMessage(OverflowError, INT32_MESSAGE % (-2 ** 31 - 1), x.insert, -2 ** 31 - 1, "v")
        self.assertEqual(self.ref.calls(), [])
        self.assertState(x, ["a"])

    def test_keywords_are_refused(self):
        x = self.strings(["a", "b"])
        self.ref.reset()
        for call in (lambda: x.insert(0, object="v"), lambda: x.insert(index=0, object="v"),
                     lambda: x.pop(index=0)):
            self.assertRaises(TypeError, call)
        self.assertEqual(self.ref.calls(), [])
        self.assertState(x, ["a", "b"])


class GenericListCastTest(EdgeCase):
    TYPES = (_generic._IListWrapper_CBE911FC, _generic._IListWrapper_B80952C0)

    def test_arguments_that_are_not_managed_objects(self):
        for t in self.TYPES:
            with self.subTest(t=t.__name__):
                self.ref.reset()
                r = t._cast_to(None)
                self.assertEqual((r.status, r.value), (0, None))
                self.assertEqual(self.ref.calls(), ["btp_CastTo {0:null}"])
                self.ref.reset()
                for r in (t._cast_as(None), t._cast_as([]), t._cast_to([])):
                    self.assertEqual((r.status, r.value), (0, None))
                self.assertIs(t._is_assignable(None), False)
                self.assertIs(t._is_assignable([]), False)
                self.assertRaisesMessage(TypeError, "cannot convert from  'int' to '%s.%s'" % (t.__module__,
                                                                                               t.__name__),
                                         t._reinterpret_obj, 5)
                self.assertEqual(self.ref.calls(), [])

    def test_successful_cast_owns_a_new_handle(self):
        for t, source in ((_generic._IListWrapper_CBE911FC, self.strings(["a"])),
                          (_generic._IListWrapper_B80952C0, self.messages(1))):
            for cast in (t._cast_to, t._cast_as):
                with self.subTest(t=t.__name__, cast=cast.__name__):
                    live = self.live()
                    r = cast(source)
                    self.assertEqual(r.status, 1)
                    self.assertIs(type(r.value), t)
                    self.assertIsNot(r.value, source)
                    self.assertNotEqual(handle_of(r.value), handle_of(source))
                    self.assertTrue(r.value == source)
                    self.assertEqual(len(r.value), 1)
                    self.assertEqual(self.live(), live + 1)
                    del r
                    self.assertEqual(self.live(), live)

    def test_type_of(self):
        for t in self.TYPES:
            self.ref.reset()
            self.assertIs(type(t._type_of()), pymirel.Type)
            self.assertEqual(self.ref.entries(), ["btp_TypeOf"])


class CountedCollectionEdgeTest(EdgeCase):
    def test_operands_and_repetition(self):
        for kind, make in self.counted():
            with self.subTest(kind=kind):
                x = make(2)
                base = x.copy()
                self.assertEqual(x + "ab", base + ["a", "b"])
                self.assertEqual(x + {"k": 1}, base + ["k"])
                for n in (0, -3):
                    self.assertEqual(x * n, [])
                self.assertEqual(make(0) * 5, [])
                self.assertEqual(len(x), 2)

    def test_length_through_the_sequence_slot_alone(self):
        for kind, make in self.counted():
            with self.subTest(kind=kind):
                x = make(2)
                h = oid(x)
                self.assertFalse(hasattr(type(x), "__getitem__"))
                self.assertRaises(TypeError, _api.PyMapping_Size, x)
                self.ref.reset()
                self.assertEqual((len(x), _api.PySequence_Size(x)), (2, 2))
                self.assertEqual(self.ref.calls(), ["SqLength %s" % h] * 2)

    def test_truth_follows_the_length(self):
        for kind, make in self.counted():
            with self.subTest(kind=kind):
                x, e = make(2), make(0)
                self.assertIs(bool(x), True)
                self.assertIs(bool(e), False)
                self.ref.raise_next("SqLength", "InvalidOperationException", "no count")
                self.assertRaisesMessage(RuntimeError, "Proxy error(InvalidOperationException): no count", bool, x)

    def test_empty_collection(self):
        for kind, make in self.counted():
            with self.subTest(kind=kind):
                e = make(0)
                self.assertEqual((len(e), e.length), (0, 0))
                self.assertNotIn(None, e)
                self.assertEqual(list(e), [])
        e = self.addresses(0)
        self.assertNotIn(email.MailAddress("z@x.org"), e)
        self.assertRaisesMessage(ValueError, "list.remove(x): x not in list", e.remove, None)
        self.assertIsNone(e.clear())

    def test_managed_error_in_add(self):
        x = self.addresses(1)
        self.ref.raise_next("Add", "InvalidOperationException", "read-only")
        self.assertRaisesMessage(RuntimeError, "Proxy error(InvalidOperationException): read-only", x.append, None)
        self.assertEqual(len(x), 1)

    def test_iterators_are_independent(self):
        for kind, make in self.counted():
            with self.subTest(kind=kind):
                x = make(2)
                items = x.copy()
                a, b = iter(x), iter(x)
                self.assertIsNot(a, b)
                self.assertTrue(next(a) == items[0])
                self.assertTrue(next(a) == items[1])
                self.assertTrue(next(b) == items[0])
                self.assertRaises(StopIteration, next, a)
                self.assertTrue(next(b) == items[1])

    def test_in_place_repeat_passes_the_count(self):
        x = self.addresses(2)
        h = oid(x)
        y = x
        x *= -2
        self.assertIs(x, y)
        self.assertEqual(self.ref.calls("SqInplaceRepeat"), ["SqInplaceRepeat %s -2" % h])
        self.assertEqual(len(x), 0)

    def test_in_place_concat_of_a_managed_collection(self):
        x, y = self.addresses(1), self.addresses(2)
        hx, hy = oid(x), oid(y)
        items = x.copy() + y.copy()
        self.ref.reset()
        z = x
        z += y
        self.assertIs(z, x)
        self.assertEqual(self.ref.calls("SqInplaceConcat"), ["SqInplaceConcat %s {0:%s}" % (hx, hy)])
        self.assertNotIn("Add", self.ref.entries())
        self.assertEqual(len(x), 3)
        # Declined: y's elements are enumerated and added one by one.
        x = self.addresses(1)
        hx = oid(x)
        self.ref.reset()
        self.ref.script("SqInplaceConcat", "int", 0)
        x += y
        self.assertEqual(self.ref.calls("Add"), ["Add %s %s" % (hx, oid(v)) for v in y.copy()])
        self.assertEqual(len(x), 3)
        self.assertEqual(list(x)[1:], items[1:])

    def test_reinterpret(self):
        lib = self.ref.lib
        lib.tarvex_ref_release_handle.restype = None
        lib.tarvex_ref_release_handle.argtypes = (ctypes.c_void_p,)
        handle = lib.tarvex_ref_new_object(b"System.Collections.ReadOnlyCollectionBase")
        self.addCleanup(lib.tarvex_ref_release_handle, handle)  # reflection objects made here do not own it
        obj = pymirel.Object(handle=handle)
        live = self.live()
        self.ref.reset()
        r = _interop._RoColBaseWrapper._reinterpret_obj(obj)
        self.assertIs(type(r), _interop._RoColBaseWrapper)
        self.assertNotEqual(handle_of(r), handle)
        self.assertEqual(self.ref.entries(), ["btp_ReInterpretObj"])
        self.assertEqual(self.live(), live + 1)
        del r
        self.assertEqual(self.live(), live)
        self.ref.reset()
        # The interface form refuses whatever it is given, before any managed call.
        for arg, name in ((obj, "tarvex.pymirel.Object"),
                          (self.collection(["a"]), "tarvex.email._glimmex._interop._IColWrapper"), (5, "int")):
            with self.subTest(name=name):
                self.assertRaisesMessage(TypeError, "cannot convert from  '%s' to "
                                         "'tarvex.email._glimmex._interop._IColWrapper'" % name,
                                         _interop._IColWrapper._reinterpret_obj, arg)
        self.assertNotIn("btp_ReInterpretObj", self.ref.entries())


class AddRangeTest(EdgeCase):
    def test_python_iterables_cross_as_kind_2(self):
        c = email.MailAddressCollection()
        a = email.MailAddress("a@x.org")
        h = oid(c)
        for arg in ([a], (v for v in [a])):
            with self.subTest(arg=type(arg).__name__):
                self.ref.reset()
                neutral("call_001_AddRange")
                self.assertIsNone(c.add_range(arg))
                self.assertEqual(self.ref.calls(), ["call_001_AddRange %s generic{2}" % h])

    def test_refusals_list_both_overloads(self):
        c = email.MailAddressCollection()
        m = email.MailMessage()  # iterable in Python, yet not an enumerable of MailAddress
        for arg, name in ((5, "int"), (m, "tarvex.email.MailMessage")):
            with self.subTest(name=name):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    c.add_range(arg)
                self.assertEqual(self.assertErrorList(cm, 2),
                                 ["can't build MailAddressCollection value from '%s'" % name,
                                  "can't build IEnumerable value from '%s'" % name])
                self.assertEqual([l for l in self.ref.calls() if "AddRange" in l], [])
        self.assertEqual(self.ref.calls("btp_IsAssignable"), ["btp_IsAssignable %s" % oid(m),
                                                              "btp_IsAssignable {0:%s}" % oid(m)])


class AttachmentElementTest(EdgeCase):
    def test_elements_are_attachments_whatever_their_managed_type(self):
        # An unknown derived type, and a registered class that is not an Attachment.
        for managed_type in ("Tarvex.Email.SomethingElse", "Tarvex.Email.LinkedResource"):
            with self.subTest(managed_type=managed_type):
                m = email.MailMessage()
                attachments = m.attachments
                touch("f.txt", "g.txt")  # an attachment made from a file reads it
                a = email.Attachment("f.txt")
                attachments.append(a)
                attachments.append(email.Attachment("g.txt"))
                self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(a), managed_type.encode()), 1)
                reads = (lambda: attachments[0], lambda: attachments[-2], lambda: list(attachments)[0],
                         lambda: attachments.copy()[0], lambda: attachments[0:1][0],
                         lambda: (attachments + [])[0], lambda: attachments.pop(0))
                for read in reads:
                    item = read()
                    self.assertIs(type(item), email.Attachment)
                    self.assertTrue(item == a)


class HeaderKeysTest(EdgeCase):
    def test_keys_edges(self):
        h = mime.HeaderCollection()
        keys = h.keys
        self.assertIs(type(keys), _generic._ReadOnlyColWrapper_CBE911FC)
        keys.extend(["A", None, "B"])
        kid = oid(keys)
        self.ref.reset()
        self.assertEqual(keys.index(None), 1)
        self.assertEqual(self.ref.calls("IndexBy"), ["IndexBy %s 0 0 0 0 null" % kid])
        self.assertEqual(keys * -1, [])
        self.assertEqual(keys * 0, [])
        self.assertEqual(list(keys), ["A", None, "B"])


if __name__ == "__main__":
    unittest.main()
