"""Models answer what they were given or refuse by name: a loaded message without a Sender has
none; an address text holding no address is refused; an attachment made of a stream and a name
reads what it is written with; typed MAPI values read under their published tags; a store
listing gives its message's properties; a merge refuses the fields its source lacks; a domain
check never answers success for a domain it did not look up; a loaded message's headers follow
the fields a user changed."""
import io
import email as pyemail
import unittest

import tarvex.email as email
from tarvex.email import mapi, mime
from tarvex.email.storage import pst
from tarvex.email.tools import merging
from tarvex.email.tools import verifications as v

T = mapi.MapiPropertyTag
FORMAT = "Proxy error(FormatException): The specified string is not in the form required for an e-mail address."


def load(raw):
    return email.MailMessage.load(io.BytesIO(raw))


def reloaded(m):
    b = io.BytesIO()
    m.save(b)
    return b.getvalue()


class MessageValuesTest(unittest.TestCase):
    def test_addresses_never_given_read_none(self):
        m = load(b"From: a@x.org\nTo: b@y.org\nSubject: s\n\nb\n")
        self.assertEqual((m.sender, m.reverse_path), (None, None))
        self.assertIsNone(email.MailMessage("a@x.org", "b@y.org", "s", "b").sender)
        self.assertEqual(str(load(b"From: a@x.org\nSender: Sec <s@x.org>\n\nb\n").sender), '"Sec" <s@x.org>')

    def test_an_address_text_holding_no_address_is_refused(self):
        for text in ("", "  ", "<>", "Ann <>", "not an address:", "a@"):
            for make in (lambda: email.MailAddress(text), lambda: email.MailAddress(text, "Ann"),
                         lambda: email.MailAddress(text, True)):
                with self.subTest(text=text):
                    with self.assertRaises(RuntimeError) as cm:
                        make()
                    self.assertEqual(str(cm.exception), FORMAT)
        with self.assertRaises(RuntimeError) as cm:
            email.MailAddress(None)
        self.assertIn("ArgumentNullException", str(cm.exception))

    def test_a_new_content_type_and_disposition_read_as_header_texts(self):
        self.assertEqual((str(mime.ContentType()), str(mime.ContentDisposition())), ("", ""))

    def test_an_attachment_of_a_stream_and_a_name_reads_what_it_is_written_with(self):
        for args, media in ((("report.pdf",), "application/octet-stream"),
                            (("report.pdf", "application/pdf"), "application/pdf")):
            with self.subTest(args=args):
                a = email.Attachment(io.BytesIO(b"%PDF"), *args)
                seen = (a.content_type.media_type, a.content_type.name, a.content_disposition.file_name)
                self.assertEqual(seen, (media, "report.pdf", "report.pdf"))
                m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
                m.attachments.append(a)
                part = list(pyemail.message_from_bytes(reloaded(m)).walk())[-1]
                written = (part.get_content_type(), part.get_param("name"), part.get_filename())
                self.assertEqual(written, seen)


class HeadersFollowFieldsTest(unittest.TestCase):
    RAW = b"From: a@x.org\nTo: b@y.org\nSubject: old\nX-Priority: 1\nX-Other: k\n\nb\n"

    def test_a_changed_field_is_what_its_header_reads(self):
        m = load(self.RAW)
        self.assertEqual([m.headers.get(n) for n in ("Subject", "X-Priority", "To")], ["old", "1", "b@y.org"])
        m.subject = "new"
        m.priority = email.MailPriority.LOW
        m.to.add("c@y.org")
        self.assertEqual([m.headers.get(n) for n in ("Subject", "X-Priority", "To", "X-Other")],
                         ["new", "5 (Lowest)", "b@y.org, c@y.org", "k"])
        self.assertEqual(list(m.headers.get_values("subject")), ["new"])
        saved = pyemail.message_from_bytes(reloaded(m))
        self.assertEqual([saved.get_all(n) for n in ("Subject", "X-Priority", "To")],
                         [["new"], ["5 (Lowest)"], ["b@y.org, c@y.org"]])
        m.subject = None
        self.assertIsNone(m.headers.get("Subject"))
        self.assertIsNone(pyemail.message_from_bytes(reloaded(m)).get_all("Subject"))

    def test_an_unchanged_field_keeps_the_loaded_text(self):
        m = load(b"From: a@x.org\nSubject: =?utf-8?q?caf=C3=A9?=\n\nb\n")
        self.assertEqual((m.subject, m.headers.get("Subject")), ("caf\u00e9", "=?utf-8?q?caf=C3=A9?="))


class MapiTagsTest(unittest.TestCase):
    def test_typed_values_read_under_their_published_tags(self):
        x = mapi.MapiMessage("a@x.org", "b@y.org", "s", "b")
        self.assertIsNone(x.get_property_boolean(T.HASATTACH))
        x.set_message_flags(mapi.MapiMessageFlags.UNSENT)
        self.assertEqual(x.get_property_int32(T.MESSAGE_FLAGS), 8)
        x.set_message_flags(mapi.MapiMessageFlags.READ)
        self.assertEqual(x.get_property_int32(T.MESSAGE_FLAGS), 1)
        x.attachments.add("d.csv", b"a,b")
        x.attachments.add("inner", mapi.MapiMessage("a@x.org", "b@y.org", "in", "b"))
        self.assertTrue(x.get_property_boolean(T.HASATTACH))
        self.assertEqual([a.get_property_int32(T.ATTACH_METHOD) for a in x.attachments], [1, 5])
        x.attachments.clear()
        self.assertFalse(x.get_property_boolean(T.HASATTACH))
        c = mapi.MapiContact("Ann Lee", "ann@x.org", "Acme")
        self.assertEqual(c.get_property_string(T.COMPANY_NAME), "Acme")
        c.set_property(mapi.MapiProperty(T.COMPANY_NAME, "Bcme".encode("utf-16-le")))
        self.assertEqual(c.professional_info.company_name, "Bcme")
        c.professional_info.title = "Chief"
        self.assertEqual(c.get_property_string(T.TITLE), "Chief")


class StoreListingTest(unittest.TestCase):
    def test_a_listing_and_a_folder_give_what_they_hold(self):
        f = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE).root_folder.add_sub_folder("F")
        x = mapi.MapiMessage("a@x.org", "b@y.org", "s", "b")
        f.add_message(x)
        info = f.get_contents()[0]
        given = {p.tag: p.data for p in x.properties.values}
        self.assertEqual({p.tag: p.data for p in info.properties.values}, given)
        self.assertEqual(given[T.SUBJECT], "s".encode("utf-16-le"))
        self.assertEqual([(p.tag, p.data) for p in f.properties.values], [(T.DISPLAY_NAME, "F".encode("utf-16-le"))])


class MergeTest(unittest.TestCase):
    def test_a_source_without_a_field_is_refused_by_the_fields_name(self):
        t = merging.TemplateEngine(email.MailMessage("a@x.org", "b@y.org", "Hello #Name#", "Total #Total#. #Subject#"))
        with self.assertRaises(RuntimeError) as cm:
            t.merge(email.MailMessage("a@x.org", "c@y.org", "s", "b"))
        self.assertEqual(str(cm.exception), "Proxy error(ArgumentException): The source message gives no value for "
                                            "the template field(s) Name, Total. (Parameter 'source')")
        r = merging.TemplateEngine(email.MailMessage("a@x.org", "b@y.org", "Re #Subject#", "#Body#")).merge(
            email.MailMessage("a@x.org", "c@y.org", "S1", "B1"))
        self.assertEqual((r.subject, r.body), ("Re S1", "B1"))


class DomainCheckTest(unittest.TestCase):
    def check(self, address, policy=v.ValidationPolicy.SYNTAX_AND_DOMAIN):
        results = []
        v.EmailValidator().validate(address, policy, results)
        return results[0].return_code

    def test_only_a_looked_up_domain_succeeds(self):
        R = v.ValidationResponseCode
        for address in ("ann@example.invalid", "ann@x.example", "ann@mail.TEST", "ann@x.o1", "ann@localdomain"):
            with self.subTest(address=address):
                self.assertEqual(self.check(address), R.DOMAIN_VALIDATION_FAILED)
        self.assertEqual(self.check("ann@@x.org"), R.SYNTAX_VALIDATION_FAILED)
        self.assertEqual(self.check("ann@x.org", v.ValidationPolicy.SYNTAX_ONLY), R.VALIDATION_SUCCESS)
        with self.assertRaises(RuntimeError) as cm:
            self.check("ann@x.org")
        self.assertIn("NotSupportedException", str(cm.exception))
        self.assertIn("the domain lookup of EmailValidator.Validate", str(cm.exception))


if __name__ == "__main__":
    unittest.main()
