"""Import-time failures: the sibling version test, missing siblings and
capsules. Each case runs in its own interpreter with its own environment."""
import unittest

from support import import_chain, load_error

PREFIX = "Unable to import module dependencies. Cannot import the %s module. "
SIBLINGS = (("tarvex.pymirel", "PYMIREL", -1009), ("tarvex.pyrask", "PYRASK", -1008))


def lower(module, text):
    return (PREFIX % module + "The %s module found has a version ('%s') that is lower than the "
            "referenced version of that module ('24.5.3.0')." % (module, text))


def incompatible(module, version, threshold):
    return (PREFIX % module + "The installed version of the module ('%s') is not compatible with "
            "the referenced vesion of the module ('24.5.3.0'). The installed version of the module "
            "is not compatible with the module versions < '%s'. Update dendend module "
            "'tarvex.email' to a latest version." % (version, threshold))


def no_version(module):
    return (PREFIX % module + "The %s module found does not have 'VERSION' attribute to check "
            "version compatibility." % module)


def no_threshold(module):
    return (PREFIX % module + "The %s module found does not have 'BACKWARD_COMPATIBILITY_THRESHOLD' "
            "attribute to check version compatibility." % module)


class VersionTestTest(unittest.TestCase):
    # (VERSION knob, THRESHOLD knob, expected inner message or None for accepted)
    CASES = (
        ("24.5.3.0", "24.5.3.0", None),
        ("25.0.0.0", None, None),              # field-wise: 0 < 5 in the second field
        ("24.5.4.-5", None, None),
        ("24.5.2.9", None, lambda m: lower(m, "24.5.2.9")),
        ("24.5.3.-1", None, lambda m: lower(m, "24.5.3.-1")),   # signed comparison
        ("-25.7.0.0", None, lambda m: lower(m, "-25.7.0.0")),
        ("24.5.3.0", "24.5.3.1", lambda m: incompatible(m, "24.5.3.0", "24.5.3.1")),
        ("99.0.0.0", "24.6.0.0", lambda m: incompatible(m, "99.0.0.0", "24.6.0.0")),
        ("absent", None, no_version),
        ("str", None, no_version),              # not a version object: never read as one
        ("int", None, no_version),
        ("24.5.3.0", "absent", no_threshold),
        ("24.5.3.0", "str", no_threshold),
    )

    def test_sibling_version_cases(self):
        for module, knob, code in SIBLINGS:
            for version, threshold, expected in self.CASES:
                env = {"TARVEX_TEST_%s_VERSION" % knob: version}
                if threshold is not None:
                    env["TARVEX_TEST_%s_THRESHOLD" % knob] = threshold
                with self.subTest(module=module, version=version, threshold=threshold):
                    chain, out, err = import_chain(**env)
                    if expected is None:
                        self.assertEqual(chain, [], err)
                        continue
                    self.assertEqual(chain, [["ImportError", load_error(code), True],
                                             ["ImportError", expected(module), False]])


class MissingSiblingTest(unittest.TestCase):
    def test_missing_pyrask_chains_to_the_import_error(self):
        chain, _, _ = import_chain("import sys; sys.modules['tarvex.pyrask'] = None\n")
        self.assertEqual(len(chain), 3, chain)
        self.assertEqual(chain[0], ["ImportError", load_error(-1008), True])
        self.assertEqual(chain[1], ["ImportError", PREFIX % "tarvex.pyrask" +
                                    "The module not found or errors occurred while initializing it.",
                                    True])
        self.assertEqual(chain[2][0], "ModuleNotFoundError")

    def test_pymirel_is_tested_first(self):
        chain, _, _ = import_chain("import sys; sys.modules['tarvex.pyrask'] = None; "
                                   "sys.modules['tarvex.pymirel'] = None\n")
        self.assertEqual(chain[0][1], load_error(-1009))

    def test_missing_capsules(self):
        cases = (
            ({"TARVEX_TEST_PYRASK_NO_CAPSULE": "1"}, -1008, "tarvex.pyrask._C_APIF"),
            ({"TARVEX_TEST_PYMIREL_NO_CAPSULE": "Enum"}, -1009, "tarvex.pymirel._C_APIT_Enum"),
            ({"TARVEX_TEST_PYMIREL_NO_CAPSULE": "Object"}, -1009, "tarvex.pymirel._C_APIT_Object"),
            ({"TARVEX_TEST_PYMIREL_NO_CAPSULE": "Type"}, -1009, "tarvex.pymirel._C_APIT_Type"),
        )
        for env, code, capsule in cases:
            with self.subTest(capsule=capsule):
                chain, _, _ = import_chain(**env)
                self.assertEqual(chain[:2], [["ImportError", load_error(code), True],
                                             ["ImportError", "can't import capsule '%s'" % capsule, True]])
                self.assertEqual(len(chain), 3)  # the capsule import's own error

    def test_import_succeeds_with_nothing_set(self):
        chain, _, err = import_chain()
        self.assertEqual(chain, [], err)


if __name__ == "__main__":
    unittest.main()


class CollectorStateTest(unittest.TestCase):
    """The import pauses the cyclic collector while it builds the module tree;
    afterwards the collector is in the state it was in, whether the import
    succeeded or failed."""
    CODE = """
import gc
%s
try:
    import tarvex.email
    ok = True
except ImportError:
    ok = False
print("STATE", ok, gc.isenabled())
"""

    def test_state_is_restored(self):
        from support import run_python
        for before, env, ok in (("", {}, True), ("gc.disable()", {}, True),
                                ("", {"TARVEX_REF_INIT_RC": "-5"}, False),
                                ("gc.disable()", {"TARVEX_REF_INIT_RC": "-5"}, False)):
            with self.subTest(before=before, env=env):
                rc, out, err = run_python(self.CODE % before, **env)
                self.assertEqual(rc, 0, err)
                self.assertIn("STATE %s %s" % (ok, before == ""), out)
