"""The enumeration builder's own failure steps (the castable marker and each
reflection method's store), provoked through the start-up fault injection
point in a fault-injection build. One child interpreter runs every row in
turn: a failed import, then the next, then one that succeeds in the same
process."""
import json
import unittest

from support import CHAIN_SOURCE, fault_injection_built, load_error, run_python


CHILD = """
import json, os, sys
""" + CHAIN_SOURCE + """
def left():
    return sorted(k for k in sys.modules if k == "tarvex.email" or k.startswith("tarvex.email."))
rows = []
for step in json.loads(sys.argv[1]):
    os.environ["TARVEX_TEST_FAIL_STEP"] = step
    try:
        import tarvex.email
        rows.append([step, [], left()])
    except BaseException as e:
        rows.append([step, chain(e), left()])
del os.environ["TARVEX_TEST_FAIL_STEP"]
import tarvex.email.mapi, pickle
BINDING = BINDING_NAMES
m = tarvex.email.mapi.MapiTaskPriority
final = [m.__module__, pickle.loads(pickle.dumps(list(m)[0])) is list(m)[0],
         [k for k in vars(m) if k in BINDING]]
print("RESULT " + json.dumps([rows, final]))
"""

R = "tarvex.email"


def enum_chain(full_name, own):
    """The ImportErrors of a failed enumeration build, outermost first: the
    load error, the module builder's -1013 with the full name, the builder's
    own report."""
    return [load_error(-1006), "Type initialization internal error (-1013) <%s>" % full_name, own]


def marker(full_name):
    short = full_name.rsplit(".", 1)[1]
    return ("enum_build:" + full_name,
            enum_chain(full_name, "Type initialization internal error (-1021) <%s>" % short))


def method(full_name, name):
    short = full_name.rsplit(".", 1)[1]
    return ("enum_build:%s.%s" % (full_name, name),
            enum_chain(full_name, "Type initialization internal error (-1020) <%s,%s>" % (short, name)))


# (step, the ImportError texts from the outermost inwards)
CASES = (
    marker(R + ".MailPriority"),                       # the root namespace
    marker(R + ".mapi.MapiTaskPriority"),              # a flag class with a negative member
    marker(R + ".clients.imap.SortingKey"),            # a flag class, a nested namespace
    method(R + ".mapi.NoteColor", "_type_of"),         # the first method stored
    method(R + ".mapi.MapiTaskPriority", "_cast_from"),  # the first instance method
    method(R + ".calendar.recurrences.Frequency", "_reinterpret_obj"),
    method(R + ".clients.activity.RecordType", "_is_assignable"),
    method(R + ".personalinfo.vcard.VCardUrlType", "get_type"),  # the last method stored
)

# the marker, then the reflection methods in the order they are stored
BINDING = ["_tarvex_clr_castable_obj", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_as_uni_enum",
           "_cast_as", "_is_assignable", "get_type"]


@unittest.skipUnless(fault_injection_built(), "the build carries no fault injection (the sanitizer build does)")
class EnumBuildFaultTest(unittest.TestCase):
    def test_every_step_then_a_clean_import(self):
        steps = [step for step, _ in CASES]
        code = CHILD.replace("sys.argv[1]", repr(json.dumps(steps))).replace("BINDING_NAMES", repr(BINDING))
        rc, out, err = run_python(code)
        self.assertEqual(rc, 0, err)
        line = [l for l in out.splitlines() if l.startswith("RESULT ")]
        self.assertEqual(len(line), 1, out + err)
        rows, final = json.loads(line[0][7:])
        self.assertEqual([r[0] for r in rows], steps)
        for (step, texts), (_, chain, left) in zip(CASES, rows):
            with self.subTest(step=step):
                # each coded ImportError chained (cause and context) to the next,
                # down to the step's own error
                expected = [["ImportError", t, True] for t in texts]
                expected.append(["MemoryError", "injected failure (%s)" % step, False])
                self.assertEqual(chain, expected)
                self.assertEqual(left, [])
        # the import after the failed ones builds the class whole
        module, pickles, own = final
        self.assertEqual(module, R + ".mapi")
        self.assertTrue(pickles)
        self.assertEqual(own, BINDING)


class EnumBuildRowsTest(unittest.TestCase):
    def test_the_names_of_the_rows_exist(self):
        # a row whose enumeration or method was renamed would fail nothing
        import tarvex.email.mapi  # noqa: F401 (enters the sub-modules)
        import sys
        for step, _ in CASES:
            with self.subTest(step=step):
                path = step.split(":", 1)[1].split(".")
                if path[-1] in BINDING:
                    path = path[:-1]
                module = sys.modules[".".join(path[:-1])]
                self.assertIn(path[-1], vars(module))


if __name__ == "__main__":
    unittest.main()
