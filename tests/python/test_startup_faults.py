"""Every coded failure of the module builders, provoked in a child interpreter
through the start-up fault injection point (TARVEX_TEST_FAIL_STEP names the
step to fail; only builds configured with TARVEX_FAULT_INJECTION carry it, the
sanitizer build among them). Each child prints the import's error chain and
the tarvex.email modules left in sys.modules."""
import enum
import json
import sys
import unittest

from support import CHAIN_SOURCE, fault_injection_built, load_error, run_python


CHILD = """
import json, sys
""" + CHAIN_SOURCE + """
try:
    import tarvex.email
    result = []
except BaseException as e:
    result = chain(e)
left = sorted(k for k in sys.modules if k == "tarvex.email" or k.startswith("tarvex.email."))
print("RESULT " + json.dumps([result, left]))
"""


def type_init(code, name):
    return "Type initialization internal error (%d) <%s>" % (code, name)


def member_init(code, owner, name):
    return "Type initialization internal error (%d) <%s,%s>" % (code, owner, name)


def module_init(code, name):
    return "Module initialization internal error (%d) <%s>" % (code, name)


def submodule_init(code, parent, child):
    return "Module initialization internal error (%d) <%s,%s>" % (code, parent, child)


R = "tarvex.email"
G = "tarvex.email._glimmex._generic"

# (step to fail, the ImportError texts from the outermost inwards)
CASES = (
    # the root module tree: code -1006 chained to the builder's own code
    ("module:tarvex.email", [load_error(-1006), module_init(-1003, R)]),
    ("module:tarvex.email.mime", [load_error(-1006), module_init(-1003, R + ".mime")]),
    ("submodule:tarvex.email.mime", [load_error(-1006), submodule_init(-1002, R, R + ".mime")]),
    ("submodule:tarvex.email.mapi.msg", [load_error(-1006), submodule_init(-1002, R + ".mapi", R + ".mapi.msg")]),
    ("enum:tarvex.email.MailPriority", [load_error(-1006), type_init(-1013, R + ".MailPriority")]),
    ("add:tarvex.email.MailPriority", [load_error(-1006), member_init(-1014, R, R + ".MailPriority")]),
    ("add:tarvex.email.MailAddress", [load_error(-1006), member_init(-1014, R, R + ".MailAddress")]),
    ("add:tarvex.email.MhtTemplateName.Contact",
     [load_error(-1006), member_init(-1014, R + ".MhtTemplateName", R + ".MhtTemplateName.Contact")]),
    ("ready:tarvex.email.MailAddress", [load_error(-1006), type_init(-1015, R + ".MailAddress")]),
    ("ready:tarvex.email.mime.ContentType", [load_error(-1006), type_init(-1015, R + ".mime.ContentType")]),
    ("host_marker:tarvex.email.MailMessage", [load_error(-1006), type_init(-1016, R + ".MailMessage")]),
    ("additional:tarvex.email.MailMessage", [load_error(-1006), type_init(-1017, R + ".MailMessage")]),
    ("implicit:tarvex.email.MailMessage", [load_error(-1006), type_init(-1018, R + ".MailMessage")]),
    ("castable_marker:tarvex.email.MailMessage", [load_error(-1006), type_init(-1021, R + ".MailMessage")]),
    ("statics:tarvex.email.HeaderType",
     [load_error(-1006), member_init(-1020, R + ".HeaderType", "{first static}")]),
    ("package:tarvex.email", [load_error(-1006), module_init(-1022, R)]),
    # entering a type into the TypeRegistry: the type's initialization fails
    ("register:tarvex.email.MailAddress", [load_error(-1006), type_init(-1015, R + ".MailAddress")]),
    ("register:tarvex.email.mapi.MapiMessage", [load_error(-1006), type_init(-1015, R + ".mapi.MapiMessage")]),
    ("register:tarvex.email.clients.imap.ImapClient",
     [load_error(-1006), type_init(-1015, R + ".clients.imap.ImapClient")]),
    ("register:tarvex.email.clients.imap.models.ImapMoveMessages",
     [load_error(-1006), type_init(-1015, R + ".clients.imap.models.ImapMoveMessages")]),
    ("register:tarvex.email.clients.EmailClient", [load_error(-1006), type_init(-1015, R + ".clients.EmailClient")]),
    ("register:tarvex.email.clients.TokenProvider.Google",
     [load_error(-1006), type_init(-1015, R + ".clients.TokenProvider.Google")]),
    ("register:tarvex.email.clients.deliveryservice.mailgun.MailgunClient",
     [load_error(-1006), type_init(-1015, R + ".clients.deliveryservice.mailgun.MailgunClient")]),
    ("package:tarvex.email.mime", [load_error(-1006), module_init(-1022, R + ".mime")]),
    # the mapi namespace: readying, enumerations, the per-class steps, the package attributes
    ("module:tarvex.email.mapi", [load_error(-1006), module_init(-1003, R + ".mapi")]),
    ("ready:tarvex.email.mapi.MapiMessage", [load_error(-1006), type_init(-1015, R + ".mapi.MapiMessage")]),
    ("enum:tarvex.email.mapi.BodyContentType", [load_error(-1006), type_init(-1013, R + ".mapi.BodyContentType")]),
    ("enum:tarvex.email.mapi.MapiMessageFlags", [load_error(-1006), type_init(-1013, R + ".mapi.MapiMessageFlags")]),
    ("add:tarvex.email.mapi.ReactionType",
     [load_error(-1006), member_init(-1014, R + ".mapi", R + ".mapi.ReactionType")]),
    ("add:tarvex.email.mapi.MapiNote", [load_error(-1006), member_init(-1014, R + ".mapi", R + ".mapi.MapiNote")]),
    ("additional:tarvex.email.mapi.MapiMessage", [load_error(-1006), type_init(-1017, R + ".mapi.MapiMessage")]),
    ("implicit:tarvex.email.mapi.MapiPropertyCollection",
     [load_error(-1006), type_init(-1018, R + ".mapi.MapiPropertyCollection")]),
    ("host_marker:tarvex.email.mapi.MapiAttachment", [load_error(-1006), type_init(-1016, R + ".mapi.MapiAttachment")]),
    ("castable_marker:tarvex.email.mapi.UserReaction",
     [load_error(-1006), type_init(-1021, R + ".mapi.UserReaction")]),
    ("statics:tarvex.email.mapi.PropertyDescriptor",
     [load_error(-1006), member_init(-1020, R + ".mapi.PropertyDescriptor", "use_8_bit_string_as_unicode")]),
    ("statics:tarvex.email.mapi.KnownPropertySets",
     [load_error(-1006), member_init(-1020, R + ".mapi.KnownPropertySets", "MEETING")]),
    # the tabled attributes: the first, a middle and the last record
    ("tarvex.email.mapi.MapiPropertyTag:IPM_APPOINTMENT_ENTRYID",
     [load_error(-1006), member_init(-1020, R + ".mapi.MapiPropertyTag", "IPM_APPOINTMENT_ENTRYID")]),
    ("tarvex.email.mapi.MapiPropertyTag:EMS_AB_ADMD",
     [load_error(-1006), member_init(-1020, R + ".mapi.MapiPropertyTag", "EMS_AB_ADMD")]),
    ("tarvex.email.mapi.MapiPropertyTag:SMTP_ADDRESS_W",
     [load_error(-1006), member_init(-1020, R + ".mapi.MapiPropertyTag", "SMTP_ADDRESS_W")]),
    ("tarvex.email.mapi.KnownPropertyList:values",
     [load_error(-1006), member_init(-1020, R + ".mapi.KnownPropertyList", "values")]),
    ("tarvex.email.mapi.KnownPropertyList:YPOS",
     [load_error(-1006), member_init(-1020, R + ".mapi.KnownPropertyList", "YPOS")]),
    ("package:tarvex.email.mapi", [load_error(-1006), module_init(-1022, R + ".mapi")]),
    # _glimmex and its sub-modules: code -1005
    ("submodule:tarvex.email._glimmex", [load_error(-1005), submodule_init(-1002, R, R + "._glimmex")]),
    ("module:" + G, [load_error(-1005), module_init(-1003, G)]),
    ("submodule:" + G, [load_error(-1005), submodule_init(-1002, R + "._glimmex", G)]),
    ("ready:" + G + "._ListWrapper_F1A3EFF1", [load_error(-1005), type_init(-1015, G + "._ListWrapper_F1A3EFF1")]),
    ("additional:" + G + "._IterWrapper_3F93F448", [load_error(-1005), type_init(-1017, G + "._IterWrapper_3F93F448")]),
    ("add:" + G + "._IterWrapper_3F93F448", [load_error(-1005), member_init(-1014, G, G + "._IterWrapper_3F93F448")]),
    ("ready:tarvex.email._glimmex._interop._StreamWrapper",
     [load_error(-1005), type_init(-1015, "tarvex.email._glimmex._interop._StreamWrapper")]),
    # the root's own last steps
    ("ready:tarvex.email._ModuleVersionType", [load_error(-1004), type_init(-1015, R + "._ModuleVersionType")]),
    ("add:tarvex.email.VERSION", [load_error(-1001)]),
    ("add:tarvex.email._BACKWARD_COMPATIBILITY_THRESHOLD", [load_error(-1019)]),
)


# ---- every builder's steps, found from a good import ------------------------------------
# The classes whose static attributes come from a table of records: their
# installer's injection step is "<type name>:<attribute>", not "statics".
TABLED = ("tarvex.email.mapi.MapiPropertyTag", "tarvex.email.mapi.KnownPropertyList")
GLIMMEX = R + "._glimmex"


def in_glimmex(module):
    return module == GLIMMEX or module.startswith(GLIMMEX + ".")


def tree():
    """{module name: (classes, nested classes, enumeration names)} of the
    imported module tree, each in the order the module holds them. The
    namespace builders' classes are the wrapper types (they carry the host
    marker); the runtime modules' are every type they hold."""
    out = {}
    for name in sorted(k for k in sys.modules if k == R or k.startswith(R + ".")):
        m = sys.modules[name]
        classes, nested, enums = [], [], []
        for k, v in vars(m).items():
            if isinstance(v, enum.EnumMeta):
                enums.append(k)
            elif isinstance(v, type) and v.__module__ == name and v.__name__ == k and (
                    in_glimmex(name) or "_tarvex_clr_host" in vars(v)):
                classes.append(v)
                nested += [n for n in vars(v).values() if isinstance(n, type) and n.__module__ == full(v)]
        out[name] = (classes, nested, enums)
    return out


def full(cls):
    return "%s.%s" % (cls.__module__, cls.__name__)


def last(types, test=lambda t: True):
    found = [t for t in types if test(t)]
    return found[-1] if found else None


def statics_of(cls):
    return [k for k, v in vars(cls).items() if type(v).__name__ == "_FieldDescrType"]


def builder_rows():
    """One row per (builder, step kind it has), and one per statics
    populator: the step, the ImportError texts from the outermost inwards. A
    kind's row fails the builder's last item of that kind, so every item
    before it was built first."""
    modules = tree()
    # The runtime types namespace classes list as interfaces are readied while
    # the module tree is built (code -1006), before the _glimmex builders run.
    readied_by_tree = set()
    for name, (classes, nested, _) in modules.items():
        if not in_glimmex(name):
            for c in classes + nested:
                readied_by_tree |= {full(i) for i in vars(c).get("_additional_interfaces", ())
                                    if in_glimmex(i.__module__)}
    rows = []
    for name, (classes, nested, enums) in modules.items():
        code = -1005 if in_glimmex(name) else -1006

        def row(step, text):
            rows.append((step, [load_error(code), text]))

        row("module:" + name, module_init(-1003, name))
        if name != R:
            row("submodule:" + name, submodule_init(-1002, name.rpartition(".")[0], name))
        if not in_glimmex(name):
            row("package:" + name, module_init(-1022, name))
        types = classes + nested
        t = last(types, lambda t: full(t) not in readied_by_tree)
        if t:
            row("ready:" + full(t), type_init(-1015, full(t)))
        if not in_glimmex(name) and types:
            row("register:" + full(types[-1]), type_init(-1015, full(types[-1])))
        t = last(types, lambda t: "_additional_interfaces" in vars(t))
        if t:
            row("additional:" + full(t), type_init(-1017, full(t)))
            row("implicit:" + full(t), type_init(-1018, full(t)))
        t = last(types, lambda t: "_tarvex_clr_host" in vars(t))
        if t:
            row("host_marker:" + full(t), type_init(-1016, full(t)))
            row("castable_marker:" + full(t), type_init(-1021, full(t)))
        if classes:
            row("add:" + full(classes[-1]), member_init(-1014, name, full(classes[-1])))
        if nested:
            t = nested[-1]
            row("add:" + full(t), member_init(-1014, t.__module__, full(t)))
        # every statics populator is a function of its own: a row for each
        for t in types:
            if statics_of(t) and full(t) not in TABLED:
                row("statics:" + full(t), member_init(-1020, full(t), statics_of(t)[0]))
        for t in types:
            if full(t) in TABLED:
                for attribute in (statics_of(t)[0], statics_of(t)[-1]):
                    row("%s:%s" % (full(t), attribute), member_init(-1020, full(t), attribute))
        if enums:
            e = "%s.%s" % (name, enums[-1])
            row("enum:" + e, type_init(-1013, e))
            row("add:" + e, member_init(-1014, name, e))
    # the root's readiness of each runtime type its namespaces list
    for t in sorted(readied_by_tree):
        rows.append(("ready:" + t, [load_error(-1006), type_init(-1015, t)]))
    # the root's own runtime types (the descriptor types), readied and added
    # first; the version type is the last step of the import, a row of CASES
    root = sys.modules[R]
    version_type = type(root.VERSION)
    for k, v in vars(root).items():
        if isinstance(v, type) and not isinstance(v, enum.EnumMeta) and v.__module__ == R and v.__name__ == k \
                and "_tarvex_clr_host" not in vars(v) and v is not version_type:
            rows.append(("ready:" + full(v), [load_error(-1006), type_init(-1015, full(v))]))
            rows.append(("add:" + full(v), [load_error(-1006), member_init(-1014, R, full(v))]))
    return rows


# What a complete import holds: each module's attribute names, and the number
# of dictionary entries of each type it holds. Run here and in the children.
SHAPE = """
def shape():
    out = {}
    for name in sorted(k for k in sys.modules if k == "tarvex.email" or k.startswith("tarvex.email.")):
        out[name] = [[k, len(vars(v)) if isinstance(v, type) else None]
                     for k, v in vars(sys.modules[name]).items() if k not in ("__loader__", "__spec__")]
    return out
"""
exec(SHAPE)


# Fails each step of STEPS in turn in one interpreter, then imports without a
# fault. Prints, per step, the error chain and the tarvex.email modules left in
# sys.modules; then the last import's chain and shape().
BATCH_CHILD = """
import json, os, sys
R = "tarvex.email"
""" + CHAIN_SOURCE + """
def attempt():
    try:
        import tarvex.email
        result = []
    except BaseException as e:
        result = chain(e)
    return [result, sorted(k for k in sys.modules if k == R or k.startswith(R + "."))]
for step in STEPS:
    os.environ["TARVEX_TEST_FAIL_STEP"] = step
    print("STEP " + json.dumps(attempt()))
del os.environ["TARVEX_TEST_FAIL_STEP"]
print("LAST " + json.dumps([attempt()[0], shape()]))
"""

BATCH = 120  # steps per child interpreter


@unittest.skipUnless(fault_injection_built(), "the build carries no fault injection (the sanitizer build does)")
class EveryBuilderTest(unittest.TestCase):
    def test_every_step_kind_of_every_builder(self):
        import tarvex.email  # noqa: F401  (the good import the rows are found from)
        rows = builder_rows()
        complete = shape()
        builders = {step.split(":", 1)[1] for step, _ in rows if step.startswith("module:")}
        self.assertEqual(builders, set(complete))
        for start in range(0, len(rows), BATCH):
            batch = rows[start:start + BATCH]
            code = "import sys\nSTEPS = %r\n%s%s" % ([s for s, _ in batch], SHAPE, BATCH_CHILD)
            rc, out, err = run_python(code)
            self.assertEqual(rc, 0, err)
            steps = [json.loads(l[5:]) for l in out.splitlines() if l.startswith("STEP ")]
            lasts = [json.loads(l[5:]) for l in out.splitlines() if l.startswith("LAST ")]
            self.assertEqual((len(steps), len(lasts)), (len(batch), 1), out + err)
            for (step, texts), (chain, left) in zip(batch, steps):
                with self.subTest(step=step):
                    expected = [["ImportError", t, True] for t in texts]
                    expected.append(["MemoryError", "injected failure (%s)" % step, False])
                    self.assertEqual(chain, expected)
                    self.assertEqual(left, [])
            # after every failure of the batch, an import in the same process
            # builds the whole tree
            with self.subTest(after=batch[-1][0]):
                self.assertEqual(lasts[0], [[], complete])


@unittest.skipUnless(fault_injection_built(), "the build carries no fault injection (the sanitizer build does)")
class StartupFaultTest(unittest.TestCase):
    def run_child(self, step):
        rc, out, err = run_python(CHILD, TARVEX_TEST_FAIL_STEP=step)
        self.assertEqual(rc, 0, err)
        line = [l for l in out.splitlines() if l.startswith("RESULT ")]
        self.assertEqual(len(line), 1, out + err)
        return json.loads(line[0][7:])

    def first_static(self, type_name):
        rc, out, err = run_python("import tarvex.email as e\n"
                                  "print([k for k, v in vars(e.%s).items() "
                                  "if type(v).__name__ == '_FieldDescrType'][0])" % type_name)
        self.assertEqual(rc, 0, err)
        return out.strip()

    def test_every_code(self):
        first_static = self.first_static("HeaderType")
        for step, texts in CASES:
            with self.subTest(step=step):
                texts = [t.replace("{first static}", first_static) for t in texts]
                chain, left = self.run_child(step)
                # the coded ImportErrors, each chained (cause and context) to the
                # next, down to the step's own error
                expected = [["ImportError", t, True] for t in texts]
                expected.append(["MemoryError", "injected failure (%s)" % step, False])
                self.assertEqual(chain, expected)
                self.assertEqual(left, [])

    def test_a_step_that_is_not_reached_changes_nothing(self):
        chain, left = self.run_child("ready:tarvex.email.NoSuchType")
        self.assertEqual(chain, [])
        self.assertIn("tarvex.email.mime", left)


if __name__ == "__main__":
    unittest.main()
