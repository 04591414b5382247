"""The generator's reference-behaviour hook (`behave` lines) and the save and
load defaults of path parameters: a description fixture is generated into a
temporary tree and the reference side's entries are read."""
import unittest

from test_codegen_widths import entry_body, generate

FIXTURE = """\
class Holder hash=0000CCCC
  ctor (name: String)
  method read Read (tag: Int64, flag: Boolean) -> Int64
  method make Make static (path: String) -> Holder
  method save Save (file_name: String) -> None
  method dump Dump (out: String) -> None
  method load Load static (path: String) -> Holder
  method from_file FromFile static (filename: String) -> Holder
  method save_stream Save (stream: Stream) -> None
  property name Name String set
behave Holder ctor_000_Holder holder_new
behave Holder call_000_Read holder_read
behave Holder call_000_Make holder_make
behave Holder set_Name holder_set_name
"""


class BehaviourHookTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        rc, err, files = generate(FIXTURE)
        assert rc == 0, err
        cls.text = files["refclr/amp_entries"]

    def body(self, fname):
        """The lines of one generated entry function."""
        return entry_body(self.text, fname)

    def test_prototypes_carry_the_entries_c_signatures(self):
        # the prototypes of every entry file of the namespace (one block per file)
        blocks = "".join(part.split("}")[0] + "\n" for part in self.text.split("namespace behave {")[1:])
        for proto in ("ManagedHandle holder_new(const UnicodeView* a0);",
                      "int64_t holder_read(Object& self_object, ManagedHandle self, int64_t a0, uint8_t a1);",
                      "ManagedHandle holder_make(const UnicodeView* a0);",
                      "void holder_set_name(Object& self_object, ManagedHandle self, const UnicodeView* v);"):
            self.assertIn("\n" + proto + "\n", blocks)

    def test_the_prologue_stays_and_scripts_take_the_generated_body(self):
        lines = self.body("amp_holder_call_000_Read")
        self.assertEqual(lines[1:5], [
            '    Call c("call_000_Read"); c.handle(self).i64(a0).boolean(a1);',
            "    if (c.begin()) return 0;",
            "    ObjectPtr o = require(self);",
            "    if (!o) return 0;"])
        self.assertEqual(lines[5], "    if (!has_result_script(c.entry())) return behave::holder_read(*o, self, a0, a1);")
        self.assertIn("return model::result_int(c, 0);", lines[-1])
        setter = self.body("amp_holder_set_Name")
        self.assertIn("    if (!has_result_script(c.entry())) { behave::holder_set_name(*o, self, v); return; }",
                      setter)
        self.assertIn("    if (!has_result_script(c.entry())) return behave::holder_new(a0);",
                      self.body("amp_holder_ctor_000_Holder"))

    def test_entries_without_a_line_stay_generated(self):
        self.assertFalse(any("behave::" in l for l in self.body("amp_holder_get_Name")))

    def test_path_parameters_save_and_load_the_state(self):
        self.assertIn("    model::save_to_path(*o, a0);", self.body("amp_holder_call_000_Save"))
        self.assertIn("    model::save_to_stream(*o, a0);", self.body("amp_holder_call_001_Save"))
        for fname in ("amp_holder_call_000_Load", "amp_holder_call_000_FromFile"):
            self.assertIn('    return model::load_from_path(a0, "Tarvex.Email.Amp.Holder");', self.body(fname))
        # another keyword, or a static member that is neither Load* nor From*, keeps the neutral body
        self.assertFalse(any("_path" in l for l in self.body("amp_holder_call_000_Dump")))
        self.assertFalse(any("_path" in l for l in self.body("amp_holder_call_000_Make")))

    def test_bad_lines_fail_the_generator(self):
        base = "class Holder hash=0000CCCC\n  ctor ()\n"
        cases = [
            ("behave Nobody ctor_000_Holder f\n", "behave names unknown class Nobody"),
            ("behave Holder call_000_Nothing f\n", "behave names unknown entry call_000_Nothing of Holder"),
            ("behave Holder ctor_000_Holder 9f\n", "behave function '9f' is not an identifier"),
            ("behave Holder ctor_000_Holder f\nbehave Holder ctor_000_Holder g\n",
             "a second behave line for Holder ctor_000_Holder"),
            ("behave Holder ctor_000_Holder\n", "behave takes CLASS ENTRY FUNCTION"),
        ]
        for lines, message in cases:
            with self.subTest(lines=lines):
                rc, err, _ = generate(base + lines)
                self.assertEqual(rc, 1)
                self.assertIn(message, err)


if __name__ == "__main__":
    unittest.main()
