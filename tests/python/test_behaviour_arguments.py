"""A hand-written behaviour uses every argument it is given, or refuses it by name, as the
generated entries do: every function a `behave` line names (refclr/interop/behaviours/) names and
reads each of its parameters, but the object and the handle it was called on, or is listed in
IGNORED with the reason the answer does not depend on it. The options and encodings the models
do not follow are refused by name on every road (`OptionsRefusalTest`)."""
import glob
import io
import os
import re
import unittest

import tarvex.email as email
from tarvex.email import mapi
from tarvex.email.personalinfo import vcard
import support
from test_unmodelled_sweep import description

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
    ("pst_save_as_file", 3): "the store's saved state is one format, which every store load reads",
    ("pst_save_as_stream", 3): "as pst_save_as_file",
    ("pst_create_stream_open", 2): "a store made in a stream is written there either way",
    ("folder_contents_all", 2): "the folder lists every message it holds; none is hidden",
    ("mbox_read_marker", 2): "the marker is the out slot's, written there",
    ("mbox_read_marker_options", 2): "as mbox_read_marker",
    ("mbox_writer_stream", 1): "the writer frames every message the same way",
    ("mbox_writer_file", 1): "as mbox_writer_stream",
    ("convert_path_path_options", 2): "the conversion writes every message; its options choose nothing it models",
    ("convert_stream_stream_options", 2): "as convert_path_path_options",
    ("convert_into", 3): "as convert_path_path_options",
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


if __name__ == "__main__":
    unittest.main()
