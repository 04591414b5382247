"""Every edit the model has, on fuzzed texts the load accepts (edit_fuzz): each input is read in a
random order and saved unchanged as read; each edit, on a fresh load, refuses by name or saves a
text that Python's email reads as the input with that field alone changed, and that the next load
reads as set and saves unchanged. A fixed set of inputs of one seed, on 3.11 alone and not under
the sanitizers (about a minute of one core); bench/fuzz_edits.py runs new seeds for as long as it
is given."""
import os
import random
import sys
import unittest

import edit_fuzz
import mail_reading

SEED = 1
# Inputs 0-329 of SEED but those the writer does not meet yet (OPEN;
# bench/fuzz_edits.py --seed 1 --first K --count 1 shows input K reduced) and those over 2 s of one
# core (SLOW).
OPEN = ()
SLOW = (14, 18, 73, 102, 111, 192, 288, 305, 309)
NUMBERS = tuple(i for i in range(330) if i not in OPEN and i not in SLOW)


@unittest.skipUnless(sys.version_info[:2] == (3, 11) and "ASAN_OPTIONS" not in os.environ,
                     "the fuzzed edits run on 3.11, without the sanitizers")
class FuzzedEditTest(unittest.TestCase):
    def test_every_edit_of_a_fuzzed_text_changes_what_it_names_or_refuses_by_name(self):
        counts = edit_fuzz.Counts()
        for i in NUMBERS:
            edit_fuzz.run(SEED, 1, i, counts)
        print("\ntest_mail_edit_fuzz: " + counts.line(), file=sys.stderr)
        self.assertEqual([(i, edit, what[:300]) for i, _, edit, what in counts.faults], [])
        self.assertEqual(counts.inputs, len(NUMBERS))
        self.assertEqual(counts.saved_whole, counts.loaded)
        # what the run must meet, so that it sees what it claims
        self.assertGreaterEqual(counts.loaded, LOADED)
        self.assertGreaterEqual(counts.edits, EDITS)
        self.assertGreater(counts.refused, 0)
        self.assertGreaterEqual(len(counts.refusals), 2)

    def test_an_embedded_message_too_deep_for_pythons_email_is_judged_by_the_next_load(self):
        # Python's email cannot read a multipart nested 1,000 deep (RecursionError), so the check
        # judges such a text by its bytes and the next load, as it does an input Python cannot read
        inner = b"Content-Type: text/plain\n\nx\n"
        for k in range(1000):
            inner = b"Content-Type: multipart/mixed; boundary=d%d\n\n--d%d\n%s\n--d%d--\n" % (k, k, inner, k)
        data = (b"From: a@x.org\nContent-Type: multipart/mixed; boundary=o\n\n--o\n"
                b"Content-Type: message/rfc822\n\n" + inner + b"\n--o--\n")
        counts = edit_fuzz.Counts()
        self.assertEqual(edit_fuzz.check_input(data, random.Random(1), counts, False, only="subject"), [])
        self.assertEqual((counts.loaded, counts.saved_whole, counts.edits), (1, 1, 1))

    def test_an_embedded_message_pythons_email_raises_on_is_read_as_its_bytes(self):
        # Python's header parsers raise IndexError on an angle bracket left open ("To:<"): the
        # embedded message is compared by its bytes; an error of the binding or of the check
        # itself in the same reading still surfaces
        for data in (b"Content-Type:message/rfc822\n\nTo:<",
                     b"Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: message/rfc822\n\n"
                     b"Message-ID:<\n--b--\n"):
            with self.subTest(data=data):
                counts = edit_fuzz.Counts()
                self.assertEqual(edit_fuzz.check_input(data, random.Random(1), counts, False, only="subject"), [])
                self.assertEqual((counts.loaded, counts.saved_whole, counts.edits), (1, 1, 1))
        real = mail_reading.python_reading

        def broken(data):
            raise IndexError("not Python's email")
        mail_reading.python_reading = broken
        try:
            found = edit_fuzz.check_input(b"Content-Type:message/rfc822\n\nTo: a@x.org\n\nx\n",
                                          random.Random(1), None, False, only="subject")
        finally:
            mail_reading.python_reading = real
        self.assertIn("not Python's email", " ".join(what for _, what in found))

    def test_an_input_past_the_reading_budget_is_counted_and_judged_by_the_next_load(self):
        data = b"From: a@x.org\nSubject: s\n\nbody\n"
        for budget, alone in ((edit_fuzz.READ_BUDGET, 0), (-1.0, 1)):
            with self.subTest(budget=budget):
                counts = edit_fuzz.Counts()
                kept, edit_fuzz.READ_BUDGET = edit_fuzz.READ_BUDGET, budget
                try:
                    self.assertEqual(edit_fuzz.check_input(data, random.Random(1), counts, False, only="subject"), [])
                finally:
                    edit_fuzz.READ_BUDGET = kept
                self.assertEqual((counts.edits, counts.bytes_alone), (1, alone))
                self.assertIn("too deep or slow) %d" % alone, counts.line())


LOADED, EDITS = 181, 2409  # the loaded inputs and the edits of the run (183, 2434 when set), less 1%


if __name__ == "__main__":
    unittest.main()
