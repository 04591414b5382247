"""A listing is what a server or a store answered at that time: changing an object a listing's
getter gave (an address, an address collection, the headers, the properties) or setting one of its
members changes that listing alone, never the stored message nor a later listing or search.
Checked for every message-information class the module holds, found at run time. A server's
listing gives the fields of the message it lists, as a fetch of that message reads them."""
import io
import types
import unittest

import tarvex.email as email
import tarvex.email.clients as clients
import tarvex.email.clients.google as google
import tarvex.email.clients.graph as graph
import tarvex.email.clients.imap as imap
import tarvex.email.clients.pop3 as pop3
import tarvex.email.clients.smtp as smtp
import tarvex.email.mapi as mapi
import tarvex.email.mime as mime
import tarvex.email.storage.mbox as mbox
import tarvex.email.storage.olm as olm
import tarvex.email.storage.pst as pst
import tarvex.email.tools.search as search
from oracle import Oracle
import support

SENDER = "Alice <alice@example.com>"
# classes the reference side never answers with (their readers' next_message is not modelled)
NEVER_LISTED = {mbox.MboxMessageInfo, olm.OlmMessageInfo}


def listing_classes():
    """Every class of the module and its submodules that describes a listed message: the
    subclasses of MessageInfoBase and the other classes named so."""
    seen, todo, found = set(), [email], set()
    while todo:
        m = todo.pop()
        if m.__name__ in seen:
            continue
        seen.add(m.__name__)
        for v in vars(m).values():
            if isinstance(v, types.ModuleType) and v.__name__.startswith("tarvex.email"):
                todo.append(v)
            elif isinstance(v, type) and (issubclass(v, clients.MessageInfoBase) or v.__name__.endswith("MessageInfo")):
                found.add(v)
    return found - {clients.MessageInfoBase}


# How an object a getter gives is changed, and how it is described (a change shows in it).
CHANGES = [
    (email.MailAddress, lambda a: setattr(a, "display_name", "Mallory"), str),
    (email.MailAddressCollection, lambda c: c.append(email.MailAddress("mallory@x.example")),
     lambda c: [str(a) for a in c]),
    (mime.HeaderCollection, lambda h: h.add("X-Mallory", "1"), lambda h: list(h.all_keys)),
    (bytearray, lambda b: b.append(0), bytes),
    (mapi.MapiPropertyCollection, lambda p: p.add(mapi.MapiProperty(1 << 30 | 3, b"")),
     lambda p: sorted(p.keys)),
]
VALUES = (str, int, float, bool, bytes, type(None))


def members(info):
    """name: value of the info's properties (those the reference side refuses by name left out)."""
    out = {}
    for name in dir(type(info)):
        if name.startswith("_") or not hasattr(getattr(type(info), name), "__set__"):
            continue
        try:
            out[name] = getattr(info, name)
        except RuntimeError:
            pass
    return out


def describe(value):
    if isinstance(value, VALUES) or value.__class__.__name__ == "datetime":
        return value
    if isinstance(value, imap.ImapMessageFlags):  # no settable member
        return None
    for cls, _, text in CHANGES:
        if isinstance(value, cls):
            return text(value)
    raise AssertionError("no description known for a %s" % type(value).__name__)


def change(info, name, value):
    """Changes the member's object, or sets the member; False when it has neither."""
    for cls, changed, _ in CHANGES:
        if isinstance(value, cls):
            changed(value)
            return True
    if isinstance(value, (str, type(None))):
        try:
            setattr(info, name, "changed")
            return True
        except (AttributeError, TypeError):
            return False
    return False


def mail():
    return email.MailMessage(SENDER, "b@x.example", "Hello", "")


class ListingsTest(Oracle):
    def imap_client(self):
        c = imap.ImapClient("imap.example.com", 143, support.new_user(), "p")
        c.append_message("INBOX", mail())
        c.select_folder("INBOX")
        return c

    def listers(self):
        """Per listing class, ways to list the one stored message anew: (label, list, stored, keeps),
        `list` giving the first info, `stored` what is stored of it, `keeps` whether a getter
        gives again the object it gave (so a change to it shows there)."""
        c = self.imap_client()
        p = pop3.Pop3Client("imap.example.com", 110, support.new_user(), "p")
        imap.ImapClient("imap.example.com", 143, p.username, "p").append_message("INBOX", mail())
        multi = self.retyped("Tarvex.Email.Clients.IMultipleServicesTokenProvider",
                             clients.IMultipleServicesTokenProvider)
        g = graph.GraphClient.get_client(multi, support.new_user("tenant"))
        g.end_point = "https://graph.example.com/v1.0"
        folder = g.create_folder("Inbox").item_id
        g.create_message(folder, mail())
        gmail = google.GmailClient.get_instance("token", support.new_user("me"))
        gmail_id = gmail.append_message(mail())
        store = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        contents = store.root_folder.add_sub_folder("Q")
        contents.add_message(mapi.MapiMessage.from_mail_message(mail()))
        query = search.MailQuery("From contains 'Alice'")
        hello = search.MailQuery("Subject contains 'Hello'")
        imap_stored = lambda: str(c.fetch_message(1).from_address)  # noqa: E731
        return {
            imap.ImapMessageInfo: [("imap list", lambda: c.list_messages()[0], imap_stored, True),
                                   ("imap search", lambda: c.list_messages(query)[0], imap_stored, True)],
            pop3.Pop3MessageInfo: [("pop3 list", lambda: p.list_messages()[0],
                                    lambda: str(p.fetch_message(1).from_address), True)],
            graph.MessageInfo: [("graph list", lambda: g.list_messages(folder)[0], lambda: None, True)],
            google.GmailMessageInfo: [("gmail list", lambda: gmail.list_messages()[0],
                                       lambda: gmail.fetch_message(gmail_id).subject, True)],
            pst.MessageInfo: [("store contents", lambda: contents.get_contents()[0],
                               lambda: store.extract_message(contents.get_contents()[0]).subject, False),
                              ("store search", lambda: contents.get_contents(hello)[0],
                               lambda: store.extract_message(contents.get_contents()[0]).subject, False)],
        }

    def test_every_listing_class_is_covered(self):
        self.assertEqual(listing_classes(), set(self.listers()) | NEVER_LISTED)

    def test_a_change_to_what_a_listing_gave_stays_in_that_listing(self):
        for cls, ways in self.listers().items():
            for label, listed, stored, keeps in ways:
                with self.subTest(label):
                    info = listed()
                    self.assertIsInstance(info, cls)
                    truth = stored()
                    before = {name: describe(v) for name, v in members(info).items()}
                    changed = [name for name, v in members(info).items() if change(info, name, v)]
                    self.assertTrue(changed)
                    self.assertEqual({name: describe(v) for name, v in members(listed()).items()}, before)
                    self.assertEqual(stored(), truth)
                    if keeps:  # the listing keeps what was done to it
                        for name in changed:
                            self.assertNotEqual(describe(getattr(info, name)), before[name], name)

    def test_a_listing_gives_the_fields_of_the_message_it_lists(self):
        # one message delivered by SMTP (the copy keeps no Bcc: the envelope carries it) and one
        # appended by IMAP (kept whole, its Bcc too), both also created in a Graph folder; every
        # listing of each against the message a fetch of it gives, field by field
        host, user = "fields.example.com", support.new_user()
        raw = ("From: Alice <alice@example.com>\nSender: sec@example.com\nTo: %s, Two <two@example.com>\n"
               "Cc: c@example.com\nBcc: hidden@example.com\nReply-To: r@example.com, q@example.com\n"
               "Subject: listed\nMessage-ID: <m1@example.com>\nX-Tag: t\n\nbody\n" % user).encode()
        smtp.SmtpClient(host, 25, "alice@example.com", "p").send(email.MailMessage.load(io.BytesIO(raw)))
        appended = email.MailMessage.load(io.BytesIO(raw.replace(b"listed", b"appended")))
        appended.to.add("late@example.com")  # a field changed after the load: its header follows it
        i = imap.ImapClient(host, 993, user, "p")
        i.append_message("INBOX", appended)
        i.select_folder("INBOX")
        p = pop3.Pop3Client(host, 995, user, "p")
        addresses = lambda c: [str(a) for a in c]  # noqa: E731
        # (the listing's member, the message's, how both are read)
        fields = (("subject", "subject", str), ("message_id", "message_id", str), ("from_address", "from_address", str),
                  ("sender", "sender", str), ("to", "to", addresses), ("cc", "cc", addresses),
                  ("bcc", "bcc", addresses), ("reply_to", "reply_to_list", addresses),
                  ("headers", "headers", lambda h: [(k, list(h.get_values(k))) for k in h.all_keys]))
        multi = self.retyped("Tarvex.Email.Clients.IMultipleServicesTokenProvider",
                             clients.IMultipleServicesTokenProvider)
        g = graph.GraphClient.get_client(multi, support.new_user("tenant"))
        g.end_point = "https://graph.example.com/v1.0"
        folder = g.create_folder("Inbox").item_id
        for n in (1, 2):
            g.create_message(folder, i.fetch_message(n))
        listings = (("imap", i.list_messages(), i.fetch_message), ("pop3", p.list_messages(), p.fetch_message),
                    ("graph", g.list_messages(folder), i.fetch_message))
        for label, infos, fetch in listings:
            self.assertEqual([info.subject for info in infos], ["listed", "appended"])
            for n, info in enumerate(infos, 1):
                message = fetch(n)
                for name, of_message, seen in fields:
                    with self.subTest(label, message=info.subject, field=name):
                        self.assertEqual(seen(getattr(info, name)), seen(getattr(message, of_message)))
            # what the listing says, beyond agreeing with the fetch
            self.assertEqual((len(infos[0].to), len(infos[0].cc), len(infos[0].bcc), len(infos[0].reply_to)),
                             (2, 1, 0, 2))
            self.assertEqual((len(infos[1].to), len(infos[1].bcc)), (3, 1))
            self.assertEqual([infos[0].headers.get("X-Tag"), str(infos[0].sender)], ["t", "sec@example.com"])
            self.assertIn("late@example.com", infos[1].headers.get("To"))
        # a unique id a listing gives names the message it lists
        for info in i.list_messages():
            self.assertEqual(i.fetch_message(info.unique_id).subject, info.subject)
        with self.assertRaises(RuntimeError) as cm:
            i.fetch_message("999")
        self.assertIn("There is no message of unique id '999'", str(cm.exception))

    def test_a_search_reads_the_stored_sender(self):
        c = self.imap_client()
        c.list_messages()[0].from_address.display_name = "Mallory"
        c.list_messages(search.MailQuery("From contains 'Alice'"))[0].from_address.display_name = "Mallory"
        self.assertEqual(len(c.list_messages(search.MailQuery("From contains 'Alice'"))), 1)
        self.assertEqual(len(c.list_messages(search.MailQuery("From contains 'Mallory'"))), 0)


if __name__ == "__main__":
    unittest.main()
