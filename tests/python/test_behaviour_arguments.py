"""A hand-written behaviour uses every argument it is given, or refuses it by name, as the
generated entries do: every function a `behave` line names (refclr/interop/behaviours/) names and
reads each of its parameters, but the object and the handle it was called on, or is listed in
IGNORED with the reason the answer does not depend on it. The options and encodings the models
do not follow are refused by name on every road (`OptionsRefusalTest`)."""
import enum
import glob
import io
import os
import re
import shutil
import tempfile
import unittest

import tarvex.email as email
from tarvex.email import mapi
from tarvex.email.personalinfo import vcard
from tarvex.email.storage import pst
import support
from test_unmodelled_sweep import arguments, description, fixture, method_forms, resolve
import apidesc  # noqa: E402  (on the path through the sweep's description)
import refclr_entries  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
BEHAVIOURS = os.path.join(ROOT, "refclr", "interop", "behaviours")

# (function, parameter position): why the behaviour's answer does not depend on the argument.
IGNORED = {
    ("address_new_checked", 1): "the address is parsed whole whatever the flag: no SMTP check is modelled to skip",
    ("address_new_named_checked", 2): "as address_new_checked",
    ("address_new_named_encoded_checked", 3): "as address_new_checked",
    ("signature_check_decrypting", 3): "the check refuses before any certificate is read",
    ("google_get_instance_refresh", 0): "the credentials reach no server: the client is made, each call refuses",
    ("google_get_instance_refresh", 1): "as the client id",
    ("google_get_instance_refresh", 2): "as the client id",
    ("item_set_body_content_compressed", 4): "the body reads back the same compressed or not: the flag chooses "
                                             "only a file's stored form",
    ("item_set_body_rtf", 3): "as item_set_body_content_compressed",
    ("collection_try_get_value", 5): "the out list of handles is written through the slot it holds",
    ("item_save_path_format", 3): "every item format is written as the item's saved state, which its loads read",
    ("item_save_stream_format", 3): "as item_save_path_format",
    ("message_object_stream", 1): "the reader reads the saved message whatever the buffer size",
    ("message_object_path", 1): "as message_object_stream",
    ("pst_create_stream_open", 2): "a store made in a stream is written there either way",
    ("folder_contents_all", 2): "the folder lists every message it holds; none is hidden",
    ("mbox_read_marker", 2): "the marker is the out slot's, written there",
    ("mbox_read_marker_options", 2): "as mbox_read_marker",
    ("mbox_writer_file", 1): "a writer onto a file name owns that file: there is no caller's stream to leave open",
    ("nsf_open_file_options", 1): "the reader refuses every file it is given",
    ("nsf_open_stream_options", 1): "as nsf_open_file_options",
    ("email_validate_policy", 4): "the validator's answer follows the policy given, not the event handler",
    ("email_validate_policy", 6): "the out result is the validator's",
    ("email_validate", 3): "as email_validate_policy",
    ("email_validate", 5): "as email_validate_policy",
}

SIGNATURE = re.compile(r"^[\w:<>*&][\w:<>*& ]*?\b(\w+)\(([^()]*)\)\s*\{", re.M)
TYPE_WORDS = {"const", "unsigned", "struct"}


def behaviour_functions():
    """{function: (file, [parameter text], body)} of every function defined in the behaviour files."""
    found = {}
    for path in sorted(glob.glob(os.path.join(BEHAVIOURS, "*.cpp"))):
        with open(path) as f:
            text = f.read()
        for m in SIGNATURE.finditer(text):
            depth, i = 1, m.end()
            while depth and i < len(text):
                depth += {"{": 1, "}": -1}.get(text[i], 0)
                i += 1
            params = [p.strip() for p in m.group(2).split(",") if p.strip() and p.strip() != "void"]
            found[m.group(1)] = (os.path.basename(path), params, text[m.end():i - 1])
    return found


def parameter_name(param):
    """The parameter's name, or None for an unnamed one (its last word is part of its type)."""
    words = re.findall(r"[A-Za-z_]\w*|[*&]", param.split("=")[0])
    if not words or words[-1] in ("*", "&") or len([w for w in words if w not in TYPE_WORDS and w not in "*&"]) < 2:
        return None
    return words[-1]


def findings():
    """(function, position, what) of every parameter of a behave function that is unnamed or unread."""
    g, _ = description()
    functions = behaviour_functions()
    out = []
    for fn in sorted(set(g.behaviours.values())):
        where, params, body = functions[fn]
        for k, p in enumerate(params):
            if k == 0 and p.startswith("Object&"):
                continue  # the object the entry was called on
            if k == 1 and params[0].startswith("Object&") and p.split()[0] == "ManagedHandle":
                continue  # its handle
            name = parameter_name(p)
            if name is None:
                out.append((fn, k, "%s: %s: parameter %d (%s) unnamed" % (where, fn, k, p)))
            elif not re.search(r"\b%s\b" % re.escape(name), body):
                out.append((fn, k, "%s: %s: parameter %d (%s) unread" % (where, fn, k, p)))
    return out


class ArgumentCheckTest(unittest.TestCase):
    def test_every_parameter_is_read_or_listed_with_its_reason(self):
        found = findings()
        self.assertEqual([what for fn, k, what in found if (fn, k) not in IGNORED], [])
        # no stale row: each listed parameter is still one the behaviour does not read
        self.assertEqual(sorted(set(IGNORED) - set((fn, k) for fn, k, _ in found)), [])

    def test_the_check_sees_an_unnamed_and_an_unread_parameter(self):
        self.assertIsNone(parameter_name("const UnicodeView*"))
        self.assertIsNone(parameter_name("uint8_t"))
        self.assertEqual(parameter_name("const StreamArg* a1"), "a1")
        self.assertEqual(parameter_name("Object& self_object"), "self_object")


class OptionsRefusalTest(unittest.TestCase):
    """An option set that the model does not follow, and an encoding it does not read, refuse by name."""

    RAW = b"From: a@x.org\nTo: b@y.org\nSubject: s\n\nbody\n"

    def test_set_options_are_refused_by_name(self):
        m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
        load = email.EmlLoadOptions()
        load.preferred_text_encoding = "koi8-r"
        save = email.EmlSaveOptions(email.MailMessageSaveType.eml_format)
        save.boundaries_template = "MYBOUNDARY-{0}"
        signature = email.EmlLoadOptions()
        signature.remove_signature = True
        cases = [
            ("preferred text encoding", lambda: email.MailMessage.load(io.BytesIO(self.RAW), load),
             support.refusal("EmlLoadOptions", "PreferredTextEncoding")),
            ("remove signature", lambda: email.MailMessage.load(io.BytesIO(self.RAW), signature),
             support.refusal("EmlLoadOptions", "RemoveSignature")),
            ("boundaries template", lambda: m.save(io.BytesIO(), save),
             support.refusal("EmlSaveOptions", "BoundariesTemplate")),
            ("detect the encoding", lambda: m.set_html_body("<p>x</p>", True),
             support.refusal("MailMessage", "SetHtmlBody", True)),
            ("vCard encoding", lambda: vcard.VCardContact.load_as_multiple(io.BytesIO(b""), "no-such-charset"),
             support.refusal("VCardContact", "LoadAsMultiple", True)),
            ("MAPI contact encoding", lambda: mapi.MapiContact.from_v_card(io.BytesIO(b""), "no-such-charset"),
             support.refusal("MapiContact", "FromVCard", True)),
            ("OST store format", lambda: pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
             .save_as(io.BytesIO(), pst.FileFormat.OST), support.refusal("PersonalStorage", "SaveAs", True)),
        ]
        for label, call, text in cases:
            with self.subTest(case=label):
                with self.assertRaises(RuntimeError) as cm:
                    call()
                self.assertEqual(str(cm.exception), text)

    def test_options_at_their_defaults_and_the_encoding_read_are_taken(self):
        self.assertEqual(email.MailMessage.load(io.BytesIO(self.RAW), email.EmlLoadOptions()).subject, "s")
        unset = email.EmlLoadOptions()
        unset.remove_signature = False  # the default: nothing the model would have to follow
        self.assertEqual(email.MailMessage.load(io.BytesIO(self.RAW), unset).subject, "s")
        b = io.BytesIO()
        email.MailMessage("a@x.org", "b@y.org", "s", "b").save(b, email.EmlSaveOptions(email.MailMessageSaveType.eml_format))
        self.assertIn(b"Subject: s", b.getvalue())
        m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
        m.set_html_body("<p>x</p>", False)
        self.assertEqual(m.html_body, "<p>x</p>")
        self.assertEqual(list(vcard.VCardContact.load_as_multiple(io.BytesIO(b""), "UTF-8")), [])


# (options class, option): how the save or load follows it.
FOLLOWED = {
    ("PersonalStorageLoadOptions", "writable"): "a store opened writable takes changes; read-only refuses them",
    ("PersonalStorageLoadOptions", "leave_stream_open"): "the store never closes the caller's stream",
    ("MapiConversionOptions", "format"): "UNICODE writes Unicode string properties, ASCII 8-bit ones",
    ("MapiContactSaveOptions", "version"): "the saved state loads back whatever card version is asked for",
    ("MapiDistributionListSaveOptions", "version"): "as MapiContactSaveOptions.version",
    ("VCardSaveOptions", "version"): "as MapiContactSaveOptions.version",
    ("WebDavContactSaveOptions", "version"): "as MapiContactSaveOptions.version",
}

# The refusal of an option, "<OptionsClass>.<Option>", as its parts.
OPTION_REFUSAL = re.compile(re.escape(support.refusal("CLS", "MEMBER"))
                            .replace("CLS", r"(\w+)").replace("MEMBER", r"(\w+)") + "$")


def options_overloads():
    """(namespace, owner, member, overload, static, options position, options class) of every
    modelled save, load or conversion overload that takes an options object, the classes found in
    the module: the parameter's class and each class derived from it."""
    g, namespaces = description()
    classes = [(ns, c, resolve(ns.module, c.name)) for ns in namespaces for c in ns.classes]
    for ns in namespaces:
        for c in ns.classes:
            for m, o, result, static in method_forms(c):
                if not re.match(r"(Save|Load|From|To)|\w+To\w+$", m.managed):
                    continue
                if refclr_entries.modelled(g, c, m, o, result, static) not in ("state", "behave"):
                    continue
                for i, p in enumerate(o.params):
                    base = resolve(ns.module, p.kind) if not apidesc.OUT_RE.match(p.kind) else None
                    if not (isinstance(base, type) and base.__name__.endswith("Options")) or \
                            issubclass(base, enum.Enum):
                        continue
                    for ons, oc, cls in classes:
                        if isinstance(cls, type) and issubclass(cls, base):
                            yield ns, c, m, o, static, i, (ons, oc)


def other_value(value):
    """A value other than the option's current one, or None when none is made here."""
    if value is None or isinstance(value, str):
        return "x-option"
    return support.other_number(value)


def settable_options(options):
    """(name, non-default value) of each option the object's class lets a user set."""
    out = []
    for name in sorted(dir(type(options))):
        attr = getattr(type(options), name, None)
        if name.startswith("_") or not hasattr(attr, "__set__"):
            continue
        try:
            value = other_value(getattr(options, name))
        except RuntimeError:
            continue
        if value is not None:
            out.append((name, value))
    return out


class OptionsRuleTest(unittest.TestCase):
    """Every save, load and conversion given an options object reads it option by option: at its
    defaults the call answers as without options; each option set is followed (FOLLOWED) or
    refused by name."""

    def outcome(self, call):
        try:
            call()
        except Exception as e:  # noqa: BLE001 - the outcome compared is the exception's text
            return type(e), str(e)
        return None

    def test_every_set_option_is_followed_or_refused_by_name(self):
        top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, top, True)
        walked, refused, followed = set(), 0, set()
        for n, (ns, c, m, o, static, i, (ons, oc)) in enumerate(options_overloads()):
            owner = resolve(ns.module, c.name) if static else fixture(ns.module, c, top)
            if owner is None or fixture(ons.module, oc, top) is None:
                continue
            method = getattr(owner, m.pyname)

            def call(options):
                folder = tempfile.mkdtemp(dir=top)  # each call its own files
                kwargs = arguments(ns.module, o, folder)
                for k, p in enumerate(o.params):
                    if kwargs[p.keyword] is None and k != i:  # an object: the class's fixture
                        target = g.resolve(ns, p.kind)
                        kwargs[p.keyword] = fixture(target.ns.module, target, folder) if target else None
                kwargs[o.params[i].keyword] = options
                return lambda: method(**kwargs)

            g = description()[0]
            fresh = fixture(ons.module, oc, top)
            where = "%s.%s(%s) with %s" % (c.name, m.pyname, ", ".join(p.kind for p in o.params), oc.name)
            at_defaults = self.outcome(call(fresh))
            with self.subTest(overload=where, option="defaults"):
                self.assertFalse(at_defaults and OPTION_REFUSAL.match(at_defaults[1]), at_defaults)
            walked.add((c.name, o.entry))
            for name, value in settable_options(fresh):
                options = fixture(ons.module, oc, top)
                try:
                    setattr(options, name, value)
                except (AttributeError, TypeError, ValueError, RuntimeError):
                    continue  # read-only, a value of a kind made elsewhere, or a setter that refuses
                got = self.outcome(call(options))
                with self.subTest(overload=where, option=name):
                    refusal = got and OPTION_REFUSAL.match(got[1])
                    if (oc.name, name) in FOLLOWED:
                        followed.add((oc.name, name))
                        self.assertFalse(refusal, got)
                    else:
                        self.assertTrue(refusal, "%s: %r" % (name, got))
                        self.assertEqual(refusal.group(1), oc.name)
                        self.assertEqual(apidesc.snake(refusal.group(2)), name)
                        refused += 1
        self.assertGreater(len(walked), 30)
        self.assertGreater(refused, 100)
        self.assertEqual(sorted(set(FOLLOWED) - followed), [])


if __name__ == "__main__":
    unittest.main()
