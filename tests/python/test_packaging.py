"""The package as it is shipped: the PyInstaller hook and its folders, and the
wheel the build backend makes of the package tree (tags, RECORD, metadata)."""
import base64
import configparser
import csv
import glob
import hashlib
import importlib.machinery
import importlib.util
import io
import os
import re
import runpy
import shutil
import sys
import sysconfig
import tempfile
import unittest
import zipfile

import subprocess

import tarvex.email as email

from support import PACKAGE_DIR, child_env

SOURCE_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BACKEND_DIR = os.path.join(SOURCE_ROOT, "backend")
HOOK = os.path.join(PACKAGE_DIR, "__pyinstaller", "hook-tarvex.email.py")


def backend():
    if not os.path.isfile(os.path.join(BACKEND_DIR, "tarvex_backend.py")):
        raise unittest.SkipTest("no source tree beside the tests")
    if BACKEND_DIR not in sys.path:
        sys.path.insert(0, BACKEND_DIR)
    import tarvex_backend
    return tarvex_backend


def tree_files(top):
    """Paths relative to top of every file under it, bytecode caches left out."""
    out = set()
    for folder, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if d != "__pycache__"]
        for name in files:
            out.add(os.path.relpath(os.path.join(folder, name), top).replace(os.sep, "/"))
    return out


def sibling_modules():
    """Module names of the package's files other than the extension and __init__."""
    suffixes = sorted(importlib.machinery.EXTENSION_SUFFIXES + [".py"], key=len, reverse=True)
    names = set()
    for name in os.listdir(PACKAGE_DIR):
        for suffix in suffixes:
            if name.endswith(suffix) and os.path.isfile(os.path.join(PACKAGE_DIR, name)):
                names.add(name[:-len(suffix)])
                break
    return sorted("tarvex." + n for n in names - {"__init__", "email"})


class HookFoldersTest(unittest.TestCase):
    def test_every_hook_folder_exists_and_the_first_holds_the_hook(self):
        dirs = email.get_pyinstaller_hook_dirs()
        self.assertEqual(len(dirs), 5)
        for folder in dirs:
            self.assertTrue(os.path.isdir(folder), folder)
        self.assertTrue(os.path.isfile(os.path.join(dirs[0], "hook-tarvex.email.py")))
        # One hook for the module, in the first folder only.
        hooks = [os.path.relpath(p, PACKAGE_DIR) for d in dirs for p in glob.glob(os.path.join(d, "hook-*.py"))]
        self.assertEqual(hooks, [os.path.join("__pyinstaller", "hook-tarvex.email.py")])


class HookListsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.hook = runpy.run_path(HOOK)

    def test_every_file_of_clr_is_collected_once_in_its_folder(self):
        parent = os.path.dirname(PACKAGE_DIR)
        clr = os.path.join(PACKAGE_DIR, "_clr")
        collected = {}
        for kind in ("binaries", "datas"):
            for src, dest in self.hook[kind]:
                self.assertTrue(os.path.isfile(src), src)
                rel = os.path.relpath(src, parent)
                self.assertNotIn(rel, collected, "collected twice")
                self.assertEqual(dest, os.path.dirname(rel), src)
                collected[rel] = kind
        expected = {os.path.join("tarvex", "_clr", f) for f in tree_files(clr)}
        self.assertEqual(set(collected), expected)
        self.assertGreaterEqual(len(expected), 3)
        for rel, kind in collected.items():
            self.assertEqual(kind, "binaries" if rel.endswith(".so") else "datas", rel)

    def test_hidden_imports_name_the_siblings(self):
        siblings = sibling_modules()
        self.assertEqual(siblings, ["tarvex.pymirel", "tarvex.pyquell", "tarvex.pyrask"])
        for name in siblings:
            self.assertIn(name, self.hook["hiddenimports"])
        for name in self.hook["hiddenimports"]:
            self.assertIsNotNone(importlib.util.find_spec(name), name)

    def test_hidden_imports_name_every_module_the_extension_imports_from_c(self):
        # A module imported only from C is invisible to PyInstaller's analysis:
        # a frozen application would miss it at the first call that needs it.
        sources = glob.glob(os.path.join(SOURCE_ROOT, "host", "*.cpp")) + \
            glob.glob(os.path.join(SOURCE_ROOT, "runtime", "*.cpp"))
        build = os.environ.get("TARVEX_BUILD_DIR", "")
        if build:
            sources += glob.glob(os.path.join(build, "generated", "ext", "*.cpp"))
        if not sources:
            self.skipTest("no sources beside the tests")
        pattern = re.compile(r'(?:PyImport_ImportModule|import_type)\("([\w.]+)"'
                             r'|import_dependency\([^,()]+,\s*"([\w.]+)"'
                             r'|\{"([\w.]+)",\s*names\.')
        imported = set()
        for path in sources:
            with io.open(path, encoding="utf-8") as f:
                for m in pattern.finditer(f.read()):
                    imported.add(next(g for g in m.groups() if g))
        self.assertTrue({"decimal", "uuid", "tarvex.pyquell"} <= imported, imported)
        missing = sorted(n for n in imported
                         if n not in self.hook["hiddenimports"] and n not in sys.builtin_module_names)
        self.assertEqual(missing, [])

    def test_a_tree_of_what_the_hook_collects_runs_the_example(self):
        # The frozen layout: the modules the analysis finds (the package and the
        # extension), the hidden imports, the collected binaries and data, and
        # nothing else (no hook folders, no stubs).
        top = tempfile.mkdtemp()
        try:
            def put(src, dest):
                os.makedirs(os.path.join(top, dest), exist_ok=True)
                shutil.copy2(src, os.path.join(top, dest))
            put(os.path.join(PACKAGE_DIR, "__init__.py"), "tarvex")
            put(email.__file__, "tarvex")
            for name in self.hook["hiddenimports"]:
                if name.startswith("tarvex."):
                    put(importlib.util.find_spec(name).origin, "tarvex")
            for src, dest in self.hook["binaries"] + self.hook["datas"]:
                put(src, dest)
            with open(os.path.join(SOURCE_ROOT, "examples", "example.py")) as f:
                code = f.read()
            code = "import tarvex\nassert tarvex.__file__.startswith(%r), tarvex.__file__\n" % top + code
            proc = subprocess.run([sys.executable, "-c", code], cwd=top, env=child_env(PYTHONPATH=top),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  universal_newlines=True, timeout=120)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertEqual(proc.stdout.splitlines()[0], "tarvex.email %s" % email.VERSION)
        finally:
            shutil.rmtree(top)


class PackageFolderTest(unittest.TestCase):
    """The runtime takes the package's folders joined with ':' and reads them as UTF-8:
    a package in a folder it cannot be given refuses its import in one line naming the
    folder and the character; any other folder name imports."""

    def import_from(self, name):
        top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, top)
        folder = os.path.join(os.fsencode(top), name)
        os.mkdir(folder)
        os.symlink(PACKAGE_DIR, os.path.join(folder, b"tarvex"))
        code = ("import sys, os; sys.path.insert(0, os.fsdecode(%r))\n"
                "try:\n    import tarvex.email as e\nexcept ImportError as x:\n    print('refused', x)\n"
                "else:\n    print('imported', e.VERSION)\n" % folder)
        proc = subprocess.run([sys.executable, "-c", code], env=child_env(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return proc.stdout.strip()

    def test_folders(self):
        for name, refused in ((b"a:b", "':'"), (b"caf\xe9", "b'\\xe9'"),
                              ("caf\u00e9 #1 $x".encode(), None), (b"a;b", None)):
            with self.subTest(name=name):
                out = self.import_from(name)
                if refused:
                    self.assertTrue(out.startswith("refused tarvex cannot be imported from"), out)
                    self.assertIn("its folder holds %s" % refused, out)
                    self.assertIn(repr(os.fsdecode(name))[1:-1], out)
                else:
                    self.assertEqual(out, "imported %s" % email.VERSION)


class PyprojectParserTest(unittest.TestCase):
    """The reader of pyproject.toml for interpreters without tomllib."""

    def test_the_project_file_reads_as_tomllib_reads_it(self):
        b = backend()
        with io.open(os.path.join(SOURCE_ROOT, "pyproject.toml"), encoding="utf-8") as f:
            text = f.read()
        parsed = b.parse_toml(text)
        self.assertEqual(parsed["build-system"]["backend-path"], ["backend"])
        self.assertEqual(parsed["project"]["entry-points"]["pyinstaller40"],
                         {"hook-dirs": "tarvex.email:get_pyinstaller_hook_dirs"})
        try:
            import tomllib
        except ImportError:
            return
        self.assertEqual(parsed, tomllib.loads(text))

    def test_subset(self):
        b = backend()
        cases = [
            ('a = "x"  # note\n', {"a": "x"}),
            ("a = 'c:\\\\n'\n", {"a": "c:\\\\n"}),
            ('a = "q\\"\\\\\\t\\u00e9#"\n', {"a": 'q"\\\t\u00e9#'}),
            ('[x.y]\nk-1 = 3\n[x]\nz = true\n', {"x": {"y": {"k-1": 3}, "z": True}}),
            ('["q.r"]\na.b = -2\n', {"q.r": {"a": {"b": -2}}}),
            ('a = [\n  "p", # one\n  "q",\n]\nb = []\n', {"a": ["p", "q"], "b": []}),
            ('a = [["x"], []]\n', {"a": [["x"], []]}),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(b.parse_toml(text), expected)

    def test_refusals(self):
        b = backend()
        for text in ('a = "x\n', 'a = """x"""\n', "a = [1,\n", "a = 1.5\n", "a = {b = 1}\n",
                     "[[t]]\n", 'a = "x" b\n', "a = 1\na = 2\n", "= 1\n", 'a = "\\q"\n',
                     "a = 1979-05-27\n"):
            with self.subTest(text=text):
                with self.assertRaises(b.BuildError):
                    b.parse_toml(text)


class MetadataRefusalsTest(unittest.TestCase):
    """What the backend cannot write faithfully stops the build instead of
    giving a wheel with other metadata than the project declares."""

    PYPROJECT = '[project]\nname = "tarvex-email"\ndynamic = ["version"]\n'
    MODULE = 'add_version(root, "VERSION", 25, 7, 0, 0, "25.7.0.0")'

    def metadata(self, pyproject, module):
        b = backend()
        root = tempfile.mkdtemp()
        try:
            os.mkdir(os.path.join(root, "host"))
            with open(os.path.join(root, "pyproject.toml"), "w") as f:
                f.write(pyproject)
            with open(os.path.join(root, "host", "module_init.cpp"), "w") as f:
                f.write(module)
            return b.project_metadata(root)
        finally:
            shutil.rmtree(root)

    def test_a_minimal_project(self):
        fields, description, entry_points = self.metadata(self.PYPROJECT, self.MODULE)
        self.assertEqual(fields, [("Metadata-Version", "2.1"), ("Name", "tarvex-email"),
                                  ("Version", "25.7.0.0")])
        self.assertEqual((description, entry_points), (None, {}))

    def test_refusals(self):
        b = backend()
        cases = [
            (self.PYPROJECT + 'dependencies = ["x"]\n', self.MODULE),
            ('[project]\nname = "tarvex-email"\nversion = "1.0"\n', self.MODULE),
            ('[project]\nname = "-bad"\ndynamic = ["version"]\n', self.MODULE),
            (self.PYPROJECT + 'readme = "README.html"\n', self.MODULE),
            (self.PYPROJECT + '[project.entry-points.x]\ny = 1\n', self.MODULE),
            ("[tool]\n", self.MODULE),
            (self.PYPROJECT, 'add_version(root, "VERSION", 25, 7, 0, 1, "25.7.0.0")'),
            (self.PYPROJECT, 'add_version(root, "OTHER", 25, 7, 0, 0, "25.7.0.0")'),
        ]
        for pyproject, module in cases:
            with self.subTest(pyproject=pyproject, module=module):
                with self.assertRaises(b.BuildError):
                    self.metadata(pyproject, module)


class WheelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.b = backend()
        cls.folder = tempfile.mkdtemp()
        cls.name = cls.b.write_wheel(PACKAGE_DIR, cls.folder)
        cls.path = os.path.join(cls.folder, cls.name)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_version_is_the_modules(self):
        self.assertEqual(self.b.module_version(), str(email.VERSION))

    def test_file_name_carries_the_interpreters_tags(self):
        xy = "%d%d" % sys.version_info[:2]
        abi = "cp" + xy + getattr(sys, "abiflags", "")
        platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
        self.assertEqual(self.name, "tarvex_email-%s-cp%s-%s-%s.whl" % (email.VERSION, xy, abi, platform))
        self.assertTrue(email.__file__.endswith(sysconfig.get_config_var("EXT_SUFFIX")))

    def test_it_holds_the_package_tree_and_a_true_record(self):
        dist_info = "tarvex_email-%s.dist-info" % email.VERSION
        with zipfile.ZipFile(self.path) as z:
            names = z.namelist()
            self.assertEqual(len(names), len(set(names)))
            package = {n for n in names if not n.startswith(dist_info + "/")}
            self.assertEqual(package, {"tarvex/" + f for f in tree_files(PACKAGE_DIR)})
            self.assertIn("tarvex/__pyinstaller/hook-tarvex.email.py", package)
            self.assertEqual({n for n in names if n.startswith(dist_info + "/")},
                             {dist_info + "/" + f for f in
                              ("METADATA", "WHEEL", "RECORD", "entry_points.txt", "top_level.txt")})
            rows = list(csv.reader(io.StringIO(z.read(dist_info + "/RECORD").decode("utf-8"))))
            self.assertEqual(sorted(r[0] for r in rows), sorted(names))
            for path, digest, size in rows:
                if path == dist_info + "/RECORD":
                    self.assertEqual((digest, size), ("", ""))
                    continue
                data = z.read(path)
                expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
                self.assertEqual((digest, int(size)), ("sha256=" + expected, len(data)), path)
            with open(email.__file__, "rb") as f:
                self.assertEqual(z.read("tarvex/" + os.path.basename(email.__file__)), f.read())
            self.assertTrue(z.getinfo("tarvex/" + os.path.basename(email.__file__)).external_attr >> 16 & 0o100
                            or not os.stat(email.__file__).st_mode & 0o100)
            wheel = z.read(dist_info + "/WHEEL").decode()
            metadata = z.read(dist_info + "/METADATA").decode("utf-8")
            entry_points = z.read(dist_info + "/entry_points.txt").decode()
        self.assertIn("Root-Is-Purelib: false\n", wheel)
        self.assertIn("Tag: %s\n" % "-".join(self.name[:-4].split("-")[2:]), wheel)
        head, _, body = metadata.partition("\n\n")
        fields = dict(line.split(": ", 1) for line in head.splitlines())
        self.assertEqual(fields["Name"], "tarvex-email")
        self.assertEqual(fields["Version"], str(email.VERSION))
        self.assertEqual(fields["Requires-Python"], ">=3.6")
        self.assertEqual(fields["Description-Content-Type"], "text/markdown")
        self.assertTrue(fields["Summary"])
        with io.open(os.path.join(SOURCE_ROOT, "README.md"), encoding="utf-8") as f:
            self.assertEqual(body, f.read())
        parser = configparser.ConfigParser()
        parser.read_string(entry_points)
        self.assertEqual(dict(parser["pyinstaller40"]), {"hook-dirs": "tarvex.email:get_pyinstaller_hook_dirs"})

    @unittest.skipIf(sys.version_info < (3, 8), "importlib.metadata is 3.8+")
    def test_installed_metadata_reads_back(self):
        import importlib.metadata as metadata
        target = tempfile.mkdtemp()
        try:
            with zipfile.ZipFile(self.path) as z:
                z.extractall(target, [n for n in z.namelist() if ".dist-info/" in n])
            found = list(metadata.Distribution.discover(name="tarvex-email", path=[target]))
            self.assertEqual([d.version for d in found], [str(email.VERSION)])
            points = [(e.group, e.name, e.value) for e in found[0].entry_points]
            self.assertEqual(points, [("pyinstaller40", "hook-dirs", "tarvex.email:get_pyinstaller_hook_dirs")])
        finally:
            shutil.rmtree(target)


if __name__ == "__main__":
    unittest.main()
