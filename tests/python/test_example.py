"""The README's example runs and shows the main job end to end."""
import os
import unittest

from support import run_python

EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "example.py")


class ExampleTest(unittest.TestCase):
    def test_example_runs(self):
        with open(EXAMPLE) as f:
            code = f.read()
        rc, out, err = run_python(code)
        self.assertEqual(rc, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[0], "tarvex.email 25.7.0.0")
        for line in ("to: recipient@example.com", "loaded subject: Hello from tarvex.email",
                     "loaded header X-Example: first script",
                     "loaded attachment: notes.txt text/plain b'attached bytes'",
                     "MAPI subject: Hello from tarvex.email | by tag: Hello from tarvex.email",
                     "MAPI recipients: [('recipient@example.com', 'TO')]",
                     "back to MailMessage: Hello from tarvex.email to ['recipient@example.com']"):
            self.assertIn(line, lines)


if __name__ == "__main__":
    unittest.main()
