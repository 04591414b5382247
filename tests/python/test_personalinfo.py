"""tarvex.email.personalinfo: Contact with its save and load overloads, the entry classes, the
seven category classes with their static attributes, the entry lists and the four enumerations,
driven through the reference managed side (its call log is the oracle)."""
import datetime
import io
import unittest

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email.personalinfo as pi
import tarvex.email.personalinfo.vcard as vc
import tarvex.email._glimmex._interop as interop
from oracle import Oracle, binding_text, oid, ticks
from support import generic_answers_on, missing_entries_child, touch

NS = "VekNs_Tarvex.VekNs_Email.VekNs_PersonalInfo.VekCs_"
CATEGORIES = {
    pi.PhoneNumberCategory: 18, pi.EmailAddressCategory: 7, pi.PostalAddressCategory: 3, pi.UrlCategory: 7,
    pi.InstantMessengerCategory: 12, pi.AssociatedPersonCategory: 15, pi.EventCategory: 3}
LISTS = (pi.AssociatedPersonsList, pi.EmailAddressList, pi.EventList, pi.InstantMessengerList, pi.PhoneNumberList,
         pi.PostalAddressList, pi.UrlList)


class ModuleTest(unittest.TestCase):
    def test_interface_sets(self):
        expected = {pi.Contact: {email.IPreferredTextEncodingProvider}, pi.EmailAddress: {email.IMailAddress}}
        expected.update((cls, {interop._IterableWrapper}) for cls in LISTS)
        for name in pi.__dict__:
            cls = getattr(pi, name)
            if not isinstance(cls, type) or cls.__module__ != pi.__name__ or issubclass(cls, int):
                continue
            with self.subTest(cls=name):
                own = vars(cls)
                if cls in expected:
                    self.assertEqual(own["_implicit_interfaces"], expected[cls])
                    self.assertEqual(own["_additional_interfaces"], expected[cls])
                else:
                    self.assertNotIn("_implicit_interfaces", own)
                    self.assertNotIn("_additional_interfaces", own)

    def test_enumerations(self):
        cases = [
            (pi.ContactLoadFormat, {"V_CARD": 0, "WEB_DAV": 1, "MSG": 2}),
            (pi.Gender, {"UNSPECIFIED": 0, "FEMALE": 1, "MALE": 2}),
            (pi.TextFormat, {"TEXT": 0, "HTML": 1}),
            (mapi.ContactSaveFormat, {"V_CARD": 0, "WEB_DAV": 1, "MSG": 2}),
        ]
        for enum_cls, members in cases:
            with self.subTest(enum=enum_cls.__name__):
                self.assertEqual({k: int(v) for k, v in enum_cls.__members__.items()}, members)
        m = pi.FileAsMapping.__members__
        self.assertEqual(len(m), 20)
        self.assertEqual((int(m["LAST_FIRST_MIDDLE"]), int(m["LAST_FIRST_MIDDLE_GEN2"])), (0x8017, 0x8038))
        self.assertEqual([int(m[k]) for k in ("BEST_MATCH", "ACCORDING_TO_LOCALE", "NONE")],
                         [4294967293, 4294967294, 4294967295])
        with self.assertRaises(ValueError):
            pi.FileAsMapping(-1)


class ContactTest(Oracle):
    def contact(self):
        c = pi.Contact()
        self.ref.reset()
        return c

    def test_save_overloads(self):
        c = self.contact()
        s = io.BytesIO()
        cases = [
            (lambda: c.save(s), "call_000_Save %s stream{2}" % oid(c)),
            (lambda: c.save("a.vcf"), 'call_001_Save %s "a.vcf"' % oid(c)),
            (lambda: c.save("a.vcf", save_options=None), 'call_002_Save %s "a.vcf" null' % oid(c)),
            (lambda: c.save("a.vcf", save_format=mapi.ContactSaveFormat.MSG), 'call_003_Save %s "a.vcf" 2' % oid(c)),
            (lambda: c.save(s, mapi.ContactSaveFormat.WEB_DAV), "call_004_Save %s stream{2} 1" % oid(c)),
            (lambda: c.save(stream=s, save_options=None), "call_005_Save %s stream{2} null" % oid(c)),
        ]
        for call, line in cases:
            with self.subTest(line=line):
                self.ref.reset()
                self.assertIsNone(call())
                self.assertEqual(self.ref.calls()[0], line)
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            c.save("a.vcf", 2)
        self.assertErrorList(cm, 6)
        self.assertNoCalls()

    def test_load_overloads(self):
        touch("a")  # the path overloads read the file
        s = io.BytesIO()
        cases = [
            (lambda: pi.Contact.load("a"), 'call_000_Load "a"'),
            (lambda: pi.Contact.load("a", format=pi.ContactLoadFormat.MSG), 'call_001_Load "a" 2'),
            (lambda: pi.Contact.load(s), "call_002_Load stream{2}"),
            (lambda: pi.Contact.load(s, pi.ContactLoadFormat.V_CARD), "call_003_Load stream{2} 0"),
        ]
        for call, line in cases:
            with self.subTest(line=line):
                self.ref.reset()
                self.assertIs(type(call()), pi.Contact)
                self.assertEqual(self.ref.calls()[0], line)
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            pi.Contact.load("a", format=1)
        self.assertErrorList(cm, 4)
        self.assertNoCalls()

    def test_constructor_takes_nothing(self):
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            pi.Contact(1)
        self.assertParserError(cm)
        self.assertNoCalls()

    def test_file_as_mapping_crosses_as_int64(self):
        c = self.contact()
        c.file_as_mapping = pi.FileAsMapping.NONE
        self.assertEqual(self.ref.calls(), ["set_FileAsMapping %s 4294967295" % oid(c)])
        self.assertIs(c.file_as_mapping, pi.FileAsMapping.NONE)
        self.ref.reset()
        for bad in (4294967295, None, pi.Gender.MALE):
            with self.subTest(bad=bad), self.assertRaises(TypeError) as cm:
                c.file_as_mapping = bad
            self.assertEqual(str(cm.exception), "can't build FileAsMapping value from '%s'" % type(bad).__name__)
        self.assertNoCalls()

    def test_setter_refusals(self):
        c = self.contact()
        cases = [("gender", 1, "can't build Gender value from 'int'"),
                 ("notes_format", pi.Gender.MALE, "can't build TextFormat value from 'Gender'"),
                 ("photo", "x", "can't build ContactPhoto value from 'str'"),
                 ("given_name", 5, "can't build String from 'int'")]
        for name, value, message in cases:
            with self.subTest(name=name), self.assertRaises(TypeError) as cm:
                setattr(c, name, value)
            self.assertEqual(str(cm.exception), message)
        self.assertNoCalls()
        c.photo = None
        c.gender = pi.Gender.FEMALE
        self.assertCalls("set_Photo %s null" % oid(c), "set_Gender %s 1" % oid(c))
        with self.assertRaises(AttributeError):
            c.email_addresses = None

    def test_class_results(self):
        c = self.contact()
        for name, cls in (("email_addresses", pi.EmailAddressList), ("physical_addresses", pi.PostalAddressList),
                          ("phone_numbers", pi.PhoneNumberList), ("urls", pi.UrlList), ("events", pi.EventList),
                          ("instant_messengers", pi.InstantMessengerList),
                          ("associated_persons", pi.AssociatedPersonsList),
                          ("attachments", email.AttachmentCollection)):
            with self.subTest(name=name):
                self.assertIs(type(getattr(c, name)), cls)
                self.assertIsNot(getattr(c, name), getattr(c, name))

    def test_own_cast_from(self):
        c = self.contact()
        with self.assertRaises(TypeError) as cm:
            c._cast_from(5)
        self.assertEqual(str(cm.exception), "_cast_from() expects a .Net Type argument, got a int object")
        self.assertNoCalls()
        r = c._cast_from(c.get_type())
        self.assertEqual(r.status, 1)
        self.assertIn("btp_CastFrom", self.ref.entries())

    def test_contact_round_trip(self):
        c = pi.Contact()
        c.given_name, c.surname = "Ann", "Lee"
        c.file_as_mapping = pi.FileAsMapping.BEST_MATCH
        c.gender = pi.Gender.FEMALE
        e = pi.EmailAddress("ann@example.com", "Ann")
        e.category = pi.EmailAddressCategory.work
        c.email_addresses.append(e)
        c.email_addresses.home = e
        p = pi.PhoneNumber()
        p.number, p.category = "123", pi.PhoneNumberCategory.mobile
        c.phone_numbers.append(p)
        self.assertEqual(len(c.email_addresses), 1)
        self.assertEqual(c.email_addresses[0].address, e.address)
        self.assertEqual(hash(c.email_addresses.home), hash(e))
        self.assertEqual(c.phone_numbers[0].number, "123")
        s = io.BytesIO()
        c.save(s, mapi.ContactSaveFormat.V_CARD)
        s.seek(0)
        back = pi.Contact.load(s)
        self.assertEqual((back.given_name, back.surname), ("Ann", "Lee"))
        self.assertIs(back.file_as_mapping, pi.FileAsMapping.BEST_MATCH)
        self.assertIs(back.gender, pi.Gender.FEMALE)


class EntryTest(Oracle):
    ENTRIES = (pi.EmailAddress, pi.PhoneNumber, pi.PostalAddress, pi.Url, pi.InstantMessengerAddress,
               pi.AssociatedPerson, pi.CustomerEvent)

    def test_email_address_constructors(self):
        cases = [((), {}, "ctor_000_EmailAddress"), (("a@b",), {}, 'ctor_001_EmailAddress "a@b"'),
                 ((), {"address": "a@b", "display_name": "A"}, 'ctor_002_EmailAddress "a@b" "A"')]
        for args, kwargs, line in cases:
            with self.subTest(line=line):
                self.ref.reset()
                self.assertIs(type(pi.EmailAddress(*args, **kwargs)), pi.EmailAddress)
                self.assertEqual(self.ref.calls(), [line])
        with self.assertRaises(TypeError) as cm:
            pi.EmailAddress(5)
        self.assertErrorList(cm, 3)

    def test_comparison_methods(self):
        for cls in self.ENTRIES:
            with self.subTest(cls=cls.__name__):
                a, b = cls(), cls()
                self.ref.reset()
                # value comparisons of the managed classes, not modelled: the binding's road alone
                self.neutral("call_000_Equals", "call_001_Equals", "call_000_CompareTo", "call_000_GetHashCode")
                self.assertIs(a.equals(None), False)
                self.assertIs(a.equals(x=a, y=b), False)
                kw = "pn" if cls is pi.Url else "obj"
                self.assertIsInstance(a.compare_to(**{kw: b}), int)
                self.assertIsInstance(a.get_hash_code(b), int)
                self.assertCalls("call_000_Equals %s null" % oid(a), "call_001_Equals %s %s %s" % (oid(a), oid(a), oid(b)),
                                 "call_000_CompareTo %s %s" % (oid(a), oid(b)),
                                 "call_000_GetHashCode %s %s" % (oid(a), oid(b)))
                with self.assertRaises(TypeError):
                    a.compare_to(**{"obj" if cls is pi.Url else "pn": b})
                with self.assertRaises(TypeError) as cm:
                    a.equals("x")
                self.assertErrorList(cm, 2)
                self.assertEqual(hasattr(a, "prefered"), cls is not pi.CustomerEvent)

    def test_value_properties(self):
        a = pi.PostalAddress()
        a.is_mailing_address, a.city = True, "Oslo"
        self.assertEqual((a.is_mailing_address, a.city), (True, "Oslo"))
        with self.assertRaises(TypeError) as cm:
            a.prefered = 1
        self.assertEqual(str(cm.exception), "can't build bool from 'int'")
        ev = pi.CustomerEvent()
        ev.date = datetime.date(2020, 5, 6)
        self.assertEqual(ev.date, datetime.datetime(2020, 5, 6))
        self.assertIs(type(ev.category), pi.EventCategory)
        with self.assertRaises(TypeError) as cm:
            ev.category = pi.PhoneNumberCategory("x")
        self.assertEqual(str(cm.exception),
                         "can't build EventCategory value from 'tarvex.email.personalinfo.PhoneNumberCategory'")

    def test_email_address_item_access_of_its_base(self):
        e = pi.EmailAddress("a@b")
        self.assertEqual([(type(x), x.address) for x in e], [(email.MailAddress, "a@b")])
        with self.assertRaises(IndexError):
            e[1]
        self.assertEqual(list(pi.EmailAddress()), [])  # no address: a group of none
        with self.assertRaises(OverflowError) as cm:
            e[2 ** 40]
        self.assertEqual(str(cm.exception), "the index (%d) is out of the INT32 range" % 2 ** 40)
        self.assertIsInstance(e, email.MailAddress)

    def test_photo(self):
        fmt = mapi.MapiContactPhotoImageFormat.GIF
        buf = bytearray(b"abc")
        with self.assertRaises(TypeError) as cm:
            pi.ContactPhoto(buf, int(fmt))
        self.assertEqual(str(cm.exception), "can't build MapiContactPhotoImageFormat value from 'int'")
        buf.extend(b"d")  # the view taken for the refused call is released
        self.ref.reset()
        p = pi.ContactPhoto(None, fmt)
        self.assertEqual(self.ref.calls(), ["ctor_000_ContactPhoto null %d" % int(fmt)])
        p = pi.ContactPhoto(data=buf, photo_image_format=fmt)
        buf.extend(b"e")
        for obj in (p,):
            with self.assertRaises(RuntimeError) as cm:  # no model wrote an identifier: none is made up
                obj.id
            self.assertIn("does not model ContactPhoto.Id.", str(cm.exception))
        with self.assertRaises(AttributeError):
            p.data = b""


class CategoryTest(Oracle):
    def test_static_attributes(self):
        total = 0
        for cls, n in CATEGORIES.items():
            with self.subTest(cls=cls.__name__):
                names = [k for k, v in vars(cls).items() if type(v).__name__ == "_FieldDescrType"]
                self.assertEqual(len(names), 2 * n)
                cats, values = names[:n], names[n:]
                self.assertTrue(all(k.islower() for k in cats))
                self.assertTrue(all(k.endswith("_VALUE") for k in values))
                if cls is not pi.EventCategory:
                    self.assertEqual([k[:-6].lower().replace("_", "") for k in values],
                                     [k.replace("_", "") for k in cats])
                total += len(names)
        self.assertEqual(total, 130)
        self.assertEqual([k for k in vars(pi.EventCategory) if k in ("birthday", "anniversary", "custom") or
                          k.endswith("_VALUE")],
                         ["birthday", "anniversary", "custom", "CUSTOM_VALUE", "BIRTHDAY_VALUE", "ANNIVERSARY_VALUE"])
        for cls, name in ((pi.EmailAddressCategory, "EMAIL_1_VALUE"), (pi.EmailAddressCategory, "email1"),
                          (pi.InstantMessengerCategory, "im_address1"), (pi.InstantMessengerCategory, "IM_ADDRESS_1_VALUE"),
                          (pi.InstantMessengerCategory, "aim"), (pi.InstantMessengerCategory, "qq"),
                          (pi.PhoneNumberCategory, "tty_tdd"), (pi.PhoneNumberCategory, "HOME_FAX_VALUE")):
            self.assertIn(name, vars(cls))

    def test_reads_call_the_entry_every_time(self):
        a, b = pi.PhoneNumberCategory.home, pi.PhoneNumberCategory("x").home
        self.assertIs(type(a), pi.PhoneNumberCategory)
        self.assertIsNot(a, b)
        with generic_answers_on():  # a category's text is a constant the reference side does not know
            self.assertIsInstance(pi.PhoneNumberCategory.HOME_VALUE, str)
        self.assertEqual(self.ref.entries().count("getsa_Home"), 2)
        self.assertIn("getsa_HomeValue", self.ref.entries())
        self.assertIs(type(pi.InstantMessengerCategory.aim), pi.InstantMessengerCategory)
        self.assertEqual(self.ref.entries()[-1], "getsa_AIM")

    def test_constructor_and_equals(self):
        c = pi.UrlCategory(description=None)
        self.assertEqual(self.ref.calls(), ["ctor_000_UrlCategory null"])
        for args, message in (((), None), ((5,), "can't build String from 'int'")):
            with self.assertRaises(TypeError) as cm:
                pi.UrlCategory(*args)
            self.assertParserError(cm)
            if message:
                self.assertEqual(str(cm.exception), message)
        self.ref.reset()
        self.neutral("call_000_Equals")  # not modelled: the binding's road alone
        self.assertIs(c.equals(None), False)
        self.assertCalls("call_000_Equals %s null" % oid(c))
        with self.assertRaises(TypeError) as cm:
            c.equals("x")
        self.assertEqual(str(cm.exception), "can't build UrlCategory value from 'str'")
        with self.assertRaises(AttributeError):
            c.value = "v"


class ListTest(Oracle):
    def test_constructors_and_protocol(self):
        for cls in LISTS:
            with self.subTest(cls=cls.__name__):
                self.ref.reset()
                x = cls()
                self.assertEqual(self.ref.calls(), ["ctor_000_" + cls.__name__])
                self.assertEqual(len(x), 0)
                self.assertEqual(x.length, 0)
                with self.assertRaises(TypeError):
                    cls(1)
        x = pi.UrlList()
        u = pi.Url()
        x.append(u)
        x += [pi.Url()]
        self.assertEqual(len(x), 2)
        self.assertEqual(hash(next(iter(x))), hash(u))
        with self.assertRaises(TypeError) as cm:
            x.append(pi.PhoneNumber())
        self.assertIn("can't build Url value from", str(cm.exception))

    def test_shortcut_properties(self):
        x = pi.EmailAddressList()
        self.ref.reset()
        x.work = None
        self.assertIsNone(x.work)
        self.assertCalls("set_Work %s null" % oid(x), "get_Work %s" % oid(x))
        with self.assertRaises(TypeError) as cm:
            x.home = pi.PhoneNumber()
        self.assertEqual(str(cm.exception),
                         "can't build EmailAddress value from 'tarvex.email.personalinfo.PhoneNumber'")
        p = pi.PhoneNumberList()
        p.prefered, p.tty_tdd = "1", "2"
        self.assertEqual((p.prefered, p.tty_tdd), ("1", "2"))
        a = pi.AssociatedPersonsList()
        self.neutral("get_IsSynchronized")  # no model writes it: the bool road alone
        self.assertIs(a.is_synchronized, False)
        self.assertFalse(hasattr(pi.UrlList(), "sync_root"))

    def test_optional_dates(self):
        x = pi.EventList()
        self.ref.reset()
        self.assertIsNone(x.birthday)
        x.birthday = None
        d = datetime.date(2001, 2, 3)
        x.anniversary = d
        self.assertEqual(x.anniversary, datetime.datetime(2001, 2, 3))
        self.assertCalls("get_Birthday %s" % oid(x), "set_Birthday %s 0 dt:0" % oid(x),
                         "set_Anniversary %s 1 dt:%d" % (oid(x), ticks(d)), "get_Anniversary %s" % oid(x))
        x.anniversary = None
        self.assertIsNone(x.anniversary)
        self.ref.script("get_Birthday", "int", 5)
        self.assertEqual(x.birthday, datetime.datetime(1, 1, 1, 0, 0, 0, 0))
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            x.birthday = "x"
        self.assertEqual(str(cm.exception), "can't build DateTime from 'str'")
        self.assertNoCalls()
        with self.assertRaises(Exception):
            del x.birthday


CHILD = r'''
import json
import tarvex.email.personalinfo as pi
CASES = {
    "contact": lambda: pi.Contact(),
    "load": lambda: pi.Contact.load(5),
    "email": lambda: pi.EmailAddress(),
    "phone": lambda: pi.PhoneNumber(),
    "list": lambda: pi.EmailAddressList(),
    "category": lambda: pi.EventCategory.birthday,
    "url category": lambda: pi.UrlCategory.home,
}
print("OUT " + json.dumps({k: run(v) for k, v in CASES.items()}))
'''


class BindingFailureTest(unittest.TestCase):
    def test_own_and_referenced_failures(self):
        contact = (NS + "Contact_FA34FE0D", "btp_CastFrom")
        base = ("VekNs_Tarvex.VekNs_Email.VekCs_MailAddr_2DA0B2FA", "btp_SqGetItem")
        table = ("Tarvex.Glimmex.Generic.SiApiCntCollection_18C5A41C", "Add")
        event = (NS + "EventCat_56C1F2DD", "getsa_AnniversaryValue")
        r = missing_entries_child(CHILD, [contact, base, table, event])
        own = [["TypeError", binding_text(*contact)]]
        self.assertEqual(r["contact"], own)
        self.assertEqual(r["load"], own)  # tested before the arguments
        referenced = [["TypeError", "one or more refereced type is not initialized"], ["TypeError", binding_text(*base)]]
        self.assertEqual(r["email"], referenced)
        self.assertEqual(r["list"], [["TypeError", "one or more refereced type is not initialized"],
                                     ["TypeError", binding_text(*table)]])
        self.assertEqual(r["category"], [["TypeError", binding_text(*event)]])
        self.assertEqual(r["phone"], ["ok", "PhoneNumber"])
        self.assertEqual(r["url category"], ["ok", "UrlCategory"])


if __name__ == "__main__":
    unittest.main()
