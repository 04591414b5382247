"""The generator's constructor keeps on the reference side: which property keeps each
argument, in which form, and the `keep` lines that name the exceptions; a description
fixture is generated into a temporary tree and the constructor entries are read."""
import unittest

from test_codegen_widths import entry_body, generate

FIXTURE = """\
class Keeper hash=0000DDDD
  ctor (title: String, count: Int32, sender: String, cc: String, sender_object: MailAddress, other: String)
  ctor (uid: String, cc: MailAddress)
  keep uid=title sender_object=sender other=-
  property title Title String set
  property count Count Int32
  property sender Sender MailAddress set
  property cc Cc MailAddressCollection set
  property other Other String set

class Dropper hash=0000DDDE
  ctor (title: String, count: Int32, flag: Boolean?, limit: Int32?, sender: MailAddress, data: Bytes, stream: Stream, file_name: String)
  ctor (title: String)
  property title Title String set
"""


class KeepTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        rc, err, files = generate(FIXTURE)
        assert rc == 0, err
        cls.text = files["refclr/amp_entries"]

    def body(self, fname):
        return [l.strip() for l in entry_body(self.text, fname)]

    def test_each_argument_is_kept_in_the_form_its_property_holds(self):
        address = '"Tarvex.Email.MailAddress", "Address", "DisplayName"'
        self.assertEqual(self.body("amp_keeper_ctor_000_Keeper")[7:], [
            'ManagedHandle h = model::construct("Tarvex.Email.Amp.Keeper");',
            "ObjectPtr k = h ? require(h) : nullptr;",
            "if (!k) return h;",
            "bool ok = true;",
            'ok = ok && keep::text(*k, "Title", a0);',
            'ok = ok && (model::set_int(*k, "Count", a1), true);',
            'ok = ok && keep::text_object(*k, "Sender", %s, a2);' % address,
            'ok = ok && keep::text_list(*k, "Cc", "Tarvex.Email.MailAddressCollection", %s, a3);' % address,
            'ok = ok && keep::object(*k, "Sender", a4);',
            "if (ok) return h;",
            "free_handle(h);",
            "return nullptr;"])
        lines = self.body("amp_keeper_ctor_001_Keeper")
        self.assertIn('ok = ok && keep::text(*k, "Title", a0);', lines)
        self.assertIn('ok = ok && keep::object_list(*k, "Cc", "Tarvex.Email.MailAddressCollection", a1);', lines)

    def test_an_argument_no_property_keeps_refuses_the_constructor(self):
        # `other=-` keeps nothing: the constructor refuses while it is given (not None)
        refusal = ('refuse::unmodelled("The reference managed side does not model the %s constructor; '
                   'it cannot use the data given.");')
        self.assertEqual(self.body("amp_keeper_ctor_000_Keeper")[3:7], [
            "if (((a5 && a5->length >= 0)) && refuses_unmodelled(c.entry())) {", refusal % "Keeper",
            "return nullptr;", "}"])
        # each kind's test of "given"; a number is always data; a stream or a file given and not
        # used refuses even while generic answers are on
        self.assertEqual(self.body("amp_dropper_ctor_000_Dropper")[3:11], [
            "if (((a6 && a6->value) || (a7 && a7->length > 0)) && !has_result_script(c.entry())) {",
            refusal % "Dropper", "return nullptr;", "}",
            "if ((true || a2_set || a3h || (a4 != nullptr) || (a5 && a5->length >= 0)) "
            "&& refuses_unmodelled(c.entry())) {", refusal % "Dropper", "return nullptr;", "}"])
        self.assertNotIn(refusal % "Dropper", self.body("amp_dropper_ctor_001_Dropper"))
        self.assertNotIn(refusal % "Keeper", self.body("amp_keeper_ctor_001_Keeper"))

    def test_bad_keep_lines_fail_the_generator(self):
        base = "class Keeper hash=0000DDDD\n  ctor (count: Int32)\n  property title Title String set\n"
        cases = [("  keep count=missing\n", "keep count=missing: no property missing"),
                 ("  keep count=title\n", "keep count: the parameter's kind Int32 does not fit String"),
                 ("  keep count\n", "keep takes PARAMETER=PROPERTY")]
        for line, message in cases:
            with self.subTest(line=line):
                rc, err, _ = generate(base + line)
                self.assertEqual(rc, 1)
                self.assertIn(message, err)


if __name__ == "__main__":
    unittest.main()
