"""The enumerations of tarvex.email.mapi that the message, property and calendar
classes use: members and values, bases, the eight cast and reflection methods
with the call log as oracle, the 64-bit values of MapiMessageFlags, the int32
range of the others, and the root members that return them."""
import ctypes
import enum
import io
import sys
import unittest

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.pymirel as pymirel
from oracle import Oracle, handle_of, oid

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"

# name: members and values in builder order (aliases included)
MEMBERS = {
    "BodyContentType": [('PLAIN_TEXT', 0), ('HTML', 1), ('RTF', 2)],
    "MapiCalendarBusyStatus": [('NOT_DEFINED', -1), ('FREE', 0), ('TENTATIVE', 1), ('BUSY', 2), ('OUT_OF_OFFICE', 3)],
    "MapiCalendarClientIntent": [
        ('MANAGER', 1), ('DELEGATE', 2), ('DELETED_WITH_NO_RESPONSE', 4), ('DELETED_EXCEPTION_WITH_NO_RESPONSE', 8),
        ('RESPONDED_TENTATIVE', 16), ('RESPONDED_ACCEPT', 32), ('RESPONDED_DECLINE', 64), ('MODIFIED_START_TIME', 128),
        ('MODIFIED_END_TIME', 256), ('MODIFIED_LOCATION', 512), ('RESPONDED_EXCEPTION_DECLINE', 1024),
        ('CANCELED', 2048), ('EXCEPTION_CANCELED', 4096)],
    "MapiCalendarDayOfWeek": [
        ('SATURDAY', 64), ('FRIDAY', 32), ('THURSDAY', 16), ('WEDNESDAY', 8), ('TUESDAY', 4), ('MONDAY', 2),
        ('SUNDAY', 1)],
    "MapiCalendarOverrideFlags": [
        ('SUBJECT', 1), ('MEETING_TYPE', 2), ('REMINDER_DELTA', 4), ('REMINDER', 8), ('LOCATION', 16),
        ('BUSY_STATUS', 32), ('ATTACHMENT', 64), ('SUBTYPE', 128), ('APPOINTMENT_COLOR', 256), ('EXCEPTIONAL_BODY', 512)],
    "MapiCalendarRecurrenceCalendarType": [
        ('DEFAULT', 0), ('GREGORIAN', 1), ('GREGORIAN_US', 2), ('JAPAN', 3), ('TAIWAN', 4), ('KOREA', 5), ('HIJRI', 6),
        ('THAI', 7), ('HEBREW', 8), ('GREGORIAN_ME_FRENCH', 9), ('GREGORIAN_ARABIC', 10),
        ('GREGORIAN_XLIT_ENGLISH', 11), ('GREGORIAN_XLIT_FRENCH', 12), ('LUNAR_JAPANESE', 14), ('CHINESE_LUNAR', 15),
        ('SAKA', 16), ('LUNAR_ETO_CHN', 17), ('LUNAR_ETO_KOR', 18), ('LUNAR_ROKUYOU', 19), ('LUNAR_KOREAN', 20),
        ('UMALQURA', 23)],
    "MapiCalendarRecurrenceEndType": [
        ('NONE', 0), ('END_AFTER_DATE', 8225), ('END_AFTER_N_OCCURRENCES', 8226), ('NEVER_END', 8227)],
    "MapiCalendarRecurrenceFrequency": [
        ('NONE', 0), ('DAILY', 8202), ('WEEKLY', 8203), ('MONTHLY', 8204), ('YEARLY', 8205)],
    "MapiCalendarRecurrencePatternType": [
        ('DAY', 0), ('WEEK', 1), ('MONTH', 2), ('MONTH_END', 4), ('MONTH_NTH', 3), ('HJ_MONTH', 10),
        ('HJ_MONTH_NTH', 11), ('HJ_MONTH_END', 12)],
    "MapiCalendarState": [('MEETING', 1), ('RECEIVED', 2), ('CANCELED', 4)],
    "MapiCalendarTimeZoneFlags": [('TZRULE_FLAG_RECUR_CURRENT_TZREG', 1), ('TZRULE_FLAG_EFFECTIVE_TZREG', 2)],
    "MapiItemType": [
        ('NONE', 0), ('MESSAGE', 1), ('CONTACT', 2), ('CALENDAR', 3), ('DIST_LIST', 4), ('JOURNAL', 5),
        ('NOTE', 6), ('TASK', 7)],
    "MapiMessageFlags": [
        ('ZERO', 0), ('READ', 1), ('UNMODIFIED', 2), ('SUBMIT', 4), ('UNSENT', 8), ('HASATTACH', 16),
        ('FROMME', 32), ('ASSOCIATED', 64), ('RESEND', 128), ('NOTIFYREAD', 256), ('NOTIFYUNREAD', 512),
        ('EVERREAD', 1024), ('ORIGIN_X400', 4096), ('ORIGIN_INTERNET', 8192), ('ORIGIN_MISC_EXT', 32768)],
    "MapiObjectType": [
        ('ABCONT', 4), ('ADDRBOOK', 2), ('ATTACH', 7), ('DISTLIST', 8), ('FOLDER', 3), ('FORMINFO', 12),
        ('MAILUSER', 6), ('MESSAGE', 5), ('PROFSECT', 9), ('SESSION', 11), ('STATUS', 10), ('STORE', 1),
        ('NONE', 0)],
    "MapiPropertyType": [
        ('NONE', 0), ('SHORT', 2), ('LONG', 3), ('ERROR', 10), ('BOOLEAN', 11), ('OBJECT', 13), ('LONGLONG',
        20), ('STRING8', 30), ('UNICODE', 31), ('SYSTIME', 64), ('CLSID', 72), ('SRESTRICTION', 253),
        ('ACTIONS', 254), ('BINARY', 258), ('MV_XXX', 4096), ('MV_STRING8', 4126), ('MV_UNICODE', 4127),
        ('MV_BINARY', 4354), ('DOUBLE', 5), ('FLOAT', 4), ('MV_FLOAT', 4100), ('MV_DOUBLE', 4101),
        ('MV_CURRENCY', 4102), ('MV_APPTIME', 4103), ('MV_LONGLONG', 4116), ('MV_CLSID', 4168), ('MV_SHORT',
        4098), ('MV_SYSTIME', 4160), ('MV_BOOLEAN', 4107), ('SVREID', 251), ('UNSPECIFIED', 0), ('NULL', 1),
        ('MV_LONG', 4099)],
    "MapiRecipientTrackStatus": [('NONE', 0), ('TENTATIVE', 1), ('ACCEPTED', 2), ('DECLINED', 3)],
    "MapiRecipientType": [
        ('BCC', 3), ('CC', 2), ('P1', 268435456), ('SUBMITTED', -2147483648), ('TO', 1), ('UNKNOWN', -1)],
    "OutlookMessageFormat": [('ASCII', 0), ('UNICODE', 1)],
    "PropertyDataType": [
        ('UNSPECIFIED', 0), ('NULL', 1), ('INTEGER16', 2), ('INTEGER32', 3), ('FLOATING32', 4),
        ('FLOATING64', 5), ('CURRENCY', 6), ('FLOATING_TIME', 7), ('ERROR_CODE', 10), ('BOOLEAN', 11),
        ('INTEGER64', 20), ('STRING', 31), ('STRING8', 30), ('TIME', 64), ('GUID', 72), ('SERVER_ID', 251),
        ('RESTRICTION', 253), ('RULE_ACTION', 254), ('BINARY', 258), ('MULTIPLE_INTEGER16', 4098),
        ('MULTIPLE_INTEGER32', 4099), ('MULTIPLE_FLOATING32', 4100), ('MULTIPLE_FLOATING64', 4101),
        ('MULTIPLE_CURRENCY', 4102), ('MULTIPLE_FLOATING_TIME', 4103), ('MULTIPLE_BOOLEAN', 4107),
        ('MULTIPLE_INTEGER64', 4116), ('MULTIPLE_STRING', 4127), ('MULTIPLE_STRING8', 4126),
        ('MULTIPLE_TIME', 4160), ('MULTIPLE_GUID', 4168), ('MULTIPLE_BINARY', 4354), ('OBJECT', 13)],
    "ReactionType": [
        ('LIKE', 0), ('HEART', 1), ('CELEBRATE', 2), ('LAUGH', 3), ('SURPRISED', 4), ('SAD', 5), ('UNKNOWN',
        6)],
}

# name: (base, interop type suffix)
KINDS = {
    "BodyContentType": ("IntFlag", "BodyCont_50F6F6E6"),
    "MapiCalendarBusyStatus": ("IntEnum", "MapiCale_AFD4CF1F"),
    "MapiCalendarClientIntent": ("IntFlag", "MapiCale_2BE8A5CC"),
    "MapiCalendarDayOfWeek": ("IntFlag", "MapiCale_1F30A455"),
    "MapiCalendarOverrideFlags": ("IntFlag", "MapiCale_E563639B"),
    "MapiCalendarRecurrenceCalendarType": ("IntEnum", "MapiCale_D0456B14"),
    "MapiCalendarRecurrenceEndType": ("IntFlag", "MapiCale_652FCE9C"),
    "MapiCalendarRecurrenceFrequency": ("IntFlag", "MapiCale_66199627"),
    "MapiCalendarRecurrencePatternType": ("IntFlag", "MapiCale_82A10C67"),
    "MapiCalendarState": ("IntFlag", "MapiCale_71C95CAD"),
    "MapiCalendarTimeZoneFlags": ("IntFlag", "MapiCale_E217B6D9"),
    "MapiItemType": ("IntEnum", "MapiItem_D9B7BABD"),
    "MapiMessageFlags": ("IntFlag", "MapiMess_70B8D4BD"),
    "MapiObjectType": ("IntEnum", "MapiObje_793ED736"),
    "MapiPropertyType": ("IntEnum", "MapiProp_EB47368F"),
    "MapiRecipientTrackStatus": ("IntFlag", "MapiReci_7C98595B"),
    "MapiRecipientType": ("IntFlag", "MapiReci_EFC1E57B"),
    "OutlookMessageFormat": ("IntFlag", "OutlookM_98469A25"),
    "PropertyDataType": ("IntFlag", "Property_1EC9EF1A"),
    "ReactionType": ("IntEnum", "Reaction_801B5983"),
}

METHODS = ("_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_as_uni_enum", "_cast_as", "_is_assignable",
           "get_type")


class DefinitionTest(unittest.TestCase):
    def test_members_values_and_bases(self):
        for name, expected in MEMBERS.items():
            cls = getattr(mapi, name)
            with self.subTest(name=name):
                self.assertEqual(cls.__name__, name)
                self.assertTrue(issubclass(cls, getattr(enum, KINDS[name][0])))
                self.assertEqual([(k, int(v)) for k, v in cls.__members__.items()], expected)

    def test_aliases_and_signed_values(self):
        T = mapi.MapiPropertyType
        self.assertIs(T.UNSPECIFIED, T.NONE)
        self.assertIs(T(0), T.NONE)
        self.assertEqual(len(set(T.__members__.values())), 32)
        R = mapi.MapiRecipientType
        self.assertEqual((int(R.SUBMITTED), int(R.UNKNOWN)), (-2147483648, -1))
        self.assertIs(R(-1), R.UNKNOWN)
        self.assertIs(R(-2147483648), R.SUBMITTED)
        with self.assertRaises(ValueError):
            mapi.MapiItemType(8)

    def test_class_dictionary(self):
        for name in MEMBERS:
            d = vars(getattr(mapi, name))
            with self.subTest(name=name):
                self.assertIs(d["_tarvex_clr_castable_obj"], Ellipsis)
                for key in ("_tarvex_clr_host", "_additional_interfaces", "_implicit_interfaces"):
                    self.assertNotIn(key, d)
                self.assertEqual([k for k in d if k in METHODS], list(METHODS))


class MethodTest(Oracle):
    def boxed(self, name, value, width=ctypes.c_int32):
        """A reflection Object of a managed boxed value of the enumeration."""
        lib = self.ref.lib
        lib.tarvex_interop_get_entry.restype = ctypes.c_int32
        lib.tarvex_interop_get_entry.argtypes = (ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p))
        entry = ctypes.c_void_p()
        interop = NS + KINDS[name][1]
        self.assertEqual(lib.tarvex_interop_get_entry(interop.encode(), b"btp_AsUniEnum", ctypes.byref(entry)), 0)
        box = ctypes.cast(entry, ctypes.CFUNCTYPE(ctypes.c_int32, width, ctypes.POINTER(ctypes.c_void_p)))
        out = ctypes.c_void_p()
        self.assertEqual(box(value, ctypes.byref(out)), 1)
        lib.tarvex_ref_release_handle.restype = None
        lib.tarvex_ref_release_handle.argtypes = (ctypes.c_void_p,)
        self.addCleanup(lib.tarvex_ref_release_handle, out.value)
        self.ref.reset()
        return pymirel.Object(handle=out.value)

    def test_each_method_calls_its_own_entry(self):
        for name, pairs in MEMBERS.items():
            cls = getattr(mapi, name)
            member = cls(pairs[-1][1])
            with self.subTest(name=name):
                self.ref.reset()
                self.assertIs(type(cls._type_of()), pymirel.Type)
                self.assertIs(type(member.get_type()), pymirel.Type)
                self.assertIs(type(member._as_uni_enum()), pymirel.Enum)
                r = cls._cast_to(None)
                self.assertEqual((r.status, r.value), (0, None))
                self.assertCalls("btp_TypeOf", "btp_GetType %d" % pairs[-1][1], "btp_AsUniEnum %d" % pairs[-1][1],
                                 "btp_CastTo {0:null}")

    def test_arguments_that_never_reach_managed_code(self):
        R = mapi.ReactionType
        for obj in (5, R.LIKE):
            self.assertIs(R._is_assignable(obj), False)
            for cast in (R._cast_to, R._cast_as):
                r = cast(obj)
                self.assertEqual((r.status, r.value), (0, None))
        r = R._cast_as(None)
        self.assertEqual((r.status, r.value), (0, None))
        r = R.HEART._cast_from(5)
        self.assertEqual((r.status, r.value), (0, None))
        for obj, type_name in ((5, "int"), (R.LIKE, "ReactionType"), (None, "NoneType")):
            with self.assertRaises(TypeError) as cm:
                R._reinterpret_obj(obj)
            self.assertEqual(str(cm.exception),
                             "_reinterpret_obj() expects a .Net Object argument, got a %s object" % type_name)
        self.assertNoCalls()

    def test_managed_boxed_values_become_members(self):
        boxed = self.retyped("Tarvex.Email.Mapi.MapiItemType")
        for cast in (mapi.MapiItemType._cast_to, mapi.MapiItemType._cast_as):
            r = cast(boxed)
            self.assertEqual(r.status, 1)
            self.assertIs(r.value, mapi.MapiItemType.NONE)
        self.assertIs(mapi.MapiItemType._is_assignable(boxed), True)
        self.assertIs(mapi.ReactionType._is_assignable(boxed), False)
        self.assertCalls("btp_CastTo {0:%s}" % oid(boxed), "btp_CastAs %s" % oid(boxed),
                         "btp_IsAssignable %s" % oid(boxed), "btp_IsAssignable %s" % oid(boxed))

    def test_reinterpret_gives_members_or_the_enumerations_error(self):
        self.assertIs(mapi.MapiItemType._reinterpret_obj(self.boxed("MapiItemType", 7)), mapi.MapiItemType.TASK)
        self.assertIs(mapi.MapiRecipientType._reinterpret_obj(self.boxed("MapiRecipientType", -2147483648)),
                      mapi.MapiRecipientType.SUBMITTED)
        with self.assertRaises(ValueError):
            mapi.MapiItemType._reinterpret_obj(self.boxed("MapiItemType", 8))
        with self.assertRaises(RuntimeError) as cm:
            mapi.ReactionType._reinterpret_obj(self.boxed("MapiItemType", 1))
        self.assertTrue(str(cm.exception).startswith("Proxy error(InvalidCastException): "), str(cm.exception))

    def test_signed_values_cross_as_int32(self):
        R = mapi.MapiRecipientType
        R.SUBMITTED.get_type()
        R.UNKNOWN._as_uni_enum()
        self.assertCalls("btp_GetType -2147483648", "btp_AsUniEnum -1")

    def test_message_flags_cross_as_int64(self):
        F = mapi.MapiMessageFlags
        wide = F(2 ** 40 | 9)
        self.assertIs(type(wide), F)
        wide.get_type()
        wide._as_uni_enum()
        (F.READ | F.UNSENT).get_type()
        self.assertCalls("btp_GetType %d" % (2 ** 40 | 9), "btp_AsUniEnum %d" % (2 ** 40 | 9), "btp_GetType 9")
        back = F._reinterpret_obj(self.boxed("MapiMessageFlags", 2 ** 33 | 1, ctypes.c_int64))
        self.assertIs(type(back), F)
        self.assertEqual(int(back), 2 ** 33 | 1)

    def test_int32_enumerations_refuse_wider_values(self):
        # IntFlag keeps values outside its members; they must not be cut to 32 bits
        big = mapi.MapiRecipientTrackStatus(2 ** 40)
        for call in (big.get_type, big._as_uni_enum):
            with self.assertRaises(OverflowError):
                call()
        with self.assertRaises(OverflowError):
            mapi.MapiMessageFlags(2 ** 64 | 1).get_type()
        self.assertNoCalls()


class RootMemberTest(Oracle):
    def loaded(self, **values):
        lines = ["TarvexRefObject 1", "type Tarvex.Email.MailMessage"]
        lines += ["i %s %d" % item for item in sorted(values.items())]
        m = email.MailMessage.load(io.BytesIO(("\n".join(lines) + "\nend\n").encode()))
        self.ref.reset()
        return m

    def test_body_type_of_messages_and_the_message_interface(self):
        B = mapi.BodyContentType
        fresh = email.MailMessage()
        self.ref.reset()
        self.assertIs(fresh.body_type, B.PLAIN_TEXT)
        for value, member in ((1, B.HTML), (2, B.RTF)):
            m = self.loaded(BodyType=value)
            self.assertIs(m.body_type, member)
            i = email.IMessage._cast_to(m).value
            self.assertIs(type(i), email.IMessage)
            self.ref.reset()
            self.assertIs(i.body_type, member)
            self.assertCalls("get_BodyType %s" % oid(i))
        self.assertIs(type(self.loaded(BodyType=3).body_type), B)
        self.assertEqual(int(self.loaded(BodyType=3).body_type), 3)


if __name__ == "__main__":
    unittest.main()
