"""What each shared library of the build exports: its entries alone (what its
users look up: the interpreter a PyInit_ function, the host the wrapper's
entries, the wrapper the hosting functions, the runtime an interop assembly's
resolver, the tests the reference side's control functions), never the C++
code the compiler makes visible by default (std:: instantiations, vtables,
typeinfo, GNU-unique objects), which would bind to another library's copies in
the process. The libraries are found at run time in the staged tree and the
build's test fixtures; each must be of a kind the table knows."""
import glob
import os
import re
import shutil
import subprocess
import sysconfig
import unittest

import support

STAGE = os.path.dirname(support.PACKAGE_DIR)
EXT_SUFFIX = sysconfig.get_config_var("EXT_SUFFIX") or ".so"

# kind: (the file names of the kind, the names it may export, the names it must)
KINDS = {
    "extension module": (r".*" + re.escape(EXT_SUFFIX), None, None),  # PyInit_<its name> alone
    "wrapper library": (r"tarvex\.embed\.coreclrwrap\.so", r"coreclr_wrap_\w+",
                        {"coreclr_wrap_initialize", "coreclr_wrap_create_delegate"}),
    "reference runtime": (r"libcoreclr\.so", r"coreclr_\w+|tarvex_ref_\w+",
                          {"coreclr_initialize", "coreclr_create_delegate", "coreclr_shutdown",
                           "tarvex_ref_runtime_state"}),
    "interop assembly": (r"VekInterop\..*\.so|refclr_probe_\w+\.so", r"tarvex_interop_\w+|tarvex_ref_\w+",
                         {"tarvex_interop_get_entry"}),
}


def libraries():
    found = glob.glob(os.path.join(STAGE, "**", "*.so"), recursive=True)
    if support.BUILD_DIR:
        found += glob.glob(os.path.join(support.FIXTURES_DIR, "*", "*.so"))
        found += glob.glob(os.path.join(support.BUILD_DIR, "refclr", "tests", "*.so"))
    return sorted(found)


def kind_of(path):
    name = os.path.basename(path)
    kinds = [k for k, (files, _, _) in KINDS.items() if re.fullmatch(files, name)]
    return kinds[0] if len(kinds) == 1 else None


def dynamic_symbols(path):
    """(type letter, name) of every defined dynamic symbol."""
    out = subprocess.run(["nm", "-D", "--defined-only", path], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, universal_newlines=True, check=True).stdout
    return [tuple(line.split()[-2:]) for line in out.splitlines() if line.strip()]


@unittest.skipIf(shutil.which("nm") is None, "no nm on this machine")
class ExportsTest(unittest.TestCase):
    def test_every_library_exports_its_entries_alone(self):
        paths = libraries()
        self.assertTrue([p for p in paths if p.endswith(os.path.basename(support.INTEROP_PATH))])
        self.assertTrue([p for p in paths if p.endswith("email" + EXT_SUFFIX)])
        for path in paths:
            with self.subTest(library=os.path.relpath(path, os.path.dirname(STAGE))):
                kind = kind_of(path)
                self.assertIsNotNone(kind, "a library of no known kind")
                _, allowed, required = KINDS[kind]
                if kind == "extension module":
                    module = os.path.basename(path)[:-len(EXT_SUFFIX)]
                    allowed, required = re.escape("PyInit_" + module), {"PyInit_" + module}
                symbols = dynamic_symbols(path)
                names = {name for _, name in symbols}
                self.assertEqual(sorted(n for n in names if not re.fullmatch(allowed, n)), [])
                self.assertEqual(required - names, set())
                # entries are functions: no unique, weak or data symbol among them
                self.assertEqual(sorted(s for s in symbols if s[0] != "T"), [])


if __name__ == "__main__":
    unittest.main()
