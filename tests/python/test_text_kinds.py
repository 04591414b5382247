"""Text at the edges of the str kinds: every path that builds a str from
UTF-16 units, or hands a str's storage to the managed side, at U+007F/U+0080,
U+00FF/U+0100, U+FFFF/U+10000, with and without surrogate pairs in the units.
A str of the wrong kind compares unequal to the expected one, so a copy into
storage one kind too narrow or too wide fails here; the ASCII flag (not part
of equality) is checked apart."""
import sys
import unittest

import _tarvex_probe as probe
import _tarvex_values_probe as values_probe
import tarvex.email as email
import tarvex.email._glimmex._generic as _generic
from oracle import handle_of
from support import reference
from test_callbacks import units
from test_generic_callbacks import generic
from test_static_callbacks import call as static_call

# (text, kind of its narrowest storage); the widest character of each sits on
# one side of a kind boundary, the other characters below it.
TEXTS = (
    ("", 1),
    ("\x7f", 1), ("a\x00\x7f", 1),
    ("\x80", 1), ("\x7f\x80", 1),
    ("\xff", 1), ("a\x80\xff", 1),
    ("\u0100", 2), ("a\u0100\xff", 2), ("\xff\u0100\x7f", 2),
    ("\ud7ff\u0100", 2),  # below the surrogates
    ("\ue000", 2), ("\uffff", 2), ("\x00\uffff\xff", 2),  # above them, still one unit each
    ("\U00010000", 4), ("\uffff\U00010000", 4), ("a\U00010000\xff", 4), ("\u0100\U0010ffff\x7f", 4),
)
# Units no str can come from: a lone surrogate, either half.
LONE = ([0xD800], [0x41, 0xDC00], [0xDBFF, 0x0100], [0xDFFF, 0xD800])
PY37 = sys.version_info >= (3, 7)
STRING_LIST = b"System.Collections.Generic.List`1[CBE911FC]"


def fresh(text):
    """An equal str made anew (no cached forms of its own)."""
    return "".join(list(text))


class Case(unittest.TestCase):
    def assertSameStr(self, got, text):
        self.assertIs(type(got), str)
        self.assertEqual(got, text)
        # equality compares kinds and contents, not the ASCII flag (which sets the header's size)
        if PY37:
            self.assertEqual(got.isascii(), text.isascii())
        else:
            self.assertEqual(sys.getsizeof(got), sys.getsizeof(fresh(text)))


class BuilderTest(Case):
    """UTF-16 units to a str."""

    def test_str_builders(self):
        ref = reference()
        build = ref.callback("SetPyStrBuilderCallback")
        report = ref.callback("SetPyUnraisableStrBuilderCallback")
        for text, _ in TEXTS:
            with self.subTest(text=text):
                self.assertSameStr(probe.build_str(build, units(text)), text)
                got, _ = probe.build_str_report(report, units(text))
                self.assertSameStr(got, text)
        for lone in LONE:
            with self.subTest(units=lone), self.assertRaises(UnicodeDecodeError):
                probe.build_str(build, lone)

    def test_timezone_name(self):
        for text, _ in TEXTS:
            with self.subTest(text=text):
                self.assertSameStr(values_probe.build_timezone(text, 36000000000).tzname(None), text)

    def test_char(self):
        for unit in (0x7F, 0x80, 0xFF, 0x100, 0xD7FF, 0xE000, 0xFFFF):
            with self.subTest(unit=hex(unit)):
                self.assertSameStr(values_probe.build_char(unit), chr(unit))
        for unit in (0xD800, 0xDBFF, 0xDC00, 0xDFFF):
            with self.subTest(unit=hex(unit)), self.assertRaises(UnicodeDecodeError):
                values_probe.build_char(unit)


class ViewTest(Case):
    """A str to the managed side: its own storage, of its own kind, or its units."""

    def test_views(self):
        for text, kind in TEXTS:
            text = fresh(text)
            with self.subTest(text=text):
                self.assertEqual(values_probe.convert("string", text), (len(text), kind, text, True))
                self.assertEqual(static_call(0, 0, text), (1, (len(text), kind, text, True), None))
                code, (item, record), error = generic(34, 0, "next", "string", iter([text]))
                self.assertEqual((code, record, error), (0, (len(text), text, True), None))

    def test_char_text(self):
        for text, _ in TEXTS:
            with self.subTest(text=text):
                code, (data, count, offset, read), error = static_call(5, 10, text)
                self.assertEqual((code, error, count, read), (1, None, len(units(text)), units(text)))


class RoundTripTest(Case):
    """Through real members: the view going out, the builder coming back."""

    def test_str_property(self):
        m = email.MailMessage()
        for text, _ in TEXTS:
            with self.subTest(text=text):
                m.subject = fresh(text)
                self.assertSameStr(m.subject, text)

    def test_scripted_string_result(self):
        ref = reference()
        m = email.MailMessage()
        for text, _ in TEXTS:
            if "\x00" in text:  # the script crosses as a C string
                continue
            with self.subTest(text=text):
                ref.script("call_000_GetAlternateViewContent", "string", text=text)
                self.assertSameStr(m.get_alternate_view_content("text/plain"), text)

    def test_string_list_elements(self):
        lib = reference().lib
        carrier = email.MailMessage()
        self.assertEqual(lib.tarvex_ref_set_object_type(handle_of(carrier), STRING_LIST), 1)
        lst = _generic._IListWrapper_CBE911FC._cast_to(carrier).value
        for text, _ in TEXTS:
            lst.append(fresh(text))
        for (text, _), got in zip(TEXTS, list(lst)):
            with self.subTest(text=text):
                self.assertSameStr(got, text)
        self.assertEqual(len(lst), len(TEXTS))


if __name__ == "__main__":
    unittest.main()
