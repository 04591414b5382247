"""The data files of tabled static attributes as read by codegen/static_tables.py:
the naming rules, the counts every file states, and the refusal of a file whose
rows contradict them. Needs neither the extension nor a build."""
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "codegen"))

import static_tables  # noqa: E402

MAPI = os.path.join(ROOT, "api", "mapi")


class NamingTest(unittest.TestCase):
    def test_words(self):
        table = [("ObjectUri", "OBJECT_URI"), ("GDataContactVersion", "G_DATA_CONTACT_VERSION"),
                 ("OMSAccountGuid", "OMS_ACCOUNT_GUID"), ("Email1DisplayName", "EMAIL_1_DISPLAY_NAME"),
                 ("EmsAbGroupByAttr1", "EMS_AB_GROUP_BY_ATTR1"), ("EmsAbLanguageIso639", "EMS_AB_LANGUAGE_ISO639"),
                 ("EmsAbCertificateChainV3", "EMS_AB_CERTIFICATE_CHAIN_V3"),
                 ("EmsAbX25CallUserDataIncoming", "EMS_AB_X25_CALL_USER_DATA_INCOMING"),
                 ("X400ContentType", "X400_CONTENT_TYPE"), ("ContactLinkSMTPAddressCache", "CONTACT_LINK_SMTP_ADDRESS_CACHE"),
                 ("TaskFFixOffline", "TASK_F_FIX_OFFLINE"), ("CalendarBusystatus", "CALENDAR_BUSYSTATUS"),
                 ("Fax3OriginalEntryId", "FAX_3_ORIGINAL_ENTRY_ID"), ("P1Content", "P1_CONTENT")]
        for managed, attr in table:
            with self.subTest(managed=managed):
                self.assertEqual(static_tables.words_name(managed), attr)

    def test_tag(self):
        for managed, attr in (("PR_ATTACH_SIZE", "ATTACH_SIZE"), ("PR_7BIT_DISPLAY_NAME_A", "7BIT_DISPLAY_NAME_A"),
                              ("PidTagUrlName", "PID_TAG_URL_NAME"), ("PR_EMS_AB_X121_ADDRESS", "EMS_AB_X121_ADDRESS")):
            self.assertEqual(static_tables.tag_name(managed), attr)


class DataTest(unittest.TestCase):
    def test_the_description_s_files(self):
        tags = static_tables.read_rows(os.path.join(MAPI, "property_tags.data"), "tag")
        self.assertEqual(len(tags), 2038)
        self.assertEqual(sum(not r.managed.startswith("PR_") for r in tags), 1)
        # a tag is a published value, or none (refused by name)
        self.assertTrue(all(r.kind == "Int64" and r.published == (r.value is not None) for r in tags))
        self.assertGreater(sum(r.published for r in tags), 700)
        known = static_tables.read_rows(os.path.join(MAPI, "known_properties.data"), "words")
        blocks = [(b, sum(r.block == b for r in known)) for b in ("values", "leading", "lid", "name", "tag")]
        self.assertEqual(blocks, [("values", 1), ("leading", 12), ("lid", 365), ("name", 130), ("tag", 1478)])
        self.assertEqual(known[0].pyname, "values")

    def write(self, text):
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d)
        path = os.path.join(d, "t.data")
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_refusals(self):
        table = [
            ("count 3 kind=Int64\nPR_A 1\nPR_B 2\n", "2 rows, the count line says 3"),
            ("count 2\nblock x 2 PidLid\nAa\nblock y 1 PidTag\nBb\n", "block x has 1 rows"),
            ("count 2\nblock x 1 K\nAa\nBb Ka\nCc\n", "holds more than 1 rows"),
            ("count 2 kind=K\nAbc\nABC\n", "repeats"),
            ("count 2 kind=K\nAbC\nAb_C\n", "repeats"),
            ("count 1\nAbc\n", "has no kind"),
            ("PR_A 1\n", "before the count line"),
        ]
        for text, error in table:
            with self.subTest(text=text):
                with self.assertRaises(static_tables.TableError) as cm:
                    static_tables.read_rows(self.write(text), "words")
                self.assertIn(error, str(cm.exception))
        with self.assertRaises(static_tables.TableError) as cm:
            static_tables.read_rows(self.write("count 1 kind=Int64\nPR_PR_A 1\n"), "tag")
        self.assertIn("keeps the prefix", str(cm.exception))


if __name__ == "__main__":
    unittest.main()
