"""tarvex.email.personalinfo.vcard: VCardContact's loaders and save overloads, its components,
options and collections, and the eight flag enumerations, driven through the reference managed
side (its call log is the oracle)."""
import enum
import io
import os
import sys
import tempfile
import unittest

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email.personalinfo.vcard as vc
import tarvex.email._glimmex._generic as _generic
import tarvex.email._glimmex._interop as interop
from oracle import NULL_PATH, Oracle, binding_text, oid, type_name
from support import missing_entries_child, touch, generic_answers_on

NS = "VekNs_Tarvex.VekNs_Email.VekNs_PersonalInfo.VekNs_VCard.VekCs_"
C = vc.VCardContact
COLLECTIONS = (vc.VCardDeliveryAddressCollection, vc.VCardEmailCollection, vc.VCardLabelCollection,
               vc.VCardTelephoneNumberCollection, vc.VCardUrlCollection)


class ModuleTest(unittest.TestCase):
    def test_package_and_markers(self):
        self.assertEqual(vc.__package__, "tarvex.email.personalinfo")
        self.assertFalse(hasattr(vc, "__path__"))
        sets = {interop._IterableWrapper, interop._IListWrapper, interop._IColWrapper}
        types = [v for v in vars(vc).values() if isinstance(v, type) and not issubclass(v, int)]
        self.assertEqual(len(types), 22)
        for cls in types:
            with self.subTest(cls=cls.__name__):
                own = vars(cls)
                self.assertIsNone(own["_tarvex_clr_host"])
                if cls in COLLECTIONS:
                    self.assertEqual(own["_implicit_interfaces"], sets)
                    self.assertEqual(own["_additional_interfaces"], sets)
                else:
                    self.assertNotIn("_implicit_interfaces", own)

    def test_enumerations(self):
        cases = [
            (vc.VCardValueLocation, 4, {"INLINE": 0, "URI": 3}),
            (vc.VCardSoundType, 8, {"BASIC": 0, "MP4": 5, "WMA": 7}),
            (vc.VCardEmailType, 15, {"NONE": 0, "X400": 2048, "APPLELINK": 8192}),
            (vc.VCardVersion, 2, {"V21": 0, "V30": 1}),
            (vc.VCardUrlType, 3, {"HOME": 1, "WORK": 2}),
            (vc.VCardPhotoType, 16, {"GIF": 0, "MPEG2": 13, "QTIME": 15}),
            (vc.VCardTelephoneType, 19, {"VOICE": 1, "ASSISTANT": 65536, "OTHER": 131072}),
            (vc.VCardDeliveryAddressType, 8, {"POSTAL": 1, "INTL": 64}),
        ]
        for cls, count, some in cases:
            with self.subTest(enum=cls.__name__):
                m = cls.__members__
                self.assertEqual(len(m), count)
                for k, v in some.items():
                    self.assertEqual(int(m[k]), v)
                self.assertTrue(issubclass(cls, enum.IntFlag))
        self.assertIs(vc.VCardValueLocation(3), vc.VCardValueLocation.URI)
        self.assertIs(vc.VCardValueLocation.URL | vc.VCardValueLocation.CID, vc.VCardValueLocation.URI)


class ContactTest(Oracle):
    def test_loader_overloads(self):
        touch("a", "p")  # the path overloads read the files
        s = io.BytesIO()
        opts = vc.VCardLoadOptions()
        cases = [
            (lambda: C.load("a"), 'call_000_Load "a"'),
            (lambda: C.load("a", None), 'call_001_Load "a" null'),
            (lambda: C.load("a", opts), 'call_001_Load "a" %s' % oid(opts)),
            (lambda: C.load("a", "utf-8"), 'call_002_Load "a" "utf-8"'),
            (lambda: self.assertRaises(RuntimeError, C.load, None), "call_000_Load null"),  # refused after crossing
            (lambda: C.load(s), "call_003_Load stream{2}"),
            (lambda: C.load(s, options=opts), "call_004_Load stream{2} %s" % oid(opts)),
            # an encoding other than the UTF-8 this side writes: refused after crossing
            (lambda: self.assertRaises(RuntimeError, C.load, stream=s, encoding="x"), 'call_005_Load stream{2} "x"'),
            (lambda: self.assertRaises(RuntimeError, C.load_as_multiple, None),
             "call_000_LoadAsMultiple stream{0}"),  # a null stream, refused after crossing
            (lambda: self.assertRaises(RuntimeError, C.load_as_multiple, s, "x"),
             'call_001_LoadAsMultiple stream{2} "x"'),
            (lambda: C.load_as_multiple("p"), 'call_003_LoadAsMultiple "p"'),
            (lambda: C.load_as_multiple("p", opts), 'call_005_LoadAsMultiple "p" %s' % oid(opts)),
            (lambda: C.is_multi_contacts("p"), 'call_000_IsMultiContacts "p"'),
            (lambda: C.is_multi_contacts(s), "call_001_IsMultiContacts stream{2}"),
        ]
        for call, line in cases:
            with self.subTest(line=line):
                self.ref.reset()
                if "IsMultiContacts" in line:
                    self.neutral(line.split(" ", 1)[0])
                call()
                self.assertEqual(self.ref.calls()[0], line)
        self.assertIs(type(C.load("a")), C)
        self.assertIs(type(C.load_as_multiple(s)), _generic._ListWrapper_74663FA0)
        self.neutral("call_001_IsMultiContacts")
        self.assertIs(C.is_multi_contacts(s), False)
        for call, count in ((lambda: C.load(5), 6), (lambda: C.is_multi_contacts(5), 2),
                            (lambda: C.load("a", 5), 6)):
            with self.assertRaises(TypeError) as cm:
                call()
            self.assertErrorList(cm, count)

    def test_save_overloads(self):
        c = C()
        s = io.BytesIO()
        cases = [
            (lambda: c.save("a"), 'call_000_Save %s "a"'),
            (lambda: c.save("a", mapi.ContactSaveFormat.MSG), 'call_001_Save %s "a" 2'),
            (lambda: c.save("a", save_options=vc.VCardSaveOptions.default), 'call_002_Save %s "a" #'),
            (lambda: c.save(s), "call_003_Save %s stream{2}"),
            (lambda: c.save(s, mapi.ContactSaveFormat.V_CARD), "call_004_Save %s stream{2} 0"),
            (lambda: c.save(s, save_options=vc.VCardSaveOptions()), "call_005_Save %s stream{2} #"),
        ]
        for call, line in cases:
            with self.subTest(line=line):
                self.ref.reset()
                self.assertIsNone(call())
                self.assertTrue(self.ref.calls(line.split(" ", 1)[0])[0].startswith(line % oid(c)))
        with self.assertRaises(TypeError) as cm:
            c.save("a", 1)
        self.assertErrorList(cm, 6)

    def test_component_setters(self):
        c = C()
        self.ref.reset()
        c.geo = None
        self.assertCalls("set_Geo %s null" % oid(c))
        for name, value, message in (("geo", 5, "can't build VCardGeo value from 'int'"),
                                     ("emails", vc.VCardUrlCollection(),
                                      "can't build VCardEmailCollection value from "
                                      "'tarvex.email.personalinfo.vcard.VCardUrlCollection'"),
                                     ("mailer", 1, "can't build String from 'int'")):
            with self.subTest(name=name), self.assertRaises(TypeError) as cm:
                setattr(c, name, value)
            self.assertEqual(str(cm.exception), message)
        self.assertIs(type(c.emails), vc.VCardEmailCollection)
        agent = vc.VCardAgent()
        agent.agent_card = c
        with self.assertRaises(TypeError) as cm:
            vc.VCardOrganization().agent = vc.VCardPhoto()
        self.assertEqual(str(cm.exception),
                         "can't build VCardAgent value from 'tarvex.email.personalinfo.vcard.VCardPhoto'")

    def test_entry_values(self):
        a = vc.VCardDeliveryAddress()
        with self.assertRaises(TypeError) as cm:
            a.address_type = 16
        self.assertEqual(str(cm.exception), "can't build VCardDeliveryAddressType value from 'int'")
        a.address_type = vc.VCardDeliveryAddressType.HOME | vc.VCardDeliveryAddressType.WORK
        self.assertEqual(int(a.address_type), 48)
        self.assertIsInstance(a.address_type, vc.VCardDeliveryAddressType)
        g = vc.VCardGeo()
        g.latitude = 0.1
        self.assertNotEqual(g.latitude, 0.1)
        self.assertAlmostEqual(g.latitude, 0.1, places=6)
        p = vc.VCardPhoto()
        p.data = memoryview(b"xyz")
        self.assertEqual(p.data, bytearray(b"xyz"))
        self.assertIs(type(p.data), bytearray)
        sec = vc.VCardSecurity()
        self.ref.reset()
        with self.assertRaises(RuntimeError) as cm:  # no PEM is written: refused, not the saved state
            sec.save_to_pem(None)
        self.assertEqual(str(cm.exception), "Proxy error(NotSupportedException): The reference managed side "
                                            "does not model VCardSecurity.SaveToPEM.")
        self.assertCalls("call_000_SaveToPEM %s null" % oid(sec))
        with self.assertRaises(TypeError) as cm:
            sec.save_to_pem(5)
        self.assertErrorList(cm, 2)
        with self.assertRaises(AttributeError):
            vc.VCardExplanatoryInfo().version = 1
        with self.assertRaises(TypeError) as cm:
            vc.VCardLabel()
        self.assertEqual(str(cm.exception), "type has no available constructor")
        self.assertEqual(len(vc.VCardLabelCollection()), 0)


class OptionsTest(Oracle):
    def test_save_options_constructors(self):
        V = vc.VCardVersion.V30
        for args, kwargs, line in (((), {}, "ctor_000_VCardSaveOptions"), ((V,), {}, "ctor_002_VCardSaveOptions 1"),
                                   ((V, True), {}, "ctor_001_VCardSaveOptions 1 true")):
            with self.subTest(line=line):
                self.ref.reset()
                self.assertIs(type(vc.VCardSaveOptions(*args, **kwargs)), vc.VCardSaveOptions)
                self.assertEqual(self.ref.calls(), [line])
        for args, kwargs in (((V, 1), {}), ((), {"use_extensions": True}), ((1,), {})):
            with self.subTest(args=args, kwargs=kwargs), self.assertRaises(TypeError) as cm:
                vc.VCardSaveOptions(*args, **kwargs)
            self.assertErrorList(cm, 3)

    @generic_answers_on()
    def test_save_options_is_a_contact_save_options(self):
        o = vc.VCardSaveOptions()
        self.assertIsInstance(o, mapi.ContactSaveOptions)
        o.version = vc.VCardVersion.V30
        self.assertIs(o.version, vc.VCardVersion.V30)
        self.assertIsInstance(o.save_format, mapi.ContactSaveFormat)
        for bad in (1, True, None):
            with self.subTest(bad=bad), self.assertRaises(TypeError) as cm:
                o.version = bad
            self.assertEqual(str(cm.exception), "can't build VCardVersion value from '%s'" % type(bad).__name__)
        self.ref.reset()
        a, b = vc.VCardSaveOptions.default, vc.VCardSaveOptions.default
        self.assertIsNot(a, b)
        self.assertIs(type(a), vc.VCardSaveOptions)
        self.assertEqual(self.ref.entries().count("getsa_Default"), 2)
        with self.assertRaises(TypeError) as cm:
            mapi.ContactSaveOptions()
        self.assertEqual(str(cm.exception), "type has no available constructor")


class ScenarioTest(Oracle):
    def filled(self):
        c = C()
        c.mailer, c.time_zone = "tarvex", "+01:00"
        e = vc.VCardEmail()
        e.email_address, e.email_type = "ann@example.com", vc.VCardEmailType.INTERNET | vc.VCardEmailType.PREF
        c.emails.append(e)
        n = vc.VCardFullName()
        n.given_name = "Ann"
        c.identification_info.full_name = n
        self.assertEqual(len(c.emails), 1)
        self.assertEqual(c.emails[0].email_address, "ann@example.com")
        self.assertEqual(c.identification_info.full_name.given_name, "Ann")
        return c

    def test_stream_round_trip(self):
        c = self.filled()
        s = io.BytesIO()
        c.save(s, save_options=vc.VCardSaveOptions(vc.VCardVersion.V30, False))
        self.assertGreater(len(s.getvalue()), 0)
        s.seek(0)
        back = C.load(s)
        self.assertIs(type(back), C)
        self.assertEqual((back.mailer, back.time_zone), ("tarvex", "+01:00"))
        s.seek(0)
        many = C.load_as_multiple(s, vc.VCardLoadOptions())
        self.assertIs(type(many), _generic._ListWrapper_74663FA0)

    def test_path_forms(self):
        c = self.filled()
        path = os.path.join(tempfile.gettempdir(), "tarvex-card.vcf")
        self.ref.reset()
        c.save(path, mapi.ContactSaveFormat.V_CARD)
        self.assertIs(type(C.load(path, "utf-8")), C)
        self.assertIs(type(C.load_as_multiple(path)), _generic._ListWrapper_74663FA0)
        self.assertEqual(self.ref.calls()[:3], ['call_001_Save %s "%s" 0' % (oid(c), path),
                                                'call_002_Load "%s" "utf-8"' % path,
                                                'call_003_LoadAsMultiple "%s"' % path])


CHILD = r'''
import json
import tarvex.email.personalinfo.vcard as vc
CASES = {
    "options": lambda: vc.VCardSaveOptions(),
    "default": lambda: vc.VCardSaveOptions.default,
    "load options": lambda: vc.VCardLoadOptions(),
    "collection": lambda: vc.VCardDeliveryAddressCollection(),
    "sound type": lambda: vc.VCardSoundType._type_of(),
    "sound member": lambda: vc.VCardSoundType.MP4 == 5 and vc.VCardSoundType(5) is vc.VCardSoundType.MP4,
    "version": lambda: vc.VCardVersion._type_of(),
}
print("OUT " + json.dumps({k: run(v) for k, v in CASES.items()}))
'''


class BindingFailureTest(unittest.TestCase):
    def test_failures(self):
        base = ("VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_ContactS_68D50476", "set_Version")
        table = ("Tarvex.Glimmex.Generic.SiApiCntCollection_160D886F", "Add")
        sound = (NS + "VCardSou_1FD895BB", "btp_GetType")
        r = missing_entries_child(CHILD, [base, table, sound])
        referenced = "one or more refereced type is not initialized"
        self.assertEqual(r["options"], [["TypeError", referenced], ["TypeError", binding_text(*base)]])
        self.assertEqual(r["default"], r["options"])
        self.assertEqual(r["collection"], [["TypeError", referenced], ["TypeError", binding_text(*table)]])
        self.assertEqual(r["sound type"], [["TypeError", binding_text(*sound)]])
        self.assertEqual(r["sound member"], ["ok", "bool"])
        self.assertEqual(r["load options"], ["ok", "VCardLoadOptions"])
        self.assertEqual(r["version"], ["ok", "Type"])


# The eight enumerations with their own interop types.
VCARD_ENUMS = {"VCardDeliveryAddressType": "VCardDel_DED53E3B", "VCardEmailType": "VCardEma_20771481",
               "VCardPhotoType": "VCardPho_906F19AE", "VCardSoundType": "VCardSou_1FD895BB",
               "VCardTelephoneType": "VCardTel_D8E453E4", "VCardUrlType": "VCardUrl_5FDD1B8E",
               "VCardValueLocation": "VCardVal_02707081", "VCardVersion": "VCardVer_463304E8"}
VCARD_NS = "VekNs_Tarvex.VekNs_Email.VekNs_PersonalInfo.VekNs_VCard.VekCs_"

ENUM_CHILD = """
import json
import tarvex.email as email
import tarvex.email.personalinfo.vcard as vc
carrier = email.MailMessage()
out = {}
for name in NAMES:
    cls = getattr(vc, name)
    member = list(cls)[-1]
    out[name] = {"_type_of": run(cls._type_of), "get_type": run(member.get_type),
                 "_as_uni_enum": run(member._as_uni_enum), "_cast_to": run(lambda: cls._cast_to(carrier)),
                 "_cast_as": run(lambda: cls._cast_as(carrier)), "_is_assignable": run(lambda: cls._is_assignable(carrier)),
                 "_cast_from": run(lambda: member._cast_from(None)), "value": run(lambda: cls(int(member)))}
print("OUT " + json.dumps(out))
"""


class EnumerationMethodTest(Oracle):
    def test_the_methods_call_their_entries(self):
        carrier = email.MailMessage()
        for name in sorted(VCARD_ENUMS):
            cls = getattr(vc, name)
            member = list(cls)[-1]
            cases = [(cls._type_of, "btp_TypeOf"), (member.get_type, "btp_GetType %d" % member),
                     (member._as_uni_enum, "btp_AsUniEnum %d" % member),
                     (lambda: cls._cast_to(carrier), "btp_CastTo {0:%s}" % oid(carrier)),
                     (lambda: cls._cast_as(carrier), "btp_CastAs %s" % oid(carrier)),
                     (lambda: cls._is_assignable(carrier), "btp_IsAssignable %s" % oid(carrier))]
            for call, line in cases:
                with self.subTest(cls=name, line=line):
                    self.ref.reset()
                    call()
                    self.assertCalls(line)

    def test_each_binds_its_own_table(self):
        # every enumeration's table fails at once: each method names that enumeration's own type
        missing = [(VCARD_NS + interop, "btp_GetType") for interop in VCARD_ENUMS.values()]
        results = missing_entries_child("NAMES = %r\n" % sorted(VCARD_ENUMS) + ENUM_CHILD, missing)
        for name, interop in sorted(VCARD_ENUMS.items()):
            own = [["TypeError", binding_text(VCARD_NS + interop, "btp_GetType")]]
            expected = {k: own for k in ("_type_of", "get_type", "_as_uni_enum", "_cast_to", "_cast_as",
                                         "_is_assignable")}
            expected.update({"_cast_from": ["ok", "CastResult"], "value": ["ok", name]})
            with self.subTest(cls=name):
                self.assertEqual(results[name], expected)


CHAIN_CHILD = """
import json
import tarvex.email.mapi as m
import tarvex.email.personalinfo as pi
import tarvex.email.personalinfo.vcard as vc
out = {"mapi photo": run(m.MapiContactPhoto), "photo": run(pi.ContactPhoto),
       "physical": run(m.MapiContactPhysicalAddress), "electronic": run(m.MapiContactElectronicAddress),
       "vcard options": run(vc.VCardSaveOptions), "vcard contact": run(vc.VCardContact),
       "vcard label": run(vc.VCardLabel), "vcard email": run(vc.VCardEmail)}
print("OUT " + json.dumps(out))
"""


class StatusChainTest(unittest.TestCase):
    def test_bases_chain_and_own_tables_stand_alone(self):
        photo = ("VekNs_Tarvex.VekNs_Email.VekNs_PersonalInfo.VekCs_ContactP_96E9231C", "btp_IsAssignable")
        address = ("VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_MapiCont_F231EE3F", "btp_IsAssignable")
        options = (VCARD_NS + "VCardSav_25551D67", "btp_IsAssignable")
        contact = (VCARD_NS + "VCardCon_74663FA0", "call_003_Save")
        label = (VCARD_NS + "VCardLab_0205E559", "get_Address")
        results = missing_entries_child(CHAIN_CHILD, [photo, address, options, contact, label])
        chained = lambda missing: [["TypeError", "one or more refereced type is not initialized"],
                                   ["TypeError", binding_text(*missing)]]
        own = lambda missing: [["TypeError", binding_text(*missing)]]
        expected = {"mapi photo": chained(photo), "photo": own(photo), "physical": chained(address),
                    "electronic": chained(address), "vcard options": own(options), "vcard contact": own(contact),
                    "vcard label": own(label), "vcard email": ["ok", "VCardEmail"]}
        for case in sorted(expected):
            with self.subTest(case=case):
                self.assertEqual(results[case], expected[case])


class CollectionElementTest(Oracle):
    """The element converter and wrapper of each vCard collection."""

    def test_elements(self):
        rows = [(vc.VCardDeliveryAddressCollection, "VCardDeliveryAddress", "160D886F", vc.VCardEmail),
                (vc.VCardEmailCollection, "VCardEmail", "48AE3CA7", vc.VCardUrl),
                (vc.VCardLabelCollection, "VCardLabel", "0205E559", vc.VCardEmail),
                (vc.VCardTelephoneNumberCollection, "VCardTelephoneNumber", "3BC303E5", vc.VCardEmail),
                (vc.VCardUrlCollection, "VCardUrl", "67583BB9", vc.VCardEmail)]
        for cls, element, h, foreign_cls in rows:
            with self.subTest(cls=cls.__name__):
                c, foreign = cls(), foreign_cls()
                assignable = self.retyped("Tarvex.Email.PersonalInfo.VCard." + element)
                C, F, A = oid(c), oid(foreign), oid(assignable)
                refused = "can't build %s value from '%s'"
                self.ref.reset()
                c.append(None)
                c.append(assignable)
                self.assertEqual(self.ref.calls(), ["Add %s null" % C, "btp_IsAssignable %s" % A, "Add %s %s" % (C, A)])
                for value, calls in ((foreign, ["btp_IsAssignable %s" % F]), ("s", []), (1, [])):
                    self.ref.reset()
                    with self.assertRaises(TypeError) as cm:
                        c.append(value)
                    self.assertEqual(str(cm.exception), refused % (element, type_name(value)))
                    self.assertEqual(self.ref.calls(), calls)
                self.assertIs(type(c[1]), getattr(vc, element))
                self.assertIs(type(c.pop()), getattr(vc, element))
                self.assertEqual(type(iter(c)).__name__, "_IterWrapper_" + h)


if __name__ == "__main__":
    unittest.main()
