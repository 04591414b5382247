"""The generator's whole output on api/, checked file by file against the committed digest list
(codegen/output.digest), with the interpreter running the tests: the output is the same on each."""
import os
import shutil
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "codegen"))

import digest  # noqa: E402


class GeneratedOutput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tarvex-codegen-output-")
        cls.rc, cls.err = digest.generate(os.path.join(ROOT, "api"), cls.tmp)
        cls.actual = digest.tree_digests(cls.tmp) if cls.rc == 0 else {}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_output_matches_the_committed_digest_list(self):
        self.assertEqual(self.rc, 0, self.err)
        message = digest.report(digest.read_digests(digest.DIGEST_FILE), self.actual)
        if message is not None:
            self.fail(message)

    def test_manifest_lists_every_generated_file(self):
        # CMake compiles the sources the manifest lists: a file written but not listed is never built.
        self.assertEqual(self.rc, 0, self.err)
        with open(os.path.join(self.tmp, "manifest.txt")) as f:
            listed = f.read().splitlines()
        self.assertEqual(listed, sorted(listed))
        self.assertEqual(set(listed), set(self.actual) - {"manifest.txt"})


class DigestReport(unittest.TestCase):
    def test_a_mismatch_names_each_file_and_the_refresh_command(self):
        expected = {"ext/same.cpp": "1", "ext/changed.cpp": "2", "refclr/gone.cpp": "3"}
        actual = {"ext/same.cpp": "1", "ext/changed.cpp": "9", "ext/added.cpp": "4"}
        text = digest.report(expected, actual)
        for line in ("  differs: ext/changed.cpp", "  missing: refclr/gone.cpp", "  new: ext/added.cpp"):
            self.assertIn(line + "\n", text)
        self.assertNotIn("same.cpp", text)
        self.assertIn(digest.REFRESH, text)
        self.assertIsNone(digest.report(expected, dict(expected)))

    def test_the_list_reads_back_what_was_written(self):
        digests = {"ext/b.cpp": "ab" * 32, "ext/a.cpp": "cd" * 32, "manifest.txt": "ef" * 32}
        tmp = tempfile.mkdtemp(prefix="tarvex-digest-")
        try:
            path = os.path.join(tmp, "output.digest")
            with open(path, "w") as f:
                f.write(digest.format_digests(digests))
            with open(path) as f:
                self.assertEqual(f.readline(), "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd  ext/a.cpp\n")
            self.assertEqual(digest.read_digests(path), digests)
        finally:
            shutil.rmtree(tmp)


if __name__ == "__main__":
    unittest.main()
