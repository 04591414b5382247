"""A listing is what a server answered at that time: changing an object a listing's getter gave
(an address, an address collection, the headers, the properties) changes that listing alone,
never the server's stored message nor a later listing or search. Checked for every
MessageInfoBase class the module holds, on every object-valued getter its listings answer."""
import types
import unittest

import tarvex.email as email
import tarvex.email.clients as clients
import tarvex.email.clients.google as google
import tarvex.email.clients.graph as graph
import tarvex.email.clients.imap as imap
import tarvex.email.clients.pop3 as pop3
import tarvex.email.mapi as mapi
import tarvex.email.mime as mime
import tarvex.email.tools.search as search
from oracle import Oracle
import support

SENDER = "Alice <alice@example.com>"


def listing_classes():
    """Every subclass of MessageInfoBase in the module and its submodules (the base left out)."""
    seen, todo, found = set(), [email], set()
    while todo:
        m = todo.pop()
        if m.__name__ in seen:
            continue
        seen.add(m.__name__)
        for v in vars(m).values():
            if isinstance(v, types.ModuleType) and v.__name__.startswith("tarvex.email"):
                todo.append(v)
            elif isinstance(v, type) and issubclass(v, clients.MessageInfoBase) and v is not clients.MessageInfoBase:
                found.add(v)
    return found


# How an object a getter gives is changed, and how it is described (a change shows in it).
CHANGES = [
    (email.MailAddress, lambda a: setattr(a, "display_name", "Mallory"), str),
    (email.MailAddressCollection, lambda c: c.append(email.MailAddress("mallory@x.example")),
     lambda c: [str(a) for a in c]),
    (mime.HeaderCollection, lambda h: h.add("X-Mallory", "1"), lambda h: list(h.all_keys)),
    (mapi.MapiPropertyCollection, lambda p: p.add(mapi.MapiProperty(1 << 30 | 3, b"")),
     lambda p: sorted(p.keys)),
]
VALUES = (str, int, float, bool, bytes, type(None), imap.ImapMessageFlags)  # nothing in them is settable


def object_getters(info):
    """(name, value) of the info's getters that answer an object with settable state."""
    out = []
    for name in dir(type(info)):
        if name.startswith("_") or not hasattr(getattr(type(info), name), "__set__"):
            continue
        try:
            value = getattr(info, name)
        except RuntimeError:  # a member the reference side refuses by name
            continue
        if not isinstance(value, VALUES) and value.__class__.__name__ != "datetime":
            out.append((name, value))
    return out


def change_of(value):
    for cls, change, describe in CHANGES:
        if isinstance(value, cls):
            return change, describe
    raise AssertionError("no change known for a %s" % type(value).__name__)


class ListingsTest(Oracle):
    def imap_client(self):
        c = imap.ImapClient("imap.example.com", 143, support.new_user(), "p")
        c.append_message("INBOX", email.MailMessage(SENDER, "b@x.example", "Hello", ""))
        c.select_folder("INBOX")
        return c

    def listers(self):
        """Per listing class, ways to list the one stored message anew, each as (label, list, stored
        sender): a call giving the first info, and one giving the server's stored sender."""
        c = self.imap_client()
        p = pop3.Pop3Client("imap.example.com", 110, support.new_user(), "p")
        imap.ImapClient("imap.example.com", 143, p.username, "p").append_message(
            "INBOX", email.MailMessage(SENDER, "b@x.example", "Hello", ""))
        multi = self.retyped("Tarvex.Email.Clients.IMultipleServicesTokenProvider",
                             clients.IMultipleServicesTokenProvider)
        g = graph.GraphClient.get_client(multi, support.new_user("tenant"))
        g.end_point = "https://graph.example.com/v1.0"
        folder = g.create_folder("Inbox").item_id
        g.create_message(folder, email.MailMessage(SENDER, "b@x.example", "Hello", ""))
        query = search.MailQuery("From contains 'Alice'")
        return {
            imap.ImapMessageInfo: [
                ("imap list", lambda: c.list_messages()[0], lambda: str(c.fetch_message(1).from_address)),
                ("imap search", lambda: c.list_messages(query)[0], lambda: str(c.fetch_message(1).from_address)),
            ],
            pop3.Pop3MessageInfo: [
                ("pop3 list", lambda: p.list_messages()[0], lambda: str(p.fetch_message(1).from_address)),
            ],
            graph.MessageInfo: [
                ("graph list", lambda: g.list_messages(folder)[0], lambda: None),
            ],
        }

    def test_every_listing_class_is_covered(self):
        self.assertEqual(listing_classes(), set(self.listers()))

    def test_a_change_to_what_a_listing_gave_stays_in_that_listing(self):
        for cls, ways in self.listers().items():
            for label, listed, stored in ways:
                info = listed()
                self.assertIsInstance(info, cls)
                sender = stored()
                getters = object_getters(info)
                self.assertTrue(getters, label)
                before = {name: change_of(value)[1](value) for name, value in getters}
                for name, value in getters:
                    change, describe = change_of(value)
                    change(value)
                    with self.subTest(label, member=name):
                        # the listing keeps what was done to it: a repeated get gives that object
                        self.assertNotEqual(describe(getattr(info, name)), before[name])
                        again = listed()
                        self.assertEqual(describe(getattr(again, name)), before[name])
                        self.assertEqual(stored(), sender)
        c = self.imap_client()
        c.list_messages()[0].from_address.display_name = "Mallory"
        self.assertEqual(len(c.list_messages(search.MailQuery("From contains 'Alice'"))), 1)
        self.assertEqual(len(c.list_messages(search.MailQuery("From contains 'Mallory'"))), 0)

    def test_setting_a_gmail_listing_changes_that_listing_alone(self):
        address = support.new_user("me")
        c = google.GmailClient.get_instance("token", address)
        ids = [c.append_message(email.MailMessage("a@example.com", address, s, "b")) for s in ("One", "Two")]
        listed = c.list_messages()
        for m in listed:
            m.id, m.thread_id = "changed", "thread"
        self.assertEqual([(m.id, m.thread_id) for m in listed], [("changed", "thread")] * 2)
        self.assertEqual([(m.id, m.thread_id) for m in c.list_messages()], [(i, None) for i in ids])
        self.assertEqual([c.fetch_message(i).subject for i in ids], ["One", "Two"])


if __name__ == "__main__":
    unittest.main()
