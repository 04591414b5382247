"""The type stubs staged with the package, against the module as this interpreter builds it:
the extension still wins over the stub folder beside it, every module of the tree has its stub,
and each class's stub has the runtime's bases and is final exactly where Python code cannot
subclass the type. (What a stub declares of each member is checked by stubtest, in
scripts/typecheck.sh.)"""
import ast
import enum
import importlib.machinery
import os
import sysconfig
import unittest

import tarvex
import tarvex.email as email

from oracle import module_tree

PACKAGE = os.path.dirname(os.path.abspath(tarvex.__file__))
BASETYPE = 1 << 10  # Py_TPFLAGS_BASETYPE


def stub_path(module_name):
    return os.path.join(PACKAGE, *(module_name.split(".")[1:] + ["__init__.pyi"]))


def read_stub(module_name):
    with open(stub_path(module_name)) as f:
        return ast.parse(f.read(), stub_path(module_name))


def dotted(node):
    if isinstance(node, ast.Name):
        return node.id
    if isinstance(node, ast.Attribute):
        return dotted(node.value) + "." + node.attr
    raise AssertionError("unexpected base expression %s" % ast.dump(node))


def stub_classes(module_name):
    """{qualified name: (full base names, decorated @final)} of one module's stub."""
    tree = read_stub(module_name)
    aliases = {}
    for node in tree.body:
        if isinstance(node, ast.ImportFrom):
            for a in node.names:
                aliases[a.asname or a.name] = node.module + "." + a.name
        elif isinstance(node, ast.Import):
            for a in node.names:
                aliases[(a.asname or a.name).split(".")[0]] = (a.asname and a.name) or a.name.split(".")[0]
    found = {}

    def full(name):
        head, _, rest = name.partition(".")
        if head in aliases:
            return aliases[head] + ("." + rest if rest else "")
        return module_name + "." + name

    def walk(body, prefix):
        for node in body:
            if not isinstance(node, ast.ClassDef):
                continue
            qual = prefix + node.name
            final = any(isinstance(d, ast.Name) and d.id == "final" for d in node.decorator_list)
            found[qual] = ([full(dotted(b)) for b in node.bases], final)
            walk(node.body, qual + ".")

    walk(tree.body, "")
    return found


def runtime_classes(module):
    """{qualified name: class} of the classes a module defines, nested ones included."""
    found = {}

    def walk(owner, prefix):
        # a nested type's tp_name puts its outer class into __module__
        home = (module.__name__ + "." + prefix).rstrip(".")
        for name, value in sorted(vars(owner).items()):
            if isinstance(value, type) and value.__module__ == home and value.__name__ == name:
                found[prefix + name] = value
                walk(value, prefix + name + ".")

    walk(module, "")
    return found


class StagedStubsTest(unittest.TestCase):
    def test_extension_wins_over_the_stub_folder(self):
        # tarvex/email/ holds stubs (and the hook folder's note); a module file there (an
        # __init__.py above all) would make it a package that shadows the extension file beside it
        folder = os.path.join(PACKAGE, "email")
        self.assertTrue(os.path.isfile(os.path.join(folder, "__init__.pyi")))
        self.assertTrue(email.__file__.endswith("email" + sysconfig.get_config_var("EXT_SUFFIX")), email.__file__)
        importable = tuple(importlib.machinery.all_suffixes())
        sources = [os.path.join(d, f) for d, _, files in os.walk(folder) for f in files if f.endswith(importable)]
        self.assertEqual(sources, [])
        self.assertTrue(os.path.isfile(os.path.join(PACKAGE, "py.typed")))

    def test_every_module_has_its_stub(self):
        missing = [m.__name__ for m in module_tree() if not os.path.isfile(stub_path(m.__name__))]
        self.assertEqual(missing, [])

    def test_classes_bases_and_final(self):
        # the stub of each module declares its classes with the runtime's bases; @final exactly
        # where the type refuses Python subclasses (enumerations are final by their kind)
        problems = []
        checked = 0
        for module in module_tree():
            declared = stub_classes(module.__name__)
            for qual, cls in runtime_classes(module).items():
                checked += 1
                if qual not in declared:
                    problems.append("%s.%s: no stub" % (module.__name__, qual))
                    continue
                bases, final = declared[qual]
                want = [b.__module__ + "." + b.__qualname__ for b in cls.__bases__ if b is not object]
                if bases != want:
                    problems.append("%s.%s: bases %s, runtime %s" % (module.__name__, qual, bases, want))
                want_final = not issubclass(cls, enum.Enum) and not cls.__flags__ & BASETYPE
                if final != want_final:
                    problems.append("%s.%s: @final %s, runtime %s" % (module.__name__, qual, final, want_final))
        self.assertEqual(problems, [])
        self.assertGreater(checked, 800)


if __name__ == "__main__":
    unittest.main()
