"""The generator's enumeration widths: a description fixture (a copy of api/
with one 64-bit enumeration and a class using it) is generated into a
temporary tree, and the C++ both sides get is read for the int64 forms."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GENERATOR = os.path.join(ROOT, "codegen", "generate.py")

FIXTURE = """\
enum WideFixture hash=0000AAAA base=IntFlag width=64
  LOW = 0xFFFFFFFF
  HIGH = 0x100000000
class WideHolder hash=0000BBBB
  ctor ()
  method has_flags HasFlags (flags: WideFixture) -> WideFixture
  property flags Flags WideFixture set
"""


def entry_body(text, fname):
    """The lines of one generated function of `text`, from its signature to the end of its body
    (the handler of its function try block left out)."""
    start = text.index(fname + "(")
    start = text.rindex("\n", 0, start) + 1
    end = text.index("\n}\n", start)
    handler = text.find("\n} catch (...) {\n", start, end)
    return text[start:handler if handler >= 0 else end].splitlines()


def generate(extra):
    """(return code, stderr, {relative path: text}) of a run over api/ plus `extra`."""
    tmp = tempfile.mkdtemp(prefix="tarvex-codegen-")
    try:
        api = os.path.join(tmp, "api")
        shutil.copytree(os.path.join(ROOT, "api"), api)
        with open(os.path.join(api, "amp", "99_fixture.api"), "w") as f:
            f.write(extra)
        out = os.path.join(tmp, "out")
        proc = subprocess.run([sys.executable, GENERATOR, api, out], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=True)
        files = {}
        # The fixture namespace's classes may span several files: read as one.
        ext = os.path.join(out, "ext")
        parts = sorted(n for n in os.listdir(ext) if n.startswith("amp_classes_")) if os.path.isdir(ext) else []
        if parts:
            text = []
            for n in parts:
                with open(os.path.join(ext, n)) as f:
                    text.append(f.read())
            files["ext/amp_classes"] = "".join(text)
        for name in ("ext/namespaces.cpp", "ext/generated.h",
                     "ext/email_module.cpp"):
            path = os.path.join(out, name)
            if os.path.exists(path):
                with open(path) as f:
                    files[name] = f.read()
        # A namespace's reference-side entries may span several files: read as one.
        refclr = os.path.join(out, "refclr")
        for ns in ("amp", "email"):
            parts = sorted(n for n in os.listdir(refclr) if n.startswith(ns + "_entries_")) \
                if os.path.isdir(refclr) else []
            if parts:
                text = []
                for n in parts:
                    with open(os.path.join(refclr, n)) as f:
                        text.append(f.read())
                files["refclr/%s_entries" % ns] = "".join(text)
        return proc.returncode, proc.stderr, files
    finally:
        shutil.rmtree(tmp)


class WideEnumerationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        rc, err, cls.files = generate(FIXTURE)
        assert rc == 0, err

    def assertHas(self, name, *lines):
        for line in lines:
            self.assertIn(line, self.files[name])

    def test_extension_side(self):
        self.assertHas("ext/namespaces.cpp",
                       "const EnumInfo amp_wide_fixture_info = {&amp_wide_fixture_class, \"WideFixture\", "
                       "amp_wide_fixture_api, amp_wide_fixture_status, true};",
                       "PyObject* amp_wide_fixture_wrap(int64_t v)",
                       "return convert_enum64<&amp_wide_fixture_info>(o, out);",
                       '{"HIGH", 4294967296LL}')
        self.assertHas("ext/generated.h", "PyObject* amp_wide_fixture_wrap(int64_t v);")
        self.assertHas("ext/amp_classes",
                       # argument, result, property get and set
                       "convert_enum64<&amp_wide_fixture_info>, &a0",
                       "reinterpret_cast<int64_t (*)(ManagedHandle, int64_t)>(amp_wide_holder_api()[1])",
                       "reinterpret_cast<int64_t (*)(ManagedHandle)>(amp_wide_holder_api()[2])",
                       "reinterpret_cast<void (*)(ManagedHandle, int64_t)>(amp_wide_holder_api()[3])")

    def test_reference_side(self):
        self.assertHas("refclr/amp_entries",
                       "int32_t amp_wide_fixture_btp_CastTo(const ObjectArg* src, int64_t* out)",
                       "int32_t amp_wide_fixture_btp_ReInterpretObj(ManagedHandle src, int64_t* out)",
                       "int32_t amp_wide_fixture_btp_CastAs(ManagedHandle src, int64_t* out)",
                       "int32_t amp_wide_fixture_btp_AsUniEnum(int64_t value, ManagedHandle* out)",
                       "int32_t amp_wide_fixture_btp_GetType(int64_t value, ManagedHandle* out)",
                       "int32_t amp_wide_fixture_btp_IsAssignable(ManagedHandle src)",
                       "int64_t amp_wide_holder_call_000_HasFlags(ManagedHandle self, int64_t a0)",
                       "int64_t amp_wide_holder_get_Flags(ManagedHandle self)",
                       "void amp_wide_holder_set_Flags(ManagedHandle self, int64_t v)")

    def test_32_bit_enumerations_keep_int32(self):
        self.assertHas("ext/email_module.cpp",
                       "mail_priority_api, mail_priority_status, false};",
                       "PyObject* mail_priority_wrap(int32_t v)")
        self.assertHas("refclr/email_entries",
                       "int32_t email_mail_priority_btp_CastTo(const ObjectArg* src, int32_t* out)")


class WidthValidationTest(unittest.TestCase):
    def test_refusals(self):
        cases = (
            ("enum E hash=0000AAAA base=IntEnum width=48\n  A = 1\n", "E: width must be 8, 32 or 64"),
            ("enum E hash=0000AAAA base=IntEnum\n  A = 0x80000000\n",
             "E.A: value 2147483648 does not fit in 32 bits"),
            ("enum E hash=0000AAAA base=IntEnum\n  A = -2147483649\n",
             "E.A: value -2147483649 does not fit in 32 bits"),
            ("enum E hash=0000AAAA base=IntEnum width=64\n  A = 0x8000000000000000\n",
             "E.A: value 9223372036854775808 does not fit in 64 bits"),
        )
        for text, message in cases:
            with self.subTest(message=message):
                rc, err, _ = generate(text)
                self.assertEqual(rc, 1)
                self.assertIn(message, err)


if __name__ == "__main__":
    unittest.main()
