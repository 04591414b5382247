"""Models answer what they were given or refuse by name: a loaded message without a Sender has
none; an address text holding no address is refused; an attachment made of a stream and a name
reads what it is written with; typed MAPI values read under their published tags; a store
listing gives its message's properties; a merge refuses the fields its source lacks; a domain
check never answers success for a domain it did not look up; a loaded message's headers follow
the fields a user changed; a message is signed or encrypted as it was read; a stream set to None
reads None; a store's folder names follow one rule."""
import io
import email as pyemail
import unittest

import tarvex.email as email
from tarvex.email import mapi, mime
from tarvex.email.storage import pst
from tarvex.email.tools import merging
from tarvex.email.tools import verifications as v
import support
from mail_roads import load, saved as reloaded

T = mapi.MapiPropertyTag
FORMAT = "Proxy error(FormatException): The specified string is not in the form required for an e-mail address."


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

    def test_a_refused_header_text_is_named_as_the_constructors_text(self):
        for make, text, named in ((mime.ContentType, "text/plain; name*=%zz", "ContentType"),
                                  (mime.ContentDisposition, "attachment; filename*=%zz", "ContentDisposition")):
            with self.subTest(named):
                with self.assertRaises(RuntimeError) as cm:
                    make(text)
                self.assertEqual(str(cm.exception), 'Proxy error(NotSupportedException): The reference managed side '
                                                    'does not read the parameter value "%%zz" in %s text.' % named)
        with self.assertRaises(RuntimeError) as cm:  # a load names its own format still
            load(b"From: a@x.org\nContent-Type: text/plain; name*=%zz\n\nb\n")
        self.assertIn("in EML text.", str(cm.exception))

    def test_signed_and_encrypted_are_what_the_message_was_read_as(self):
        parts = (b"--s1\nContent-Type: text/plain\n\nbody\n--s1\nContent-Type: application/octet-stream\n\n"
                 b"MIIB\n--s1--\n")
        for media, signed, encrypted in (('multipart/signed; protocol="application/pkcs7-signature"', True, False),
                                         ('Multipart/Encrypted; protocol="application/pgp-encrypted"', False, True),
                                         ("multipart/mixed", False, False)):
            raw = (b"From: a@x.org\nTo: b@y.org\nSubject: s\nMIME-Version: 1.0\nContent-Type: " + media.encode() +
                   b'; boundary="s1"\n\n' + parts)
            with self.subTest(media=media):
                m = load(raw)
                self.assertEqual((m.is_signed, m.is_encrypted), (signed, encrypted))
                self.assertEqual((m.clone().is_signed, m.clone().is_encrypted), (signed, encrypted))
                self.assertEqual(reloaded(m), raw)
        nested = (b'From: a@x.org\nContent-Type: multipart/mixed; boundary="o"\n\n--o\n'
                  b'Content-Type: multipart/signed; boundary="s1"\n\n' + parts + b"--o--\n")
        for m in (load(nested), email.MailMessage("a@x.org", "b@y.org", "s", "b")):  # not signed as a whole
            self.assertEqual((m.is_signed, m.is_encrypted), (False, False))

    def test_a_stream_set_to_none_reads_none(self):
        # every settable stream property of the description, each on an object of its class
        makers = {"AttachmentBase": lambda: email.Attachment(io.BytesIO(b"a"), "a.bin"),
                  "ResourceHtmlRenderingEventArgs": email.ResourceHtmlRenderingEventArgs}
        described = [(c, m.pyname) for _, c, m in support.described_members()
                     if m.what == "property" and m.kind == "Stream" and m.settable]
        self.assertEqual(sorted(c for c, _ in described), sorted(makers))
        for cls, name in described:
            with self.subTest(cls=cls, property=name):
                o = makers[cls]()
                setattr(o, name, io.BytesIO(b"xyz"))
                self.assertEqual(getattr(o, name).read(), b"xyz")
                setattr(o, name, None)
                self.assertIsNone(getattr(o, name))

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


class KnownPropertiesTest(unittest.TestCase):
    def test_the_catalogue_holds_every_descriptor_constant_in_order(self):
        K = mapi.KnownPropertyList
        listed = [(type(d).__name__, d.name, d.canonical_name) for d in K.values]
        constants = [getattr(K, n) for n in dir(K) if n.isupper()]
        self.assertEqual(len(listed), len(constants))
        self.assertEqual(sorted(n for _, _, n in listed), sorted(c.canonical_name for c in constants))
        self.assertEqual(listed[:2], [("PropertyDescriptor", "Mileage", "PidLidMileage"),
                                      ("PropertyDescriptor", "ObjectUri", "PidTagObjectUri")])


class FolderNamesTest(unittest.TestCase):
    def test_one_name_rule_for_adding_finding_and_renaming(self):
        root = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE).root_folder
        inbox, other = root.add_sub_folder("Inbox"), root.add_sub_folder("Other")
        for name in ("Inbox", "INBOX", "inbox"):
            with self.subTest(name=name):
                self.assertEqual(root.get_sub_folder(name).entry_id_string, inbox.entry_id_string)
                self.assertEqual(root.get_sub_folder(name, True).entry_id_string, inbox.entry_id_string)
                for refused in (lambda: root.add_sub_folder(name), lambda: other.change_display_name(name)):
                    with self.assertRaises(RuntimeError) as cm:
                        refused()
                    self.assertIn("A folder named '%s' already exists." % name, str(cm.exception))
        self.assertIsNone(root.get_sub_folder("INBOX", False))  # asked to match case: the name as written
        self.assertEqual(root.get_sub_folder("Inbox", False).display_name, "Inbox")

    def test_delete_item_of_a_folders_id_is_refused_by_name(self):
        s = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        sub = s.root_folder.add_sub_folder("Inbox").add_sub_folder("Sub")
        sub.add_message(mapi.MapiMessage("a@x.org", "b@y.org", "s", "b"))
        with self.assertRaises(RuntimeError) as cm:
            s.delete_item(sub.entry_id_string)
        self.assertEqual(str(cm.exception), "Proxy error(NotSupportedException): The reference managed side does not "
                                            "model PersonalStorage.DeleteItem of a folder.")
        self.assertEqual(s.get_folder_by_id(sub.entry_id_string).content_count, 1)
        s.delete_item(sub.get_contents()[0].entry_id_string)
        self.assertEqual(s.get_folder_by_id(sub.entry_id_string).content_count, 0)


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
        syntax = (('"a b"@x.org', R.VALIDATION_SUCCESS), ('"a@b"@x.org', R.VALIDATION_SUCCESS),
                  ("a" * 64 + "@x.org", R.VALIDATION_SUCCESS), ("a" * 65 + "@x.org", R.SYNTAX_VALIDATION_FAILED),
                  ("a b@x.org", R.SYNTAX_VALIDATION_FAILED), ("ann", R.SYNTAX_VALIDATION_FAILED),
                  ("a@" + "b" * 256 + ".org", R.SYNTAX_VALIDATION_FAILED))
        for address, code in syntax:
            with self.subTest(address=address):
                self.assertEqual(self.check(address, v.ValidationPolicy.SYNTAX_ONLY), code)
        self.assertEqual(self.check("ann@x.org", v.ValidationPolicy.SYNTAX_ONLY), R.VALIDATION_SUCCESS)
        with self.assertRaises(RuntimeError) as cm:
            self.check("ann@x.org")
        self.assertIn("NotSupportedException", str(cm.exception))
        self.assertIn("the domain lookup of EmailValidator.Validate", str(cm.exception))


if __name__ == "__main__":
    unittest.main()
