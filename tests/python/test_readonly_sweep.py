"""A read-only property answers what a model wrote, or refuses: every read-only property of
every object the fixtures make (each class's own fixture, objects holding state the models
read, and the objects their class-typed properties give) is written by a model (the object's
property store holds it, or a `behave` getter computes it), is in the table of defaults that
are the truth (codegen/readonly_truths.py), or refuses with NotSupportedException naming the
class and the property; a `neutral` script and the generic-answers switch give the old default.
The models the listings and a first hour read are checked value by value below.

`python3 test_readonly_sweep.py --counts` prints the counts."""
import ctypes
import datetime
import io
import os
import sys
import unittest

import tarvex.email as email
from tarvex.email import mapi
from tarvex.email.clients import imap, pop3
from tarvex.email.storage import pst
from oracle import handle_of
import support
from support import generic_answers_on, reference
from test_own_files import resolve
from test_unmodelled_sweep import description, fixture

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "codegen"))
import readonly_truths  # noqa: E402

REFUSAL = support.refusal("%s", "%s")
T = mapi.MapiPropertyTag


def has_property(obj, prop):
    lib = reference().lib
    lib.tarvex_ref_has_property.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    return lib.tarvex_ref_has_property(handle_of(obj), prop.encode())


def first_hour_message():
    m = email.MailMessage("Ann <a@x.org>", "b@y.org", "RE: Topic", "text")
    m.cc.add("Cee <c@y.org>")
    m.html_body = "<p>h</p>"
    m.priority = email.MailPriority.HIGH
    m.date = datetime.datetime(2026, 5, 5, 8, 0, tzinfo=datetime.timezone.utc)
    m.message_id = "<first@x.org>"
    m.attachments.append(email.Attachment(io.BytesIO(b"From: a@x.org\n\nx\n"), "f.eml", "message/rfc822"))
    m.attachments.append(email.Attachment(io.BytesIO(b"x"), "winmail.dat", "application/ms-tnef"))
    return m


def stored(message):
    """The store's listing entry of the message, and the folder holding it."""
    store = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
    folder = store.root_folder.add_sub_folder("F")
    folder.add_message(message)
    return folder.get_contents()[0], folder, store


def state_fixtures():
    """Objects holding the state the models read: a message with parts, its MAPI conversion, a
    store listing, the IMAP and POP3 listings."""
    m = first_hour_message()
    x = mapi.MapiMessage.from_mail_message(m)
    info, folder, store = stored(x)
    user = support.new_user()
    client = imap.ImapClient("mail.example.com", 143, user, "p")
    client.append_message("INBOX", m)
    pop = pop3.Pop3Client("mail.example.com", 110, user, "p")
    return [m, x, info, folder, store, x.attachments[0], x.recipients[0], m.attachments[0],
            client, list(client.list_messages(folder_name="INBOX"))[-1], pop, pop.list_messages()[0],
            mapi.MapiMessage.load(saved(x)), email.MailMessage.load(saved(m))]


def saved(x):
    b = io.BytesIO()
    x.save(b)
    b.seek(0)
    return b


def read_only(c):
    return [p for p in c.of("property") if not p.settable and getattr(p, "via_class", None) is None]


class Sweep(object):
    """Every read-only property read on every object reached, sorted into its outcome."""

    def __init__(self):
        self.written, self.tabled, self.refused, self.other = 0, 0, 0, 0
        self.faults = []
        self.refusals = []  # (object, property) of a few refused reads, for the script tests
        self.log = None  # the refused reads' labels, for --counts --refused

    def run(self):
        g, namespaces = description()
        classes = [(ns, c, resolve(ns.module, c.name)) for ns in namespaces for c in ns.classes]
        classes = [(ns, c, cls) for ns, c, cls in classes if isinstance(cls, type) and read_only(c)]
        pool = state_fixtures()
        for ns, c, cls in classes:
            made = fixture(ns.module, c, None)
            if made is not None:
                pool.append(made)
        # the parts the fixtures' class-typed properties give, one step down
        for obj in list(pool):
            for ns, c, cls in classes:
                if isinstance(obj, cls):
                    for p in read_only(c):
                        if readonly_truths.value_kind(g, ns, p.kind):
                            continue
                        try:
                            part = getattr(obj, p.pyname)
                        except (RuntimeError, TypeError, ValueError):
                            continue
                        if type(part).__module__.startswith("tarvex.email"):
                            pool.append(part)
        for ns, c, cls in classes:
            for obj in [o for o in pool if isinstance(o, cls)]:
                for p in read_only(c):
                    self.read(g, ns, c, p, obj)
        return self

    def read(self, g, ns, c, p, obj):
        label = "%s.%s.%s on a %s" % (ns.module, c.name, p.pyname, type(obj).__name__)
        reference().reset()
        try:
            getattr(obj, p.pyname)
            error = None
        except RuntimeError as e:
            error = str(e)
        except (TypeError, ValueError) as e:  # a stored value the enumeration does not name
            error = repr(e)
        behaved = (ns.key, c.name, p.get_entry) in g.behaviours
        # the class named is the entry's; an override of a derived class names that class
        names = [c.managed_name.split(".")[-1]] + [k.__name__ for k in type(obj).__mro__]
        if error in [REFUSAL % (name, p.managed) for name in names]:
            if not readonly_truths.gated(g, c, p) or behaved:
                self.faults.append("%s: refused, but modelled or in the table" % label)
            elif has_property(obj, p.managed) != 0:
                self.faults.append("%s: refused, but the store holds it" % label)
            else:
                self.refused += 1
                if len(self.refusals) < 8:
                    self.refusals.append((obj, p))
            if self.log is not None:
                self.log.append(label)
            return
        if error is not None:
            if "does not model" in error:
                self.faults.append("%s: refused under another name: %s" % (label, error))
            self.other += 1
            return
        if behaved:
            self.written += 1
        elif readonly_truths.gated(g, c, p):
            slot = p.managed + (".HasValue" if p.kind.endswith("?") else "")
            if has_property(obj, slot) != 1:
                self.faults.append("%s: answered what no model wrote" % label)
            else:
                self.written += 1
        else:
            self.tabled += 1


def described_counts():
    """(gated, modelled by a behave getter, tabled by name, parts) over the description."""
    g, namespaces = description()
    gated = behaved = named = parts = 0
    for ns in namespaces:
        for c in ns.classes:
            for p in read_only(c):
                if (ns.key, c.name, p.get_entry) in g.behaviours:
                    behaved += 1
                elif readonly_truths.gated(g, c, p):
                    gated += 1
                elif readonly_truths.key(c, p) in readonly_truths.TRUTHS:
                    named += 1
                else:
                    parts += 1
    return gated, behaved, named, parts


class ReadOnlySweepTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sweep = Sweep().run()

    @classmethod
    def tearDownClass(cls):
        del cls.sweep

    def test_every_read_is_written_tabled_or_refused_by_name(self):
        s = self.sweep
        self.assertEqual(s.faults, [])
        self.assertGreater(s.written, 150)
        self.assertGreater(s.refused, 250)
        self.assertGreater(s.tabled, 150)

    def test_a_script_and_the_switch_give_the_old_default(self):
        refusals = self.sweep.refusals
        self.assertGreater(len(refusals), 3)
        for obj, p in refusals:
            with self.subTest(prop=p.pyname):
                reference().script(p.get_entry, "neutral")
                getattr(obj, p.pyname)  # one call: the generic answer
                with self.assertRaises(RuntimeError):
                    getattr(obj, p.pyname)
                with generic_answers_on():
                    getattr(obj, p.pyname)
                    reference().reset()  # the switch is no script: a reset leaves it on
                    getattr(obj, p.pyname)
                with self.assertRaises(RuntimeError):
                    getattr(obj, p.pyname)

    def test_every_table_row_names_a_read_only_value_property(self):
        g, namespaces = description()
        found = {readonly_truths.key(c, p): p for ns in namespaces for c in ns.classes for p in read_only(c)
                 if readonly_truths.value_kind(g, ns, p.kind)}
        self.assertEqual(sorted(k for k in readonly_truths.TRUTHS if k not in found), [])

    def test_an_interface_reads_what_its_class_can_set(self):
        # one managed property, settable through the class and read-only through the interface:
        # the interface reads what the class reads, never a refusal
        g, namespaces = description()
        pairs = sorted(readonly_truths.settable_through_interfaces(g), key=lambda t: (t[0].name, t[1]))
        checked = 0
        for ns in namespaces:
            for c in ns.classes:
                cls = resolve(ns.module, c.name)
                if c.kind == "interface" or not isinstance(cls, type):
                    continue
                for iface, managed in pairs:
                    if iface.name not in c.interfaces:
                        continue
                    prop = next((p for p in iface.of("property") if p.managed == managed), None)
                    icls = resolve(iface.ns.module, iface.name)
                    if prop is None or icls is None or not readonly_truths.value_kind(g, iface.ns, prop.kind):
                        continue
                    try:
                        obj = cls()
                    except (TypeError, RuntimeError):
                        continue  # no constructor without data
                    with self.subTest(cls=c.name, interface=iface.name, prop=prop.pyname):
                        viewed = icls._cast_to(obj)
                        self.assertEqual(viewed.status, 1)
                        self.assertEqual(getattr(viewed.value, prop.pyname), getattr(obj, prop.pyname))
                        checked += 1
        self.assertGreater(checked, 0)

    def test_readme_prints_the_table(self):
        with open(readonly_truths.README) as f:
            current = readonly_truths.readme_table(f.read())
        self.assertEqual(current, readonly_truths.table(),
                         "refclr/README.md's table is stale: run python3 codegen/readonly_truths.py")


def constants():
    """(namespace, class, member, Python class) of every read-only static attribute of the description."""
    g, namespaces = description()
    for ns in namespaces:
        for c in ns.classes:
            cls = resolve(ns.module, c.name)
            if cls is None:
                continue
            for m in c.of("static"):
                if not m.settable:
                    yield g, ns, c, m, cls


class ConstantSweep(object):
    """Every constant of the module read, sorted into its outcome: a stated value (the description's
    `value=` or a tabled published value), an object of the declared kind carrying the settings its
    line states (`sets=`), or refused by name; anything else is a fault naming the constant."""

    def __init__(self):
        self.stated, self.objects, self.refused = 0, 0, 0
        self.faults = []

    def run(self):
        import static_values
        for g, ns, c, m, cls in constants():
            label = "%s.%s.%s" % (ns.module, c.name, m.pyname)
            scalar = static_values.is_scalar(m)
            value = static_values.stated(m) if scalar else None
            try:
                got = getattr(cls, m.pyname)
            except RuntimeError as e:
                if str(e) != REFUSAL % (refclr_entries_short(c), m.managed):
                    self.faults.append("%s: refused under another name: %s" % (label, e))
                elif not scalar or value is not None:
                    self.faults.append("%s: refused, but its value is stated" % label)
                else:
                    self.refused += 1
                continue
            if scalar:
                if value is None or got != value:
                    self.faults.append("%s: answered %r, stated %r" % (label, got, value))
                else:
                    self.stated += 1
                continue
            if not type(got).__module__.startswith("tarvex.email"):
                self.faults.append("%s: answered %r, no object of its kind" % (label, got))
                continue
            for prop, _, want in static_values.settings(g, c, m):
                p = next(p for p in readonly_props(g, ns, m.kind) if p.managed == prop)
                read = getattr(got, p.pyname)
                if int(read) != int(want.rstrip("L").replace("true", "1").replace("false", "0")):
                    self.faults.append("%s: %s reads %r, its line sets %s" % (label, p.pyname, read, want))
            self.objects += 1
        return self


def refclr_entries_short(c):
    return c.managed_name.split(".")[-1].replace("+", ".")


def readonly_props(g, ns, kind):
    """The properties of the class of `kind` and of its bases."""
    desc, out = g.resolve(ns, kind), []
    while desc is not None:
        out += desc.of("property")
        desc = g.resolve(desc.ns, desc.base) if getattr(desc, "base", None) and not desc.base.startswith("_") else None
    return out


class ConstantSweepTest(unittest.TestCase):
    def test_every_constant_answers_its_stated_value_an_object_or_refuses_by_name(self):
        s = ConstantSweep().run()
        self.assertEqual(s.faults, [])
        self.assertGreater(s.stated, 700)
        self.assertGreater(s.refused, 1000)
        self.assertGreater(s.objects, 1000)

    def test_constants_named_for_a_setting_carry_it(self):
        self.assertIs(mapi.MapiConversionOptions.unicode_format.format, mapi.OutlookMessageFormat.UNICODE)
        self.assertIs(mapi.MapiConversionOptions.ascii_format.format, mapi.OutlookMessageFormat.ASCII)
        self.assertIs(email.SaveOptions.default_oft.save_as_template, True)
        self.assertIs(email.SaveOptions.default_msg.save_as_template, False)


class ModelledReadOnlyTest(unittest.TestCase):
    """The values the models write, from the state of the object they describe."""

    def test_store_listing_shows_the_stored_message(self):
        I, S = pst.MapiImportance, pst.MapiSensitivity
        L = mapi.MapiProperty.create_mapi_property_from_long
        # (label, message, expected display_cc, importance, sensitivity)
        tagged = mapi.MapiMessage("a@x.org", "b@y.org", "s", "b")
        tagged.recipients.add("c@y.org", "Cee", mapi.MapiRecipientType.CC)
        tagged.set_property(L(T.IMPORTANCE, 2))
        tagged.set_property(L(T.SENSITIVITY, 2))
        plain = mapi.MapiMessage("a@x.org", "b@y.org", "s", "b")
        low = email.MailMessage("a@x.org", "b@y.org", "s", "b")
        low.priority = email.MailPriority.LOW
        cases = [
            ("tags set on the MAPI side", tagged, "Cee", I.HIGH, S.PRIVATE),
            ("no tags", plain, None, I.NORMAL, S.NONE),
            ("a converted HIGH message with a CC", mapi.MapiMessage.from_mail_message(first_hour_message()),
             "Cee", I.HIGH, S.NONE),
            ("a converted LOW message", mapi.MapiMessage.from_mail_message(low), None, I.LOW, S.NONE),
        ]
        for label, message, cc, importance, sensitivity in cases:
            with self.subTest(case=label):
                info = stored(message)[0]
                self.assertEqual((info.display_cc, info.importance, info.sensitivity), (cc, importance, sensitivity))

    def test_subject_parts(self):
        # (subject, subject_prefix, normalized_subject = conversation_topic)
        cases = [("RE: Topic", "RE: ", "Topic"), ("FW: a: b", "FW: ", "a: b"), ("Fwd:x", "Fwd:", "x"),
                 ("AW: Antwort", "AW: ", "Antwort"), ("Topic", "", "Topic"), ("ABCD: x", "", "ABCD: x"),
                 ("1: x", "", "1: x"), ("", "", ""), (None, None, None)]
        for subject, prefix, rest in cases:
            with self.subTest(subject=subject):
                x = mapi.MapiMessage("a@x.org", "b@y.org", "s", "b")
                x.subject = subject
                self.assertEqual((x.subject_prefix, x.normalized_subject, x.conversation_topic), (prefix, rest, rest))
        # a value set by its tag is the value
        x = mapi.MapiMessage("a@x.org", "b@y.org", "RE: Topic", "b")
        x.set_property(mapi.MapiProperty(T.NORMALIZED_SUBJECT, "Given".encode("utf-16-le")))
        self.assertEqual(x.normalized_subject, "Given")

    def test_sender_address_type_and_body_types(self):
        B = mapi.BodyContentType
        x = mapi.MapiMessage.from_mail_message(first_hour_message())
        self.assertEqual(x.sender_address_type, "SMTP")
        self.assertIsNone(mapi.MapiMessage.from_mail_message(email.MailMessage()).sender_address_type)
        # the type follows the address, and its tag reads the same; another address is refused
        dn = "/o=Org/ou=Exchange/cn=Recipients/cn=ann"
        for sender, expected in (("a@x.org", "SMTP"), (dn, "EX"), ("/O=Org/cn=bo", "EX"), (None, None)):
            with self.subTest(sender=sender):
                m = mapi.MapiMessage(sender, "b@y.org", "s", "b") if sender else mapi.MapiMessage()
                self.assertEqual((m.sender_address_type, m.get_property_string(T.SENDER_ADDRTYPE_W)),
                                 (expected, expected))
        for sender in ("ann", "ann.lee"):
            with self.subTest(refused=sender):
                with self.assertRaises(RuntimeError) as cm:
                    mapi.MapiMessage(sender, "b@y.org", "s", "b").sender_address_type
                self.assertEqual(str(cm.exception), "Proxy error(NotSupportedException): The reference managed side "
                                 "does not model the address type of '%s' for MapiMessage.SenderAddressType." % sender)
        m = mapi.MapiMessage("a@x.org", "b@y.org", "s", "b")
        m.sender_email_address = dn  # a new address, a new type
        self.assertEqual((m.sender_address_type, m.get_property_string(T.SENDER_ADDRTYPE_W)), ("EX", "EX"))
        m.set_property(mapi.MapiProperty(T.SENDER_EMAIL_ADDRESS, "c@z.org".encode("utf-16-le")))
        self.assertEqual(m.sender_address_type, "SMTP")
        plain = email.MailMessage("a@x.org", "b@y.org", "s", "b")
        # (label, object, body type)
        cases = [("HTML mail", first_hour_message(), B.HTML), ("plain mail", plain, B.PLAIN_TEXT),
                 ("MAPI from HTML mail", x, B.HTML), ("MAPI from plain mail", mapi.MapiMessage.from_mail_message(plain),
                                                      B.PLAIN_TEXT)]
        for label, obj, expected in cases:
            with self.subTest(case=label):
                self.assertIs(obj.body_type, expected)

    def test_attachment_kinds_from_the_media_type(self):
        # (media type, is_embedded_message, is_tnef)
        cases = [("message/rfc822", True, False), ("Message/RFC822", True, False),
                 ("application/ms-tnef", False, True), ("application/pdf", False, False),
                 ("text/plain", False, False)]
        for media_type, embedded, tnef in cases:
            with self.subTest(media_type=media_type):
                a = email.Attachment(io.BytesIO(b"x"), "a", media_type)
                self.assertEqual((a.is_embedded_message, a.is_tnef), (embedded, tnef))

    def test_header_keys_are_the_names_held(self):
        m = email.MailMessage("a@x.org", "b@y.org")
        self.assertEqual((list(m.headers.all_keys), list(m.headers.keys)), ([], []))
        m.headers.add("X-T", "1")
        m.headers.add("X-U", "2")
        m.headers.add("x-t", "3")  # the same name, compared without case
        self.assertEqual((list(m.headers.all_keys), list(m.headers.keys)), (["X-T", "X-U"], ["X-T", "X-U"]))
        self.assertEqual(list(m.headers.all_keys), list(m.headers))

    def test_priority_and_importance_are_one_value(self):
        P, I = email.MailPriority, pst.MapiImportance
        L = mapi.MapiProperty.create_mapi_property_from_long
        for priority, importance in ((P.LOW, I.LOW), (P.NORMAL, I.NORMAL), (P.HIGH, I.HIGH)):
            with self.subTest(priority=priority):
                m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
                m.priority = priority
                x = mapi.MapiMessage.from_mail_message(m)
                self.assertEqual(x.get_property_long(T.IMPORTANCE), int(importance))
                y = mapi.MapiMessage("a@x.org", "b@y.org", "s", "b")
                y.set_property(L(T.IMPORTANCE, int(importance)))
                self.assertIs(y.to_mail_message(mapi.MailConversionOptions()).priority, priority)
                self.assertIs(mapi.MapiMessage.load(saved(y)).to_mail_message(mapi.MailConversionOptions()).priority,
                              priority)

    def test_imap_and_pop3_listings_show_the_message_they_list(self):
        user = support.new_user()
        client = imap.ImapClient("mail.example.com", 143, user, "p")
        m = first_hour_message()
        client.append_message("INBOX", m)
        for info in client.list_messages(folder_name="INBOX"):
            with self.subTest(imap=info.subject):
                fetched = client.fetch_message(info.sequence_number)
                self.assertEqual((info.date, info.message_id), (fetched.date, fetched.message_id))
                self.assertNotEqual(info.internal_date, fetched.date)  # the append's time, not the Date
                self.assertNotEqual(info.date, datetime.datetime(1, 1, 1))
                self.assertIsNotNone(info.message_id)
                self.assertGreater(info.size, len(fetched.body))
        appended = list(client.list_messages(folder_name="INBOX"))[-1]
        self.assertEqual((appended.message_id, appended.date.replace(tzinfo=None)),
                         ("<first@x.org>", datetime.datetime(2026, 5, 5, 8, 0)))
        pop = pop3.Pop3Client("mail.example.com", 110, user, "p")  # the same mailbox's INBOX
        self.assertEqual(len(pop.list_messages()), 1)
        for info in pop.list_messages():
            with self.subTest(pop3=info.subject):
                fetched = pop.fetch_message(info.sequence_number)
                self.assertEqual((info.date, info.message_id), (fetched.date, fetched.message_id))
                self.assertNotEqual(info.date, datetime.datetime(1, 1, 1))


if __name__ == "__main__":
    if "--counts" in sys.argv:
        s = Sweep().run()
        gated, behaved, named, parts = described_counts()
        k = ConstantSweep().run()
        print("constants: stated value %d, objects of their kind %d, refused by name %d, faults %d"
              % (k.stated, k.objects, k.refused, len(k.faults)))
        print("description: gated %d (answer what a model wrote, else refuse), modelled getters %d, "
              "tabled by name %d, kinds that start empty (collections, property lists, fields, interfaces) %d" % (gated, behaved, named, parts))
        print("reached: written %d, tabled %d, refused %d, other errors %d, faults %d"
              % (s.written, s.tabled, s.refused, s.other, len(s.faults)))
        for fault in s.faults:
            print(fault)
    elif "--refused" in sys.argv:
        s = Sweep()
        s.log = []
        for label in s.run().log:
            print(label)
    else:
        unittest.main()
