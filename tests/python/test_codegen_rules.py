"""The generator's rules for a maintainer's change: every refusal is one `description error:`
report (never a traceback), the digest refresh takes no arguments, and one new method moves no
other class between the reference side's entry files. Each of those runs on a copy of the tree.
The generator's own house: its modules import one another in one direction (no circle, imports
inside functions counted) and none is over 900 lines."""
import ast
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class TreeCopy(object):
    """api/, codegen/ and the header the generator reads, copied into a temporary folder."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tarvex-codegen-rules-")
        for folder in ("api", "codegen"):
            shutil.copytree(os.path.join(ROOT, folder), os.path.join(self.root, folder),
                            ignore=shutil.ignore_patterns("__pycache__"))
        os.makedirs(os.path.join(self.root, "common"))
        shutil.copy(os.path.join(ROOT, "common", "generic_tables.h"), os.path.join(self.root, "common"))

    def path(self, rel):
        return os.path.join(self.root, *rel.split("/"))

    def read(self, rel):
        with open(self.path(rel)) as f:
            return f.read()

    def write(self, rel, text):
        os.makedirs(os.path.dirname(self.path(rel)), exist_ok=True)
        with open(self.path(rel), "w") as f:
            f.write(text)

    def edit(self, rel, old, new):
        text = self.read(rel)
        if old not in text:
            raise AssertionError("%s: %r not found" % (rel, old))
        self.write(rel, text.replace(old, new, 1))

    def run(self, script, *args):
        proc = subprocess.run([sys.executable, self.path("codegen/" + script)] + list(args), cwd=self.root,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        return proc.returncode, proc.stderr

    def generate(self, out="out"):
        return self.run("generate.py", "api", self.path(out))

    def remove(self):
        shutil.rmtree(self.root)


def fixture(tree, text):
    tree.write("api/amp/99_fixture.api", text)


def drop_check(tree):
    os.remove(tree.path("api/clients.base/entries.check"))


def new_root_child(tree):
    tree.write("api/demo/00_namespace.api", "namespace tarvex.email.demo managed=Tarvex.Email.Demo\n"
               "class Thing hash=0000EEEE\n  ctor ()\n")
    tree.write("api/demo/entries.check", "Thing: ctor_000_Thing btp_TypeOf btp_CastTo btp_ReInterpretObj "
               "btp_CastAs btp_IsAssignable\n")


# (what, edit of the tree copy, fragments of the report)
REFUSALS = (
    ("a kind without a row", lambda t: fixture(t, "class H hash=0000CCCC\n  property p P Char set\n"),
     ["99_fixture.api:2: H.p: unknown kind Char"]),
    ("a property of a kind whose row has no property",
     lambda t: fixture(t, "class H hash=0000CCCC\n  property p P Int16\n"),
     ["99_fixture.api:2: H.p: Int16 is not a property kind (its ref_property is NO"]),
    ("a set value of a result kind", lambda t: fixture(t, "class H hash=0000CCCC\n  property p P DateTimeOffset set\n"),
     ["99_fixture.api:2: H.p: DateTimeOffset is a result kind, not a parameter kind"]),
    ("a result of a parameter-only kind",
     lambda t: fixture(t, "class H hash=0000CCCC\n  method m M (a: Int32) -> IEnumerable\n"),
     ["99_fixture.api:2: H.m: IEnumerable is a parameter kind, not a result kind"]),
    ("a kind row missing a column",
     lambda t: t.edit("codegen/kind_table.py", 'kind("Int16", group="result", arg=NO,', 'kind("Int16", group="result",'),
     ["codegen/kind_table.py: kind Int16 has no arg column"]),
    ("a kind row with a parameter and no stub type",
     lambda t: t.edit("codegen/kind_table.py", 'stub_param="Optional[Iterable[Any]]"', "stub_param=NO"),
     ["kind IEnumerable: arg and stub_param are given together"]),
    ("a kind row without its converter's refusals",
     lambda t: t.edit("codegen/kind_table.py", 'pure=True, refused="kRefusedByBool", stub_element=NO,',
                      'pure=True, stub_element=NO,'),
     ["codegen/kind_table.py: kind Boolean has no refused column"]),
    ("a kind row with a parameter and no purity",
     lambda t: t.edit("codegen/kind_table.py", 'pure=False, refused="0", stub_element="Any"',
                      'pure=NO, refused="0", stub_element="Any"'),
     ["kind Object: arg and pure are given together"]),
    ("a namespace without entries.check", drop_check,
     ["clients.base: no entries.check; the derived entries are:",
      "\nEncryptionProtocols: btp_TypeOf btp_CastTo btp_ReInterpretObj btp_AsUniEnum"]),
    ("a root child missing from ROOT_ORDER", new_root_child,
     ["demo: the root's child demo has no place in ROOT_ORDER (codegen/builders.py)"]),
    ("a writer's refusal", lambda t: fixture(t, "class H hash=0000CCCC\n  method m M (a: Out<Int32>) -> None\n"),
     ["Out<Int32> without a result"]),
)


class Refusals(unittest.TestCase):
    def test_each_refusal_is_one_description_error(self):
        for what, edit, fragments in REFUSALS:
            with self.subTest(what):
                tree = TreeCopy()
                try:
                    edit(tree)
                    rc, err = tree.generate()
                    self.assertEqual(rc, 1, err)
                    self.assertTrue(err.startswith("description error:\n"), err)
                    self.assertNotIn("Traceback", err)
                    for fragment in fragments:
                        self.assertIn(fragment, err)
                    self.assertFalse(os.path.exists(tree.path("out/manifest.txt")), "a refused run wrote output")
                finally:
                    tree.remove()


class DigestCommand(unittest.TestCase):
    def test_arguments_are_refused_and_the_list_is_left_alone(self):
        tree = TreeCopy()
        try:
            tree.write("codegen/output.digest", "untouched\n")
            for args in (["--help"], ["api"], ["-h", "x"]):
                with self.subTest(args=args):
                    rc, err = tree.run("digest.py", *args)
                    self.assertEqual(rc, 2)
                    self.assertTrue(err.startswith("usage: python3 codegen/digest.py"), err)
                    self.assertEqual(tree.read("codegen/output.digest"), "untouched\n")
        finally:
            tree.remove()


def entry_files(folder, ns):
    """{file name: text} of a namespace's reference entry files."""
    refclr = os.path.join(folder, "refclr")
    found = {}
    for name in sorted(os.listdir(refclr)):
        if re.match(r"%s_entries_\d\d\.cpp$" % ns, name):
            with open(os.path.join(refclr, name)) as f:
                found[name] = f.read()
    return found


class EntryFileSplit(unittest.TestCase):
    def test_a_new_method_changes_only_its_class_file(self):
        tree = TreeCopy()
        try:
            rc, err = tree.generate("before")
            self.assertEqual(rc, 0, err)
            tree.edit("api/email/20_objects.api", "members MailAddress\n",
                      "members MailAddress\n  method to_display ToDisplay -> String\n    ()\n    (upper: Boolean)\n")
            rc, err = tree.generate("after")
            derived = re.search(r"MailAddress: derived entries differ from entries.check:\n  derived:  (.*)\n", err)
            self.assertIsNotNone(derived, err)
            self.assertIn("call_001_ToDisplay", derived.group(1))
            check = tree.read("api/email/entries.check")
            tree.write("api/email/entries.check", re.sub(r"(?m)^MailAddress: .*$", "MailAddress: " + derived.group(1), check))
            rc, err = tree.generate("after")
            self.assertEqual(rc, 0, err)
            before = entry_files(tree.path("before"), "email")
            after = entry_files(tree.path("after"), "email")
            self.assertGreater(len(before), 1)
            self.assertEqual(sorted(before), sorted(after))
            changed = [name for name in before if before[name] != after[name]]
            self.assertEqual(len(changed), 1, changed)
            self.assertIn("email_mail_address_call_001_ToDisplay(", after[changed[0]])
            self.assertIn("email_mail_address_btp_TypeOf(", before[changed[0]])
        finally:
            tree.remove()


if __name__ == "__main__":
    unittest.main()


class ModuleHouse(unittest.TestCase):
    CODEGEN = os.path.join(ROOT, "codegen")
    MAX_LINES = 900

    def modules(self):
        """{module name: (its text, the codegen modules it imports anywhere in its body)}"""
        names = sorted(f[:-3] for f in os.listdir(self.CODEGEN) if f.endswith(".py"))
        found = {}
        for name in names:
            with open(os.path.join(self.CODEGEN, name + ".py")) as f:
                text = f.read()
            imported = set()
            for node in ast.walk(ast.parse(text)):
                if isinstance(node, ast.Import):
                    imported.update(a.name.split(".")[0] for a in node.names)
                elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
                    imported.add(node.module.split(".")[0])
            found[name] = (text, sorted(m for m in imported if m in names and m != name))
        return found

    def test_imports_run_one_way(self):
        graph = dict((name, deps) for name, (_, deps) in self.modules().items())
        self.assertIn("naming", graph["static_emit"])  # the parse sees the imports
        state = {}  # name -> 1 while on the path, 2 when done

        def visit(name, path):
            state[name] = 1
            for dep in graph[name]:
                if state.get(dep) == 1:
                    self.fail("import circle: " + " -> ".join(path[path.index(dep):] + [name, dep]))
                if dep not in state:
                    visit(dep, path + [name])
            state[name] = 2

        for name in sorted(graph):
            if name not in state:
                visit(name, [])

    def test_no_module_over_the_line_budget(self):
        over = ["%s.py: %d lines" % (name, text.count("\n")) for name, (text, _) in sorted(self.modules().items())
                if text.count("\n") > self.MAX_LINES]
        self.assertEqual(over, [])
