"""The root module's attributes and the version object."""
import os
import struct
import sys
import unittest

import tarvex.email as email


def fnv1a(fields):
    h = 0x811C9DC5
    for byte in struct.pack("<4i", *fields):
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    h = h - (1 << 32) if h & 0x80000000 else h
    return -2 if h == -1 else h


class VersionObjectTest(unittest.TestCase):
    def test_fields_and_texts(self):
        for obj, fields, text in ((email.VERSION, (25, 7, 0, 0), "25.7.0.0"),
                                  (email._BACKWARD_COMPATIBILITY_THRESHOLD, (22, 6, 0, 0), "22.6.0.0")):
            self.assertIs(type(obj), email._ModuleVersionType)
            self.assertEqual((obj.major, obj.minor, obj.patch, obj.sub), fields)
            self.assertEqual(str(obj), text)
            self.assertEqual(obj.view, text)
            self.assertEqual(repr(obj), "<tarvex.email._ModuleVersionType: %s>" % text)

    def test_comparisons(self):
        v, t = email.VERSION, email._BACKWARD_COMPATIBILITY_THRESHOLD
        self.assertTrue(v > t and v >= t and t < v and t <= v and v != t)
        self.assertFalse(v < t or v <= t or v == t)
        self.assertTrue(v == v and v <= v and v >= v)
        self.assertFalse(v != v or v < v or v > v)
        self.assertFalse(v == (25, 7, 0, 0))
        self.assertTrue(v != "25.7.0.0")
        with self.assertRaises(TypeError):
            v < (25, 7, 0, 0)
        with self.assertRaises(TypeError):
            v < "25.7.0.0"

    def test_hash_is_fnv1a_of_the_fields(self):
        self.assertEqual(hash(email.VERSION), fnv1a((25, 7, 0, 0)))
        self.assertEqual(hash(email._BACKWARD_COMPATIBILITY_THRESHOLD), fnv1a((22, 6, 0, 0)))
        self.assertEqual(len({email.VERSION, email.VERSION}), 1)

    def test_read_only_and_not_creatable(self):
        for name in ("major", "minor", "patch", "sub", "view"):
            with self.assertRaises(AttributeError):
                setattr(email.VERSION, name, 1)
        with self.assertRaises(TypeError):
            email._ModuleVersionType()
        with self.assertRaises(TypeError):
            type("Derived", (email._ModuleVersionType,), {})
        self.assertIsNone(email._ModuleVersionType.__doc__)
        self.assertEqual(email._ModuleVersionType.__basicsize__, 40)


class RootModuleTest(unittest.TestCase):
    def test_package_attributes(self):
        self.assertEqual(email.__package__, "tarvex.email")
        self.assertEqual(email.__path__, [])
        self.assertIsNone(email.__doc__)
        self.assertIs(sys.modules["tarvex.email"], email)

    def test_glimmex_submodules_importable_by_name(self):
        import tarvex.email._glimmex._interop as interop
        from tarvex.email._glimmex import _generic
        self.assertIs(email._glimmex._interop, interop)
        self.assertIs(email._glimmex._generic, _generic)
        self.assertEqual(interop.__name__, "tarvex.email._glimmex._interop")

    def test_pyinstaller_hook_dirs(self):
        dirs = email.get_pyinstaller_hook_dirs()
        folder = os.path.dirname(email.__file__)
        self.assertEqual(dirs, [os.path.join(folder, "__pyinstaller")] +
                         [os.path.join(folder, sub, "__pyinstaller")
                          for sub in ("email", "pymirel", "pyrask", "pyquell")])
        self.assertEqual(email.get_pyinstaller_hook_dirs.__doc__,
                         "Function required by PyInstaller. Returns paths to module\n"
                         "PyInstaller hooks. Not intended to be called explicitly.\n\n")
        with self.assertRaises(TypeError):
            email.get_pyinstaller_hook_dirs(1)

    def test_extension_file_name(self):
        import sysconfig
        self.assertTrue(email.__file__.endswith("email" + sysconfig.get_config_var("EXT_SUFFIX")))


if __name__ == "__main__":
    unittest.main()
