"""What a script gives the reference side comes back: address texts read alike on every road,
content streams kept and read when their content is first needed, attachments made from
files, the recipients of a MAPI message made from its `to` text, HTML bodies, and the
enumeration properties of new objects."""
import datetime
import enum
import gc
import io
import os
import random
import re
import sys
import unittest
from email.utils import getaddresses

import tarvex.email as email
from tarvex.email import mapi, mime
import support
from support import FileFixtures, scratch_dir, generic_answers_on
from tarvex.email import clients
from tarvex.email.clients import activity

# (address text, the addresses it holds as (address, display name) in order). Every row reads
# as the standard library's email.utils.getaddresses reads it, with one difference on purpose:
# an item whose address is empty (a group with no member, `Name <>`, an '@' with no domain)
# gives no address here, where getaddresses gives ('', '') or (name, '').
ADDRESS_TEXTS = [
    ("j@x.org", [("j@x.org", None)]),
    ("Dan <d@x.org>", [("d@x.org", "Dan")]),
    ('"Doe, John" <j@x.org>, k@y.org', [("j@x.org", "Doe, John"), ("k@y.org", None)]),
    ('"Say \\"hi\\", Al" <al@x.org>', [("al@x.org", 'Say "hi", Al')]),
    # an unquoted comma ends the address even inside <...>
    ("<box,odd@x.org>, b@y.org", [("box", None), ("odd@x.org", None), ("b@y.org", None)]),
    ("  a@x.org\n, \tb@y.org \r\n", [("a@x.org", None), ("b@y.org", None)]),
    ("\n  Dan Doe \t<\n d@x.org >\n", [("d@x.org", "Dan Doe")]),
    ('Ann <a@x.org>, "B, C" <b@x.org>,c@x.org', [("a@x.org", "Ann"), ("b@x.org", "B, C"), ("c@x.org", None)]),
    ("a@x.org,, ,b@y.org", [("a@x.org", None), ("b@y.org", None)]),
    ("", []),
    ("  \n\t\r\n ", []),
    (", ,", []),
    ("Nobody <>", []),
    # comments: a comma inside one does not split; they leave the address; those of a bare
    # address are its name, those before a phrase join the phrase in parentheses
    ("a@x.org (Ann, Author)", [("a@x.org", "Ann, Author")]),
    ("(c) a@x.org", [("a@x.org", "c")]),
    ("Ann <a@x.org> (work)", [("a@x.org", "Ann")]),
    ("(lead) Ann <a@x.org>", [("a@x.org", "Ann (lead)")]),
    ("a@x.org (c1 (nested)) (c2)", [("a@x.org", "c1 nested c2")]),
    ("Ann <a@x.org>, Ann (x) <b@x.org>", [("a@x.org", "Ann"), ("b@x.org", "Ann (x)")]),
    # ...and so do those inside <...>, after the ones before it (a comment after the '>' is dropped)
    ("Ann <a@x.org (work)>", [("a@x.org", "Ann (work)")]),
    ("Ann (lead) <a(x)@x.org (work)>", [("a@x.org", "Ann (lead x work)")]),
    ("<(c)a@x.org>", [("a@x.org", " (c)")]),
    ("Ann <@r.org: (via) a@x.org> (after)", [("a@x.org", "Ann (via)")]),
    # groups give their members
    ("undisclosed-recipients:;", []),
    ("friends: a@x.org, b@x.org;", [("a@x.org", None), ("b@x.org", None)]),
    ("friends: a@x.org, Bob <b@x.org>;, c@x.org", [("a@x.org", None), ("b@x.org", "Bob"), ("c@x.org", None)]),
    # semicolons separate as commas do
    ("a@x.org; b@x.org", [("a@x.org", None), ("b@x.org", None)]),
    ("a@x.org;b@x.org;", [("a@x.org", None), ("b@x.org", None)]),
    ("Bob; Cat <c@x.org>", [("Bob", None), ("c@x.org", "Cat")]),
    # phrases of several words and quoted strings are joined by one blank
    ('"Ann" "Smith" <a@x.org>', [("a@x.org", "Ann Smith")]),
    ('Ann "Q" Smith <a@x.org>', [("a@x.org", "Ann Q Smith")]),
    ("Ann Q. Smith <a@x.org>", [("a@x.org", "Ann Q. Smith")]),
    ("Ann (the boss) <a@x.org>", [("a@x.org", "Ann (the boss)")]),
    # a second angle address with no separator starts an item of its own: the first <...>
    # belongs to the phrase before it, the last to no phrase
    ("Ann <x> <a@x.org>", [("x", "Ann"), ("a@x.org", None)]),
    ("Ann <a@x.org> Bob <b@x.org>", [("a@x.org", "Ann"), ("b@x.org", "Bob")]),
    ("Ann, Bob <b@x.org>", [("Ann", None), ("b@x.org", "Bob")]),
    ("=?utf-8?q?Zo=C3=AB?= <z@x.org>", [("z@x.org", "=?utf-8?q?Zo=C3=AB?=")]),
    ("Zoë Ünicode <z@x.org>", [("z@x.org", "Zoë Ünicode")]),
    # full addresses: literal domains, quoted local parts, blanks around dots, a route
    ("a@[127.0.0.1]", [("a@[127.0.0.1]", None)]),
    ('"very.unusual.@.unusual.com"@example.com', [('"very.unusual.@.unusual.com"@example.com', None)]),
    ("a . b @ x . org", [("a.b@x.org", None)]),
    ("<@route.org:a@x.org>", [("a@x.org", None)]),
    # a carriage return ends a quoted string and a domain literal
    ('"a\rb, c" <c@x.org>', [("a", None), ("c", None)]),
    ("x@[1.2\r.3]", [("x@[1.2].3", None)]),
    # malformed: no domain, a second '@'
    ("a@", []),
    ("a@b@c", [("@c", None)]),
    # one display name and an address in brackets (the short path for a named address)
    ('"Lee, Bob (Sales)" <bob+x@sub.example.org>', [("bob+x@sub.example.org", "Lee, Bob (Sales)")]),
    ("<a@x.org>", [("a@x.org", None)]),
    ('"" <a@x.org>', [("a@x.org", None)]),
    ('Ann\t  Lee"Q"<a_b-c.d@x-y.org>', [("a_b-c.d@x-y.org", "Ann Lee Q")]),
    ("Ann <a@x.org >", [("a@x.org", "Ann")]),
    # plain texts (the short path) read as themselves
    ("a.b-c+d@x.org", [("a.b-c+d@x.org", None)]),
    ("plain", [("plain", None)]),
]


def one(address):
    """A single-address road's answer: [] for no address, else [(address, name)]."""
    if address is None or address.address is None:
        return []
    return [(address.address, address.display_name)]


def listed(addresses):
    return [(a.address, a.display_name) for a in addresses]


def added(text):
    m = email.MailMessage()
    m.cc.add(text)
    return listed(m.cc)


NOT_AN_ADDRESS = ("Proxy error(FormatException): The specified string is not in the form required for an "
                  "e-mail address.")


def refusing(keep):
    """A road's answer, or "refused" for the refusal of a text that is not one address."""
    def run(text):
        try:
            return keep(text)
        except RuntimeError as e:
            if str(e) != NOT_AN_ADDRESS:
                raise
            return "refused"
    return run


def only(need_full, none_refused=False):
    """What a road for one address keeps: the text's one mailbox; a text of two or more is
    refused, and so, with `need_full`, is one that is neither a full address (local@domain) nor a
    bare local part (a dot-atom: `plain`), and with `none_refused` one that holds no address."""
    def expect(expected):
        a = expected[0][0] if expected else ""
        full = (a.rfind("@") > 0 and not a.endswith("@")) or re.match(r"^[\w!#$%&'*+/=?^`{|}~-]+(\.[\w!#$%&'*+/=?^`{|}~-]+)*$", a)
        refused = len(expected) > 1 or (need_full and expected and not full) or (none_refused and not expected)
        return "refused" if refused else expected
    return expect


def mapi_names(expected):
    # a recipient without a name shows its address
    return [(address, name if name is not None else address) for address, name in expected]


def mapi_sender(text):
    m = mapi.MapiMessage(text, "z@z.org", "s", "b")
    return [] if m.sender_email_address is None else [(m.sender_email_address, m.sender_name)]


def mapi_organizer(text):
    when = datetime.datetime(2026, 1, 2, 9, 0)
    o = mapi.MapiCalendar("room", "s", "d", when, when, text, mapi.MapiRecipientCollection()).organizer
    return [] if o.email_address is None else [(o.email_address, o.display_name)]


# road name -> (what the road keeps of the text, what it should keep of the expected list)
ROADS = {
    "MailMessage(from, to) from": (lambda t: one(email.MailMessage(t, "z@z.org").from_address), only(True)),
    "MailMessage(from, to, subject, body) from":
        (lambda t: one(email.MailMessage(t, "z@z.org", "s", "b").from_address), only(True)),
    "MailMessage(from, to) to": (lambda t: listed(email.MailMessage("f@x.org", t).to), list),
    "MailMessage(from, to, subject, body) to": (lambda t: listed(email.MailMessage("f@x.org", t, "s", "b").to), list),
    # an address object is made of a text holding an address only
    "MailAddress(address)": (lambda t: one(email.MailAddress(t)), only(True, True)),
    "MailAddress(address, ignore_smtp_check)": (lambda t: one(email.MailAddress(t, True)), only(True, True)),
    "MailAddress(address, None)": (lambda t: one(email.MailAddress(t, None)), only(True, True)),
    "MailAddressCollection.add": (added, list),
    # MAPI addresses need not be SMTP ones (an X.500 name has no '@')
    "MapiMessage sender": (mapi_sender, only(False)),
    "MapiCalendar organizer": (mapi_organizer, only(False)),
    "MapiMessage recipients": (lambda t: [(r.email_address, r.display_name)
                                          for r in mapi.MapiMessage("f@x.org", t, "s", "b").recipients], mapi_names),
}


class AddressTexts(unittest.TestCase):
    def test_every_road_reads_an_address_text_alike(self):
        for road, (keep, expect) in sorted(ROADS.items()):
            for text, addresses in ADDRESS_TEXTS:
                with self.subTest(road=road, text=text):
                    self.assertEqual(refusing(keep)(text), expect(addresses))

    def test_the_table_reads_as_the_standard_library_reads_it(self):
        for text, addresses in ADDRESS_TEXTS:
            with self.subTest(text=text):
                try:
                    pairs = getaddresses([text], strict=False)
                except TypeError:  # no strict switch before it came
                    pairs = getaddresses([text])
                self.assertEqual([(a, n or None) for n, a in pairs if a], addresses)

    def test_a_display_to_text_reads_back_as_its_recipients(self):
        m = mapi.MapiMessage("a@x.org", 'b@x.org, "Cat" <c@x.org>', "s", "b")
        again = mapi.MapiMessage("a@x.org", m.display_to, "s", "b")
        self.assertEqual(m.display_to, "b@x.org; Cat")
        self.assertEqual([r.email_address for r in again.recipients], ["b@x.org", "Cat"])
        mail = email.MailMessage("a@x.org", "b@x.org; c@x.org")
        self.assertEqual(listed(mail.to), [("b@x.org", None), ("c@x.org", None)])

    def test_a_named_address_reads_as_the_reader_reads_it(self):
        # A text of one name and one bracketed address takes a short path when it ends at its
        # '>'; a blank after it, which the reader skips, sends the same text through the reader.
        rnd = random.Random(78)
        words = ["Ann", "Lee", "Q.", "Zo\u00eb", '"Lee, Bob (Sales)"', '""', '"a\\"b"', "(c)", "=?utf-8?q?x?=",
                 "a@b", ",", ";", ":", "\\", "\t", "\n", "\x01"]
        addresses = ["a@x.org", "a.b+c_d-e@x-y.org", "@x.org", "a@", "a@b@x.org", ".a@x.org", "a..b@x.org", " a@x.org",
                     "a@x.org ", "a(c)@x.org", "a,b@x.org", '"a b"@x.org', "@r.org:a@x.org", "a@[1.2.3.4]", "<a@x.org"]
        def outcome(read):
            def run(text):
                try:
                    return read(text)
                except RuntimeError as e:  # the refusal's kind: its text quotes what was given
                    return str(e).split(")")[0]
            return run

        roads = {"to": outcome(lambda t: listed(email.MailMessage("f@x.org", t).to)),
                 "MailAddress": outcome(lambda t: one(email.MailAddress(t))),
                 "loaded": outcome(lambda t: listed(email.MailMessage.load(io.BytesIO(("To: %s\n\nb\n" % t).encode())).to))}
        texts = {"%s<%s>" % (" ".join(rnd.choice(words) for _ in range(rnd.randrange(4))), rnd.choice(addresses))
                 for _ in range(400)}
        for text in sorted(texts):
            for road, read in sorted(roads.items()):
                if road == "loaded" and ("\r" in text or "\n" in text):
                    continue  # a line break in a header line is no part of one field
                with self.subTest(road=road, text=text):
                    self.assertEqual(read(text), read(text + " "))

    def test_deep_nesting_costs_no_stack(self):
        for text, addresses in ((":" * 200000 + "a@x.org", ["a@x.org"]), ("(" * 200000 + "a@x.org", []),
                                ("g:" * 100000 + "a@x.org" + ";" * 100000 + ", b@x.org", ["a@x.org", "b@x.org"])):
            with self.subTest(text=text[:8]):
                self.assertEqual([a.address for a in email.MailMessage("f@x.org", text).to], addresses)

    def test_user_and_host_are_the_parts_around_the_last_at(self):
        for text, user, host in (("Ann <ann@x.org>", "ann", "x.org"), ('"a@b"@x.org', '"a@b"', "x.org"),
                                 ("plain", None, None)):
            with self.subTest(text=text):
                a = email.MailAddress(text)
                self.assertEqual((a.user, a.host), (user, host))
        a = email.MailAddress("a@x.org")
        a.address = "b@y.org"
        self.assertEqual((a.user, a.host), ("b", "y.org"))
        self.assertEqual([(a.user, a.host) for a in email.MailMessage("f@x.org", "p@q.org, r@s.org").to],
                         [("p", "q.org"), ("r", "s.org")])

    # full addresses not in the form a mail header holds them: a local part that is no dot-atom
    # and no quoted string, a domain with an empty label or a character no atom holds, an encoded word
    UNSOUND = ("john doe@x.org", "a@x.org.", "a@x..org", "Ann <a@.x.org>", "=?utf-8?q?a?=@x.org", ".a@b.c",
               "a..b@x.org", "a.@x.org", "a@x.\\org")
    # (address text, its user, its host): what MailAddress makes of these, a save and a load give back
    SOUND = (('"john doe"@x.org', '"john doe"', "x.org"), ('"ann@home"@x.org', '"ann@home"', "x.org"),
             ('"a,b"@x.org', '"a,b"', "x.org"), ('"a\\"b"@x.org', '"a\\"b"', "x.org"),
             ("a@[127.0.0.1]", "a", "[127.0.0.1]"), ("a.b+c@x.org", "a.b+c", "x.org"),
             ("z\u00f6e@x.org", "z\u00f6e", "x.org"), ("plain", None, None))

    def test_an_address_not_in_its_sound_form_is_refused_where_it_is_made(self):
        roads = {"MailAddress": email.MailAddress, "MailMessage from": lambda t: email.MailMessage(t, "b@y.org"),
                 "MailMessage to": lambda t: email.MailMessage("f@x.org", "b@y.org, " + t),
                 "to.add": lambda t: email.MailMessage("f@x.org", "b@y.org").to.add(t)}
        for road, make in sorted(roads.items()):
            for text in self.UNSOUND:
                with self.subTest(road=road, text=text):
                    self.assertEqual(refusing(make)(text), "refused")

    def test_every_address_made_reads_back_equal_after_a_save(self):
        for text, user, host in self.SOUND:
            with self.subTest(text=text):
                a = email.MailAddress(text, "Ann")
                bare = email.MailAddress(text)
                self.assertEqual((a.address, a.user, a.host), (text, user, host))
                m = email.MailMessage()
                m.from_address, m.subject, m.body = a, "s", "b"
                m.to.append(bare)
                out = io.BytesIO()
                m.save(out)
                back = email.MailMessage.load(io.BytesIO(out.getvalue()))
                self.assertEqual(one(back.from_address), [(text, "Ann")])
                self.assertEqual(listed(back.to), [(text, None)])
                self.assertTrue(back.from_address == a and back.to[0] == bare)

    def test_addresses_read_from_mail_are_written_back_as_read(self):
        for header, addresses in ((b'Ann <"ann@home">', ['"ann@home"']), (b'<"ann@home">', ['"ann@home"']),
                                  (b'<"a@b =?utf-8?q?z?=">', ['"a@b =?utf-8?q?z?="']),
                                  (b'"a b"@x.org, "x@y"@x.org', ['"a b"@x.org', '"x@y"@x.org']),
                                  (b'.a@b.c, a..b@x.org, "a"."b"@x.org', [".a@b.c", "a..b@x.org", '"a"."b"@x.org'])):
            with self.subTest(header=header):
                m = email.MailMessage.load(io.BytesIO(b"To: " + header + b"\n\nb\n"))
                self.assertEqual([a.address for a in m.to], addresses)
                out = io.BytesIO()
                m.save(out)
                self.assertEqual([a.address for a in email.MailMessage.load(io.BytesIO(out.getvalue())).to], addresses)

    def test_a_mapi_address_is_smtp_by_the_same_rule(self):
        # the sender's address set, and a recipient made from a message's To text, from a loaded
        # message and by recipients.add: one rule of the address type on every road
        def sender(address):
            m = mapi.MapiMessage()
            m.sender_email_address = address
            return lambda: m.sender_address_type

        def converted(mail):
            r = mapi.MapiMessage.from_mail_message(mail).recipients[0]
            return lambda: r.address_type

        def added(address):
            m = mapi.MapiMessage()
            m.recipients.add(address, "R", mapi.MapiRecipientType.TO)
            return lambda: m.recipients[0].address_type

        roads = {"sender": (sender, "MapiMessage.SenderAddressType"), "added": (added, "MapiRecipient.AddressType"),
                 "to text": (lambda a: converted(email.MailMessage("f@x.org", a)), "MapiRecipient.AddressType"),
                 "loaded": (lambda a: converted(email.MailMessage.load(io.BytesIO(b"To: " + a.encode() + b"\n\nb\n"))),
                            "MapiRecipient.AddressType")}
        # (address, its type, whether mail carries it: an unsound address is refused where mail is made)
        rows = (("a@x.org", "SMTP", True), ('"ann@home"@x.org', "SMTP", True), ("a..b@x.org", "SMTP", False),
                ("ann", None, True), ("a@x.org.", None, False), ("john doe@x.org", None, False),
                ("/o=Org/cn=a", "EX", True))
        for road, (make, member) in sorted(roads.items()):
            for address, kind, mail in rows:
                if road in ("to text", "loaded") and not mail:
                    continue
                with self.subTest(road=road, address=address):
                    read = make(address)
                    if kind:
                        self.assertEqual(read(), kind)
                    else:  # an address of no known type
                        with self.assertRaises(RuntimeError) as cm:
                            read()
                        self.assertIn("does not model the address type of '%s' for %s." % (address, member),
                                      str(cm.exception))

    def test_a_given_display_name_wins_over_the_texts(self):
        for make in (lambda: email.MailAddress("Doe <j@x.org>", "Given"),
                     lambda: email.MailAddress("Doe <j@x.org>", "Given", True),
                     lambda: email.MailAddress("Doe <j@x.org>", "Given", "utf-8"),
                     lambda: email.MailAddress("Doe <j@x.org>", "Given", "utf-8", True)):
            with self.subTest():
                self.assertEqual(one(make()), [("j@x.org", "Given")])

    def test_a_display_name_charset_not_written_refuses_by_name(self):
        for args, charset in ((("j@x.org", "Given", "koi8-r"), "koi8-r"), (("j@x.org", "J\u00f6", "US-ASCII"), "us-ascii"),
                              (("j@x.org", "Given", "ISO-8859-1", True), "iso-8859-1")):
            with self.subTest(args=args):
                with self.assertRaises(RuntimeError) as cm:
                    email.MailAddress(*args)
                self.assertEqual(str(cm.exception), support.not_modelled("the charset '%s' for this text" % charset))
        self.assertEqual(one(email.MailAddress("j@x.org", "Given", "US-ASCII")), [("j@x.org", "Given")])

    def test_add_appends_after_what_the_collection_holds(self):
        m = email.MailMessage("f@x.org", "a@x.org")
        m.to.add("b@x.org, Carl <c@x.org>")
        m.to.add("  ")
        m.to.add(None)
        self.assertEqual(listed(m.to), [("a@x.org", None), ("b@x.org", None), ("c@x.org", "Carl")])


def open_fixture(data, position):
    s = io.BytesIO(data)
    s.seek(position)
    return s


def content_set(made, s):
    made.content_stream = s
    return made


# constructors (and the setter) that keep a content stream, each given the stream
STREAM_CONSTRUCTORS = [
    ("content_stream = stream", lambda s: content_set(email.Attachment(io.BytesIO(b"old"), "a.txt"), s)),
    ("Attachment(stream, name)", lambda s: email.Attachment(s, "a.txt")),
    ("Attachment(stream, name, media_type)", lambda s: email.Attachment(s, "a.txt", "text/plain")),
    ("Attachment(stream, content_type)", lambda s: email.Attachment(s, mime.ContentType())),
    ("AlternateView(stream)", lambda s: email.AlternateView(s)),
    ("AlternateView(stream, media_type)", lambda s: email.AlternateView(s, "text/html")),
    ("AlternateView(stream, content_type)", lambda s: email.AlternateView(s, mime.ContentType())),
    ("LinkedResource(stream)", lambda s: email.LinkedResource(s)),
    ("LinkedResource(stream, media_type)", lambda s: email.LinkedResource(s, "image/png")),
    ("LinkedResource(stream, content_type)", lambda s: email.LinkedResource(s, mime.ContentType())),
]


class WriteOnly(io.RawIOBase):
    def writable(self):
        return True

    def write(self, b):
        return len(b)


def closed_fixture(data):
    s = io.BytesIO(data)
    s.close()
    return s


class BadReadinto(io.RawIOBase):
    """readinto answers a str, or more than it was asked for."""

    def __init__(self, answer):
        self.answer = answer

    def readable(self):
        return True

    def readinto(self, b):
        return self.answer if isinstance(self.answer, str) else len(b) + self.answer


class FailingRead(io.RawIOBase):
    def readable(self):
        return True

    def readinto(self, b):
        raise ValueError("the disk went away")


class SetValuesTheStoreCannotHold(unittest.TestCase):
    """A set collection, stream or object is kept (a collection as the elements given, a stream
    as a constructor keeps one) or refused by name: never dropped while the set reports success."""

    def test_a_collection_set_reads_back_its_elements(self):
        from tarvex.email import mapi
        m = mapi.MapiMessage()
        for given, want in ((["a", "b"], ["a", "b"]), (("c",), ["c"]), ([], [])):
            with self.subTest(given=given):
                m.categories = given
                self.assertEqual(list(m.categories), want)

    def test_a_stream_set_is_read_back(self):
        e = email.ResourceHtmlRenderingEventArgs()
        e.resource_stream = io.BytesIO(b"resource bytes")
        self.assertEqual(e.resource_stream.read(), b"resource bytes")

    def test_every_such_setter_keeps_or_refuses(self):
        # over every settable stream, object and collection property of a class made without
        # arguments: a stream reads back its bytes, an object value refuses by name, a
        # collection reads back the (empty) collection given, and None
        from test_own_files import resolve
        from test_unmodelled_sweep import description
        g, namespaces = description()
        seen = {"Stream": 0, "Object": 0, "collection": 0}
        for ns in namespaces:
            for c in ns.classes:
                cls = resolve(ns.module, c.name)
                props = [p for p in c.of("property") if p.settable and getattr(p, "via_class", None) is None
                         and (p.kind in ("Stream", "Object") or "<" in p.kind)]
                if not props or c.kind == "interface" or not isinstance(cls, type):
                    continue
                try:
                    obj = cls()
                except (TypeError, RuntimeError):
                    continue
                for p in props:
                    with self.subTest(cls=c.name, prop=p.pyname):
                        if p.kind == "Stream":
                            setattr(obj, p.pyname, io.BytesIO(b"kept bytes"))
                            self.assertEqual(getattr(obj, p.pyname).read(), b"kept bytes")
                            seen["Stream"] += 1
                        elif p.kind == "Object":
                            with self.assertRaises(RuntimeError) as cm:
                                setattr(obj, p.pyname, "a value")
                            self.assertEqual(str(cm.exception), support.refusal(c.managed_name.split(".")[-1], p.managed))
                            seen["Object"] += 1
                        else:
                            setattr(obj, p.pyname, [])
                            self.assertEqual(len(getattr(obj, p.pyname)), 0)
                            setattr(obj, p.pyname, None)  # None, or an array's new empty list
                            got = getattr(obj, p.pyname)
                            self.assertTrue(got is None or len(got) == 0, got)
                            seen["collection"] += 1
        self.assertTrue(all(seen.values()), seen)

    def test_every_typed_array_refuses_an_element_of_another_type(self):
        # over every settable array of a class made without arguments: a list or a sequence
        # with one element its element type does not take (a plain int for an enumeration, an
        # int for a String, a str for a class) is refused with the element's TypeError at the
        # set, and the value set before is kept
        from test_own_files import resolve
        from test_generic_module import DATA
        element_of = {c.hash: c.element for c in DATA.callbacks}
        arguments = {"WeeklyRecurrencePattern": (2,)}  # made with one argument

        def made(cls):
            # the class itself, or (an abstract base) a class of its module that derives from it
            module = sys.modules[cls.__module__]
            for k in [cls] + [v for _, v in sorted(vars(module).items()) if isinstance(v, type) and v is not cls]:
                if issubclass(k, cls):
                    try:
                        return k(*arguments.get(k.__name__, ()))
                    except (TypeError, RuntimeError):
                        continue
            return None

        checked, arrays = set(), set()
        for ns in support.description():
            for c in ns.classes:
                cls = resolve(ns.module, c.name)
                props = [p for p in c.of("property") if p.settable and p.kind.startswith("Array<")]
                if not props or c.kind == "interface" or not isinstance(cls, type):
                    continue
                arrays.update((c.name, p.pyname) for p in props)
                obj = made(cls)
                if obj is None:
                    continue
                for p in props:
                    element = element_of[p.kind[6:-1]]
                    if element == "String":
                        good, bad, text = "kept", 5, "can't build String from 'int'"
                    else:
                        kind = resolve(ns.module, element)
                        if isinstance(kind, enum.EnumMeta):
                            good = list(kind)[-1]
                            bad, text = int(good), "can't build %s value from 'int'" % kind.__name__
                        else:
                            good, bad, text = kind(), "x", "can't build %s value from 'str'" % kind.__name__
                    for given in ([good, bad], (good, good, bad)):
                        with self.subTest(cls=c.name, prop=p.pyname, given=type(given).__name__):
                            setattr(obj, p.pyname, [good])
                            with self.assertRaises(TypeError) as cm:
                                setattr(obj, p.pyname, given)
                            self.assertEqual(str(cm.exception), text)
                            self.assertEqual(list(getattr(obj, p.pyname)), [good])
                    checked.add((c.name, p.pyname))
        self.assertEqual(arrays - checked, set())

    def test_an_object_set_is_refused_by_name(self):
        from tarvex.email.common import delegate
        a = delegate.ItemCallbackArgs(None)
        with self.assertRaises(RuntimeError) as cm:
            a.item = "kept nowhere"
        self.assertEqual(str(cm.exception), support.refusal("ItemCallbackArgs", "Item"))


class ContentStreams(unittest.TestCase):
    def test_the_stream_is_kept_and_read_at_the_first_content_read(self):
        for name, make in STREAM_CONSTRUCTORS:
            with self.subTest(constructor=name):
                s = open_fixture(b"abcdef", 2)
                base = sys.getrefcount(s)
                made = make(s)
                self.assertEqual(s.tell(), 2)
                self.assertEqual(sys.getrefcount(s), base + 1)
                self.assertEqual(made.content_stream.read(), b"cdef")
                self.assertEqual(s.tell(), 6)
                self.assertEqual(sys.getrefcount(s), base)  # given back after the read

    def test_the_read_starts_where_the_caller_left_the_stream(self):
        s = open_fixture(b"abcdef", 0)
        a = email.Attachment(s, "a.txt")
        s.seek(4)
        self.assertEqual(a.content_stream.read(), b"ef")

    def test_an_object_never_read_gives_its_stream_back(self):
        for name, make in STREAM_CONSTRUCTORS:
            with self.subTest(constructor=name):
                s = open_fixture(b"abc", 0)
                base = sys.getrefcount(s)
                made = make(s)
                del made
                gc.collect()
                self.assertEqual(sys.getrefcount(s), base)
                self.assertEqual(s.tell(), 0)

    def test_an_unreadable_stream_fails_at_every_use(self):
        # the first use gives the read's own error; every later content read and save raises
        # too (the content is unknown), never reading or saving as empty
        later = ("Proxy error(NotSupportedException): The stream's content is not known: reading the file "
                 "object it was given failed, and the reference managed side reads a file object only once.")
        unsupported = (RuntimeError, "Proxy error(NotSupportedException): Stream does not support reading.")
        cases = [
            ("write-only", WriteOnly, unsupported),
            ("closed", lambda: closed_fixture(b"data"), unsupported),
            ("readinto raises", FailingRead, (ValueError, "the disk went away")),
            ("readinto gives a str", lambda: BadReadinto("four"), (TypeError, None)),
            ("readinto gives too much", lambda: BadReadinto(5), (OSError, None)),
        ]
        for what, make, (error, text) in cases:
            for first_use in ("read", "save"):
                with self.subTest(stream=what, first_use=first_use):
                    s = make()
                    base = sys.getrefcount(s)
                    a = email.Attachment(s, "a.txt")
                    m = email.MailMessage("f@x.org", "t@x.org", "s", "b")
                    m.add_attachment(a)
                    with self.assertRaises(error) as caught:
                        a.content_stream.read() if first_use == "read" else m.save(io.BytesIO())
                    if text is not None:
                        self.assertEqual(str(caught.exception), text)
                    self.assertEqual(sys.getrefcount(s), base)
                    for again in range(2):
                        with self.assertRaises(RuntimeError) as caught:
                            a.content_stream.read()
                        self.assertEqual(str(caught.exception), later)
                        out = io.BytesIO()
                        with self.assertRaises(RuntimeError) as caught:
                            m.save(out)
                        self.assertEqual(str(caught.exception), later)
                        self.assertEqual(out.getvalue(), b"")

    def test_dispose_closes_the_content_stream_and_gives_the_stream_back(self):
        # as the managed library, Dispose closes the content stream with its owner: the
        # reference is given back at once, and a later use raises rather than reading empty
        closed = "Proxy error(ObjectDisposedException): Cannot access a closed Stream."
        for name, make in STREAM_CONSTRUCTORS:
            for read_first in (False, True):
                with self.subTest(constructor=name, read_first=read_first):
                    s = open_fixture(b"abc", 0)
                    base = sys.getrefcount(s)
                    made = make(s)
                    if read_first:
                        self.assertEqual(made.content_stream.read(), b"abc")
                    with made:
                        pass
                    self.assertEqual(sys.getrefcount(s), base)
                    with self.assertRaises(RuntimeError) as caught:
                        made.content_stream.read()
                    self.assertEqual(str(caught.exception), closed)
                    m = email.MailMessage("f@x.org", "t@x.org", "s", "b")
                    if isinstance(made, email.Attachment):
                        m.add_attachment(made)
                        out = io.BytesIO()
                        with self.assertRaises(RuntimeError) as caught:
                            m.save(out)
                        self.assertEqual(str(caught.exception), closed)
                        self.assertEqual(out.getvalue(), b"")

    def test_a_save_reads_the_kept_stream(self):
        s = open_fixture(b"\x00payload\xff", 1)
        m = email.MailMessage("f@x.org", "t@x.org", "s", "b")
        m.add_attachment(email.Attachment(s, "p.bin"))
        self.assertEqual(s.tell(), 1)
        saved = io.BytesIO()
        m.save(saved)
        self.assertEqual(s.tell(), 9)
        saved.seek(0)
        loaded = email.MailMessage.load(saved)
        self.assertEqual([(a.name, a.content_stream.read()) for a in loaded.attachments],
                         [("p.bin", b"payload\xff")])

    def test_a_save_whose_kept_stream_fails_writes_nothing(self):
        path = os.path.join(scratch_dir(), "never.eml")
        for target in ("stream", "file"):
            with self.subTest(target=target):
                m = email.MailMessage("f@x.org", "t@x.org", "s", "b")
                m.add_attachment(email.Attachment(WriteOnly(), "w.bin"))
                out = io.BytesIO()
                with self.assertRaisesRegex(RuntimeError, r"^Proxy error\(NotSupportedException\): "):
                    m.save(out if target == "stream" else path)
                self.assertEqual(out.getvalue(), b"")
                self.assertFalse(os.path.exists(path))


# (file name, the media type its extension names)
FILE_NAMES = [
    ("note.txt", "text/plain"),
    ("PAGE.HTML", "text/html"),
    ("photo.jpeg", "image/jpeg"),
    ("report.pdf", "application/pdf"),
    ("archive.tar.gz", "application/gzip"),
    ("data.unknownext", "application/octet-stream"),
    ("no_extension", "application/octet-stream"),
]


class AttachmentsFromFiles(FileFixtures, unittest.TestCase):
    def test_the_name_media_type_and_bytes_of_the_file_are_kept(self):
        # an attachment keeps the base name as its name too; a view and a resource have none
        for cls in (email.Attachment, email.AlternateView, email.LinkedResource):
            for name, media_type in FILE_NAMES:
                with self.subTest(cls=cls.__name__, name=name):
                    data = name.encode() + b"\x00\xfe"
                    a = cls(self.fixture(name, data))
                    self.assertEqual((a.content_type.media_type, a.content_type.name), (media_type, name))
                    self.assertEqual(a.content_stream.read(), data)
                    if cls is email.Attachment:
                        self.assertEqual(a.name, name)

    def test_the_file_is_read_at_construction(self):
        path = self.fixture("live.txt", b"before")
        a = email.Attachment(path)
        with open(path, "wb") as f:
            f.write(b"after")
        os.remove(path)
        self.assertEqual(a.content_stream.read(), b"before")

    def test_a_given_media_type_or_content_type_is_kept(self):
        path = self.fixture("x.txt", b"text")
        given = mime.ContentType()
        given.media_type = "application/x-given"
        for how, make in (("media type", lambda: email.Attachment(path, "application/x-given")),
                          ("content type", lambda: email.Attachment(path, given))):
            with self.subTest(how):
                a = make()
                self.assertEqual((a.name, a.content_type.media_type, a.content_stream.read()),
                                 ("x.txt", "application/x-given", b"text"))

    def test_a_stream_and_a_content_type_take_the_content_types_name(self):
        named = mime.ContentType()
        named.media_type, named.name = "text/csv", "r.csv"
        # (content type, the attachment's name)
        for given, name in ((mime.ContentType('application/pdf; name="x y.pdf"'), "x y.pdf"), (named, "r.csv"),
                            (mime.ContentType("application/pdf"), None), (mime.ContentType(), None)):
            with self.subTest(content_type=str(given.name)):
                a = email.Attachment(io.BytesIO(b"data"), given)
                self.assertEqual((a.name, a.content_type.name, a.content_stream.read()), (name, name, b"data"))

    def test_a_missing_file_raises_the_managed_file_not_found(self):
        path = os.path.join(self.dir, "missing.txt")
        for make in (lambda: email.Attachment(path), lambda: email.Attachment(path, "text/plain"),
                     lambda: email.Attachment(path, mime.ContentType())):
            with self.subTest():
                with self.assertRaises(RuntimeError) as caught:
                    make()
                self.assertEqual(str(caught.exception),
                                 "Proxy error(FileNotFoundException): Could not find file '%s'." % path)

    def test_a_message_carries_a_file_attachment_through_save_and_load(self):
        m = email.MailMessage("f@x.org", "t@x.org", "s", "b")
        m.add_attachment(email.Attachment(self.fixture("r.csv", b"a,b\n1,2\n")))
        out = io.BytesIO()
        m.save(out)
        out.seek(0)
        a, = email.MailMessage.load(out).attachments
        self.assertEqual((a.name, a.content_type.media_type, a.content_stream.read()),
                         ("r.csv", "text/csv", b"a,b\n1,2\n"))


class ContentFromStrings(unittest.TestCase):
    # (factory, arguments, name, media type, charset, bytes)
    ROWS = [
        (email.Attachment.create_attachment_from_string, ("h\u00e9 \u20ac", "a.txt"),
         "a.txt", "text/plain", "utf-8", "h\u00e9 \u20ac".encode()),
        (email.Attachment.create_attachment_from_string, ("a,b", "r.csv", "US-ASCII", "text/csv"),
         "r.csv", "text/csv", "US-ASCII", b"a,b"),
        (email.Attachment.create_attachment_from_string, ("", "empty.txt", None, None),
         "empty.txt", "text/plain", "utf-8", b""),
        (email.AlternateView.create_alternate_view_from_string, ("<b>\u00e9</b>",),
         None, "text/plain", "utf-8", "<b>\u00e9</b>".encode()),
        (email.AlternateView.create_alternate_view_from_string, ("<b>x</b>", "utf-8", "text/html"),
         None, "text/html", "utf-8", b"<b>x</b>"),
    ]

    def test_the_text_media_type_charset_and_name_are_kept(self):
        for make, args, name, media_type, charset, data in self.ROWS:
            with self.subTest(make=make.__name__, args=args):
                a = make(*args)
                self.assertEqual((a.content_type.media_type, a.content_type.char_set, a.content_type.name),
                                 (media_type, charset, name))
                self.assertEqual(a.content_stream.read(), data)
                if isinstance(a, email.Attachment):
                    self.assertEqual(a.name, name)

    def test_a_given_content_type_is_kept(self):
        given = mime.ContentType()
        given.media_type = "text/x-given"
        for a in (email.Attachment.create_attachment_from_string("t", given),
                  email.AlternateView.create_alternate_view_from_string("t", given),
                  email.AlternateView.create_alternate_view_from_string("t", given, mime.TransferEncoding.BASE64)):
            with self.subTest(type(a).__name__):
                self.assertEqual((a.content_type.media_type, a.content_stream.read()), ("text/x-given", b"t"))
        self.assertEqual(a.transfer_encoding, mime.TransferEncoding.BASE64)

    def test_what_is_not_modelled_or_not_given_is_refused(self):
        rows = [
            (lambda: email.Attachment.create_attachment_from_string("x", "b", "koi8-r", "text/plain"),
             support.not_modelled("the charset 'koi8-r' for this text")),
            (lambda: email.Attachment.create_attachment_from_string("\u00e9", "b", "us-ascii", "text/plain"),
             "Proxy error(NotSupportedException): The reference managed side does not model the charset "
             "'us-ascii' for this text."),
            (lambda: email.AlternateView.create_alternate_view_from_string(None),
             "Proxy error(ArgumentNullException): Value cannot be null. (Parameter 'content')"),
        ]
        for make, text in rows:
            with self.subTest(text):
                with self.assertRaises(RuntimeError) as caught:
                    make()
                self.assertEqual(str(caught.exception), text)

    def test_a_message_carries_them_through_save_load_and_mapi(self):
        m = email.MailMessage("f@x.org", "t@x.org", "s", "b")
        m.attachments.append(email.Attachment.create_attachment_from_string("data", "n.txt"))
        out = io.BytesIO()
        m.save(out)
        out.seek(0)
        a, = email.MailMessage.load(out).attachments
        self.assertEqual((a.name, a.content_stream.read()), ("n.txt", b"data"))
        mm = mapi.MapiMessage.from_mail_message(m)
        self.assertEqual((mm.attachments[0].display_name, bytes(mm.attachments[0].binary_data)), ("n.txt", b"data"))


class ConstructorArguments(unittest.TestCase):
    REFUSED = support.refusal("%s", data=True)

    def test_what_a_constructor_is_given_reads_back(self):
        from tarvex.email import calendar
        from tarvex.email.tools import verifications
        code = verifications.ValidationResponseCode.DOMAIN_VALIDATION_FAILED
        for label, made, read, expected in (
                ("linked resource", lambda: email.LinkedResource(io.BytesIO(b"GIF89a"), "image/gif"),
                 lambda o: (o.content_type.media_type, o.content_stream.read()), ("image/gif", b"GIF89a")),
                ("header", lambda: mime.MimeHeader("X-A", "value"), lambda o: (o.name, o.raw_content),
                 ("X-A", "value")),
                ("validation result", lambda: verifications.ValidationResult(code), lambda o: o.return_code, code),
                ("ics options", lambda: calendar.AppointmentIcsSaveOptions(calendar.AppointmentAction.CANCEL),
                 lambda o: o.action, calendar.AppointmentAction.CANCEL)):
            with self.subTest(made=label):
                self.assertEqual(read(made()), expected)

    def test_a_linked_resource_keeps_its_media_type_on_every_road(self):
        from tarvex.email.storage import mbox

        def message(html_body):
            m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
            m.html_body = html_body
            view = email.AlternateView(io.BytesIO(b"<p>hi</p>"), "text/html")
            resource = email.LinkedResource(io.BytesIO(b"GIF89a"), "image/gif")
            resource.content_id = "c1"
            view.linked_resources.append(resource)
            m.alternate_views.append(view)
            return m

        def mbox_road(message):
            out = io.BytesIO()
            writer = mbox.MboxrdStorageWriter(out, True)
            writer.write_message(message)
            writer.__exit__(None, None, None)
            return mbox.MboxrdStorageReader(io.BytesIO(out.getvalue()), None).read_next_message()

        # MIME tells a view from the HTML body only when the HTML body comes first
        m = message("<p>body</p>")
        for road, through in (("MAPI", lambda x: mapi.MapiMessage.from_mail_message(x).to_mail_message(
                                  mapi.MailConversionOptions())),
                              ("MBOX", mbox_road), ("clone", lambda x: x.clone())):
            with self.subTest(road=road):
                got = through(m)
                self.assertEqual([r.content_type.media_type for v in got.alternate_views for r in v.linked_resources],
                                 ["image/gif"])
                self.assertEqual(got.html_body, "<p>body</p>")
        # without one, the HTML view and its image are what MIME (and Python's email) read there:
        # the HTML body and an image of the message, its media type kept
        got = mbox_road(message(None))
        self.assertEqual((got.html_body, len(got.alternate_views)), ("<p>hi</p>", 0))
        self.assertEqual([(r.content_type.media_type, r.content_id) for r in got.linked_resources],
                         [("image/gif", "c1")])

    def test_data_no_property_keeps_refuses_and_none_is_no_data(self):
        from tarvex.email.calendar import recurrences
        for label, made, cls in (
                ("pattern", lambda: recurrences.CalendarRecurrence("FREQ=DAILY;COUNT=2"), "CalendarRecurrence"),
                ("exception message", lambda: email.TarvexException("boom"), "TarvexException")):
            with self.subTest(made=label):
                with self.assertRaises(RuntimeError) as cm:
                    made()
                self.assertEqual(str(cm.exception), self.REFUSED % cls)
        self.assertIs(type(recurrences.CalendarRecurrence(None)), recurrences.CalendarRecurrence)
        self.assertIs(type(email.TarvexException(None)), email.TarvexException)

    def test_a_content_type_text_is_read_or_refused(self):
        for made, read, expected in ((lambda: mime.ContentType("image/gif; name=a.gif"),
                                      lambda o: (o.media_type, o.name), ("image/gif", "a.gif")),
                                     (lambda: mime.ContentDisposition('inline; filename="x.png"'),
                                      lambda o: (o.disposition_type, o.file_name), ("inline", "x.png"))):
            try:
                got = read(made())
            except RuntimeError as error:
                self.assertRegex(str(error), r"^Proxy error\(NotSupportedException\): The reference managed side does "
                                 r"not model the Content(Type|Disposition) constructor; it cannot use the data given\.$")
                continue
            self.assertEqual(got, expected)


class MapiRecipientsFromTo(unittest.TestCase):
    TO_TEXT = 'b@x.org, "C, D" <c@x.org>'

    def test_each_address_of_to_is_a_to_recipient(self):
        for make in (lambda: mapi.MapiMessage("Ann <a@x.org>", self.TO_TEXT, "s", "b"),
                     lambda: mapi.MapiMessage("Ann <a@x.org>", self.TO_TEXT, "s", "b",
                                              mapi.OutlookMessageFormat.UNICODE)):
            with self.subTest():
                m = make()
                self.assertEqual([(r.email_address, r.display_name, r.address_type, r.recipient_type)
                                  for r in m.recipients],
                                 [("b@x.org", "b@x.org", "SMTP", mapi.MapiRecipientType.TO),
                                  ("c@x.org", "C, D", "SMTP", mapi.MapiRecipientType.TO)])
                self.assertEqual((m.sender_email_address, m.sender_name), ("a@x.org", "Ann"))
                self.assertEqual(m.display_to, "b@x.org; C, D")
                self.assertEqual(m.get_property_string(mapi.MapiPropertyTag.DISPLAY_TO), "b@x.org; C, D")

    def test_no_address_no_recipient(self):
        for to, shown in (("", ""), (" \n ", ""), (None, None)):
            with self.subTest(to=to):
                m = mapi.MapiMessage("a@x.org", to, "s", "b")
                self.assertEqual((len(m.recipients), m.display_to), (0, shown))

    def test_the_recipients_come_back_in_a_mail_message(self):
        mail = mapi.MapiMessage("a@x.org", self.TO_TEXT, "s", "b").to_mail_message(mapi.MailConversionOptions())
        self.assertEqual(listed(mail.to), [("b@x.org", None), ("c@x.org", "C, D")])


class Bodies(unittest.TestCase):
    ROADS = [
        ("html_body property", lambda m, v: setattr(m, "html_body", v)),
        ("set_html_body(value, False)", lambda m, v: m.set_html_body(v, False)),
        ("IMessage.html_body property", lambda m, v: setattr(email.IMessage._cast_to(m).value, "html_body", v)),
    ]

    def test_an_html_body_is_kept_and_makes_the_body_html(self):
        for road, put in self.ROADS:
            with self.subTest(road=road):
                m = email.MailMessage("f@x.org", "t@x.org", "s", "plain text")
                put(m, "<p>x</p>")
                self.assertEqual((m.html_body, m.is_body_html, m.body), ("<p>x</p>", True, "plain text"))
                put(m, "<p>y</p>")
                self.assertEqual(m.html_body, "<p>y</p>")
                out = io.BytesIO()
                m.save(out)
                out.seek(0)
                loaded = email.MailMessage.load(out)
                self.assertEqual((loaded.html_body, loaded.is_body_html), ("<p>y</p>", True))
                put(m, None)
                self.assertEqual((m.html_body, m.is_body_html), (None, False))

    def test_the_text_body_is_kept(self):
        m = email.MailMessage()
        m.body = "line 1\nline 2"
        self.assertEqual((m.body, m.is_body_html, m.html_body), ("line 1\nline 2", False, None))


class MapiBodies(unittest.TestCase):
    B = mapi.BodyContentType
    # (body type, the property that keeps its text, how the text is given)
    ROADS = [
        (B.PLAIN_TEXT, "body", lambda m, v: m.set_body_content(v, mapi.BodyContentType.PLAIN_TEXT)),
        (B.HTML, "body_html", lambda m, v: m.set_body_content(v, mapi.BodyContentType.HTML)),
        (B.HTML, "body_html", lambda m, v: m.set_body_content(v, mapi.BodyContentType.HTML, True)),
        (B.RTF, "body_rtf", lambda m, v: m.set_body_content(v, mapi.BodyContentType.RTF)),
        (B.RTF, "body_rtf", lambda m, v: m.set_body_rtf(v, False)),
    ]

    def test_set_body_content_keeps_the_text_and_the_type(self):
        for body_type, prop, put in self.ROADS:
            with self.subTest(body_type=body_type, prop=prop):
                m = mapi.MapiMessage("a@x.org", "b@x.org", "s", "plain")
                put(m, "first")
                self.assertEqual((getattr(m, prop), m.body_type), ("first", body_type))
                m.properties.count  # the typed properties' tags are read: they must follow
                put(m, "second")
                self.assertEqual(getattr(m, prop), "second")
                if prop != "body":
                    self.assertEqual(m.body, "plain")

    def test_the_text_body_is_kept(self):
        m = mapi.MapiMessage("a@x.org", "b@x.org", "s", "plain")
        m.body = "other"
        self.assertEqual((m.body, m.get_property_string(mapi.MapiPropertyTag.BODY)), ("other", "other"))


if __name__ == "__main__":
    unittest.main()


def mail_fixture():
    """A message with every part a conversion must carry: addresses of each kind, both bodies,
    a repeated header and an attachment from a kept stream."""
    m = email.MailMessage("Ann <a@x.org>", "b@x.org, Bob <b2@x.org>", "subject", "text body")
    m.cc.add("Cat <c@x.org>")
    m.bcc.add("d@x.org")
    m.html_body = "<p>html body</p>"
    m.headers.add("X-K", "1")
    m.headers.add("X-K", "2")
    m.attachments.append(email.Attachment(io.BytesIO(b"zz\x00"), "z.txt", "text/plain"))
    return m


def mail_summary(m):
    return {
        "from": (m.from_address.address, m.from_address.display_name),
        "to": listed(m.to), "cc": listed(m.cc), "bcc": listed(m.bcc),
        "bodies": (m.subject, m.body, m.html_body, m.is_body_html),
        "header": m.headers.get("X-K"),
        "attachments": [(a.name, a.content_type.media_type, a.content_stream.read()) for a in m.attachments],
    }


class Conversions(unittest.TestCase):
    EXPECTED = {
        "from": ("a@x.org", "Ann"),
        "to": [("b@x.org", None), ("b2@x.org", "Bob")], "cc": [("c@x.org", "Cat")], "bcc": [("d@x.org", None)],
        "bodies": ("subject", "text body", "<p>html body</p>", True),
        "header": "1,2",
        "attachments": [("z.txt", "text/plain", b"zz\x00")],
    }

    def test_mail_to_mapi_and_back_keeps_the_whole_message(self):
        mm = mapi.MapiMessage.from_mail_message(mail_fixture())
        self.assertEqual([(a.long_file_name, a.mime_tag, bytes(a.binary_data)) for a in mm.attachments],
                         [("z.txt", "text/plain", b"zz\x00")])
        self.assertEqual((mm.body, mm.body_html, mm.headers.get("X-K")), ("text body", "<p>html body</p>", "1,2"))
        self.assertEqual((mm.display_to, mm.display_cc, mm.display_bcc), ("b@x.org; Bob", "Cat", "d@x.org"))
        self.assertEqual(mail_summary(mm.to_mail_message(mapi.MailConversionOptions())), self.EXPECTED)

    def test_clone_copies_the_whole_message(self):
        original = mail_fixture()
        copy = original.clone()
        original.subject = "changed"
        original.to.add("late@x.org")
        self.assertEqual(mail_summary(copy), self.EXPECTED)

    def test_mapi_attachments_become_mail_attachments(self):
        m = mapi.MapiMessage("a@x.org", "b@x.org", "s", "b")
        m.attachments.add("f.bin", b"abc")
        m.attachments.add("inner.msg", mapi.MapiMessage("q@x.org", "r@x.org", "inner", "b"))
        data, inner = m.to_mail_message(mapi.MailConversionOptions()).attachments
        self.assertEqual((data.name, data.content_type.media_type, data.content_stream.read()),
                         ("f.bin", "application/octet-stream", b"abc"))
        # an embedded message is its saved state, which a MAPI load reads back
        self.assertEqual((inner.name, inner.content_type.media_type), ("inner.msg", "application/vnd.ms-outlook"))
        self.assertEqual(mapi.MapiMessage.load(inner.content_stream).subject, "inner")

    def test_a_kept_stream_that_fails_fails_the_conversion(self):
        for name, convert in (("from_mail_message", mapi.MapiMessage.from_mail_message),
                              ("clone", lambda m: m.clone())):
            with self.subTest(name):
                m = email.MailMessage("a@x.org", "b@x.org")
                m.attachments.append(email.Attachment(FailingRead(), "x.bin"))
                with self.assertRaises(ValueError):  # the stream's own error
                    convert(m)


class DisplayNames(unittest.TestCase):
    TO, CC, BCC = mapi.MapiRecipientType.TO, mapi.MapiRecipientType.CC, mapi.MapiRecipientType.BCC
    T = mapi.MapiPropertyTag

    def test_display_names_follow_the_recipients(self):
        m = mapi.MapiMessage("a@x.org", "b@x.org", "s", "b")
        m.recipients.add("c@x.org", "Cat", self.TO)
        m.recipients.add("d@x.org", "Dan", self.CC)
        m.recipients.add("e@x.org", "Eve", self.BCC)
        m.recipients.add("f@x.org", "Fay", self.CC)
        shown = ("b@x.org; Cat", "Dan; Fay", "Eve")
        self.assertEqual((m.display_to, m.display_cc, m.display_bcc), shown)
        self.assertEqual(tuple(m.get_property_string(t) for t in (self.T.DISPLAY_TO, self.T.DISPLAY_CC,
                                                                    self.T.DISPLAY_BCC)), shown)
        del m.recipients[0]
        self.assertEqual((m.display_to, m.get_property_string(self.T.DISPLAY_TO)), ("Cat", "Cat"))

    def test_a_converted_message_shows_its_recipients(self):
        mail = email.MailMessage("a@x.org", "b@x.org, Bob <c@x.org>")
        mail.cc.add("d@x.org")
        mm = mapi.MapiMessage.from_mail_message(mail)
        self.assertEqual((mm.display_to, mm.display_cc, mm.display_bcc), ("b@x.org; Bob", "d@x.org", None))


def new_objects():
    """[(class, a new object)] of every class of the module and its namespaces made with no argument."""
    made, seen = [], set()
    for name, module in sorted(sys.modules.items()):
        if name != "tarvex.email" and not name.startswith("tarvex.email."):
            continue
        for _, cls in sorted(vars(module).items()):
            if not isinstance(cls, type) or issubclass(cls, enum.Enum) or cls in seen:
                continue
            seen.add(cls)
            try:
                made.append((cls, cls()))
            except (TypeError, RuntimeError):
                continue  # no constructor, or none without arguments
    return made


class NeverSetEnumerations(unittest.TestCase):
    @generic_answers_on()
    def test_every_enumeration_property_of_a_new_object_reads_as_a_member(self):
        # a property never set reads 0, or the first member where 0 names none
        read = {}
        for cls, obj in new_objects():
            for name in dir(cls):
                if type(getattr(cls, name, None)).__name__ != "getset_descriptor":
                    continue
                with self.subTest(cls=cls.__name__, prop=name):
                    try:
                        value = getattr(obj, name)
                    except RuntimeError:
                        continue  # a managed refusal (a cast), not an enumeration value
                    if isinstance(value, enum.Enum):
                        read[(cls.__name__, name)] = value
        self.assertGreater(len(read), 200)
        self.assertIs(read[("SmtpClient", "connection_state")], clients.ConnectionState.OPEN)
        records = [k for k in read if k[1] == "record_type"]
        self.assertGreaterEqual(len(records), 8)
        for key in records:
            self.assertIs(read[key], activity.RecordType.EXCHANGE_ADMIN, key)
        # elsewhere the member of value 0, or a flag value 0, as before
        zero = [k for k, v in read.items() if any(m.value == 0 for m in type(v)) or issubclass(type(v), enum.Flag)]
        self.assertGreater(len(zero), 150)
        self.assertEqual([(k, read[k]) for k in zero if read[k] != 0], [])

