"""Scenarios over the reference POP3 mailbox and SMTP sink: counting, listing, fetching,
saving and deleting messages; sending and forwarding, with what the sink received read
back and a refused recipient raising its exception type as a managed error; fluent models
that read the iterables they are given during the call."""
import ctypes
import gc
import io
import os
import sys
import unittest

import tarvex.email as email
import tarvex.email.clients.pop3 as pop3
import tarvex.email.clients.smtp as smtp
from oracle import Oracle, handle_of, oid
import support

REFUSED = "Proxy error(Tarvex.Email.Clients.Smtp.%s): " % smtp.SmtpFailedRecipientException.__name__


class Contents(object):
    """The list storage of a managed object, as the reference side shows it."""

    def __init__(self, lib):
        self.fn = lib.tarvex_ref_list_text
        self.fn.restype = ctypes.c_int
        self.fn.argtypes = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int)

    def __call__(self, obj):
        h = handle_of(obj)
        n = self.fn(h, None, 0)
        if n < 0:
            return None
        buf = ctypes.create_string_buffer(n + 1)
        self.fn(h, buf, n + 1)
        return buf.value.decode("utf-8")


class FailingRead(io.RawIOBase):
    def readable(self):
        return True

    def readinto(self, b):
        raise OSError("disk gone")


def address(text):
    a = email.MailAddress(text)
    a.address = text
    return a


def message(subject, sender, *to):
    m = email.MailMessage()
    m.subject = subject
    m.from_address = address(sender)
    for t in to:
        m.to.append(address(t))
    return m


class Pop3MailboxTest(Oracle):
    def setUp(self):
        super(Pop3MailboxTest, self).setUp()
        self.client = pop3.Pop3Client("pop.example.com", 995, "user", "secret")

    def listing(self):
        return [(i.sequence_number, i.unique_id, i.subject) for i in self.client.list_messages()]

    def test_count_list_and_fetch(self):
        c = self.client
        self.assertEqual(c.get_message_count(), 3)
        self.assertEqual(self.listing(), [(1, "uid-0001", "Welcome"), (2, "uid-0002", "Invoice 42"),
                                          (3, "uid-0003", "Meeting notes")])
        infos = c.list_messages()
        self.assertIs(type(infos[0]), pop3.Pop3MessageInfo)
        sizes = [i.size for i in infos]
        self.assertTrue(all(s > 0 for s in sizes), sizes)
        box = c.get_mailbox_info()
        self.assertEqual((box.message_count, box.occupied_size), (3, sum(sizes)))
        for number, subject in ((1, "Welcome"), (3, "Meeting notes")):
            with self.subTest(number=number):
                fetched = c.fetch_message(number)
                self.assertIs(type(fetched), email.MailMessage)
                self.assertEqual(fetched.subject, subject)
        self.assertIsNot(c.fetch_message(1), c.fetch_message(1))
        self.assertNotEqual(oid(c.fetch_message(1)), oid(c.fetch_message(1)))  # a new message per retrieval
        for bad in (0, 4, -1):
            with self.subTest(bad=bad), self.assertRaises(RuntimeError) as cm:
                c.fetch_message(bad)
            self.assertEqual(str(cm.exception), "Proxy error(InvalidOperationException): There is no message %d "
                                                "in the mailbox." % bad)

    def test_save_message_to_a_file(self):
        self.client.save_message(2, "second.eml")
        self.assertTrue(os.path.getsize("second.eml") > 0)
        self.assertEqual(email.MailMessage.load("second.eml").subject, "Invoice 42")
        with self.assertRaises(RuntimeError):
            self.client.save_message(9, "none.eml")
        self.assertFalse(os.path.exists("none.eml"))

    def test_delete_marks_until_commit(self):
        c = self.client
        c.delete_message(2)
        # marked: hidden from the count and the listing, numbers unchanged
        self.assertEqual(c.get_message_count(), 2)
        self.assertEqual([n for n, _, _ in self.listing()], [1, 3])
        with self.assertRaises(RuntimeError) as cm:
            c.fetch_message(2)
        self.assertIn("There is no message 2", str(cm.exception))
        with self.assertRaises(RuntimeError):
            c.delete_message(2)
        self.assertEqual(c.fetch_message(3).subject, "Meeting notes")
        c.commit_deletes()
        self.assertEqual(self.listing(), [(1, "uid-0001", "Welcome"), (2, "uid-0003", "Meeting notes")])
        self.assertEqual(c.fetch_message(2).subject, "Meeting notes")
        self.assertEqual(c.get_mailbox_info().message_count, 2)
        other = pop3.Pop3Client("pop.example.com")
        self.assertEqual(other.get_message_count(), 3)  # each client has its own mailbox

    def test_other_overloads_refuse_unless_scripted(self):
        c = self.client
        for call, member in ((lambda: c.get_message_count(True), "GetMessageCount"),
                             (lambda: c.list_messages(True), "ListMessages"),
                             (lambda: c.delete_message("uid-0001"), "DeleteMessage")):
            with self.subTest(member=member):
                with self.assertRaises(RuntimeError) as cm:
                    call()
                self.assertEqual(str(cm.exception), support.refusal("Pop3Client", member))
        self.assertEqual(c.get_message_count(), 3)
        self.neutral("call_002_GetMessageCount")
        self.assertEqual(c.get_message_count(), 0)
        self.assertEqual(c.get_message_count(), 3)


class SmtpSinkTest(Oracle):
    def setUp(self):
        super(SmtpSinkTest, self).setUp()
        self.client = smtp.SmtpClient("smtp.example.com", 587, "user", "secret")
        self.sink = Contents(self.ref.lib)

    def test_send_and_forward_reach_the_sink(self):
        c = self.client
        self.assertIsNone(self.sink(c))
        c.send(message("Hello", "ann@example.com", "bob@example.com", "cy@example.com"))
        c.forward("ann@example.com", "dee@example.com", message("Fwd: Notes", "eve@example.com", "ann@example.com"))
        self.assertEqual(self.sink(c), '"send from=ann@example.com to=bob@example.com,cy@example.com subject=Hello" '
                                       '"forward from=ann@example.com to=dee@example.com subject=Fwd: Notes"')

    def test_text_beyond_ascii_reaches_the_sink_unchanged(self):
        c = self.client
        c.send(message("Gr\u00fc\u00dfe \u4e2d \U0001f600", "j\u00fcrgen@example.com", "\u5f20@example.com"))
        self.assertEqual(self.sink(c), '"send from=j\u00fcrgen@example.com to=\u5f20@example.com '
                                       'subject=Gr\u00fc\u00dfe \u4e2d \U0001f600"')
        with self.assertRaises(RuntimeError) as cm:
            c.forward("a@b.c", "\u00e9l\u00e8ve@invalid.example", message("m", "a@b.c", "d@e.f"))
        self.assertIn("<\u00e9l\u00e8ve@invalid.example>", str(cm.exception))

    def test_refused_recipient_raises_its_exception_type(self):
        c = self.client
        cases = [("send", lambda: c.send(message("x", "ann@example.com", "bob@example.com", "zed@Invalid.Example")),
                  "zed@Invalid.Example"),
                 ("forward", lambda: c.forward("ann@example.com", "yul@invalid.example", message("y", "a@b.c", "d@e.f")),
                  "yul@invalid.example")]
        for name, call, rejected in cases:
            with self.subTest(name=name):
                with self.assertRaises(RuntimeError) as cm:
                    call()
                self.assertEqual(str(cm.exception), REFUSED + "Mailbox unavailable. The server response was: "
                                 "5.1.1 <%s>: Recipient address rejected" % rejected)
        self.assertIsNone(self.sink(c))  # nothing was delivered
        c.send(message("ok", "ann@example.com", "bob@example.com"))
        self.assertEqual(self.sink(c), '"send from=ann@example.com to=bob@example.com subject=ok"')

    def test_cc_and_bcc_are_recipients_of_the_envelope(self):
        def envelope(subject, to=(), cc=(), bcc=()):
            m = message(subject, "ann@example.com", *to)
            for kind, addresses in ((m.cc, cc), (m.bcc, bcc)):
                for a in addresses:
                    kind.append(address(a))
            return m
        # (message, the recipients delivered to, or the address refused)
        cases = [(envelope("cc only", cc=["cy@example.com"]), "cy@example.com", None),
                 (envelope("bcc only", bcc=["dee@example.com"]), "dee@example.com", None),
                 (envelope("all", ["bob@example.com"], ["cy@example.com"], ["dee@example.com", "eve@example.com"]),
                  "bob@example.com,cy@example.com,dee@example.com,eve@example.com", None),
                 (envelope("cc refused", ["bob@example.com"], ["zed@Invalid.Example"]), None, "zed@Invalid.Example"),
                 (envelope("bcc refused", ["bob@example.com"], bcc=["yul@invalid.example"]), None,
                  "yul@invalid.example")]
        for m, delivered, rejected in cases:
            with self.subTest(m.subject):
                c = smtp.SmtpClient("smtp.example.com", 587, "user", "secret")
                if rejected:
                    with self.assertRaises(RuntimeError) as cm:
                        c.send(m)
                    self.assertEqual(str(cm.exception), REFUSED + "Mailbox unavailable. The server response was: "
                                     "5.1.1 <%s>: Recipient address rejected" % rejected)
                    self.assertIsNone(self.sink(c))  # nothing was delivered, not even to the others
                else:
                    c.send(m)
                    self.assertEqual(self.sink(c), '"send from=ann@example.com to=%s subject=%s"' % (delivered,
                                                                                                    m.subject))

    def test_content_that_cannot_be_read_is_never_sent(self):
        c = self.client
        for name, deliver in (("send", c.send), ("forward", lambda m: c.forward("ann@example.com", "dee@example.com", m))):
            with self.subTest(name):
                m = message("has bad att", "ann@example.com", "bob@example.com")
                m.attachments.append(email.Attachment(FailingRead(), "bad.bin", "application/octet-stream"))
                with self.assertRaises(OSError):  # the stream's own error, before any record
                    deliver(m)
        self.assertIsNone(self.sink(c))

    def test_refusals_of_incomplete_envelopes(self):
        c = self.client
        cases = [(lambda: c.send(None), "ArgumentNullException"),
                 (lambda: c.send(message("no one", "ann@example.com")), "InvalidOperationException"),
                 (lambda: c.forward(None, "bob@example.com", message("m", "a@b.c", "d@e.f")), "ArgumentNullException"),
                 (lambda: c.forward("ann@example.com", None, message("m", "a@b.c", "d@e.f")), "ArgumentNullException"),
                 (lambda: c.forward("ann@example.com", "bob@example.com", None), "ArgumentNullException")]
        for i, (call, exc) in enumerate(cases):
            with self.subTest(case=i), self.assertRaises(RuntimeError) as cm:
                call()
            self.assertTrue(str(cm.exception).startswith("Proxy error(%s)" % exc), str(cm.exception))
        self.assertIsNone(self.sink(c))

    def test_a_message_without_a_sender_is_refused_naming_the_from(self):
        c = self.client
        no_from = email.MailMessage()
        no_from.to.append(address("bob@example.com"))
        for label, m in (("new message", no_from), ("made with no sender", email.MailMessage(None, "bob@example.com")),
                         ("no sender and no recipient", email.MailMessage())):
            with self.subTest(label):
                self.assertIsNone(m.from_address)
                with self.assertRaises(RuntimeError) as cm:
                    c.send(m)
                self.assertEqual(str(cm.exception),
                                 "Proxy error(InvalidOperationException): A from address must be specified.")
        self.assertIsNone(self.sink(c))
        no_from.from_address = address("ann@example.com")  # given one, it is sent
        c.send(no_from)
        self.assertEqual(self.sink(c), '"send from=ann@example.com to=bob@example.com subject="')


class LazyIterableTest(Oracle):
    def setUp(self):
        super(LazyIterableTest, self).setUp()
        self.contents = Contents(self.ref.lib)

    def test_generators_are_read_during_the_call(self):
        m1, m2 = email.MailMessage(), email.MailMessage()
        load = pop3.models.Pop3LoadMessageInfoList.create()
        send = smtp.models.SmtpSend.create()
        cases = [(load.add_sequence_numbers, [3, 1, 2], "3 1 2"),
                 (send.add_messages, [m1, m2], "%s %s" % (oid(m1), oid(m2)))]
        for add, values, shown in cases:
            with self.subTest(method=add.__name__):
                source = (v for v in values)
                result = add(source)
                self.assertEqual(list(source), [])  # consumed by the call itself
                self.assertEqual(oid(result), oid(add.__self__))  # the model itself, wrapped anew
                self.assertEqual(self.contents(result), shown)
        load.add_sequence_numbers(iter([7]))
        self.assertEqual(self.contents(load), "3 1 2 7")

    def test_bad_items_and_failing_generators(self):
        load = pop3.models.Pop3LoadMessageInfoList.create()

        def failing():
            yield 1
            raise ValueError("broken source")

        with self.assertRaises(ValueError) as cm:
            load.add_sequence_numbers(failing())
        self.assertEqual(str(cm.exception), "broken source")
        for bad in (["1"], [None], [email.MailMessage()]):
            with self.subTest(bad=bad), self.assertRaises(RuntimeError) as cm:
                load.add_sequence_numbers(bad)
            self.assertIn("InvalidCastException", str(cm.exception))
        with self.assertRaises(RuntimeError) as cm:
            smtp.models.SmtpSend.create().add_messages(["not a message"])
        self.assertIn("InvalidCastException", str(cm.exception))
        with self.assertRaises(RuntimeError) as cm:
            load.add_sequence_numbers(None)
        self.assertIn("ArgumentNullException", str(cm.exception))
        self.assertIsNone(self.contents(load))  # nothing kept from refused calls

    def test_no_handle_or_reference_is_kept(self):
        items = [email.MailMessage() for _ in range(3)]
        gc.collect()
        live = self.ref.counter("live")
        counts = [sys.getrefcount(m) for m in items]
        for _ in range(10):
            send = smtp.models.SmtpSend.create()
            send.add_messages(m for m in items)
            c = pop3.Pop3Client()
            c.list_messages(), c.fetch_message(1), c.get_mailbox_info()
            s = smtp.SmtpClient()
            s.send(message("s", "a@b.c", "d@e.f"))
            try:
                s.send(message("s", "a@b.c", "d@invalid.example"))
            except RuntimeError:
                pass
            del send, c, s
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)
        self.assertEqual([sys.getrefcount(m) for m in items], counts)


if __name__ == "__main__":
    unittest.main()
