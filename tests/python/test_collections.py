"""The collection protocols other than the generic lists: the runtime adapters
of `_interop` (`_IListWrapper`, `_ArrListWrapper`, `_ArrayWrapper`,
`_IColWrapper`), the counted collections `_IColWrapper_<H>`, the string
collection `mime.HeaderCollection` with its read-only `keys`, the iteration of
the collection classes, and the collections of `mapi.msg`; end to end through
the reference managed side."""
import ctypes
import types
import unittest

import _tarvex_probe as probe
import tarvex.email as email
import tarvex.email.mapi.msg as msg
import tarvex.email.mime as mime
from oracle import Oracle, oid
from tarvex.email._glimmex import _generic, _interop
from support import generic_answers_on

ARRAY_LIST = b"System.Collections.ArrayList"


def methods_of(obj):
    """The public methods of an object's type, in method-table order."""
    return [n for n, v in type(obj).__dict__.items()
            if not n.startswith("_") and not isinstance(v, types.GetSetDescriptorType)]


class Case(Oracle):
    def setUp(self):
        super().setUp()
        lib = self.ref.lib
        lib.tarvex_ref_list_append.restype = ctypes.c_int
        lib.tarvex_ref_list_append.argtypes = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_longlong,
                                               ctypes.c_char_p, ctypes.c_void_p)

    def adapter(self, entry, items=()):
        """A runtime adapter made by the static list table's wrap entry (8, 9 or 10)
        over a new managed list holding the texts `items`."""
        handle = self.ref.lib.tarvex_ref_new_object(ARRAY_LIST)
        for item in items:
            self.assertEqual(self.ref.lib.tarvex_ref_list_append(handle, b"text", 0, item.encode(), None), 1)
        result, _, error = probe.static_entry(self.ref.callback("SetPyStaticCallbacks"), 6, entry, handle)
        self.assertIsNone(error)
        self.ref.reset()
        return result

    def collection(self, items=()):
        """An `_interop._IColWrapper` over a managed list of texts."""
        x = self.adapter(8, items)
        c = _interop._IColWrapper._cast_to(x).value
        self.assertIs(type(c), _interop._IColWrapper)
        self.ref.reset()
        return c

    def assertMessage(self, exc, message, fn, *args):
        with self.assertRaises(exc) as cm:
            fn(*args)
        self.assertEqual(str(cm.exception), message)


class RuntimeListAdapterTest(Case):
    def test_elements_cross_as_variants(self):
        x = self.adapter(8)
        m = email.MailMessage()
        for v in ("a", 7, None, m, 2.5):
            x.append(v)
        self.assertEqual(x[:3], ["a", 7, None])
        self.assertIs(type(x[3]), email.MailMessage)
        self.assertTrue(x[3] == m)
        self.assertEqual(x[4], 2.5)
        self.assertEqual(len(x), x.length)
        self.assertEqual(x.index(7), 1)
        self.assertEqual(x.count(None), 1)
        self.assertIn("a", x)
        self.assertEqual(x.pop(0), "a")
        self.assertEqual(x.pop(), 2.5)
        self.assertMessage(TypeError, "unknown variant type", x.append, object())

    def test_list_and_array_list_delete_slices_differently(self):
        cases = ((slice(1, 3), "2 2 -1", "1 2 -1"), (slice(None, None, 2), "4 3 -2", "4 3 -2"),
                 (slice(None, None, -1), "4 5 -1", "0 5 -1"))
        for s, ilist, arr_list in cases:
            for entry, expected in ((8, ilist), (9, arr_list)):
                with self.subTest(s=s, entry=entry):
                    x = self.adapter(entry, "abcde")
                    h = oid(x)
                    self.ref.reset()
                    del x[s]
                    self.assertEqual(self.ref.calls("MpRemoveItems"), ["MpRemoveItems %s %s" % (h, expected)])
                    p = list("abcde")
                    del p[s]
                    self.assertEqual(x.copy(), p)

    def test_array_list_extend_ensures_capacity(self):
        x = self.adapter(9)
        h = oid(x)
        self.ref.reset()
        x.extend(["a", "b"])
        self.assertEqual(self.ref.entries(), ["EnsureCapacity", "Add", "Add"])
        self.assertEqual(self.ref.calls("EnsureCapacity"), ["EnsureCapacity %s 2" % h])
        self.assertEqual(x[:], ["a", "b"])
        methods = methods_of(x)
        self.assertEqual(methods[:2], ["extend", "append"])

    def test_array_never_changes_size(self):
        a = self.adapter(10, "abcde")
        self.assertMessage(ValueError, "elements removing not supported", a.__delitem__, 0)
        self.assertMessage(ValueError, "elements removing not supported", a.__delitem__, slice(None))
        self.assertMessage(TypeError, "list indices must be integers or slices, not str", a.__delitem__, "x")
        self.assertMessage(ValueError, "attempt to assign sequence of size 1 to extended slice of size 2",
                           a.__setitem__, slice(1, 3), ["z"])
        a[1:3] = ["p", "q"]
        self.assertEqual(a.copy(), ["a", "p", "q", "d", "e"])
        for name in ("append", "insert", "extend", "remove", "pop", "clear"):
            self.assertFalse(hasattr(a, name), name)
        b = a
        b += ["z"]  # no in-place slot: the name is rebound to a new list
        self.assertIs(type(b), list)
        self.assertEqual(b, ["a", "p", "q", "d", "e", "z"])
        self.assertEqual(len(a), 5)
        self.assertNotIn("RemoveAt", self.ref.entries())


class CountedCollectionTest(Case):
    def test_runtime_collection(self):
        c = self.collection(["a", "b", "c"])
        with self.assertRaises(TypeError):  # no item access (the wording is the interpreter's)
            c[0]
        self.assertEqual(c * 2, ["a", "b", "c", "a", "b", "c"])
        self.assertEqual(c * 0, [])
        self.assertEqual(c.copy(), ["a", "b", "c"])
        self.assertEqual(c + ("d",), ["a", "b", "c", "d"])
        self.assertEqual((len(c), c.length, c.count("a")), (3, 3, 1))
        self.assertTrue(c.contains("b"))
        d = c
        d += [1]
        self.assertEqual(d, ["a", "b", "c", 1])
        self.assertEqual(len(c), 3)
        self.assertMessage(ValueError, "argument must be iterable or sequence", lambda: c + 5)

    def test_count_and_enumeration_must_agree(self):
        for length in (2, 4):
            with self.subTest(length=length):
                c = self.collection(["a", "b", "c"])
                for op in (lambda: c * 1, c.copy, lambda: c + []):
                    self.ref.script("SqLength", "int", length)
                    self.assertMessage(ValueError, "argument must be iterable or sequence", op)

    def test_enumeration_that_cannot_start(self):
        c = self.collection(["a"])
        self.ref.script("GetEnumerator", "int", -1)
        with self.assertRaises(RuntimeError):  # the managed error propagates
            c.copy()
        self.ref.script("GetEnumerator", "int", 0)  # a null enumerator: iter() refuses None
        with self.assertRaises(TypeError):
            c.copy()

    def test_generic_collection_of_addresses(self):
        m = email.MailMessage()
        a, b = email.MailAddress("a@x.org"), email.MailAddress("b@x.org")
        c = email.IMessage._cast_to(m).value.to
        self.assertIs(type(c), _generic._IColWrapper_2DA0B2FA)
        c.append(a)
        c.extend([b, None])
        self.assertEqual(len(c), 3)
        self.assertIs(type(c.copy()[0]), email.MailAddress)
        items = list(c)
        self.assertTrue(items[0] == a and items[1] == b)
        self.assertIsNone(items[2])
        self.assertEqual(c.count(a), 1)
        c.remove(None)
        self.assertMessage(ValueError, "list.remove(x): x not in list", c.remove, None)
        self.assertMessage(TypeError, "can't build MailAddress value from 'str'", c.append, "a@x.org")
        self.assertMessage(TypeError, "can't build MailAddress value from 'int'", lambda: 1 in c)
        c *= 2
        self.assertEqual(len(c), 4)
        self.assertMessage(OverflowError, "the value of 'count' (2147483648) is out of the INT32 range",
                           c.__imul__, 2 ** 31)
        self.assertMessage(ValueError, "argument must be iterable or sequence", c.extend, None)
        with self.assertRaises(TypeError):
            c[0]
        self.assertMessage(TypeError, "cannot convert from  'int' to "
                           "'tarvex.email._glimmex._generic._IColWrapper_2DA0B2FA'",
                           _generic._IColWrapper_2DA0B2FA._reinterpret_obj, 5)

    def test_extending_with_itself_takes_the_elements_first(self):
        c = email.IMessage._cast_to(email.MailMessage()).value.to
        c.extend([email.MailAddress("a@x.org"), email.MailAddress("b@x.org")])
        self.ref.script("SqInplaceConcat", "int", 0)  # the managed side declines the bulk append
        c.extend(c)
        self.assertEqual(len(c), 4)
        self.ref.script("SqInplaceConcat", "int", 0)
        c += c
        self.assertEqual(len(c), 8)

    def test_negative_length_is_refused(self):
        c = self.collection(["a"])
        self.ref.script("SqLength", "int", -1)
        self.assertMessage(ValueError, "__len__() should return >= 0", len, c)
        self.ref.script("SqLength", "int", -1)
        with self.assertRaises(ValueError):
            bool(c)

    def test_int64_collection(self):
        c = self.retyped("System.Collections.Generic.List`1[E7C32114]", _generic._IColWrapper_E7C32114)
        c.extend([1, -2 ** 63, 2 ** 63 - 1])
        self.assertEqual(list(c), [1, -2 ** 63, 2 ** 63 - 1])
        self.assertMessage(TypeError, "integer argument expected, got 'str'", c.extend, ["1"])


class HeaderCollectionTest(Case):
    def headers(self, *names):
        h = mime.HeaderCollection()
        for n in names:
            h.append(n)
        self.ref.reset()
        return h

    def test_string_collection_members(self):
        h = self.headers("To", "From")
        self.assertEqual((len(h), h.length), (2, 2))
        self.assertIn("To", h)
        self.assertTrue(h.contains("From"))
        self.assertEqual(list(h), ["To", "From"])
        self.assertEqual(h.copy(), ["To", "From"])
        self.assertEqual(h * 2, ["To", "From", "To", "From"])
        self.assertEqual(h + ["X"], ["To", "From", "X"])
        self.assertEqual(h.count("To"), 1)
        h.extend(("Cc", None))
        self.assertEqual(list(h), ["To", "From", "Cc", None])
        h.remove(None)
        self.assertMessage(ValueError, "list.remove(x): x not in list", h.remove, "Bcc")
        self.assertMessage(TypeError, "can't build String from 'int'", h.append, 5)
        g = h
        g += ["Bcc"]
        self.assertIs(g, h)
        self.assertEqual(len(h), 4)
        h.clear()
        self.assertEqual(len(h), 0)
        with self.assertRaises(TypeError):
            h[0] = "x"
        with self.assertRaises(TypeError):
            del h[0]
        names = methods_of(h)
        self.assertEqual(names[:7], ["append", "remove", "clear", "extend", "contains", "count", "copy"])

    def test_a_name_is_found_whatever_its_case_through_every_change_of_the_names(self):
        h = mime.HeaderCollection()
        h.add("X-A", "1")
        h.add("x-a", "2")
        self.assertEqual((list(h), h.get("X-a")), (["X-A"], "1,2"))
        h.remove("X-A")  # a list change of the names: the name held no more, nor its value
        self.assertIsNone(h.get("x-a"))
        h.add("x-A", "3")
        self.assertEqual((list(h), h.get("X-A")), (["x-A"], "3"))
        h.append("X-B")  # a name without a value
        h.add("x-b", "4")
        self.assertEqual((list(h), h.get("X-B")), (["x-A", "X-B"], "4"))
        h.clear()
        self.assertEqual((len(h), h.get("X-A")), (0, None))
        h.add("X-A", "5")
        self.assertEqual(list(h.get_values("x-a")), ["5"])

    def test_item_access_goes_to_the_class_table(self):
        h = self.headers("To", "From", None)
        hid = oid(h)
        self.ref.reset()
        self.assertEqual((h[0], h[-2], h[2]), ("To", "From", None))
        self.assertEqual(self.ref.calls("btp_SqGetItem"), ["btp_SqGetItem %s %d" % (hid, i) for i in (0, 1, 2)])
        self.assertEqual(h[::-1], [None, "From", "To"])
        self.assertEqual(h[1:], ["From", None])
        self.assertEqual(self.ref.entries().count("btp_SqGetItemNoCheck"), 5)
        self.assertMessage(IndexError, "list index out of range", lambda: h[3])
        self.assertMessage(IndexError, "list index out of range", lambda: h[-4])
        self.ref.script("btp_SqGetItem", "int", 7)  # a failing code without an error
        with self.assertRaises(SystemError):
            h[0]
        self.assertMessage(OverflowError, "the index (2147483648) is out of the INT32 range", lambda: h[2 ** 31])
        self.assertMessage(TypeError, "list indices must be integers or slices, not str", lambda: h["To"])

    def test_keys_is_a_read_only_string_collection(self):
        self.assertEqual(list(self.headers("To", "From", "Cc").keys), ["To", "From", "Cc"])
        h = self.headers()
        keys = h.keys
        self.assertIs(type(keys), _generic._ReadOnlyColWrapper_CBE911FC)
        keys.extend(["A", "B", "C"])
        self.assertEqual((len(keys), keys[-1], keys[::-1]), (3, "C", ["C", "B", "A"]))
        self.assertEqual(keys[5:2], [])
        self.assertMessage(IndexError, "list index out of range", lambda: keys[3])
        self.assertMessage(OverflowError, "the index (2147483648) is out of the INT32 range", lambda: keys[2 ** 31])
        self.assertMessage(TypeError, "list indices must be integers or slices, not str", lambda: keys["a"])
        self.assertEqual(keys.index("B"), 1)
        kid = oid(keys)
        self.ref.reset()
        keys.index("C", 1)
        self.assertEqual(self.ref.calls("IndexBy"), ['IndexBy %s 1 1 0 0 "C"' % kid])
        self.assertMessage(TypeError, "can't build String from 'int'", keys.index, 5)
        with self.assertRaises(TypeError):
            keys.index("X", start=1)
        self.assertEqual(keys * 0, [])
        self.assertEqual(keys.copy(), list(keys))
        self.assertEqual(keys + ("a",), ["A", "B", "C", "a"])
        self.assertMessage(ValueError, "argument must be iterable or sequence", lambda: keys + 3)
        del keys[0]  # the list members of the String list work on the same handle
        self.assertEqual(list(keys), ["B", "C"])


class IterationTest(Case):
    def test_collection_classes_iterate_their_elements(self):
        m = email.MailMessage()
        a = email.MailAddress("a@x.org")
        m.to.append(a)
        items = list(m.to)
        self.assertEqual(len(items), 1)
        self.assertIs(type(items[0]), email.MailAddress)
        it = iter(m.to)
        self.assertIs(type(it), _generic._IterWrapper_2DA0B2FA)
        self.assertIs(iter(it), it)
        next(it)
        for _ in range(2):  # the end is asked for again on every step
            self.assertRaises(StopIteration, next, it)
        self.assertEqual(self.ref.entries().count("MoveNext"), 5)
        with it as bound:
            self.assertIs(bound, it)

    def test_enumerator_answers(self):
        x = self.retyped("System.Collections.Generic.List`1[CBE911FC]", _generic._IListWrapper_CBE911FC)
        x.extend(["a", None])
        self.assertEqual(list(x), ["a", None])
        self.ref.script("GetEnumerator", "int", 0)
        with self.assertRaises(TypeError):  # a null enumerator: iter() gets None
            iter(x)
        it = iter(x)
        self.ref.script("MoveNext", "int", 7)
        with self.assertRaises(SystemError):
            next(it)
        self.ref.raise_next("MoveNext", "InvalidOperationException", "changed")
        with self.assertRaises(RuntimeError):
            next(it)

    def test_message_and_its_collection_iterate_messages(self):
        c = email.MailMessageCollection()
        c.append(email.MailMessage())
        self.assertIs(type(next(iter(c))), email.MailMessage)
        self.assertIs(type(iter(email.MailMessage())), _generic._IterWrapper_B80952C0)


class MsgCollectionsTest(Case):
    @generic_answers_on()
    def test_property_collection_is_a_list(self):
        props = msg.MessageObjectRecipientEntity().properties
        p = msg.MessageObjectProperty(0x0037001F, msg.MapiPropertyFlags(0), "s")
        props.append(p)
        props.append(None)
        self.assertEqual(len(props), 2)
        self.assertIs(type(props[0]), msg.MessageObjectProperty)
        self.assertIsNone(props[-1])
        self.assertIs(type(next(iter(props))), msg.MessageObjectProperty)
        del props[1]
        self.assertEqual(len(props), 1)
        self.assertMessage(TypeError, "can't build MessageObjectProperty value from 'int'", props.append, 1)


if __name__ == "__main__":
    unittest.main()
