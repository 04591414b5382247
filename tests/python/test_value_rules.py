"""Value objects as their rules say: a collection of addresses finds and removes an address by
the address's equality; a header collection finds and removes a name whatever its case, and a
removed header is gone; equality and case-blind searches fold case beyond ASCII."""
import io
import email as pyemail
import os
import subprocess
import sys
import unicodedata
import unittest

import tarvex.email as email
from tarvex.email import mapi
from tarvex.email.storage import pst


class AddressCollectionTest(unittest.TestCase):
    def test_members_found_by_the_address_equality(self):
        m = email.MailMessage("a@x.org", "Ann <ann@x.org>, bob@y.org, bob@y.org", "s", "b")
        for probe in (email.MailAddress("bob@y.org"), email.MailAddress("BOB@Y.ORG")):
            with self.subTest(probe=str(probe)):
                self.assertTrue(m.to[1] == probe)
                self.assertIn(probe, m.to)
                self.assertTrue(m.to.contains(probe))
                self.assertEqual((m.to.index(probe), m.to.count(probe)), (1, 2))
        other = email.MailAddress("ann@x.org")  # the same address, another (no) name
        self.assertNotIn(other, m.to)
        self.assertEqual(m.to.count(other), 0)
        with self.assertRaises(ValueError):
            m.to.index(other)

    def test_remove_takes_the_first_equal_address(self):
        m = email.MailMessage("a@x.org", "Ann <ann@x.org>, bob@y.org, Cee <c@y.org>", "s", "b")
        m.to.remove(email.MailAddress("Bob@Y.org"))
        self.assertEqual(str(m.to), '"Ann" <ann@x.org>, "Cee" <c@y.org>')
        with self.assertRaises(ValueError):
            m.to.remove(email.MailAddress("bob@y.org"))
        self.assertEqual(len(m.to), 2)


class HeaderCollectionTest(unittest.TestCase):
    def message(self):
        m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
        m.headers.add("X-Token", "old-secret")
        return m

    def saved(self, m):
        b = io.BytesIO()
        m.save(b)
        return pyemail.message_from_bytes(b.getvalue())

    def test_names_found_and_removed_whatever_their_case(self):
        m = self.message()
        for name in ("X-Token", "x-token", "X-TOKEN"):
            with self.subTest(name=name):
                self.assertIn(name, m.headers)
                self.assertTrue(m.headers.contains(name))
                self.assertEqual(m.headers.count(name), 1)
        self.assertNotIn("X-Tok", m.headers)
        m.headers.remove("x-TOKEN")
        self.assertEqual(list(m.headers), [])

    def test_a_removed_or_cleared_header_is_gone(self):
        for how in ("remove", "clear"):
            with self.subTest(how=how):
                m = self.message()
                m.headers.remove("X-Token") if how == "remove" else m.headers.clear()
                self.assertIsNone(m.headers.get("X-Token"))
                self.assertEqual(list(m.headers.get_values("X-Token")), [])
                self.assertIsNone(self.saved(m).get_all("X-Token"))
                m.headers.add("x-token", "new")
                self.assertEqual(m.headers.get("X-Token"), "new")
                self.assertEqual(list(m.headers.get_values("X-Token")), ["new"])
                self.assertEqual(self.saved(m).get_all("X-Token"), ["new"])

    def test_a_name_held_still_joins_its_values(self):
        m = self.message()
        m.headers.add("x-token", "two")
        self.assertEqual(m.headers.get("X-Token"), "old-secret,two")
        self.assertEqual(self.saved(m).get_all("X-Token"), ["old-secret", "two"])


ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


class CaseFoldingTest(unittest.TestCase):
    # (one case, the other): Latin-1, Latin Extended-B, full width, Georgian, Roman numerals,
    # Cherokee, Greek final sigma, Deseret (outside the Basic Multilingual Plane), micro sign, and
    # capitals outside Latin-1 whose small letter is in it
    PAIRS = [("ÉTÉ", "été"), ("Ǆemo", "ǆemo"), ("ＡＢＣ", "ａｂｃ"), ("Ⴀ", "ⴀ"), ("Ⅷ", "ⅷ"), ("Ꭰ", "ꭰ"),
             ("ΣΑΣ", "σας"), ("𐐀x", "𐐨X"), ("µ", "μ"), ("Ÿves", "ÿves"), ("STRAẞE", "straße")]
    # full or Turkic foldings only; signs 32 apart, as a capital and its small letter are (ASCII
    # and Latin-1)
    UNEQUAL = [("ß", "ss"), ("İ", "i"), ("ı", "i"), ("[x]", "{x}"), ("@", "`"), ("×", "÷")]

    def test_the_fold_table_is_written_from_the_unicode_data(self):
        with open(os.path.join(ROOT, "refclr", "common", "case_fold.h")) as f:
            table = f.read()
        if "Unicode %s)" % unicodedata.unidata_version not in table.split("\n", 1)[0]:
            self.skipTest("the table follows another Unicode version than this interpreter's")
        out = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "case_fold_table.py")],
                             stdout=subprocess.PIPE, check=True, universal_newlines=True).stdout
        self.assertEqual(out, table, "refclr/common/case_fold.h is stale: run scripts/case_fold_table.py")

    def test_address_equality_and_hash(self):
        A = email.MailAddress
        for a, b in self.PAIRS:
            with self.subTest(a=a, b=b):
                x, y = A("ann@x.org", a), A("ANN@x.org", b)
                self.assertTrue(x == y)
                self.assertEqual(hash(x), hash(y))
        for a, b in self.UNEQUAL:
            with self.subTest(a=a, b=b):
                self.assertFalse(A("ann@x.org", a) == A("ann@x.org", b))

    def test_store_search_and_folder_names_ignoring_case(self):
        store = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        folder = store.root_folder.add_sub_folder("F")
        for a, _ in self.PAIRS + self.UNEQUAL:
            folder.add_message(mapi.MapiMessage("a@x.org", "b@y.org", "re " + a, "b"))
        for a, b in self.PAIRS:
            with self.subTest(a=a, b=b):
                q = pst.PersonalStorageQueryBuilder()
                q.subject.contains(b, True)
                self.assertEqual([i.subject for i in folder.get_contents(q.get_query())], ["re " + a])
                q = pst.PersonalStorageQueryBuilder()
                q.subject.contains(b, False)
                self.assertEqual([i.subject for i in folder.get_contents(q.get_query())], [])
        for a, b in self.UNEQUAL:
            with self.subTest(a=a, b=b):
                q = pst.PersonalStorageQueryBuilder()
                q.subject.equals("re " + b, True)
                self.assertEqual([i.subject for i in folder.get_contents(q.get_query())], [])
        store.root_folder.add_sub_folder("Ǆemo Ⅷ")
        self.assertEqual(store.root_folder.get_sub_folder("ǆEMO ⅷ", True).display_name, "Ǆemo Ⅷ")
        self.assertIsNone(store.root_folder.get_sub_folder("ǆEMO ⅷ", False))


if __name__ == "__main__":
    unittest.main()
