"""The AMP, anti-spam and bounce namespaces: module contents, the overload chains of
AmpMessage.save, the component and field constructors, SpamAnalyzer.train_filter routing,
the read-only BounceResult and the enumeration-valued properties; the call log is the oracle."""
import datetime
import io
import os
import sys
import unittest

import tarvex.email as email
import tarvex.email.amp as amp
import tarvex.email.antispam as antispam
import tarvex.email.bounce as bounce
from oracle import Oracle, binding_text, oid
from support import missing_entries_child

AMP_ENUMS = ("CarouselType", "FormMethod", "FormTarget", "LayoutType", "SectionHeaderType")
AMP_CLASSES = ("AmpAccordion", "AmpAnim", "AmpAttributes", "AmpCarousel", "AmpComponent", "AmpFitText",
               "AmpForm", "AmpImage", "AmpMessage", "AmpTimeago", "FormField", "Section", "SectionHeader",
               "SectionValue")
WHEN = datetime.datetime(2024, 3, 1, 9, 30)


class ModuleTest(unittest.TestCase):
    def test_leaf_modules_by_full_name(self):
        for mod, names in ((amp, AMP_ENUMS + AMP_CLASSES), (antispam, ("SpamAnalyzer",)),
                           (bounce, ("DSNAction", "BounceResult"))):
            with self.subTest(mod=mod.__name__):
                self.assertIs(sys.modules[mod.__name__], mod)
                self.assertEqual(mod.__package__, "tarvex.email")
                self.assertFalse(hasattr(mod, "__path__"))
                self.assertEqual(sorted(k for k in vars(mod) if not k.startswith("__")), sorted(names))

    def test_class_tree(self):
        self.assertIs(amp.AmpMessage.__base__, email.MailMessage)
        self.assertIs(amp.AmpAnim.__base__, amp.AmpImage)
        for name in ("AmpAccordion", "AmpCarousel", "AmpFitText", "AmpForm", "AmpImage", "AmpTimeago"):
            self.assertIs(getattr(amp, name).__base__, amp.AmpComponent)

    def test_enumerations(self):
        flag = "IntFlag" if sys.version_info >= (3, 6) else "IntEnum"
        self.assertEqual(amp.FormTarget.__base__.__name__, "IntEnum")
        self.assertEqual(bounce.DSNAction.__base__.__name__, flag)
        self.assertIs(amp.LayoutType(3), amp.LayoutType.RESPONSIVE)
        self.assertEqual(list(amp.SectionHeaderType.__members__),
                         ["H1", "H2", "H3", "H4", "H5", "H6", "HEADER"])
        self.assertIs(bounce.DSNAction(4), bounce.DSNAction.FAILED)
        with self.assertRaises(ValueError):
            amp.FormTarget(3)


class AmpMessageTest(Oracle):
    def test_save_overload_order(self):
        m = amp.AmpMessage()
        h = oid(m)
        self.ref.reset()
        m.save(io.BytesIO(), None)
        m.save("a.eml")
        m.save("a.eml", None)
        m.save(io.BytesIO())
        self.assertEqual(self.ref.calls(), ["call_000_Save %s stream{2} null" % h, 'call_000_Save %s "a.eml"' % h,
                                            'call_001_Save %s "a.eml" null' % h, "call_003_Save %s stream{2}" % h])
        with self.assertRaises(TypeError) as cm:
            m.save(1)
        self.assertErrorList(cm, 4)

    def test_message_built_iterated_saved_and_loaded(self):
        with amp.AmpMessage() as m:
            m.subject = "amp"
            m.amp_html_body = "<p>hi</p>"
            image = amp.AmpImage(10, 20)
            image.src = "a.png"
            m.add_amp_component(image)
            m.add_amp_component(None)
            self.assertEqual(list(m), [])
            self.assertEqual(m.amp_html_body, "<p>hi</p>")
            m.save("amp.eml")
            self.assertTrue(os.path.exists("amp.eml"))
            with open("amp.eml", "rb") as f:
                self.assertEqual(email.MailMessage.load(f).subject, "amp")
            with self.assertRaises(TypeError) as cm:
                m.add_amp_component(amp.AmpAttributes())
            self.assertEqual(str(cm.exception), "can't build AmpComponent value from 'tarvex.email.amp.AmpAttributes'")

    def test_constructor_chains(self):
        cases = (
            (amp.AmpTimeago, (WHEN,), "ctor_000_AmpTimeago"),
            (amp.AmpTimeago, (WHEN, 1, 2), "ctor_001_AmpTimeago"),
            (amp.FormField, (), "ctor_000_FormField"),
            (amp.FormField, ("label",), "ctor_001_FormField"),
            (amp.FormField, ("label", "text"), "ctor_002_FormField"),
        )
        for cls, args, entry in cases:
            with self.subTest(entry=entry):
                self.ref.reset()
                cls(*args)
                self.assertEqual(self.ref.entries(), [entry])
        for cls, args, count in ((amp.AmpTimeago, (WHEN, 1), 2), (amp.FormField, (1,), 3)):
            with self.assertRaises(TypeError) as cm:
                cls(*args)
            self.assertErrorList(cm, count)
        with self.assertRaises(TypeError) as cm:
            amp.AmpComponent()
        self.assertEqual(str(cm.exception), "type has no available constructor")

    def test_enum_and_bool_setters_refuse_plain_values(self):
        a, form = amp.AmpAttributes(), amp.AmpForm()
        cases = ((a, "layout", 2, "can't build LayoutType value from 'int'"),
                 (a, "is_fallback", 1, "can't build bool from 'int'"),
                 (form, "method", amp.FormTarget.BLANK, "can't build FormMethod value from 'FormTarget'"))
        for obj, name, value, text in cases:
            with self.subTest(name=name):
                with self.assertRaises(TypeError) as cm:
                    setattr(obj, name, value)
                self.assertEqual(str(cm.exception), text)
        a.layout = amp.LayoutType.FILL
        self.assertIs(a.layout, amp.LayoutType.FILL)
        with self.assertRaises(TypeError) as cm:
            amp.SectionHeader(1, "x")
        self.assertEqual(str(cm.exception), "can't build SectionHeaderType value from 'int'")
        self.ref.reset()
        amp.SectionHeader(amp.SectionHeaderType.H2, "x")
        self.assertEqual(self.ref.calls()[0], 'ctor_000_SectionHeader 1 "x"')


class SpamAnalyzerTest(Oracle):
    def test_train_filter_routing(self):
        sa = antispam.SpamAnalyzer()
        m = email.MailMessage()
        cases = ((("some text", False), {}, "call_002_TrainFilter"),
                 ((), {"message": m, "is_spam": True}, "call_001_TrainFilter"),
                 (([m], (m,)), {}, "call_000_TrainFilter"),
                 ((None, None), {}, "call_000_TrainFilter"))
        for args, kwargs, entry in cases:
            with self.subTest(entry=entry, args=args):
                self.ref.reset()
                sa.train_filter(*args, **kwargs)
                self.assertEqual(self.ref.entries()[-1:], [entry])
        with self.assertRaises(TypeError) as cm:
            sa.train_filter(m, 1)
        self.assertEqual(self.assertErrorList(cm, 3)[0], "can't build Array value from 'tarvex.email.MailMessage'")
        self.assertIsInstance(sa.test(m), float)

    def test_filter_trained_and_asked(self):
        sa = antispam.SpamAnalyzer()
        sa.train_filter("win money now", True)
        sa.train_filter("meeting notes attached", False)
        spam, ham = email.MailMessage(), email.MailMessage()
        spam.subject, spam.body = "Win MONEY", "now!"
        ham.subject, ham.body = "meeting", "notes win"
        self.assertEqual(sa.test(spam), 1.0)
        self.assertAlmostEqual(sa.test(ham), 1 / 3)
        sa.train_filter(message=ham, is_spam=False)
        self.assertAlmostEqual(sa.test(ham), 1 / 6)
        sa.reset()
        self.assertEqual(sa.test(spam), 0.0)
        with self.assertRaises(RuntimeError):
            sa.test(None)

    def test_constructor_chain(self):
        with self.assertRaises(TypeError) as cm:
            antispam.SpamAnalyzer(1)
        self.assertErrorList(cm, 3)
        self.ref.reset()
        antispam.SpamAnalyzer("db.bin")
        self.assertEqual(self.ref.entries()[:1], ["ctor_002_SpamAnalyzer"])


DSN_BODY = ("Reporting-MTA: dns; mx.example.com\r\nFinal-Recipient: rfc822; bob@example.com\r\n"
            "Action: failed\r\nStatus: 5.1.1\r\nDiagnostic-Code: smtp; 550 no such user\r\n")


class BounceResultTest(Oracle):
    def test_bounced_message_recognised(self):
        m = email.MailMessage()
        m.subject = "Undeliverable: hello"
        m.body = DSN_BODY
        r = m.check_bounced()
        self.assertIs(type(r), bounce.BounceResult)
        self.assertEqual((r.is_bounced, r.action, r.recipient, r.status, r.reason),
                         (True, bounce.DSNAction.FAILED, "bob@example.com", "5.1.1", "smtp; 550 no such user"))
        self.assertIs(r.action, r.action)
        self.assertIsNone(r.original_message)
        plain = email.MailMessage().check_bounced()
        self.assertEqual((plain.is_bounced, plain.action, plain.status), (False, bounce.DSNAction.NONE, None))

    def test_read_only_result(self):
        r = bounce.BounceResult()
        self.assertIs(r.is_bounced, False)
        self.assertIs(r.action, bounce.DSNAction.NONE)
        with self.assertRaises(AttributeError):
            r.reason = "x"
        with self.assertRaises(TypeError):
            bounce.BounceResult(1)
        self.assertIs(type(email.MailMessage().check_bounced()), bounce.BounceResult)


NS = "VekNs_Tarvex.VekNs_Email."
MAIL_MESSAGE = NS + "VekCs_MailMess_B80952C0"
AMP_COMPONENT = NS + "VekNs_Amp.VekCs_AmpCompo_7BAFB92D"
SPAM = NS + "VekNs_AntiSpam.VekCs_SpamAnal_30CDA260"
CHILD = r'''
import json, sys
import tarvex.email.amp as amp, tarvex.email.antispam as antispam, tarvex.email.bounce as bounce
CASES = {
    "message": lambda: amp.AmpMessage(),
    "anim": lambda: amp.AmpAnim(1, 2),
    "image": lambda: amp.AmpImage(1, 2),
    "accordion": lambda: amp.AmpAccordion(),
    "attributes": lambda: amp.AmpAttributes(),
    "spam": lambda: antispam.SpamAnalyzer(),
    "bounce": lambda: bounce.BounceResult(),
}
print("OUT " + json.dumps({k: run(f) for k, f in CASES.items()}))
'''


class BindingFailureTest(unittest.TestCase):
    maxDiff = None

    def test_own_and_referenced_failures(self):
        results = missing_entries_child(CHILD, [(MAIL_MESSAGE, "get_Subject"), (AMP_COMPONENT, "get_Fallback"),
                                                (SPAM, "call_000_Reset")])
        referenced = ["TypeError", "one or more refereced type is not initialized"]
        message = binding_text(MAIL_MESSAGE, "get_Subject")
        component = binding_text(AMP_COMPONENT, "get_Fallback")
        self.assertEqual(results, {
            "message": [referenced, ["TypeError", message]],
            "anim": [referenced, ["TypeError", component]],
            "image": [referenced, ["TypeError", component]],
            "accordion": [referenced, ["TypeError", component]],
            "attributes": ["ok", "AmpAttributes"],
            "spam": [["TypeError", binding_text(SPAM, "call_000_Reset")]],
            "bounce": ["ok", "BounceResult"],
        })


if __name__ == "__main__":
    unittest.main()
