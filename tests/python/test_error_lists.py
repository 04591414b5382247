"""Calls that fit no overload, a few per namespace, with the dispatcher's whole
list: one text per overload in trial order, each overload's own refusal (the
first argument its converters refuse, or the parser's count error), so that
two overloads of the same arity in another order, or an overload reporting
another's argument, fail here. No call reaches the managed side."""
import unittest

import tarvex.email as email
import tarvex.email.calendar as cal
import tarvex.email.clients.google as google
import tarvex.email.clients.imap as imap
import tarvex.email.clients.pop3 as pop3
import tarvex.email.clients.smtp as smtp
import tarvex.email.mapi as mapi
import tarvex.email.mime as mime
import tarvex.email.personalinfo as pi
import tarvex.email.personalinfo.vcard as vc
import tarvex.email.storage as storage
import tarvex.email.storage.pst as pst
from oracle import Oracle


def at_most(n, given):
    return "function takes at most %d argument%s (%d given)" % (n, "" if n == 1 else "s", given)


STR = "can't build String from '%s'"
STREAM = "can't build Stream from '%s'"
INT = "integer argument expected, got '%s'"
BOOL = "can't build bool from '%s'"


class WholeListTest(Oracle):
    def test_lists(self):
        cases = [
            ("email", "MailMessage.load(5)", lambda: email.MailMessage.load(5),
             [STR % "int", STREAM % "int", STR % "int", STREAM % "int"]),
            ("email", "Attachment(5)", lambda: email.Attachment(5),
             [STR % "int"] * 3 + [STREAM % "int"] * 3),
            ("mime", "ContentType(5)", lambda: mime.ContentType(5), [at_most(0, 1), STR % "int"]),
            ("mapi", "MapiMessage(1)", lambda: mapi.MapiMessage(1),
             [at_most(0, 1), "can't build OutlookMessageFormat value from 'int'", STR % "int", STR % "int"]),
            ("calendar", "Appointment(1)", lambda: cal.Appointment(1), [STR % "int"] * 5),
            ("personalinfo", "Contact.load('a', format=1)", lambda: pi.Contact.load("a", format=1),
             [at_most(1, 2), "can't build ContactLoadFormat value from 'int'", at_most(1, 2), STREAM % "str"]),
            ("personalinfo.vcard", "VCardContact().save('a', 1)", lambda: vc.VCardContact().save("a", 1),
             [at_most(1, 2), "can't build ContactSaveFormat value from 'int'",
              "can't build ContactSaveOptions value from 'int'", at_most(1, 2), STREAM % "str", STREAM % "str"]),
            ("storage", "MailStorageConverter.mbox_to_pst('a', 'b', 1)",
             lambda: storage.MailStorageConverter.mbox_to_pst("a", "b", 1),
             [at_most(2, 3)] * 4 + ["can't build MboxToPstConversionOptions value from 'int'", STREAM % "str",
                                    "can't build MboxStorageReader value from 'str'"]),
            ("storage.pst", "PersonalStorage.from_file(1)", lambda: pst.PersonalStorage.from_file(1),
             [STR % "int"] * 3),
            ("clients.pop3", "Pop3MessageInfoCollection().get_message(1.5)",
             lambda: pop3.Pop3MessageInfoCollection().get_message(1.5),
             [STR % "float", INT % "float"]),
            ("clients.pop3", "Pop3Client('h', 995, True)", lambda: pop3.Pop3Client("h", 995, True),
             [at_most(0, 3), at_most(1, 3), at_most(2, 3), at_most(2, 3),
              "can't build SecurityOptions value from 'bool'", STR % "int", STR % "int"] + [STR % "bool"] * 4),
            ("clients.smtp", "SmtpClient('h', 'u', 't', 1)", lambda: smtp.SmtpClient("h", "u", "t", 1),
             [at_most(0, 4), at_most(1, 4), at_most(2, 4), at_most(2, 4), at_most(3, 4), at_most(3, 4),
              "can't build SecurityOptions value from 'int'", INT % "str", INT % "str", BOOL % "int", BOOL % "int",
              INT % "str", INT % "str", at_most(3, 4), "can't build ITokenProvider value from 'str'",
              INT % "str", INT % "str"]),
            ("clients.imap", "ImapClient().select_folder(1.5)", lambda: imap.ImapClient().select_folder(1.5),
             ["can't build IConnection value from 'float'"] * 2 + [STR % "float"] * 2),
            ("clients.google", "GmailClient.get_instance(1, 'b')", lambda: google.GmailClient.get_instance(1, "b"),
             [STR % "int", STR % "int"]),
        ]
        for namespace, label, call, expected in cases:
            with self.subTest(namespace=namespace, call=label):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    call()
                self.assertEqual(cm.exception.args, (expected,))
                self.assertEqual([l for l in self.ref.calls() if l.split(" ", 1)[0].startswith("call_")], [])
        self.assertEqual(len({c[0] for c in cases}), 12)


if __name__ == "__main__":
    unittest.main()
