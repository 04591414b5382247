"""Static constants answer the value their name fixes, or refuse by name: every read-only static
scalar of the binding description (a text, GUID, number or date) is read, and answers the value
the description states for it or raises the reference side's refusal naming the class and the
constant; never '' or a zero GUID. refclr/README.md's table of them is current."""
import importlib
import io
import os
import sys
import unittest
import uuid

import tarvex.email as email
from tarvex.email import mime, mapi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "codegen"))
import static_values  # noqa: E402

API = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "api")
REFUSAL = "Proxy error(NotSupportedException): The reference managed side does not model %s.%s."


def owner(module, cname):
    obj = importlib.import_module(module)
    for part in cname.split("."):
        obj = getattr(obj, part)
    return obj


class StaticScalarTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rows = static_values.rows(API)

    def test_every_static_scalar_answers_its_value_or_refuses_by_name(self):
        answered = refused = 0
        for module, cname, attr, value, _ in self.rows:
            with self.subTest(constant="%s.%s.%s" % (module, cname, attr)):
                cls = owner(module, cname)
                if value is None:
                    with self.assertRaises(RuntimeError) as raised:
                        getattr(cls, attr)
                    self.assertRegex(str(raised.exception),
                                     r"^Proxy error\(NotSupportedException\): The reference managed side does "
                                     r"not model %s\.\w+\.$" % cname.replace(".", r"\."))
                    refused += 1
                    continue
                got = getattr(cls, attr)
                self.assertEqual(got, value)
                self.assertEqual(type(got), type(value))
                self.assertNotIn(got, ("", uuid.UUID(int=0)))
                answered += 1
        # both roads are taken: the sweep is not vacuous
        self.assertGreater(answered, 700)
        self.assertGreater(refused, 1000)

    def test_names_that_fix_their_text(self):
        cases = [(mime.MediaTypeNames.Text.PLAIN, "text/plain"), (mime.MediaTypeNames.Text.HTML, "text/html"),
                 (mime.MediaTypeNames.Image.PNG, "image/png"), (mime.MediaTypeNames.Application.PDF, "application/pdf"),
                 (mime.MediaTypeNames.Application.OCTET, "application/octet-stream"),
                 (mime.DispositionTypeNames.ATTACHMENT, "attachment"), (mime.DispositionTypeNames.INLINE, "inline"),
                 (mapi.KnownPropertySets.PUBLIC_STRINGS, uuid.UUID("00020329-0000-0000-c000-000000000046")),
                 (mapi.KnownPropertySets.INTERNET_HEADERS, uuid.UUID("00020386-0000-0000-c000-000000000046")),
                 (mapi.KnownPropertySets.COMMON, uuid.UUID("00062008-0000-0000-c000-000000000046"))]
        for got, want in cases:
            with self.subTest(want=want):
                self.assertEqual(got, want)

    def test_a_media_type_name_builds_a_content_type(self):
        ct = mime.ContentType(mime.MediaTypeNames.Text.PLAIN)
        self.assertEqual(ct.media_type, "text/plain")

    def test_known_property_sets_are_distinct(self):
        sets = [(attr, value) for module, cname, attr, value, _ in self.rows
                if cname == "KnownPropertySets" and value is not None]
        self.assertGreater(len(sets), 10)
        self.assertEqual(len(set(v for _, v in sets)), len(sets), sets)

    def test_a_refusal_names_the_constant(self):
        with self.assertRaises(RuntimeError) as raised:
            mime.MediaTypeNames.Image.WMF
        self.assertEqual(str(raised.exception), REFUSAL % ("MediaTypeNames.Image", "Wmf"))

    def test_readme_lists_every_static_scalar(self):
        with open(os.path.join(static_values.ROOT, "refclr", "README.md")) as f:
            text = f.read()
        import modelled_table
        current = modelled_table.readme_table(text, static_values.BEGIN, static_values.END)
        self.assertEqual(current, static_values.table(API),
                         "refclr/README.md's table is stale: run python3 codegen/static_values.py")


T = mapi.MapiPropertyTag
PUBLISHED = {"SUBJECT": 0x0037001F, "SUBJECT_W": 0x0037001F, "SUBJECT_A": 0x0037001E, "BODY_W": 0x1000001F,
             "MESSAGE_CLASS_W": 0x001A001F, "IMPORTANCE": 0x00170003, "DISPLAY_TO_W": 0x0E04001F,
             "SENDER_EMAIL_ADDRESS_W": 0x0C1F001F, "RECIPIENT_TYPE": 0x0C150003, "EMAIL_ADDRESS_W": 0x3003001F,
             "ATTACH_DATA_BIN": 0x37010102, "ATTACH_LONG_FILENAME_W": 0x3707001F, "ATTACH_FILENAME_W": 0x3704001F,
             "ATTACH_EXTENSION_W": 0x3703001F, "ATTACH_MIME_TAG_W": 0x370E001F, "ATTACH_CONTENT_ID_W": 0x3712001F,
             "CLIENT_SUBMIT_TIME": 0x00390040, "ACCESS_LEVEL": 0x0FF70003, "CONTAINER_CLASS": 0x3613001F,
             "BUSINESS_TELEPHONE_NUMBER": 0x3A08001F, "IPM_APPOINTMENT_ENTRYID": 0x36D00102,
             "ORIGINAL_SENT_REPRESENTING_NAME": 0x005D001F, "FLAG_STATUS": 0x10900003,
             "LAST_VERB_EXECUTED": 0x10810003, "MESSAGE_FLAGS": 0x0E070003, "HASATTACH": 0x0E1B000B,
             "ATTACH_METHOD": 0x37050003, "COMPANY_NAME": 0x3A16001F}


class PropertyTagTest(unittest.TestCase):
    """MapiPropertyTag and the models share one table: a typed property and its tag are one value."""

    def attachment(self):
        m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
        a = email.Attachment(io.BytesIO(b"PNG"), "i.png", "image/png")
        a.content_id = "cid77"
        m.attachments.append(a)
        return mapi.MapiMessage.from_mail_message(m).attachments[0]

    def test_published_values(self):
        for name, value in PUBLISHED.items():
            with self.subTest(name=name):
                self.assertEqual(getattr(T, name), value)

    def test_a_converted_attachment_reads_under_its_named_tags(self):
        a = self.attachment()
        cases = [(T.ATTACH_CONTENT_ID_W, "cid77"), (T.ATTACH_LONG_FILENAME_W, a.long_file_name),
                 (T.ATTACH_FILENAME_W, a.file_name), (T.ATTACH_EXTENSION_W, a.extension),
                 (T.ATTACH_MIME_TAG_W, a.mime_tag), (T.ATTACH_CONTENT_ID, "cid77")]
        for tag, want in cases:
            with self.subTest(tag=hex(tag)):
                self.assertEqual(a.get_property_string(tag), want)
        self.assertEqual((a.long_file_name, a.extension, a.mime_tag), ("i.png", ".png", "image/png"))
        named = set()
        for n in dir(T):
            if n.isupper() or n[0].isdigit():
                try:
                    named.add(getattr(T, n))
                except RuntimeError:  # a tag the table does not know
                    pass
        self.assertEqual([hex(k) for k in a.properties.keys if k not in named], [])

    def test_a_typed_property_and_its_tag_are_one_value(self):
        m = mapi.MapiMessage("from@x", "to@x", "Subject", "Body")
        self.assertEqual(m.get_property_string(T.SUBJECT_W), "Subject")
        m.set_property(mapi.MapiProperty(T.SUBJECT_W, "By tag".encode("utf-16-le")))
        self.assertEqual(m.subject, "By tag")
        m.subject = "Typed"
        self.assertEqual(m.get_property_string(T.SUBJECT), "Typed")
        att = mapi.MapiMessage("from@x", "to@x", "s", "b")
        att.attachments.add("d.bin", b"\x01\x02")
        data = [bytes(p.data) for p in att.attachments[0].properties.values if p.tag == T.ATTACH_DATA_BIN]
        self.assertEqual(data, [b"\x01\x02"])

    def test_every_tag_is_its_published_value_or_refused(self):
        # the data's rows are the published list's (canonical name, id and type): each constant
        # answers its row's tag, or refuses by name; no two properties share a number, but the
        # list's own aliases of one property and a string tag's suffix forms
        rows = [r for r in static_values.rows(API) if r[1] == "MapiPropertyTag"]
        published = dict((attr, value) for _, _, attr, value, _ in rows if attr in PUBLISHED)
        self.assertEqual(published, PUBLISHED)
        by_value = {}
        for _, _, attr, value, _ in rows:
            with self.subTest(tag=attr):
                if value is None:
                    with self.assertRaises(RuntimeError) as raised:
                        getattr(T, attr)
                    self.assertRegex(str(raised.exception), r"does not model MapiPropertyTag\.\w+\.$")
                    continue
                self.assertEqual(getattr(T, attr), value)
                base = attr[:-2] if attr.endswith(("_A", "_W")) else attr
                by_value.setdefault(value, set()).add(ALIASES.get(base, base))
        self.assertEqual({hex(v): names for v, names in by_value.items() if len(names) > 1}, {})
        with open(os.path.join(static_values.ROOT, "refclr", "README.md")) as f:
            text = " ".join(f.read().split())
        answer = len([r for r in rows if r[3] is not None])
        self.assertIn("`property_tags.data`: %d the published value, %d refused by name"
                      % (answer, len(rows) - answer), text)


# The published list's second names of one property, by the name this table reads them under.
ALIASES = {"OFFICE_TELEPHONE_NUMBER": "BUSINESS_TELEPHONE_NUMBER", "OFFICE2_TELEPHONE_NUMBER":
           "BUSINESS2_TELEPHONE_NUMBER", "CELLULAR_TELEPHONE_NUMBER": "MOBILE_TELEPHONE_NUMBER",
           "BEEPER_TELEPHONE_NUMBER": "PAGER_TELEPHONE_NUMBER", "REFERRED_BY_NAME": "PREFERRED_BY_NAME",
           "BUSINESS_ADDRESS_COUNTRY": "COUNTRY", "BUSINESS_ADDRESS_CITY": "LOCALITY",
           "BUSINESS_ADDRESS_STATE_OR_PROVINCE": "STATE_OR_PROVINCE", "BUSINESS_ADDRESS_STREET": "STREET_ADDRESS",
           "BUSINESS_ADDRESS_POSTAL_CODE": "POSTAL_CODE", "BUSINESS_ADDRESS_POST_OFFICE_BOX": "POST_OFFICE_BOX"}


if __name__ == "__main__":
    unittest.main()
