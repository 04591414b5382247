"""The text form and equality of value objects: str() of MailAddress, MailAddressCollection,
ContentType and ContentDisposition is their header text; == and hash of MailAddress follow its
address and display name (ignoring case); every other object keeps its type name and identity."""
import unittest

import tarvex.email as email
from tarvex.email import mime


class TextFormTest(unittest.TestCase):
    def test_header_texts(self):
        ct = mime.ContentType("text/plain; charset=utf-8")
        changed = mime.ContentType("text/plain; charset=utf-8; format=flowed")
        changed.char_set = "iso-8859-1"
        changed.name = "a b.txt"
        inline = mime.ContentDisposition()
        inline.inline = True
        inline.file_name = "a.txt"
        cases = [
            (email.MailAddress("ann@x.org", "Ann"), '"Ann" <ann@x.org>'),
            (email.MailAddress("ann@x.org"), "ann@x.org"),
            (email.MailAddress("Ann <ann@x.org>"), '"Ann" <ann@x.org>'),
            (email.MailAddress("q@x.org", 'say "hi"'), '"say \\"hi\\"" <q@x.org>'),
            (email.MailMessage("a@x.org", 'b@y.org, "C, D" <c@y.org>', "s", "b").to, 'b@y.org, "C, D" <c@y.org>'),
            (ct, "text/plain; charset=utf-8"),
            # the properties stand for their parameters, in the dictionary's order, a new one after
            (changed, 'text/plain; charset=iso-8859-1; format=flowed; name="a b.txt"'),
            (mime.ContentDisposition('attachment; filename="d d.csv"; size=4'), 'attachment; filename="d d.csv"; size=4'),
            (inline, "inline; filename=a.txt"),
        ]
        for obj, text in cases:
            with self.subTest(text=text):
                self.assertEqual(str(obj), text)

    def test_a_content_type_reads_back_from_its_text(self):
        ct = mime.ContentType('multipart/mixed; boundary="b=1"; charset=utf-8')
        again = mime.ContentType(str(ct))
        self.assertEqual((again.media_type, again.boundary, again.char_set), ("multipart/mixed", "b=1", "utf-8"))

    def test_objects_without_a_text_keep_their_type_name(self):
        self.assertEqual(str(email.MailMessage()), "Tarvex.Email.MailMessage")

    def test_a_new_content_type_or_disposition_reads_as_its_header_text(self):
        named = mime.ContentType()
        named.name = "a.txt"
        sized = mime.ContentDisposition()
        sized.size = 4
        cases = [(mime.ContentType(), ""), (mime.ContentDisposition(), ""), (named, "name=a.txt"), (sized, "size=4")]
        for obj, text in cases:
            with self.subTest(text=text):
                self.assertEqual(str(obj), text)


class EqualityTest(unittest.TestCase):
    def test_addresses_equal_by_address_and_name(self):
        A = email.MailAddress
        cases = [(A("ann@x.org"), A("ann@x.org"), True), (A("ann@x.org", "Ann"), A("ANN@X.ORG", "ann"), True),
                 (A("Ann <ann@x.org>"), A("ann@x.org", "Ann"), True), (A("ann@x.org"), A("bob@x.org"), False),
                 (A("ann@x.org", "Ann"), A("ann@x.org", "Bob"), False), (A("ann@x.org", "Ann"), A("ann@x.org"), False)]
        for a, b, same in cases:
            with self.subTest(a=str(a), b=str(b)):
                self.assertIs(a == b, same)
                self.assertIs(a != b, not same)
                if same:
                    self.assertEqual(hash(a), hash(b))
        self.assertEqual(len({A("ann@x.org"), A("ANN@x.org"), A("bob@x.org")}), 2)

    def test_an_address_is_not_equal_to_another_kind(self):
        a = email.MailAddress("ann@x.org")
        self.assertFalse(a == email.MailMessage())
        self.assertFalse(a == None)  # noqa: E711
        self.assertFalse(a == "ann@x.org")

    def test_other_objects_compare_by_identity(self):
        cases = [(email.MailMessage, ()), (mime.ContentType, ("text/plain",)),
                 (mime.ContentDisposition, ("attachment",))]
        for cls, args in cases:
            with self.subTest(cls=cls.__name__):
                a, b = cls(*args), cls(*args)
                self.assertFalse(a == b)
                self.assertTrue(a == a)
                self.assertEqual(hash(a), hash(a))


if __name__ == "__main__":
    unittest.main()
