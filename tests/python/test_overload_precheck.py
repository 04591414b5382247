"""The overload trial passes over an overload whose converter is given an exact
built-in value of a type it refuses, or, for the str, bool and int converters, any
object that is no str or int instance. Values that only look like such types
(subclasses, enumeration members, buffer objects other than bytes, wrappers) are
still parsed by the other converters, so the overload they fit matches and the
user code and managed calls of earlier refusals stay as they were."""
import enum
import unittest

import tarvex.email.clients.imap as imap
from tarvex.email.tools import search
from oracle import Oracle


SEARCH = "Tarvex.Email.Tools.Search."


class Text(str):
    pass


class Real(float):
    pass


class Number(enum.IntEnum):
    ONE = 1
    TWO = 2


class Index(object):
    """An int-like object: the integer converters refuse it without calling it."""

    def __index__(self):
        raise AssertionError("__index__ called")


class IndexText(Text):
    __index__ = Index.__index__


class PrecheckTest(Oracle):
    def setUp(self):
        Oracle.setUp(self)
        self.client = imap.ImapClient()
        self.ref.reset()

    def managed(self):
        return [e for e in self.ref.entries() if e != "GetTypeName"]

    def test_the_fitting_overload_matches(self):
        m = imap.ImapMessageInfoCollection()
        # (args, kwargs, entries: the managed calls of earlier refusals and the matched entry)
        cases = (
            # exact str refused by the Int32 pairs, exact bool by Int64, exact int by Boolean
            ((None, "1", "2"), {}, ["call_013_DeleteMessages"]),
            (("1", "2", 9), {}, ["call_019_DeleteMessages"]),
            (("1", "2", True), {}, ["call_020_DeleteMessages"]),
            (("1", "2", 9, True), {}, ["call_022_DeleteMessages"]),
            ((None, "1", "2", 9), {}, ["call_017_DeleteMessages"]),
            # None is taken by String and by the connection
            (("1", None), {}, ["call_015_DeleteMessages"]),
            ((None, None, None, 9), {}, ["call_017_DeleteMessages"]),
            # a str subclass goes through every String parse; an IntEnum member is an int
            ((Text("1"), Text("2")), {}, ["call_015_DeleteMessages"]),
            ((None, Text("1"), "2", 9), {}, ["call_017_DeleteMessages"]),
            ((Number.ONE, Number.TWO), {}, ["call_014_DeleteMessages"]),
            ((IndexText("1"), "2"), {}, ["call_015_DeleteMessages"]),
            ((Number.ONE, Number.TWO, Number.ONE), {}, ["call_018_DeleteMessages"]),
            # keywords: the value of each named parameter is tested like a positional one
            ((None,), {"start_uid": "1", "end_uid": "2", "commit_now": True}, ["call_021_DeleteMessages"]),
            ((), {"start_sequence": Number.ONE, "end_sequence": 2, "modification_sequence": 3},
             ["call_018_DeleteMessages"]),
            ((), {"start_uid": Text("1"), "end_uid": "2", "modification_sequence": 3},
             ["call_019_DeleteMessages"]),
            # a wrapper is refused by the earlier set converters only after the managed side is asked
            ((None, m, 9, False), {}, ["btp_IsAssignable"] * 2 + ["call_031_DeleteMessages"]),
            ((m, 9), {}, ["btp_IsAssignable"] * 19 + ["call_027_DeleteMessages"]),
            ((m, 9, True), {}, ["btp_IsAssignable"] * 14 + ["call_030_DeleteMessages"]),
        )
        for args, kwargs, entries in cases:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.neutral(entries[-1])  # not modelled: the binding's road alone
                self.assertIsNone(self.client.delete_messages(*args, **kwargs))
                self.assertEqual(self.managed(), entries)

    def test_bytes_or_str_overloads(self):
        field = self.retyped(SEARCH + "BinaryComparisonField", search.BinaryComparisonField)
        cases = (
            ("ab", "call_001_Equals"),
            (Text("ab"), "call_001_Equals"),
            (b"ab", "call_000_Equals"),
            (bytearray(b"ab"), "call_000_Equals"),
            (memoryview(b"ab"), "call_000_Equals"),
            (None, "call_000_Equals"),
        )
        for value, entry in cases:
            with self.subTest(value=value):
                self.ref.reset()
                self.neutral(entry)  # not modelled: the binding's road alone
                self.assertIsInstance(field.equals(value), search.MailQuery)
                self.assertEqual(self.managed(), [entry])
        for value in (1, 1.5, True):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as cm:
                    field.equals(value)
                self.assertErrorList(cm, 2)

    def test_managed_calls_before_a_refused_value_still_run(self):
        # A wrapper makes the connection and set converters ask the managed side; an
        # overload refusing a later built-in value ("x", 1.5) is still parsed, so it
        # asks as it always did: the counts are those of a trial parsing every overload.
        m = imap.ImapMessageInfoCollection()
        cases = (((m, "x"), 23), ((m, 1.5), 23), ((None, m, "x"), 7), ((None, m, 9, "x"), 2))
        for args, asked in cases:
            with self.subTest(args=args):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    self.client.delete_messages(*args)
                self.assertErrorList(cm, 32)
                self.assertEqual(self.managed(), ["btp_IsAssignable"] * asked)

    def test_objects_refused_by_the_str_int_and_bool_converters(self):
        # Any object that is no str or int instance (a collection, a wrapper, a float
        # subclass) is refused by those converters without a parse; a converter that
        # may take it (a set, an enumerable, a connection) still sees it, with its
        # managed checks, and the passed-over overloads give their own messages.
        m = imap.ImapMessageInfoCollection()
        matches = (
            ((None, [1], 9, False), ["call_011_DeleteMessages"]),
            ((None, {1: 2}, 9, False), ["call_011_DeleteMessages"]),
            (([1], 9, True), ["call_010_DeleteMessages"]),
            ((None, m, True), ["btp_IsAssignable"] * 6 + ["call_029_DeleteMessages"]),
        )
        for args, entries in matches:
            with self.subTest(args=args):
                self.ref.reset()
                self.neutral(entries[-1])  # not modelled: the binding's road alone
                self.assertIsNone(self.client.delete_messages(*args))
                self.assertEqual(self.managed(), entries)
        name = "'tarvex.email.clients.imap.ImapMessageInfoCollection'"
        refusals = (
            ((None, m, Real(1.0), False), 2,
             {16: "integer argument expected, got " + name, 17: "can't build String from " + name,
              23: "can't build String from " + name, 31: "integer argument expected, got 'Real'"}),
            (([1], Real(1.0)), 0,
             {8: "can't build bool from 'Real'", 14: "integer argument expected, got 'list'",
              15: "can't build String from 'list'", 27: "integer argument expected, got 'Real'"}),
            # the connection converter asks about the wrapper before the Int32 one sees Real
            ((m, Real(1.0)), 23,
             {0: "can't build IConnection value from " + name, 27: "integer argument expected, got 'Real'",
              28: "can't build bool from 'Real'"}),
        )
        for args, asked, texts in refusals:
            with self.subTest(args=args):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    self.client.delete_messages(*args)
                got = self.assertErrorList(cm, 32)
                self.assertEqual({i: got[i] for i in texts}, texts)
                self.assertEqual(self.managed(), ["btp_IsAssignable"] * asked)

    def test_nothing_matching_lists_every_message(self):
        # overloads passed over are parsed for their messages, in their places
        with self.assertRaises(TypeError) as cm:
            self.client.delete_messages("1", 2.5)
        texts = self.assertErrorList(cm, 32)
        self.assertEqual(texts[14], "integer argument expected, got 'str'")
        self.assertEqual(texts[15], "can't build String from 'float'")
        with self.assertRaises(TypeError) as cm:
            self.client.delete_messages(Index(), Index())
        texts = self.assertErrorList(cm, 32)
        self.assertEqual(texts[14], "integer argument expected, got 'Index'")
        self.assertEqual(self.managed(), [])


if __name__ == "__main__":
    unittest.main()
