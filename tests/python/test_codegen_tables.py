"""Which table a property accessor calls: a class's own accessors call its
own table, a property redeclared by a derived class is the derived class's,
and an inherited one is not emitted again (the base type's descriptor serves
it). Checked on a description fixture and over the whole generated module."""
import glob
import os
import re
import unittest

from support import BUILD_DIR
from test_codegen_widths import generate

FIXTURE = """\
class TableBase hash=0000EEE1
  ctor ()
  property period Period Int32 set
  property shared Shared String
class TableKind hash=0000EEE2 base=TableBase status=base
  ctor ()
  property period Period Int32 set
  property extra Extra Int32
"""

ACCESSOR = re.compile(r"static (?:PyObject\*|int) (\w+)\(PyObject\* self, (?:PyObject\* value, )?void\*\) \{\n(.*?)\n\}",
                      re.S)
TABLE = re.compile(r"\b(\w+)_api\(\)\[")


def accessors(text):
    """{accessor function: the table symbols its body calls}"""
    return {m.group(1): set(TABLE.findall(m.group(2))) for m in ACCESSOR.finditer(text)}


def owner(name, tables):
    """The class symbol an accessor function's name belongs to (the longest table symbol it starts with)."""
    found = [t for t in tables if name.startswith(t + "_get_") or name.startswith(t + "_set_")]
    return max(found, key=len) if found else None


class FixtureTest(unittest.TestCase):
    def test_redeclared_and_inherited_properties(self):
        rc, err, files = generate(FIXTURE)
        self.assertEqual(rc, 0, err)
        text = files["ext/amp_classes"]
        calls = accessors(text)
        expected = {"amp_table_base_get_period": {"amp_table_base"}, "amp_table_base_set_period": {"amp_table_base"},
                    "amp_table_base_get_shared": {"amp_table_base"}, "amp_table_kind_get_period": {"amp_table_kind"},
                    "amp_table_kind_set_period": {"amp_table_kind"}, "amp_table_kind_get_extra": {"amp_table_kind"}}
        self.assertEqual({k: v for k, v in calls.items() if k.startswith("amp_table_")}, expected)
        getset = text[text.index("amp_table_kind_getset[] = {"):]
        getset = getset[:getset.index("};")]
        self.assertEqual(re.findall(r'"(\w+)"', getset), ["period", "extra"])


class GeneratedModuleTest(unittest.TestCase):
    # Accessors declared to run through another class's table: the interface's members that are
    # its base interface's native members.
    THROUGH = {"clients_google_igmail_client_%s_%s" % (kind, name): {"clients_google_ibase_gmail_client"}
               for kind, name in (("get", "access_token"), ("set", "access_token"), ("get", "timeout"),
                                  ("set", "timeout"), ("get", "default_email"))}

    def test_every_accessor_calls_its_own_class_table(self):
        sources = sorted(glob.glob(os.path.join(BUILD_DIR, "generated", "ext", "*_classes_*.cpp")))
        if not sources:
            self.skipTest("no generated sources under %r" % BUILD_DIR)
        calls, tables = {}, set()
        for path in sources:
            with open(path) as f:
                text = f.read()
            calls.update(accessors(text))
            tables.update(TABLE.findall(text))
        checked, other = 0, {}
        for name, used in calls.items():
            cls = owner(name, tables)
            if cls is None or not used:
                continue
            checked += 1
            if used != {cls}:
                other[name] = used
        self.assertGreater(checked, 2500)
        self.assertEqual(other, self.THROUGH)


if __name__ == "__main__":
    unittest.main()
