"""Static constants answer the value their name fixes, or refuse by name: every read-only static
scalar of the binding description (a text, GUID, number or date) is read, and answers the value
the description states for it or raises the reference side's refusal naming the class and the
constant; never '' or a zero GUID. refclr/README.md's table of them is current."""
import importlib
import os
import sys
import unittest
import uuid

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


if __name__ == "__main__":
    unittest.main()
