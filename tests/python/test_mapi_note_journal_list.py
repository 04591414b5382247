"""MapiNote, MapiJournal and the distribution-list classes of tarvex.email.mapi
(MapiDistributionList, its save options, members and member collection) with
their enumerations: constructor and save overloads, property kinds and
refusals, round trips through a saved stream, and binding failures in child
interpreters. The reference side's call log is the oracle."""
import datetime
import enum
import io
import unittest

import tarvex.email.mapi as mapi
from oracle import Oracle, binding_text, handle_of, oid, ticks
from support import missing_entries_child, touch, generic_answers_on

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
N, J = mapi.MapiNote, mapi.MapiJournal
DL, DLO = mapi.MapiDistributionList, mapi.MapiDistributionListSaveOptions
MEM, MEMS = mapi.MapiDistributionListMember, mapi.MapiDistributionListMemberCollection
CAST_FAMILY = ["get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable"]
REFERENCED = "one or more refereced type is not initialized"
D1 = datetime.datetime(2024, 3, 4, 5, 6)

# name: (base, interop type suffix, members in builder order)
ENUMS = {
    "NoteColor": ("IntEnum", "NoteColo_04F428E4",
                  [("BLUE", 0), ("GREEN", 1), ("PINK", 2), ("YELLOW", 3), ("WHITE", 4)]),
    "NoteSaveFormat": ("IntEnum", "NoteSave_BBAE940A", [("MSG", 0)]),
    "MapiJournalDocumentStatus": ("IntFlag", "MapiJour_2E3F6A8E",
                                  [("NONE", 0), ("PRINTED", 1), ("SAVED", 2), ("ROUTED", 4), ("POSTED", 8)]),
    "MapiJournalFlags": ("IntFlag", "MapiJour_A2EB2F20", [("NONE", 0), ("HAS_ATTACHMENT", 1073741824)]),
    "MapiDistributionListContactAddressType": ("IntFlag", "MapiDist_FAB7102C",
                                               [("BUSINESS_FAX", 0), ("HOME_FAX", 1), ("PRIMARY_FAX", 2),
                                                ("EMAIL1", 4), ("EMAIL2", 5), ("EMAIL3", 6), ("NONE", 3)]),
    "MapiDistributionListEntryIdType": ("IntFlag", "MapiDist_BD97F7C0",
                                        [("ONE_OFF", 0), ("CONTACT", 3), ("DISTRIBUTION_LIST", 4),
                                         ("GAL_MAIL_USER", 5), ("GAL_DISTRIBUTION_LIST", 6)]),
}

# class: (own methods, properties in table order)
SHAPES = {
    N: (["__enter__", "__exit__", "save", "get_underlying_message"],
        ["creation_date", "color", "width", "height", "x_position", "y_position"]),
    J: (["__enter__", "__exit__", "save", "get_underlying_message"],
        ["brief_description", "description", "start_time", "end_time", "duration", "document_status", "flags"]),
    DL: (["__enter__", "__exit__", "save", "from_vcf", "get_underlying_message"], ["members", "display_name"]),
    DLO: ([], []),
    MEM: ([], ["display_name", "email_address", "address_type", "entry_id", "entry_id_type",
               "contact_address_type"]),
}


def dt(d):
    return "dt:%d" % (ticks(d.date()) + ((d.hour * 60 + d.minute) * 60 + d.second) * 10 ** 7)


def state(managed_type, **ints):
    """A stream holding a saved managed object of the type with the given integer properties."""
    lines = ["TarvexRefObject 1", "type " + managed_type] + ["i %s %d" % kv for kv in sorted(ints.items())]
    return io.BytesIO(("\n".join(lines) + "\nend\n").encode())


class Case(Oracle):
    def loaded(self, cls, stream):
        """A `cls` wrapper over the managed object a saved stream holds (read through the message
        loader, which reads any MAPI item, then given the class's own managed type)."""
        obj = mapi.MapiMessage.load(stream)
        managed = ("Tarvex.Email.Mapi." + cls.__name__).encode()
        self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(obj), managed), 1)
        return cls._cast_to(obj).value

    def made(self, cls, *args):
        obj = cls(*args)
        self.ref.reset()
        return obj

    def assertRaisesText(self, exc, text, fn, *args, **kwargs):
        with self.assertRaises(exc) as cm:
            fn(*args, **kwargs)
        self.assertEqual(str(cm.exception), text)
        return cm


class ShapeTest(unittest.TestCase):
    def test_tables_and_bases(self):
        for cls, (methods, props) in SHAPES.items():
            d = vars(cls)
            with self.subTest(cls=cls.__name__):
                names = [k for k in d if not k.startswith("__") or k in ("__enter__", "__exit__")]
                self.assertEqual([k for k in names if k in methods + CAST_FAMILY], methods + CAST_FAMILY)
                self.assertEqual([k for k, v in d.items() if type(v).__name__ == "getset_descriptor"], props)
        for cls in (N, J, DL):
            self.assertEqual(cls.__bases__, (mapi.MapiMessageItemBase,))
            for key in ("_additional_interfaces", "_implicit_interfaces"):
                self.assertEqual({c.__name__ for c in vars(cls)[key]}, {"IMapiMessageItem", "_IDisposableWrapper"})
        self.assertEqual(DLO.__bases__, (mapi.ContactSaveOptions,))
        self.assertEqual((MEM.__bases__, MEMS.__bases__), ((object,), (object,)))

    def test_enumerations(self):
        for name, (base, _, members) in ENUMS.items():
            cls = getattr(mapi, name)
            with self.subTest(name=name):
                self.assertTrue(issubclass(cls, getattr(enum, base)))
                self.assertEqual([(k, int(v)) for k, v in cls.__members__.items()], members)
        self.assertIs(mapi.NoteColor(4), mapi.NoteColor.WHITE)
        self.assertIs(mapi.MapiDistributionListEntryIdType(6),
                      mapi.MapiDistributionListEntryIdType.GAL_DISTRIBUTION_LIST)


class EnumMethodTest(Oracle):
    def test_each_enumeration_binds_its_own_interop_type(self):
        for name, (_, suffix, members) in ENUMS.items():
            cls = getattr(mapi, name)
            value = members[-1][1]
            with self.subTest(name=name):
                self.assertIs(cls._reinterpret_obj(self.boxed_enum(NS + suffix, value)), cls(value))
                self.ref.reset()
                cls._type_of()
                cls(value).get_type()
                cls(value)._as_uni_enum()
                self.assertCalls("btp_TypeOf", "btp_GetType %d" % value, "btp_AsUniEnum %d" % value)


# ---- MapiNote ---------------------------------------------------------------------------------


class NoteTest(Case):
    def test_constructors_and_save(self):
        for args, kwargs, call in (((), {}, "ctor_000_MapiNote"), (("s", "b"), {}, 'ctor_001_MapiNote "s" "b"'),
                                   ((), dict(body="b", subject="s"), 'ctor_001_MapiNote "s" "b"'),
                                   ((None, None), {}, "ctor_001_MapiNote null null")):
            self.ref.reset()
            N(*args, **kwargs)
            self.assertCalls(call)
        with self.assertRaises(TypeError) as cm:
            N("s")
        self.assertErrorList(cm, 2)
        n = self.made(N)
        h = oid(n)
        n.save("n.msg", mapi.NoteSaveFormat.MSG)
        n.save(io.BytesIO(), mapi.NoteSaveFormat.MSG)
        with self.assertRaises(RuntimeError):  # the managed save refuses a null stream
            n.save(stream=None, save_format=mapi.NoteSaveFormat.MSG)
        self.assertEqual(self.ref.calls("call_001_Save"), ['call_001_Save %s "n.msg" 0' % h])
        self.assertEqual(self.ref.calls("call_000_Save"), ["call_000_Save %s stream{2} 0" % h,
                                                          "call_000_Save %s stream{0} 0" % h])
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            n.save("n.msg", 0)
        errors = self.assertErrorList(cm, 2)
        self.assertEqual(errors[1], "can't build NoteSaveFormat value from 'int'")
        self.assertNoCalls()

    @generic_answers_on()
    def test_properties(self):
        n = self.made(N)
        h = oid(n)
        n.color = mapi.NoteColor.PINK
        n.width = 7
        n.creation_date = D1
        self.assertCalls("set_Color %s 2" % h, "set_Width %s 7" % h, "set_CreationDate %s %s" % (h, dt(D1)))
        self.assertEqual((n.color, n.width, n.creation_date), (mapi.NoteColor.PINK, 7, D1))
        self.ref.reset()
        for name, bad, exc, text in (
                ("color", 2, TypeError, "can't build NoteColor value from 'int'"),
                ("color", None, TypeError, "can't build NoteColor value from 'NoneType'"),
                ("width", "1", TypeError, "integer argument expected, got 'str'"),
                ("width", 2 ** 31, OverflowError, None)):
            with self.subTest(name=name, bad=bad):
                with self.assertRaises(exc) as cm:
                    setattr(n, name, bad)
                if text:
                    self.assertEqual(str(cm.exception), text)
        for name in SHAPES[N][1]:
            with self.assertRaises((TypeError, AttributeError)):
                delattr(n, name)
        self.assertNoCalls()

    def test_colour_without_a_member_fails_the_getter(self):
        # a managed object with colours 3 and 9 (loaded as a task, then given the note's type)
        notes = [self.loaded(N, state("Tarvex.Email.Mapi.MapiNote", Color=value)) for value in (3, 9)]
        self.assertIs(notes[0].color, mapi.NoteColor.YELLOW)
        with self.assertRaises(ValueError):
            notes[1].color

    def test_context_manager_and_inherited_members(self):
        n = self.made(N)
        with n as same:
            self.assertIs(same, n)
        self.assertEqual(self.ref.counter("Dispose"), 1)
        n.subject = "s"
        self.assertEqual(n.subject, "s")
        self.neutral("call_000_GetUnderlyingMessage")
        self.assertIs(type(n.get_underlying_message()), mapi.MapiMessage)


# ---- MapiJournal ------------------------------------------------------------------------------


class JournalTest(Case):
    def test_constructors_and_save(self):
        for args, kwargs, call in (
                (("s", "b", "d", "bd"), {}, 'ctor_001_MapiJournal "s" "b" "d" "bd"'),
                ((), dict(brief_description="bd", description="d", body="b", subject="s"),
                 'ctor_001_MapiJournal "s" "b" "d" "bd"'),
                ((None,) * 4, {}, "ctor_001_MapiJournal null null null null")):
            self.ref.reset()
            J(*args, **kwargs)
            self.assertCalls(call)
        with self.assertRaises(TypeError) as cm:
            J("s", "b")
        self.assertErrorList(cm, 2)
        j = self.made(J)
        h = oid(j)
        j.save("j.msg")
        j.save(io.BytesIO())
        with self.assertRaises(RuntimeError):  # the managed save refuses a null stream
            j.save(stream=None)
        with self.assertRaises(RuntimeError):  # and a null file name: None crosses as a null string
            j.save(None)
        self.assertCalls('call_000_Save %s "j.msg"' % h, "call_001_Save %s stream{2}" % h,
                         "call_001_Save %s stream{0}" % h, "call_000_Save %s null" % h)
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            j.save(file_name="j.msg", stream=None)
        self.assertErrorList(cm, 2)
        self.assertNoCalls()

    @generic_answers_on()
    def test_properties(self):
        j = self.made(J)
        h = oid(j)
        S, F = mapi.MapiJournalDocumentStatus, mapi.MapiJournalFlags
        j.document_status = S.PRINTED | S.SAVED
        j.start_time = datetime.date(2024, 1, 2)
        j.description = None
        self.assertCalls("set_DocumentStatus %s 3" % h, "set_StartTime %s dt:%d" % (h, ticks(datetime.date(2024, 1, 2))),
                         "set_Description %s null" % h)
        self.assertEqual(j.document_status, S.PRINTED | S.SAVED)
        self.ref.reset()
        for name, bad, text in (("document_status", 3, "can't build MapiJournalDocumentStatus value from 'int'"),
                                ("flags", True, "can't build MapiJournalFlags value from 'bool'"),
                                ("flags", S.SAVED, "can't build MapiJournalFlags value from "
                                                   "'MapiJournalDocumentStatus'")):
            with self.subTest(name=name, bad=bad):
                self.assertRaisesText(TypeError, text, setattr, j, name, bad)
        with self.assertRaises(TypeError):
            j.start_time = None
        with self.assertRaises(AttributeError):
            j.duration = datetime.timedelta(0)
        self.assertNoCalls()
        self.assertEqual(j.duration, datetime.timedelta(0))

    def test_saved_entry_round_trips_with_flag_values(self):
        j = self.made(J)
        j.flags = mapi.MapiJournalFlags.HAS_ATTACHMENT
        j.brief_description = "brief"
        j.end_time = D1
        f = io.BytesIO()
        j.save(f)
        f.seek(0)
        back = self.loaded(J, f)
        self.assertEqual((back.flags, back.brief_description, back.end_time),
                         (mapi.MapiJournalFlags.HAS_ATTACHMENT, "brief", D1))
        odd = self.loaded(J, state("Tarvex.Email.Mapi.MapiJournal", Flags=5, Duration=36000000000))
        self.assertEqual((type(odd.flags), int(odd.flags)), (mapi.MapiJournalFlags, 5))
        self.assertEqual(odd.duration, datetime.timedelta(hours=1))


# ---- Distribution lists -----------------------------------------------------------------------


class DistributionListTest(Case):
    def test_constructors(self):
        c = self.made(MEMS)
        for args, kwargs, call in (
                ((), {}, "ctor_000_MapiDistributionList"),
                (("Team", c), {}, 'ctor_001_MapiDistributionList "Team" %s' % oid(c)),
                ((), dict(members=c, display_name="Team"), 'ctor_001_MapiDistributionList "Team" %s' % oid(c)),
                ((None, None), {}, "ctor_001_MapiDistributionList null null")):
            self.ref.reset()
            self.assertIs(type(DL(*args, **kwargs)), DL)
            self.assertCalls(call)
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            DL("Team", [MEM("a", "b")])
        errors = self.assertErrorList(cm, 2)
        self.assertEqual(errors[1], "can't build MapiDistributionListMemberCollection value from 'list'")
        with self.assertRaises(TypeError) as cm:
            DL("Team")
        self.assertErrorList(cm, 2)

    def test_save_overloads_and_options(self):
        d = self.made(DL)
        h = oid(d)
        o = self.made(DLO, mapi.ContactSaveFormat.MSG)
        d.save("a.msg")
        d.save("a.msg", o)
        d.save(io.BytesIO())
        d.save(stream=io.BytesIO(), options=None)
        with self.assertRaises(RuntimeError):  # the managed save refuses a null file name
            d.save(file_name=None)
        self.assertCalls('call_000_Save %s "a.msg"' % h, 'call_001_Save %s "a.msg" %s' % (h, oid(o)),
                         "call_002_Save %s stream{2}" % h, "call_003_Save %s stream{2} null" % h,
                         "call_000_Save %s null" % h)
        self.ref.reset()
        for args in ((1,), (), ("a.msg", "x")):
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as cm:
                    d.save(*args)
                self.assertErrorList(cm, 4)
        self.assertNoCalls()
        self.assertRaisesText(TypeError, "can't build ContactSaveFormat value from 'int'", DLO, 2)
        self.assertIsInstance(o, mapi.ContactSaveOptions)
        self.assertIs(o.save_format, mapi.ContactSaveFormat.MSG)

    def test_default_options_are_fetched_on_every_read(self):
        a, b = DLO.default, DLO.default
        self.assertIs(type(a), DLO)
        self.assertNotEqual(id(a), id(b))
        self.assertEqual(self.ref.entries(), ["getsa_Default", "getsa_Default"])
        with self.assertRaises(AttributeError):
            DLO.set_default

    def test_saved_list_loads_back_through_from_vcf(self):
        d = self.made(DL)
        d.display_name = "Team"
        d.subject = "Team list"
        f = io.BytesIO()
        d.save(f)
        f.seek(0)
        back = DL.from_vcf(f)
        self.assertIs(type(back), DL)
        self.assertEqual((back.display_name, back.subject), ("Team", "Team list"))
        self.ref.reset()
        touch("a.vcf")
        self.assertIs(type(d.from_vcf("a.vcf")), DL)
        self.assertIs(type(DL.from_vcf(stream=io.BytesIO())), DL)
        self.assertEqual([e for e in self.ref.entries() if "FromVCF" in e], ["call_000_FromVCF", "call_001_FromVCF"])

    def test_members_and_context_manager(self):
        d = self.made(DL)
        a, b = d.members, d.members
        self.assertIs(type(a), MEMS)
        self.assertNotEqual(id(a), id(b))
        self.assertEqual(oid(a), oid(b))
        with d as same:
            self.assertIs(same, d)
        self.assertEqual(self.ref.counter("Dispose"), 1)
        self.assertIsInstance(d, mapi.MapiMessageItemBase)
        with self.assertRaises(AttributeError):
            d.members = None


class MemberTest(Case):
    def test_constructor_and_properties(self):
        self.ref.reset()
        m = MEM("Ann", "addr")
        MEM(email_address=None, display_name=None)
        h = oid(m)
        self.assertCalls('ctor_000_MapiDistributionListMember "Ann" "addr"',
                         "ctor_000_MapiDistributionListMember null null")
        with self.assertRaises(TypeError) as cm:
            MEM("Ann")
        self.assertParserError(cm)
        with self.assertRaises(TypeError) as cm:
            MEMS([])
        self.assertParserError(cm)
        self.ref.reset()
        E, A = mapi.MapiDistributionListEntryIdType, mapi.MapiDistributionListContactAddressType
        for value in (b"\x00\x01", bytearray(2), memoryview(b"ab")):
            m.entry_id = value
        m.entry_id = None
        m.entry_id_type = E.GAL_MAIL_USER
        m.contact_address_type = A.NONE
        self.assertCalls(*(["set_EntryId %s bytes[2]" % h] * 3 + ["set_EntryId %s null" % h,
                                                                   "set_EntryIdType %s 5" % h,
                                                                   "set_ContactAddressType %s 3" % h]))
        m.entry_id = b"\x07"
        self.assertEqual((type(m.entry_id), m.entry_id), (bytearray, bytearray(b"\x07")))
        self.assertIs(m.entry_id_type, E.GAL_MAIL_USER)
        self.ref.reset()
        for name, bad, text in (
                ("entry_id", "ab", "can't build byte[] from 'str'"),
                ("entry_id_type", 3, "can't build MapiDistributionListEntryIdType value from 'int'"),
                ("entry_id_type", A.EMAIL1, "can't build MapiDistributionListEntryIdType value from "
                                            "'MapiDistributionListContactAddressType'"),
                ("contact_address_type", None, "can't build MapiDistributionListContactAddressType value from "
                                               "'NoneType'")):
            with self.subTest(name=name, bad=bad):
                self.assertRaisesText(TypeError, text, setattr, m, name, bad)
        for name in SHAPES[MEM][1]:
            with self.assertRaises((TypeError, AttributeError)):
                delattr(m, name)
        self.assertNoCalls()

    def test_member_collection_list_protocol(self):
        c = self.made(MEMS)
        m = self.made(MEM, "Ann", "a@b")
        c.append(m)
        c.append(None)
        self.assertEqual(self.ref.calls("Add"), ["Add %s %s" % (oid(c), oid(m)), "Add %s null" % oid(c)])
        self.assertRaisesText(TypeError, "can't build MapiDistributionListMember value from 'str'", c.append, "x")
        first, again = c[0], c[0]
        self.assertIs(type(first), MEM)
        self.assertNotEqual(id(first), id(again))
        self.assertEqual(oid(first), oid(m))
        d = DL("Team", c)
        self.assertIs(type(d), DL)


# ---- Failed bindings --------------------------------------------------------------------------


CHILD = r'''
import json
import tarvex.email.mapi as m
CASES = {
    "note": lambda: m.MapiNote(),
    "journal": lambda: m.MapiJournal(),
    "list": lambda: m.MapiDistributionList(),
    "from_vcf": lambda: m.MapiDistributionList.from_vcf(5),
    "options": lambda: m.MapiDistributionListSaveOptions(m.ContactSaveFormat.MSG),
    "default": lambda: m.MapiDistributionListSaveOptions.default,
    "member": lambda: m.MapiDistributionListMember("a", "b"),
    "members": lambda: m.MapiDistributionListMemberCollection(),
    "colour": lambda: m.NoteColor.PINK.get_type(),
}
print("OUT " + json.dumps({k: run(v) for k, v in CASES.items()}))
'''


class BindingFailureTest(unittest.TestCase):
    def test_each_table_fails_alone(self):
        note = (NS + "MapiNote_ECC41C3F", "set_YPosition")
        journal = (NS + "MapiJour_6519BC57", "get_Duration")
        member = (NS + "MapiDist_147EADCB", "set_ContactAddressType")
        colour = (NS + "NoteColo_04F428E4", "btp_GetType")
        r = missing_entries_child(CHILD, [note, journal, member, colour])
        for case, missing in (("note", note), ("journal", journal), ("member", member), ("colour", colour)):
            with self.subTest(case=case):
                self.assertEqual(r[case], [["TypeError", binding_text(*missing)]])
        for case, name in (("list", "MapiDistributionList"), ("options", "MapiDistributionListSaveOptions"),
                           ("default", "MapiDistributionListSaveOptions")):
            self.assertEqual(r[case], ["ok", name])
        # the member collection folds in its element's tables, not the member class's own
        self.assertEqual(r["members"], ["ok", "MapiDistributionListMemberCollection"])

    def test_referenced_failures(self):
        own = (NS + "MapiDist_7C235B3E", "set_DisplayName")
        base = (NS + "ContactS_68D50476", "set_Version")
        elements = ("Tarvex.Glimmex.Generic.SiApiCntCollection_147EADCB", "CountOf")
        r = missing_entries_child(CHILD, [own, base, elements])
        self.assertEqual(r["list"], [["TypeError", binding_text(*own)]])
        self.assertEqual(r["from_vcf"], [["TypeError", binding_text(*own)]])
        for case in ("options", "default"):
            with self.subTest(case=case):
                self.assertEqual(r[case], [["TypeError", REFERENCED], ["TypeError", binding_text(*base)]])
        self.assertEqual(r["members"][0], ["TypeError", REFERENCED])
        self.assertEqual(r["note"], ["ok", "MapiNote"])


if __name__ == "__main__":
    unittest.main()
