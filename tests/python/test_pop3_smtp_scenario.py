"""Scenarios over the reference mail server of one host, which the POP3, SMTP and IMAP clients
of that host reach: a message sent through SMTP is delivered to each recipient's mailbox,
where POP3 counts, lists, fetches, saves and deletes it and IMAP finds it; refused recipients
raise their exception type as a managed error and deliver nothing; a host or a recipient
outside the reserved test names is refused by name; fluent models read the iterables they
are given during the call."""
import ctypes
import gc
import io
import os
import shutil
import sys
import tempfile
import unittest

import email as py_email
import tarvex.email as email
import tarvex.email.clients.imap as imap
import tarvex.email.clients.pop3 as pop3
import tarvex.email.clients.smtp as smtp
from oracle import Oracle, handle_of, oid
import support

REFUSED = "Proxy error(Tarvex.Email.Clients.Smtp.%s): " % smtp.SmtpFailedRecipientException.__name__
HOST = "mail.example.com"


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


def inbox(user, host=HOST):
    """(subject, sender, To addresses, Cc addresses, Bcc addresses) of each message in the
    user's INBOX, as the IMAP client of the host fetches them."""
    c = imap.ImapClient(host, 993, user, "secret")
    out = []
    for n in range(1, len(c.list_messages(folder_name="INBOX")) + 1):
        m = c.fetch_message(n)
        out.append((m.subject, m.from_address.address, [a.address for a in m.to], [a.address for a in m.cc],
                    [a.address for a in m.bcc]))
    return out


def refused_host(host):
    return ("Proxy error(NotSupportedException): The reference managed side does not model the server '%s': its "
            "reference servers answer only for hosts of the reserved test names (.example, .test, .invalid, "
            "localhost; example.com, example.net, example.org)." % host)


def refused_address(address):
    return ("Proxy error(NotSupportedException): The reference managed side does not model delivery to '%s': its "
            "reference servers deliver only to addresses of the reserved test names." % address)


class Pop3MailboxTest(Oracle):
    SENT = [("Welcome", "Your new mailbox is ready."), ("Invoice 42", "Please find the invoice attached."),
            ("Meeting notes", "Notes of Monday's meeting.")]

    def setUp(self):
        super(Pop3MailboxTest, self).setUp()
        self.user = support.new_user()
        sender = smtp.SmtpClient(HOST, 587, "sender", "secret")
        for subject, body in self.SENT:
            m = message(subject, "admin@example.com", self.user)
            m.body = body
            sender.send(m)
        self.client = pop3.Pop3Client(HOST, 995, self.user, "secret")

    def listing(self, client=None):
        return [(i.sequence_number, i.unique_id, i.subject) for i in (client or self.client).list_messages()]

    def test_count_list_and_fetch(self):
        c = self.client
        self.assertEqual(c.get_message_count(), 3)
        self.assertEqual(self.listing(), [(1, "1", "Welcome"), (2, "2", "Invoice 42"), (3, "3", "Meeting notes")])
        infos = c.list_messages()
        self.assertIs(type(infos[0]), pop3.Pop3MessageInfo)
        self.assertEqual([i.from_address.address for i in infos], ["admin@example.com"] * 3)
        sizes = [i.size for i in infos]
        self.assertTrue(all(s > 0 for s in sizes), sizes)
        box = c.get_mailbox_info()
        self.assertEqual((box.message_count, box.occupied_size), (3, sum(sizes)))
        for number, (subject, body) in ((1, self.SENT[0]), (3, self.SENT[2])):
            with self.subTest(number=number):
                fetched = c.fetch_message(number)
                self.assertIs(type(fetched), email.MailMessage)
                self.assertEqual((fetched.subject, fetched.body, fetched.from_address.address),
                                 (subject, body, "admin@example.com"))
        self.assertIsNot(c.fetch_message(1), c.fetch_message(1))
        self.assertNotEqual(oid(c.fetch_message(1)), oid(c.fetch_message(1)))  # a new message per retrieval
        for bad in (0, 4, -1):
            with self.subTest(bad=bad), self.assertRaises(RuntimeError) as cm:
                c.fetch_message(bad)
            self.assertEqual(str(cm.exception), "Proxy error(InvalidOperationException): There is no message %d "
                                                "in the mailbox." % bad)

    def test_a_new_mailbox_is_empty(self):
        c = pop3.Pop3Client(HOST, 995, support.new_user(), "secret")
        self.assertEqual((c.get_message_count(), len(c.list_messages()), c.get_mailbox_info().occupied_size),
                         (0, 0, 0))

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
        other = pop3.Pop3Client(HOST, 995, self.user, "secret")
        self.assertEqual(other.get_message_count(), 3)  # the mark is the client's until the commit
        c.commit_deletes()
        self.assertEqual(self.listing(), [(1, "1", "Welcome"), (2, "3", "Meeting notes")])
        self.assertEqual(c.fetch_message(2).subject, "Meeting notes")
        self.assertEqual(c.get_mailbox_info().message_count, 2)
        self.assertEqual(self.listing(other), self.listing())  # the commit removed it from the mailbox
        self.assertEqual([m[0] for m in inbox(self.user)], ["Welcome", "Meeting notes"])

    def test_other_overloads_refuse_unless_scripted(self):
        c = self.client
        for call, member in ((lambda: c.get_message_count(True), "GetMessageCount"),
                             (lambda: c.list_messages(True), "ListMessages"),
                             (lambda: c.delete_message("1"), "DeleteMessage")):
            with self.subTest(member=member):
                with self.assertRaises(RuntimeError) as cm:
                    call()
                self.assertEqual(str(cm.exception), support.refusal("Pop3Client", member))
        self.assertEqual(c.get_message_count(), 3)
        self.neutral("call_002_GetMessageCount")
        self.assertEqual(c.get_message_count(), 0)
        self.assertEqual(c.get_message_count(), 3)

    def test_a_host_outside_the_reserved_names_is_refused_at_the_first_call(self):
        c = pop3.Pop3Client("pop.mycompany.com", 995, "user@mycompany.com", "secret")
        calls = [("get_message_count", lambda: c.get_message_count()), ("get_mailbox_info", lambda: c.get_mailbox_info()),
                 ("list_messages", lambda: c.list_messages()), ("fetch_message", lambda: c.fetch_message(1)),
                 ("save_message", lambda: c.save_message(1, "m.eml")), ("delete_message", lambda: c.delete_message(1)),
                 ("commit_deletes", lambda: c.commit_deletes())]
        for name, call in calls:
            with self.subTest(name):
                with self.assertRaises(RuntimeError) as cm:
                    call()
                self.assertEqual(str(cm.exception), refused_host("pop.mycompany.com"))
        self.assertFalse(os.path.exists("m.eml"))
        with self.assertRaises(RuntimeError) as cm:
            pop3.Pop3Client(HOST).list_messages()
        self.assertEqual(str(cm.exception),
                         "Proxy error(InvalidOperationException): The client has no user name to log in with.")


class SmtpDeliveryTest(Oracle):
    def setUp(self):
        super(SmtpDeliveryTest, self).setUp()
        self.client = smtp.SmtpClient(HOST, 587, "user", "secret")
        self.ann, self.bob, self.cy, self.dee, self.eve = (support.new_user(n) for n in ("ann", "bob", "cy", "dee", "eve"))

    def test_send_and_forward_deliver_to_each_recipients_mailbox(self):
        c = self.client
        c.send(message("Hello", self.ann, self.bob, self.cy))
        c.forward(self.ann, self.dee, message("Fwd: Notes", self.eve, self.ann))
        hello = ("Hello", self.ann, [self.bob, self.cy], [], [])
        self.assertEqual([inbox(u) for u in (self.bob, self.cy, self.dee, self.ann, self.eve)],
                         [[hello], [hello], [("Fwd: Notes", self.eve, [self.ann], [], [])], [], []])
        # the envelope's sender is the delivered message's reverse path
        box = imap.ImapClient(HOST, 993, self.dee, "secret")
        self.assertEqual(box.fetch_message(1).reverse_path.address, self.ann)
        # the POP3 client of the host finds what IMAP finds; a client of another host does not
        self.assertEqual([i.subject for i in pop3.Pop3Client(HOST, 995, self.bob, "p").list_messages()], ["Hello"])
        self.assertEqual(pop3.Pop3Client("pop.example.com", 995, self.bob, "p").get_message_count(), 0)

    def test_text_beyond_ascii_is_delivered_unchanged(self):
        c = self.client
        to = support.new_user("\u5f20")
        c.send(message("Gr\u00fc\u00dfe \u4e2d \U0001f600", "j\u00fcrgen@example.com", to))
        self.assertEqual(inbox(to), [("Gr\u00fc\u00dfe \u4e2d \U0001f600", "j\u00fcrgen@example.com", [to], [], [])])
        with self.assertRaises(RuntimeError) as cm:
            c.forward("a@example.com", "\u00e9l\u00e8ve@mail.invalid", message("m", "a@example.com", to))
        self.assertIn("<\u00e9l\u00e8ve@mail.invalid>", str(cm.exception))

    def test_refused_recipient_raises_its_exception_type(self):
        c = self.client
        cases = [("send", lambda: c.send(message("x", self.ann, self.bob, "zed@Mail.Invalid")), "zed@Mail.Invalid"),
                 ("forward", lambda: c.forward(self.ann, "yul@invalid", message("y", self.ann, self.bob)), "yul@invalid")]
        for name, call, rejected in cases:
            with self.subTest(name=name):
                with self.assertRaises(RuntimeError) as cm:
                    call()
                self.assertEqual(str(cm.exception), REFUSED + "Mailbox unavailable. The server response was: "
                                 "5.1.1 <%s>: Recipient address rejected" % rejected)
        self.assertEqual(inbox(self.bob), [])  # nothing was delivered
        c.send(message("ok", self.ann, self.bob))
        self.assertEqual([m[0] for m in inbox(self.bob)], ["ok"])

    def test_cc_and_bcc_are_recipients_of_the_envelope(self):
        def envelope(subject, to=(), cc=(), bcc=()):
            m = message(subject, self.ann, *to)
            for kind, addresses in ((m.cc, cc), (m.bcc, bcc)):
                for a in addresses:
                    kind.append(address(a))
            return m
        # (subject, to, cc, bcc, the address refused)
        cases = [("cc only", [], ["cy"], [], None),
                 ("bcc only", [], [], ["dee"], None),
                 ("all", ["bob"], ["cy"], ["dee", "eve"], None),
                 ("cc refused", ["bob"], ["zed@Mail.Invalid"], [], "zed@Mail.Invalid"),
                 ("bcc refused", ["bob"], [], ["yul@x.invalid"], "yul@x.invalid")]
        for subject, to, cc, bcc, rejected in cases:
            with self.subTest(subject):
                users = dict((n, support.new_user(n)) for n in ("bob", "cy", "dee", "eve"))
                to, cc, bcc = ([users.get(n, n) for n in names] for names in (to, cc, bcc))
                m = envelope(subject, to, cc, bcc)
                if rejected:
                    with self.assertRaises(RuntimeError) as cm:
                        self.client.send(m)
                    self.assertEqual(str(cm.exception), REFUSED + "Mailbox unavailable. The server response was: "
                                     "5.1.1 <%s>: Recipient address rejected" % rejected)
                    # nothing was delivered, not even to the others
                    self.assertEqual([inbox(u) for u in users.values()], [[]] * 4)
                else:
                    self.client.send(m)
                    # each recipient gets one copy, which carries no Bcc list
                    for name, user in users.items():
                        self.assertEqual(inbox(user), [(subject, self.ann, to, cc, [])] if user in to + cc + bcc else [],
                                         name)

    def test_content_that_cannot_be_read_is_never_sent(self):
        c = self.client
        for name, deliver in (("send", c.send), ("forward", lambda m: c.forward(self.ann, self.dee, m))):
            with self.subTest(name):
                m = message("has bad att", self.ann, self.bob)
                m.attachments.append(email.Attachment(FailingRead(), "bad.bin", "application/octet-stream"))
                with self.assertRaises(OSError):  # the stream's own error, before any delivery
                    deliver(m)
        self.assertEqual((inbox(self.bob), inbox(self.dee)), ([], []))

    def test_refusals_of_incomplete_envelopes(self):
        c = self.client
        cases = [(lambda: c.send(None), "ArgumentNullException"),
                 (lambda: c.send(message("no one", self.ann)), "InvalidOperationException"),
                 (lambda: c.forward(None, self.bob, message("m", self.ann, self.bob)), "ArgumentNullException"),
                 (lambda: c.forward(self.ann, None, message("m", self.ann, self.bob)), "ArgumentNullException"),
                 (lambda: c.forward(self.ann, self.bob, None), "ArgumentNullException")]
        for i, (call, exc) in enumerate(cases):
            with self.subTest(case=i), self.assertRaises(RuntimeError) as cm:
                call()
            self.assertTrue(str(cm.exception).startswith("Proxy error(%s)" % exc), str(cm.exception))
        self.assertEqual(inbox(self.bob), [])

    def test_a_message_without_a_sender_is_refused_naming_the_from(self):
        c = self.client
        no_from = email.MailMessage()
        no_from.to.append(address(self.bob))
        for label, m in (("new message", no_from), ("made with no sender", email.MailMessage(None, self.bob)),
                         ("no sender and no recipient", email.MailMessage())):
            with self.subTest(label):
                self.assertIsNone(m.from_address)
                with self.assertRaises(RuntimeError) as cm:
                    c.send(m)
                self.assertEqual(str(cm.exception),
                                 "Proxy error(InvalidOperationException): A from address must be specified.")
        self.assertEqual(inbox(self.bob), [])
        no_from.from_address = address(self.ann)  # given one, it is sent
        c.send(no_from)
        self.assertEqual(inbox(self.bob), [(None, self.ann, [self.bob], [], [])])

    def test_hosts_and_recipients_outside_the_reserved_names_are_refused_by_name(self):
        m = message("s", self.ann, self.bob)
        for host in ("smtp.mycompany.com", "mail.examples.com"):
            c = smtp.SmtpClient(host, 587, "user@mycompany.com", "secret")
            for name, call in (("send", lambda: c.send(m)), ("forward", lambda: c.forward(self.ann, self.bob, m))):
                with self.subTest(host=host, call=name):
                    with self.assertRaises(RuntimeError) as cm:
                        call()
                    self.assertEqual(str(cm.exception), refused_host(host))
        cases = [("send", lambda: self.client.send(message("s", self.ann, self.bob, "cat@mycompany.com")), "cat@mycompany.com"),
                 ("forward", lambda: self.client.forward(self.ann, "dan@example.co", m), "dan@example.co"),
                 ("no domain", lambda: self.client.send(message("s", self.ann, "root")), "root")]
        for name, call, address_refused in cases:
            with self.subTest(name):
                with self.assertRaises(RuntimeError) as cm:
                    call()
                self.assertEqual(str(cm.exception), refused_address(address_refused))
        self.assertEqual(inbox(self.bob), [])  # nothing delivered, to the others neither
        with self.assertRaises(RuntimeError) as cm:
            smtp.SmtpClient().send(m)
        self.assertEqual(str(cm.exception), "Proxy error(InvalidOperationException): The client has no host to connect to.")


class PickupDirectoryTest(Oracle):
    """A client whose delivery method is the pickup folder it names writes each message there as
    a new .eml file, the text a save writes, and delivers nothing to the server."""

    def setUp(self):
        super(PickupDirectoryTest, self).setUp()
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.ann, self.bob = support.new_user("ann"), support.new_user("bob")
        self.client = smtp.SmtpClient(HOST, 25, "user", "secret")
        self.client.delivery_method = smtp.SmtpDeliveryMethod.SPECIFIED_PICKUP_DIRECTORY
        self.client.pickup_directory_location = self.folder

    def test_each_send_is_a_new_file_and_nothing_is_delivered(self):
        hello = message("Hello", self.ann, self.bob)
        self.client.send(hello)
        self.client.send(hello)
        self.client.forward(self.ann, self.bob, message("Fwd: Notes", self.ann, self.bob))
        names = sorted(os.listdir(self.folder))
        self.assertEqual(len(names), 3)
        self.assertTrue(all(n.endswith(".eml") for n in names), names)
        saved = io.BytesIO()
        hello.save(saved)
        texts = []
        for n in names:
            with open(os.path.join(self.folder, n), "rb") as f:
                texts.append(f.read())
        self.assertEqual(texts.count(saved.getvalue()), 2)
        read = sorted((m["Subject"], m["To"]) for m in map(py_email.message_from_bytes, texts))
        self.assertEqual(read, [("Fwd: Notes", self.bob), ("Hello", self.bob), ("Hello", self.bob)])
        self.assertEqual(inbox(self.bob), [])

    def test_a_pickup_folder_not_given_or_not_made_here_is_refused(self):
        for method, folder, error in (
                (smtp.SmtpDeliveryMethod.PICKUP_DIRECTORY_FROM_IIS, self.folder,
                 support.refusal("SmtpClient", "DeliveryMethod")),
                (smtp.SmtpDeliveryMethod.SPECIFIED_PICKUP_DIRECTORY, None,
                 "Proxy error(InvalidOperationException): The pickup directory location is not set.")):
            with self.subTest(method=method.name):
                self.client.delivery_method = method
                self.client.pickup_directory_location = folder
                with self.assertRaises(RuntimeError) as cm:
                    self.client.send(message("Hello", self.ann, self.bob))
                self.assertEqual(str(cm.exception), error)
        self.assertEqual((os.listdir(self.folder), inbox(self.bob)), ([], []))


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
            user = support.new_user()
            s = smtp.SmtpClient(HOST)
            s.send(message("s", "a@example.com", user))
            c = pop3.Pop3Client(HOST, 995, user, "p")
            c.list_messages(), c.fetch_message(1), c.get_mailbox_info()
            try:
                s.send(message("s", "a@example.com", "d@x.invalid"))
            except RuntimeError:
                pass
            del send, c, s
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)
        self.assertEqual([sys.getrefcount(m) for m in items], counts)


if __name__ == "__main__":
    unittest.main()
