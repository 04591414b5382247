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
        self.assertGreater(answered, 2000)
        self.assertGreater(refused, 100)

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
             "CLIENT_SUBMIT_TIME": 0x00390040}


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
        named = set(getattr(T, n) for n in dir(T) if n.isupper())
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

    def test_own_numbers_are_no_published_value(self):
        rows = [r for r in static_values.rows(API) if r[1] == "MapiPropertyTag"]
        published = dict((attr, value) for _, _, attr, value, _ in rows if attr in PUBLISHED)
        self.assertEqual(published, PUBLISHED)
        import static_tables
        data = static_tables.read_rows(os.path.join(API, "mapi", "property_tags.data"), "tag")
        published = set(r.value for r in data if r.published)
        own = [r.managed for r in data if not r.published and r.value in published]
        self.assertEqual(own, [])
        with open(os.path.join(static_values.ROOT, "refclr", "README.md")) as f:
            text = " ".join(f.read().split())
        self.assertIn("Of the 2,038 constants, %d are the published MAPI values" % len([r for r in data if r.published]),
                      text)


if __name__ == "__main__":
    unittest.main()
