"""MAPI contacts of tarvex.email.mapi: MapiContact, its field groups, addresses,
photo, collection and save options, driven through the reference managed side.
Its call log is the oracle for which entry ran and with what; a round trip
through a file or a stream shows the values a contact carries."""
import datetime
import io
import os
import shutil
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

import tarvex.email._glimmex._generic as _generic
import tarvex.email.mapi as mapi
import tarvex.email.personalinfo as personalinfo
import tarvex.email.personalinfo.vcard as vcard
from oracle import Oracle, binding_text, oid, ticks, type_name
from support import generic_answers_on, missing_entries_child

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
CONTACT = NS + "MapiCont_ACF4F42A"
ITEM_BASE = NS + "MapiMess_8F163001"
NAME_SET = NS + "MapiCont_9E7AD80F"
PROPERTY_SET = NS + "MapiCont_71E5A616"
C = mapi.MapiContact
STR = "can't build String from '%s'"
BOOL = "can't build bool from '%s'"
BUILD = "can't build %s value from '%s'"
CAST_FAMILY = ["get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable"]
WHEN = datetime.datetime(2021, 3, 4, 5, 6, 7)

# The field groups of a contact: (property, managed name, class).
GROUPS = [
    ("name_info", "NameInfo", mapi.MapiContactNamePropertySet),
    ("personal_info", "PersonalInfo", mapi.MapiContactPersonalInfoPropertySet),
    ("professional_info", "ProfessionalInfo", mapi.MapiContactProfessionalPropertySet),
    ("telephones", "Telephones", mapi.MapiContactTelephonePropertySet),
    ("electronic_addresses", "ElectronicAddresses", mapi.MapiContactElectronicAddressPropertySet),
    ("physical_addresses", "PhysicalAddresses", mapi.MapiContactPhysicalAddressPropertySet),
    ("events", "Events", mapi.MapiContactEventPropertySet),
    ("other_fields", "OtherFields", mapi.MapiContactOtherPropertySet),
    ("photo", "Photo", mapi.MapiContactPhoto),
]

# Scalar fields of each field group with a value to set: (class, property, managed name, value).
PHONES = ["default_telephone_number", "callback_telephone_number", "business_telephone_number",
          "home_telephone_number", "primary_telephone_number", "business_2_telephone_number",
          "mobile_telephone_number", "radio_telephone_number", "car_telephone_number", "other_telephone_number",
          "assistant_telephone_number", "home_2_telephone_number", "tty_tdd_phone_number",
          "company_main_telephone_number", "telex_number", "isdn_number", "pager_telephone_number"]
FIELDS = {
    mapi.MapiContactNamePropertySet: [
        ("nickname", "Nickname", "Nick"), ("generation", "Generation", "Jr."),
        ("display_name_prefix", "DisplayNamePrefix", "Dr."), ("surname", "Surname", "Lovelace"),
        ("middle_name", "MiddleName", "King"), ("given_name", "GivenName", "Ada"), ("initials", "Initials", "A.L."),
        ("display_name", "DisplayName", "Ada Lovelace"), ("file_under", "FileUnder", "Lovelace, Ada"),
        ("file_under_id", "FileUnderID", 4000000000)],
    mapi.MapiContactPersonalInfoPropertySet: [
        (p, "", "v-" + p) for p in (
            "spouse_name", "personal_home_page", "language", "notes", "hobbies", "location",
            "instant_messaging_address", "organizational_id_number", "customer_id", "government_id_number",
            "free_busy_location", "account", "html", "business_home_page", "ftp_site", "computer_network_name",
            "referred_by_name")] + [("gender", "Gender", mapi.MapiContactGender.FEMALE)],
    mapi.MapiContactProfessionalPropertySet: [
        (p, "", "v-" + p) for p in ("title", "company_name", "department_name", "office_location",
                                    "manager_name", "assistant", "profession")],
    mapi.MapiContactEventPropertySet: [("birthday", "Birthday", WHEN),
                                       ("wedding_anniversary", "WeddingAnniversary", datetime.datetime(2000, 1, 1))],
    mapi.MapiContactOtherPropertySet: [
        ("private", "Private", True), ("journal", "Journal", True), ("reminder_time", "ReminderTime", WHEN),
        ("reminder_topic", "ReminderTopic", "call")] + [("user_field%d" % i, "", "u%d" % i) for i in range(1, 5)],
    mapi.MapiContactTelephonePropertySet: [(p, "", "+1-" + p) for p in PHONES] + [
        ("use_autocomplete", "UseAutocomplete", True)],
    mapi.MapiContactPhysicalAddress: [("is_mailing_address", "IsMailingAddress", True)] + [
        (p, "", "v-" + p) for p in ("street", "city", "state_or_province", "postal_code", "country",
                                    "country_code", "address", "post_office_box")],
    mapi.MapiElectronicAddress: [(p, "", "v-" + p) for p in (
        "display_name", "original_display_name", "address_type", "email_address", "fax_number")],
    mapi.MapiContactElectronicAddress: [(p, "", "v-" + p) for p in (
        "display_name", "original_display_name", "address_type", "email_address", "fax_number")],
}


class InScratch(object):
    """Runs a test in a scratch directory of its own: the reference side writes and
    reads the files that save and load calls name."""

    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix="tarvex-contact-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.dir)


def camel(snake):
    return "".join(w[:1].upper() + w[1:] for w in snake.split("_"))


def token(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        return '"%s"' % value
    if isinstance(value, datetime.datetime):
        return "dt:%d" % (ticks(value.date()) + ((value.hour * 60 + value.minute) * 60 + value.second) * 10 ** 7)
    return str(int(value))


def filled_contact():
    """A contact with a value in every field of every group."""
    c = C("Ada Lovelace", "ada@example.org", "Engines Ltd", "+44 1")
    for group, _, cls in GROUPS[:-1]:
        g = getattr(c, group)
        for prop, _, value in FIELDS.get(cls, []):
            setattr(g, prop, value)
    addresses = c.physical_addresses
    for i, prop in enumerate(("work_address", "home_address", "other_address")):
        a = mapi.MapiContactPhysicalAddress()
        a.city = "city %d" % i
        setattr(addresses, prop, a)
    e = c.electronic_addresses
    e.use_autocomplete = True
    for i, prop in enumerate(("default_email_address", "email1", "email2", "email3", "primary_fax",
                              "business_fax", "home_fax")):
        a = mapi.MapiContactElectronicAddress()
        a.display_name, a.address_type, a.email_address = "n%d" % i, "SMTP", "a%d@example.org" % i
        setattr(e, prop, a)
    c.photo = mapi.MapiContactPhoto(b"\x89PNG", mapi.MapiContactPhotoImageFormat.GIF)
    c.subject = "contact card"
    return c


class Case(Oracle):
    def assertTypeError(self, message, fn, *args, **kwargs):
        with self.assertRaises(TypeError) as cm:
            fn(*args, **kwargs)
        self.assertEqual(str(cm.exception), message)

    def assertFilled(self, c):
        self.assertIs(type(c), C)
        for group, _, cls in GROUPS[:-1]:
            g = getattr(c, group)
            self.assertIs(type(g), cls)
            for prop, _, value in FIELDS.get(cls, []):
                with self.subTest(group=group, prop=prop):
                    self.assertEqual(getattr(g, prop), value)
        self.assertEqual(c.physical_addresses.other_address.city, "city 2")
        self.assertEqual(c.electronic_addresses.home_fax.email_address, "a6@example.org")
        self.assertEqual(c.electronic_addresses.email1.display_name, "n1")
        self.assertIs(c.electronic_addresses.use_autocomplete, True)
        self.assertIs(type(c.photo), mapi.MapiContactPhoto)
        self.assertEqual(c.subject, "contact card")


# ---- Shape ------------------------------------------------------------------------------------


class ShapeTest(Case):
    def test_bases_and_interfaces(self):
        for cls, base in [(C, mapi.MapiMessageItemBase), (mapi.MapiContactPhoto, personalinfo.ContactPhoto),
                          (mapi.MapiContactPhysicalAddress, mapi.MapiContactAddress),
                          (mapi.MapiContactElectronicAddress, mapi.MapiContactAddress),
                          (mapi.MapiElectronicAddress, object),
                          (mapi.MapiContactSaveOptions, mapi.ContactSaveOptions),
                          (mapi.WebDavContactSaveOptions, mapi.ContactSaveOptions)] + [
                (cls, mapi.MapiContactPropertySet) for _, _, cls in GROUPS[:-1]]:
            with self.subTest(cls=cls.__name__):
                self.assertIs(cls.__base__, base)
        for attr in ("_additional_interfaces", "_implicit_interfaces"):
            self.assertEqual({t.__name__ for t in getattr(C, attr)}, {"IMapiMessageItem", "_IDisposableWrapper"})

    def test_method_and_property_tables(self):
        names = [n for n, v in C.__dict__.items() if callable(v) or isinstance(v, staticmethod)]
        self.assertEqual([n for n in names if not n.startswith("__") or n in ("__enter__", "__exit__")],
                         ["__enter__", "__exit__", "from_v_card", "save", "set_body_content",
                          "get_underlying_message"] + CAST_FAMILY)
        props = [n for n, v in C.__dict__.items() if type(v).__name__ == "getset_descriptor"]
        self.assertEqual(props, [g for g, _, _ in GROUPS] + ["attachments"])

    def test_classes_without_constructor(self):
        for cls in (mapi.MapiContactPropertySet, mapi.MapiContactAddress, mapi.ContactSaveOptions):
            with self.subTest(cls=cls.__name__):
                self.assertTypeError("type has no available constructor", cls)

    def test_types_cannot_be_derived(self):
        for cls in (C, mapi.MapiContactNamePropertySet, mapi.MapiElectronicAddress):
            with self.subTest(cls=cls.__name__), self.assertRaises(TypeError):
                type("Derived", (cls,), {})


# ---- Enumerations -------------------------------------------------------------------------------


class EnumTest(Case):
    def test_members_and_values(self):
        for cls, members in [
                (mapi.MapiContactGender, [("UNSPECIFIED", 0), ("FEMALE", 1), ("MALE", 2)]),
                (mapi.MapiContactPhotoImageFormat, [("UNDEFINED", -1), ("JPEG", 0), ("GIF", 1), ("WMF", 2),
                                                    ("BMP", 3), ("TIFF", 4)]),
                (mapi.ContactSaveFormat, [("V_CARD", 0), ("WEB_DAV", 1), ("MSG", 2)])]:
            with self.subTest(cls=cls.__name__):
                self.assertEqual([(n, int(cls[n])) for n, _ in members], members)
                self.assertEqual(cls.__dict__["_tarvex_clr_castable_obj"], Ellipsis)
        with self.assertRaises(ValueError):
            mapi.ContactSaveFormat(3)

    def test_gender_property_takes_members_only(self):
        s = mapi.MapiContactPersonalInfoPropertySet()
        self.ref.reset()
        s.gender = mapi.MapiContactGender.MALE
        self.assertCalls("set_Gender %s 2" % oid(s))
        self.assertIs(s.gender, mapi.MapiContactGender.MALE)
        for bad in (2, None, True, mapi.ContactSaveFormat.MSG):
            with self.subTest(value=bad):
                self.ref.reset()
                self.assertTypeError(BUILD % ("MapiContactGender", type(bad).__name__), setattr, s, "gender", bad)
                self.assertNoCalls()


# ---- Constructors -------------------------------------------------------------------------------

# (class, arguments, keywords, expected log line)
CTORS = [
    (C, (), {}, "ctor_000_MapiContact"),
    (C, ("Ann", "a@b"), {}, 'ctor_001_MapiContact "Ann" "a@b"'),
    (C, (None, None), {}, "ctor_001_MapiContact null null"),
    (C, ("Ann", "a@b", "Co"), {}, 'ctor_002_MapiContact "Ann" "a@b" "Co"'),
    (C, (), dict(primary_telephone_number="1", company_name="Co", electonic_address="a@b", display_name="Ann"),
     'ctor_003_MapiContact "Ann" "a@b" "Co" "1"'),
    (mapi.MapiContactNamePropertySet, ("G", None, "S"), {}, 'ctor_001_MapiContactNamePropertySet "G" null "S"'),
    (mapi.MapiContactNamePropertySet, (), dict(surname="S", given_name="G", middle_name="M"),
     'ctor_001_MapiContactNamePropertySet "G" "M" "S"'),
    (mapi.MapiContactPersonalInfoPropertySet, (None,), {}, "ctor_001_MapiContactPersonalInfoPropertySet null"),
    (mapi.MapiContactProfessionalPropertySet, (), dict(title="T", company_name="Co"),
     'ctor_001_MapiContactProfessionalPropertySet "Co" "T"'),
    (mapi.MapiContactProfessionalPropertySet, (None,), {}, "ctor_002_MapiContactProfessionalPropertySet null"),
    (mapi.MapiContactEventPropertySet, (), dict(properties=None), "ctor_001_MapiContactEventPropertySet null"),
    (mapi.MapiContactTelephonePropertySet, (None,), {}, "ctor_001_MapiContactTelephonePropertySet null"),
    (mapi.MapiContactTelephonePropertySet, (), dict(properties=None),
     "ctor_002_MapiContactTelephonePropertySet null"),
    (mapi.MapiContactPhysicalAddressPropertySet, (None,), {}, "ctor_001_MapiContactPhysicalAddressPropertySet null"),
    (mapi.MapiElectronicAddress, ("Ann", "SMTP", "addr"), {}, 'ctor_001_MapiElectronicAddress "Ann" "SMTP" "addr"'),
    (mapi.MapiElectronicAddress, ("addr",), {}, 'ctor_002_MapiElectronicAddress "addr"'),
    (mapi.MapiElectronicAddress, (None,), {}, "ctor_002_MapiElectronicAddress null"),
    (mapi.MapiElectronicAddress, ("fax", "addr"), {}, 'ctor_003_MapiElectronicAddress "fax" "addr"'),
    (mapi.MapiElectronicAddress, (), dict(email_address="addr", fax_number="fax"),
     'ctor_003_MapiElectronicAddress "fax" "addr"'),
    (mapi.MapiContactElectronicAddress, ("fax", "addr"), {}, 'ctor_003_MapiContactElectronicAddress "fax" "addr"'),
    (mapi.MapiContactElectronicAddressPropertySet, (), dict(properties=None),
     "ctor_001_MapiContactElectronicAddressPropertySet null"),
    (mapi.MapiContactCollection, (None,), {}, "ctor_001_MapiContactCollection generic{0}"),
    (mapi.MapiContactCollection, ([],), {}, "ctor_001_MapiContactCollection generic{2}"),
    (mapi.MapiContactPhoto, (b"abc", mapi.MapiContactPhotoImageFormat.JPEG), {}, "ctor_000_MapiContactPhoto bytes[3] 0"),
    (mapi.MapiContactPhoto, (None, mapi.MapiContactPhotoImageFormat.UNDEFINED), {},
     "ctor_000_MapiContactPhoto null -1"),
    (mapi.MapiContactSaveOptions, (), {}, "ctor_000_MapiContactSaveOptions"),
    (mapi.WebDavContactSaveOptions, (), {}, "ctor_000_WebDavContactSaveOptions"),
]

# (class, arguments, keywords, number of parse errors)
REFUSED = [
    (C, (), dict(electronic_address="a@b", display_name="Ann"), 4),
    (C, (1,), {}, 4),
    (mapi.MapiContactNamePropertySet, ("G",), {}, 2),
    (mapi.MapiContactPersonalInfoPropertySet, (1,), {}, 2),
    (mapi.MapiContactProfessionalPropertySet, ("x",), {}, 3),
    (mapi.MapiContactTelephonePropertySet, (1,), {}, 3),
    (mapi.MapiElectronicAddress, (1,), {}, 4),
    (mapi.MapiElectronicAddress, ("a", "b", "c", "d"), {}, 4),
    (mapi.MapiContactElectronicAddressPropertySet, ([],), {}, 2),
    (mapi.MapiContactCollection, (1,), {}, 2),
]


class ConstructorTest(Case):
    @generic_answers_on()
    def test_overload_chosen(self):
        for cls, args, kwargs, line in CTORS:
            with self.subTest(cls=cls.__name__, args=args, kwargs=kwargs):
                self.ref.reset()
                obj = cls(*args, **kwargs)
                self.assertIs(type(obj), cls)
                self.assertCalls(line)

    def test_no_overload_parses(self):
        for cls, args, kwargs, count in REFUSED:
            with self.subTest(cls=cls.__name__, args=args, kwargs=kwargs):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    cls(*args, **kwargs)
                self.assertErrorList(cm, count)
                self.assertNoCalls()
        with self.assertRaises(TypeError) as cm:
            mapi.MapiContactElectronicAddressPropertySet([])
        self.assertEqual(self.assertErrorList(cm, 2)[1], BUILD % ("MapiPropertyCollection", "list"))

    def test_single_overload_raises_its_own_error(self):
        for cls, args in [(mapi.MapiContactOtherPropertySet, (1,)), (mapi.MapiContactPhysicalAddress, (1,)),
                          (mapi.MapiContactSaveOptions, (1,)),
                          (mapi.MapiContactPhoto, (b"x", 0)), (mapi.MapiContactPhoto, (5, mapi.MapiContactPhotoImageFormat.GIF))]:
            with self.subTest(cls=cls.__name__, args=args):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    cls(*args)
                self.assertParserError(cm)
                self.assertNoCalls()
        self.assertTypeError(BUILD % ("MapiContactPhotoImageFormat", "int"), mapi.MapiContactPhoto, b"x", 0)

    def test_managed_failure_is_not_followed_by_the_next_overload(self):
        self.ref.raise_next("ctor_001_MapiContact", "InvalidOperationException", "no")
        with self.assertRaises(RuntimeError):
            C("a", "b")
        self.assertEntries("ctor_001_MapiContact")

    @generic_answers_on()
    def test_collection_from_contacts(self):
        a, b = C(), C()
        self.ref.reset()
        coll = mapi.MapiContactCollection([a, b])
        self.assertEntries("ctor_001_MapiContactCollection")
        self.assertIs(type(coll), mapi.MapiContactCollection)


# ---- Methods ------------------------------------------------------------------------------------


class MethodTest(InScratch, Case):
    def setUp(self):
        super().setUp()
        self.c = C()
        self.ref.reset()

    def test_save_overloads(self):
        c, h = self.c, oid(self.c)
        opts = mapi.MapiContactSaveOptions()
        buf = io.BytesIO()
        for args, line in [(("c.vcf",), 'call_000_Save %s "c.vcf"' % h),
                           (("c.vcf", mapi.ContactSaveFormat.V_CARD), 'call_001_Save %s "c.vcf" 0' % h),
                           (("c.msg", opts), 'call_002_Save %s "c.msg" %s' % (h, oid(opts))),
                           (("c.msg", None), 'call_002_Save %s "c.msg" null' % h),
                           ((buf,), "call_003_Save %s stream{2}" % h),
                           ((buf, mapi.ContactSaveFormat.MSG), "call_004_Save %s stream{2} 2" % h)]:
            with self.subTest(args=args):
                self.ref.reset()
                self.assertIsNone(c.save(*args))
                self.assertCalls(line)
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            c.save("c.vcf", 0)
        self.assertErrorList(cm, 6)
        self.assertNoCalls()

    def test_save_options_of_any_contact_options_class(self):
        for opts in (vcard.VCardSaveOptions(), mapi.WebDavContactSaveOptions()):
            with self.subTest(opts=type(opts).__name__):
                self.ref.reset()
                self.c.save(io.BytesIO(), opts)
                self.assertCalls("call_005_Save %s stream{2} %s" % (oid(self.c), oid(opts)))

    def test_from_v_card_overloads(self):
        load = vcard.VCardLoadOptions()
        C(None, None).save("in.vcf")
        for args, entry in [(("in.vcf",), "call_000_FromVCard"), (("in.vcf", load), "call_001_FromVCard"),
                            (("in.vcf", None), "call_001_FromVCard"), (("in.vcf", "utf-8"), "call_002_FromVCard"),
                            ((io.BytesIO(),), "call_003_FromVCard"), ((io.BytesIO(), load), "call_004_FromVCard"),
                            ((io.BytesIO(), "utf-8"), "call_005_FromVCard")]:
            with self.subTest(args=args):
                self.ref.reset()
                self.assertIs(type(C.from_v_card(*args)), C)
                self.assertEntries(entry)
        self.ref.reset()
        C.from_v_card("in.vcf", "utf-8")
        self.assertCalls('call_002_FromVCard "in.vcf" "utf-8"')
        with self.assertRaises(TypeError) as cm:
            C.from_v_card(1)
        self.assertErrorList(cm, 6)

    def test_set_body_content_chain(self):
        c, h = self.c, oid(self.c)
        self.neutral("call_000_SetBodyContent", "call_001_SetBodyContent")
        c.set_body_content("<b>x</b>", mapi.BodyContentType.HTML)
        c.set_body_content("x", mapi.BodyContentType.HTML, True)
        self.assertCalls('call_000_SetBodyContent %s "<b>x</b>" 1' % h, 'call_001_SetBodyContent %s "x" 1 true' % h)
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            c.set_body_content("x", mapi.BodyContentType.HTML, 1)
        self.assertErrorList(cm, 2)
        self.assertNoCalls()

    def test_underlying_message_and_context_manager(self):
        self.neutral("call_000_GetUnderlyingMessage")
        self.assertIs(type(self.c.get_underlying_message()), mapi.MapiMessage)
        with self.assertRaises(TypeError):
            self.c.get_underlying_message(1)
        self.ref.reset()
        with C() as c:
            self.assertIs(type(c), C)
        self.assertEqual(self.ref.entries()[-1], "Dispose")
        self.assertIsNotNone(c.name_info)  # the handle stays after leaving the block


# ---- Properties ---------------------------------------------------------------------------------


class PropertyTest(Case):
    def test_field_groups_round_trip(self):
        c = C()
        for group, managed, cls in GROUPS:
            with self.subTest(group=group):
                value = cls(b"x", mapi.MapiContactPhotoImageFormat.BMP) if cls is mapi.MapiContactPhoto else cls()
                self.ref.reset()
                setattr(c, group, value)
                got = getattr(c, group)
                self.assertIs(type(got), cls)
                self.assertEqual(hash(got), hash(value))
                self.assertEqual(self.ref.calls()[0], "set_%s %s %s" % (managed, oid(c), oid(value)))
                self.ref.reset()
                setattr(c, group, None)
                self.assertCalls("set_%s %s null" % (managed, oid(c)))
                self.assertIsNone(getattr(c, group))

    def test_field_group_refusals(self):
        c = C()
        task = mapi.MapiContactOtherPropertySet()
        for group, _, cls in GROUPS:
            wrong = task if cls is not mapi.MapiContactOtherPropertySet else mapi.MapiContactEventPropertySet()
            for bad in (1, "x", wrong):
                with self.subTest(group=group, value=type_name(bad)):
                    self.ref.reset()
                    self.assertTypeError(BUILD % (cls.__name__, type_name(bad)), setattr, c, group, bad)
                    self.assertNotIn("set_", " ".join(self.ref.entries()))
            with self.subTest(group=group, value="del"), self.assertRaises((TypeError, AttributeError)):
                delattr(c, group)
        with self.assertRaises(AttributeError):
            c.attachments = None
        self.assertIs(type(c.attachments), mapi.MapiAttachmentCollection)

    def test_assignable_wrapper_of_another_class(self):
        c = C()
        other = mapi.MapiContactOtherPropertySet()
        self.ref.reset()
        self.ref.script("btp_IsAssignable", "assignable", 1)
        c.name_info = other
        self.assertEqual(self.ref.entries(), ["btp_IsAssignable", "set_NameInfo"])

    def test_managed_error_in_assignability_fails_the_setter(self):
        c = C()
        other = mapi.MapiContactOtherPropertySet()
        self.ref.reset()
        self.ref.raise_next("btp_IsAssignable", "InvalidOperationException", "broken")
        self.ref.script("btp_IsAssignable", "raised", 1)  # a yes beside the error
        with self.assertRaises(RuntimeError):
            c.name_info = other
        self.assertEntries("btp_IsAssignable")

    def test_scalar_fields(self):
        for cls, fields in FIELDS.items():
            obj = cls()
            for prop, managed, value in fields:
                with self.subTest(cls=cls.__name__, prop=prop):
                    self.ref.reset()
                    setattr(obj, prop, value)
                    self.assertCalls("set_%s %s %s" % (managed or camel(prop), oid(obj), token(value)))
                    self.assertEqual(getattr(obj, prop), value)
                    if isinstance(value, str):
                        setattr(obj, prop, None)
                        self.assertIsNone(getattr(obj, prop))
                        self.assertTypeError(STR % "int", setattr, obj, prop, 1)
                    elif isinstance(value, bool):
                        self.assertTypeError(BOOL % "int", setattr, obj, prop, 1)
                    with self.assertRaises((TypeError, AttributeError)):
                        delattr(obj, prop)

    def test_value_kinds_at_their_edges(self):
        n = mapi.MapiContactNamePropertySet()
        with self.assertRaises(TypeError):
            n.file_under_id = "1"
        with self.assertRaises(OverflowError):
            n.file_under_id = -1
        e = mapi.MapiContactEventPropertySet()
        e.birthday = datetime.date(1815, 12, 10)
        self.assertEqual(e.birthday, datetime.datetime(1815, 12, 10))
        self.assertTypeError("can't build DateTime from 'NoneType'", setattr, e, "birthday", None)
        p = mapi.MapiContactPersonalInfoPropertySet()
        for value, tok in (["a", "b"], "generic{2}"), (("a",), "generic{3}"), (None, "generic{0}"):
            self.ref.reset()
            p.children = value
            self.assertCalls("set_Children %s %s" % (oid(p), tok))
        self.assertTypeError("can't build Array value from 'int'", setattr, p, "children", 1)
        for cls in (mapi.MapiContactTelephonePropertySet, mapi.MapiElectronicAddress,
                    mapi.MapiContactElectronicAddressPropertySet):
            with self.subTest(cls=cls.__name__), self.assertRaises(AttributeError):
                cls().is_empty = True

    def test_address_properties(self):
        s = mapi.MapiContactPhysicalAddressPropertySet()
        a = mapi.MapiContactPhysicalAddress()
        s.work_address = a
        got, again = s.work_address, s.work_address
        self.assertIsNot(got, again)
        self.assertIsInstance(got, mapi.MapiContactAddress)
        self.assertTypeError(BUILD % ("MapiContactPhysicalAddress", "str"), setattr, s, "home_address", "x")
        e = mapi.MapiContactElectronicAddressPropertySet()
        self.ref.reset()
        e.email1 = mapi.MapiContactElectronicAddress("addr")
        e.email1 = None
        self.assertEqual(self.ref.entries(), ["ctor_002_MapiContactElectronicAddress", "set_Email1", "set_Email1"])
        self.assertIsNone(e.email1)
        self.assertTypeError(BUILD % ("MapiContactElectronicAddress", "tarvex.email.mapi.MapiElectronicAddress"),
                             setattr, e, "email2", mapi.MapiElectronicAddress("addr"))
        self.assertIsInstance(mapi.MapiContactElectronicAddress(), mapi.MapiContactAddress)
        self.assertNotIsInstance(mapi.MapiElectronicAddress(), mapi.MapiContactAddress)

    @generic_answers_on()
    def test_save_options(self):
        for cls in (mapi.MapiContactSaveOptions, mapi.WebDavContactSaveOptions):
            with self.subTest(cls=cls.__name__):
                self.ref.reset()
                a, b = cls.default, cls.default
                self.assertEqual(self.ref.entries(), ["getsa_Default", "getsa_Default"])
                self.assertIs(type(a), cls)
                self.assertIsNot(a, b)
        o = mapi.MapiContactSaveOptions()
        self.assertIs(o.save_format, mapi.ContactSaveFormat.V_CARD)
        self.ref.reset()
        o.version = vcard.VCardVersion(list(vcard.VCardVersion)[-1])
        self.assertEntries("set_Version")
        for bad in (0, None):
            self.assertTypeError(BUILD % ("VCardVersion", type_name(bad)), setattr, o, "version", bad)
        with self.assertRaises((TypeError, AttributeError)):
            del o.version


# ---- Round trips --------------------------------------------------------------------------------


class RoundTripTest(InScratch, Case):

    def test_through_files_in_every_format(self):
        c = filled_contact()
        for name, args in [("full.msg", (mapi.ContactSaveFormat.MSG,)), ("full.vcf", (mapi.ContactSaveFormat.V_CARD,)),
                           ("plain.vcf", ()), ("opts.msg", (mapi.MapiContactSaveOptions(),))]:
            with self.subTest(name=name):
                c.save(name, *args)
                self.assertFilled(C.from_v_card(name))
                self.assertFilled(C.from_v_card(name, "utf-8"))

    def test_through_a_file_object(self):
        c = filled_contact()
        buf = io.BytesIO()
        c.save(buf, mapi.ContactSaveFormat.V_CARD)
        buf.seek(0)
        loaded = C.from_v_card(buf)
        self.assertFilled(loaded)
        loaded.name_info.given_name = "Grace"
        self.assertEqual(c.name_info.given_name, "Ada")  # a loaded contact is a new object

    def test_saved_as_msg_loads_back_as_a_message_of_the_contact(self):
        c = filled_contact()
        c.save("full.msg", mapi.ContactSaveFormat.MSG)
        message = mapi.MapiMessage.load("full.msg")
        self.assertEqual(message.message_class, "IPM.Contact")
        self.assertFilled(message.to_mapi_message_item())

    def test_missing_file_raises(self):
        with self.assertRaises(RuntimeError) as cm:
            C.from_v_card(os.path.join(self.dir, "absent", "x.vcf"))
        self.assertIn("FileNotFoundException", str(cm.exception))


# ---- Failed bindings ----------------------------------------------------------------------------

CHILD = r'''
import json, sys
sys.path.insert(0, %r)
import support
import tarvex.email.mapi as m
CASES = {
    "contact": lambda: m.MapiContact(),
    "from_v_card": lambda: m.MapiContact.from_v_card(1),
    "name set": lambda: m.MapiContactNamePropertySet(),
    "other set": lambda: m.MapiContactOtherPropertySet(),
    "collection": lambda: m.MapiContactCollection(),
}
out = {k: run(v) for k, v in CASES.items()}
try:
    c = m.MapiContact()
    ref = support.reference()
    frees, live = ref.counter("FreeInstance"), ref.counter("live")
    out["name_info"] = run(lambda: c.name_info)
    # a handle the getter got but could not wrap is given back at once
    out["name_info handles"] = [ref.counter("FreeInstance") - frees, ref.counter("live") - live]
    def assign():
        c.name_info = m.MapiContactOtherPropertySet()
    out["assign"] = run(assign)
except Exception as e:
    out["name_info"] = out["assign"] = chain(e)
print("OUT " + json.dumps(out))
''' % os.path.dirname(os.path.abspath(__file__))
REFERENCED = ["TypeError", "one or more refereced type is not initialized"]


# The contact's own table in slot order.
CONTACT_ENTRIES = (
    ["ctor_%03d_MapiContact" % i for i in range(4)] + ["call_%03d_FromVCard" % i for i in range(6)]
    + ["call_%03d_Save" % i for i in range(6)] + ["call_000_SetBodyContent", "call_000_GetUnderlyingMessage"]
    + [p + name for name in ("NameInfo", "PersonalInfo", "ProfessionalInfo", "Telephones", "ElectronicAddresses",
                             "PhysicalAddresses", "Events", "OtherFields", "Photo") for p in ("get_", "set_")]
    + ["get_Attachments", "btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs", "btp_IsAssignable"])


class BindingFailureTest(unittest.TestCase):
    def test_failed_item_base_fails_the_contact(self):
        missing = (ITEM_BASE, "call_001_SetBodyContent")
        r = missing_entries_child(CHILD, [missing])
        for case in ("contact", "from_v_card"):
            with self.subTest(case=case):
                self.assertEqual(r[case], [REFERENCED, ["TypeError", binding_text(*missing)]])
        self.assertEqual(r["name set"], ["ok", "MapiContactNamePropertySet"])

    def test_failed_field_group_fails_only_its_property(self):
        missing = (PROPERTY_SET, "btp_CastAs")
        r = missing_entries_child(CHILD, [missing])
        chained = [REFERENCED, ["TypeError", binding_text(*missing)]]
        self.assertEqual(r["contact"], ["ok", "MapiContact"])
        for case in ("name set", "other set", "name_info", "assign"):
            with self.subTest(case=case):
                self.assertEqual(r[case], chained)
        self.assertEqual(r["name_info handles"], [1, 0])

    def test_own_table_entries_in_slot_order(self):
        """With an entry and the one after it both unbindable, the contact fails naming the first:
        every entry is asked for, in this order; entries outside the table are never asked for."""
        self.assertEqual(len(CONTACT_ENTRIES), 42)
        runs = [[(CONTACT, a), (CONTACT, b)] for a, b in zip(CONTACT_ENTRIES, CONTACT_ENTRIES[1:])]
        runs.append([(CONTACT, CONTACT_ENTRIES[-1])])
        runs.append([(CONTACT, "call_006_Save"), (CONTACT, "getsa_Default"), (CONTACT, "call_001_SetBodyContent")])
        with ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(lambda missing: missing_entries_child(CHILD, missing), runs))
        for missing, r in zip(runs[:-1], results):
            with self.subTest(entry=missing[0][1]):
                self.assertEqual(r["contact"], [["TypeError", binding_text(*missing[0])]])
        self.assertEqual(results[-1]["contact"], ["ok", "MapiContact"])

    def test_failed_own_table(self):
        missing = (CONTACT, "get_Photo")
        r = missing_entries_child(CHILD, [missing])
        self.assertEqual(r["contact"], [["TypeError", binding_text(*missing)]])
        self.assertEqual(r["from_v_card"], [["TypeError", binding_text(*missing)]])
        self.assertEqual(r["collection"], ["ok", "MapiContactCollection"])


if __name__ == "__main__":
    unittest.main()
