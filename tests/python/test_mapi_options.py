"""The value classes UserReaction, MapiConversionOptions, MailConversionOptions
and OleDocumentFormat of tarvex.email.mapi: constructors, properties, static
attributes, the cast family, the converters and the binding failures of their
own tables, driven through the reference managed side. Its call log is the
oracle for which entry ran and with what."""
import datetime
import gc
import io
import json
import os
import unittest
import uuid

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email._glimmex._generic as _generic
import tarvex.pymirel as pymirel
from oracle import Oracle, binding_text, handle_of, oid, ticks, type_name
from support import fault_injection_built, generic_answers_on, missing_entries_child, run_python

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
REACTION = NS + "UserReac_41972F0B"
MAPI_OPTIONS = NS + "MapiConv_3CEEE91C"
MAIL_OPTIONS = NS + "MailConv_18A0D44A"
OLE_FORMAT = NS + "OleDocum_73B49503"
REACTION_LIST = "System.Collections.Generic.List`1[41972F0B]"

R, FMT = mapi.ReactionType, mapi.OutlookMessageFormat
CAST_FAMILY = ["get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable"]

# (class, Python name, managed name) of every bool property
BOOL_PROPERTIES = [(mapi.MapiConversionOptions, n, m) for n, m in (
    ("preserve_signature", "PreserveSignature"), ("remove_signature", "RemoveSignature"),
    ("use_body_compression", "UseBodyCompression"), ("preserve_original_dates", "PreserveOriginalDates"),
    ("preserve_empty_dates", "PreserveEmptyDates"), ("preserve_original_addresses", "PreserveOriginalAddresses"),
    ("preserve_embedded_message_format", "PreserveEmbeddedMessageFormat"),
    ("forced_rtf_body_for_appointment", "ForcedRtfBodyForAppointment"))] + [
    (mapi.MailConversionOptions, n, m) for n, m in (
        ("convert_as_tnef", "ConvertAsTnef"), ("preserve_embedded_message_format", "PreserveEmbeddedMessageFormat"),
        ("keep_original_email_addresses", "KeepOriginalEmailAddresses"),
        ("preserve_rtf_content", "PreserveRtfContent"))]

# (class, static attributes in installation order with their managed names)
STATICS = [
    (mapi.MapiConversionOptions, [("ascii_format", "ASCIIFormat"), ("unicode_format", "UnicodeFormat")]),
    (mapi.OleDocumentFormat, [
        ("microsoft_outlook_message", "MicrosoftOutlookMessage"), ("adobe_acrobat_document", "AdobeAcrobatDocument"),
        ("microsoft_office_excel_worksheet", "MicrosoftOfficeExcelWorksheet"),
        ("microsoft_office_word_document", "MicrosoftOfficeWordDocument"),
        ("microsoft_power_point_presentation", "MicrosoftPowerPointPresentation"), ("paintbrush", "Paintbrush"),
        ("microsoft_photo_editor", "MicrosoftPhotoEditor"), ("picture_metafile", "PictureMetafile"),
        ("unknown", "Unknown")]),
]

# (class, its properties in table order, a way to make an object)
CLASSES = [
    (mapi.UserReaction, ["name", "email", "type", "reaction_date_time"], lambda: mapi.UserReaction()),
    (mapi.MapiConversionOptions, ["format"] + [n for c, n, _ in BOOL_PROPERTIES if c is mapi.MapiConversionOptions],
     lambda: mapi.MapiConversionOptions()),
    (mapi.MailConversionOptions,
     [n for c, n, _ in BOOL_PROPERTIES if c is mapi.MailConversionOptions] + ["timeout"],
     lambda: mapi.MailConversionOptions()),
    (mapi.OleDocumentFormat, [], lambda: mapi.OleDocumentFormat(uuid.UUID(int=1))),
]


class Case(Oracle):
    def new(self, cls, *args):
        obj = cls(*args)
        self.ref.reset()
        return obj

    def with_state(self, cls, **values):
        """An object of `cls` whose managed object holds the given integer
        properties, loaded through the saved-state format."""
        managed_type = "Tarvex.Email.Mapi." + cls.__name__
        lines = ["TarvexRefObject 1", "type Tarvex.Email.MailMessage"]  # the carrier's own kind
        lines += ["i %s %d" % (name, value) for name, value in sorted(values.items())]
        carrier = email.MailMessage.load(io.BytesIO(("\n".join(lines) + "\nend\n").encode()))
        self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(carrier), managed_type.encode()), 1)
        obj = cls._cast_to(carrier).value
        self.assertIs(type(obj), cls)
        self.ref.reset()
        return obj


# ---- The classes ------------------------------------------------------------------------------


class ClassShapeTest(unittest.TestCase):
    def test_members_in_table_order(self):
        for cls, props, _ in CLASSES:
            with self.subTest(cls=cls.__name__):
                d = vars(cls)
                self.assertEqual([k for k in d if k in CAST_FAMILY], CAST_FAMILY)
                self.assertEqual([k for k, v in d.items() if type(v).__name__ == "getset_descriptor"], props)
                self.assertIs(d["_tarvex_clr_host"], None)
                self.assertIs(d["_tarvex_clr_castable_obj"], None)
                self.assertNotIn("_additional_interfaces", d)
                self.assertEqual(cls.__bases__, (object,))

    def test_statics_installed_in_order(self):
        for cls, statics in STATICS + [(mapi.UserReaction, []), (mapi.MailConversionOptions, [])]:
            with self.subTest(cls=cls.__name__):
                self.assertEqual([k for k, v in vars(cls).items() if type(v) is email._FieldDescrType],
                                 [n for n, _ in statics])
                self.assertFalse([k for k in vars(cls) if k.startswith("set_")])


# ---- UserReaction -----------------------------------------------------------------------------


class UserReactionTest(Case):
    def test_constructor_takes_no_arguments(self):
        self.assertIs(type(mapi.UserReaction()), mapi.UserReaction)
        self.assertCalls("ctor_000_UserReaction")
        self.ref.reset()
        for args, kwargs in (((1,), {}), ((), {"name": "a"}), ((None,), {})):
            with self.subTest(args=args, kwargs=kwargs):
                with self.assertRaises(TypeError) as cm:
                    mapi.UserReaction(*args, **kwargs)
                self.assertParserError(cm)
        self.assertNoCalls()

    def test_properties_round_trip(self):
        u = self.new(mapi.UserReaction)
        when = datetime.datetime(2024, 5, 6, 7, 8, 9)
        for prop, entry, value, token in (("name", "Name", "Ann", '"Ann"'), ("email", "Email", "a@x", '"a@x"'),
                                          ("name", "Name", None, "null"), ("email", "Email", None, "null"),
                                          ("type", "Type", R.HEART, "1"), ("type", "Type", R.UNKNOWN, "6"),
                                          ("reaction_date_time", "ReactionDateTime", when,
                                           "dt:%d" % (ticks(when.date()) + (7 * 3600 + 8 * 60 + 9) * 10 ** 7))):
            with self.subTest(prop=prop, value=value):
                setattr(u, prop, value)
                got = getattr(u, prop)
                if prop == "type":
                    self.assertIs(got, value)
                else:
                    self.assertEqual(got, value)
                self.assertCalls("set_%s %s %s" % (entry, oid(u), token), "get_%s %s" % (entry, oid(u)))
                self.ref.reset()
        self.assertIs(type(u.reaction_date_time), datetime.datetime)

    def test_unset_values(self):
        u = self.new(mapi.UserReaction)
        self.assertEqual((u.name, u.email, u.type, u.reaction_date_time), (None, None, R.LIKE, datetime.datetime.min))
        self.assertIs(u.type, R.LIKE)

    def test_refused_values_make_no_call(self):
        u = self.new(mapi.UserReaction)
        for prop, value, exc, text in (
                ("type", 1, TypeError, "can't build ReactionType value from 'int'"),
                ("type", None, TypeError, "can't build ReactionType value from 'NoneType'"),
                ("type", FMT.UNICODE, TypeError, "can't build ReactionType value from 'OutlookMessageFormat'"),
                ("name", 5, TypeError, "can't build String from 'int'"),
                ("email", b"a", TypeError, "can't build String from 'bytes'"),
                ("reaction_date_time", "2024-01-01", TypeError, None)):
            with self.subTest(prop=prop, value=value):
                with self.assertRaises(exc) as cm:
                    setattr(u, prop, value)
                if text is not None:
                    self.assertEqual(str(cm.exception), text)
        for prop in ("name", "email", "type", "reaction_date_time"):
            with self.subTest(delete=prop):
                with self.assertRaises((TypeError, AttributeError)):
                    delattr(u, prop)
        self.assertNoCalls()

    def test_type_values_outside_the_enumeration(self):
        for value in (7, -1, 2 ** 31 - 1, -2 ** 31):
            with self.subTest(value=value):
                u = self.with_state(mapi.UserReaction, Type=value)
                with self.assertRaises(ValueError):
                    u.type
                self.assertCalls("get_Type %s" % oid(u))

    def test_managed_errors_pass_through(self):
        u = self.new(mapi.UserReaction)
        self.ref.raise_next("set_Name", "ArgumentException", "bad name")
        with self.assertRaises(RuntimeError) as cm:
            u.name = "x"
        self.assertEqual(str(cm.exception), "Proxy error(ArgumentException): bad name")

    def test_an_object_without_handle_is_refused_by_the_managed_side(self):
        u = mapi.UserReaction.__new__(mapi.UserReaction)
        for action in (lambda: u.name, lambda: setattr(u, "type", R.SAD), lambda: u.reaction_date_time):
            with self.assertRaises(RuntimeError):
                action()

    def test_converter_through_the_reaction_list(self):
        items = self.retyped(REACTION_LIST, _generic._IListWrapper_41972F0B)
        u = self.new(mapi.UserReaction)
        items.append(u)
        items.append(None)
        self.assertEqual(self.ref.calls("Add"), ["Add %s %s" % (oid(items), oid(u)), "Add %s null" % oid(items)])
        self.assertIs(type(items[0]), mapi.UserReaction)
        self.assertIs(items[1], None)
        other = self.retyped("Tarvex.Email.Mapi.UserReaction")  # a MailMessage wrapper over a reaction
        self.ref.script("btp_IsAssignable", "assignable", 1)
        items.append(other)
        self.assertEqual(self.ref.entries()[-2:], ["btp_IsAssignable", "Add"])
        self.ref.reset()
        for value in (email.MailMessage(), 5, "x"):
            self.ref.reset()
            with self.subTest(value=type_name(value)):
                if isinstance(value, email.MailMessage):
                    self.ref.script("btp_IsAssignable", "assignable", 0)
                with self.assertRaises(TypeError) as cm:
                    items.append(value)
                self.assertEqual(str(cm.exception), "can't build UserReaction value from '%s'" % type_name(value))
                self.assertNotIn("Add", self.ref.entries())


# ---- MapiConversionOptions --------------------------------------------------------------------


class MapiConversionOptionsTest(Case):
    def test_overload_choice(self):
        for args, kwargs, call in (((), {}, "ctor_000_MapiConversionOptions"),
                                   ((FMT.UNICODE,), {}, "ctor_001_MapiConversionOptions 1"),
                                   ((), {"format": FMT.ASCII}, "ctor_001_MapiConversionOptions 0")):
            with self.subTest(args=args, kwargs=kwargs):
                self.assertIs(type(mapi.MapiConversionOptions(*args, **kwargs)), mapi.MapiConversionOptions)
                self.assertCalls(call)
                self.ref.reset()

    def test_refusal_lists(self):
        for args, kwargs, second in (
                ((1,), {}, "can't build OutlookMessageFormat value from 'int'"),
                ((None,), {}, "can't build OutlookMessageFormat value from 'NoneType'"),
                ((R.HEART,), {}, "can't build OutlookMessageFormat value from 'ReactionType'"),
                ((FMT.ASCII, FMT.ASCII), {}, None), ((), {"fmt": FMT.ASCII}, None),
                ((FMT(2 ** 40),), {}, None)):
            with self.subTest(args=args, kwargs=kwargs):
                with self.assertRaises(TypeError) as cm:
                    mapi.MapiConversionOptions(*args, **kwargs)
                errors = self.assertErrorList(cm, 2)
                if second is not None:
                    self.assertEqual(errors[1], second)
        self.assertNoCalls()

    def test_format_property(self):
        o = self.new(mapi.MapiConversionOptions)
        o.format = FMT.UNICODE
        self.assertIs(o.format, FMT.UNICODE)
        self.assertCalls("set_Format %s 1" % oid(o), "get_Format %s" % oid(o))
        self.ref.reset()
        for value, text in ((1, "can't build OutlookMessageFormat value from 'int'"),
                            (None, "can't build OutlookMessageFormat value from 'NoneType'"),
                            (R.LIKE, "can't build OutlookMessageFormat value from 'ReactionType'")):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as cm:
                    o.format = value
                self.assertEqual(str(cm.exception), text)
        self.assertNoCalls()

    def test_format_values_beyond_int32_are_refused(self):
        o = self.new(mapi.MapiConversionOptions)
        for value in (2 ** 31, 2 ** 40):
            with self.subTest(value=value):
                with self.assertRaises(OverflowError):
                    o.format = FMT(value)
        self.assertNoCalls()
        o.format = FMT(2 ** 31 - 1)
        self.assertCalls("set_Format %s %d" % (oid(o), 2 ** 31 - 1))

    def test_format_reads_any_int32_as_a_flag_value(self):
        for value in (3, 2 ** 31 - 1):
            with self.subTest(value=value):
                got = self.with_state(mapi.MapiConversionOptions, Format=value).format
                self.assertIsInstance(got, FMT)
                self.assertEqual(int(got), value)


    def test_format_chooses_the_string_property_type(self):
        # ASCII (the default) writes 8-bit string properties (PT_STRING8, in code page 65001 as
        # the code page tags say), UNICODE Unicode ones; the texts read back whole either way, on
        # the message, its recipients and attachments, after a .msg save and load, and an edit
        # keeps the type
        mail = email.MailMessage("Ann <a@example.com>", "Bö <b@example.com>", "Sübject", "bödy")
        mail.attachments.append(email.Attachment.create_attachment_from_string("x", "n\u00e9.txt"))

        def converted(options):
            x = mapi.MapiMessage.from_mail_message(mail, options)
            b = io.BytesIO()
            x.save(b)
            return x, mapi.MapiMessage.load(io.BytesIO(b.getvalue()))

        def string_types(x):
            keys = list(x.properties.keys) + list(x.recipients[0].properties.keys) + \
                list(x.attachments[0].properties.keys)
            return set(int(k) & 0xFFFF for k in keys if int(k) & 0xFFFF in (0x1E, 0x1F))

        ascii_options, unicode_options = mapi.MapiConversionOptions(), mapi.MapiConversionOptions()
        unicode_options.format = FMT.UNICODE
        for options, want in ((ascii_options, {0x1E}), (unicode_options, {0x1F})):
            for x in converted(options):
                with self.subTest(format=options.format):
                    self.assertEqual(string_types(x), want)
                    self.assertEqual((x.subject, x.body, x.recipients[0].display_name, x.attachments[0].long_file_name),
                                     ("Sübject", "bödy", "Bö", "n\u00e9.txt"))
                    self.assertEqual(x.to_mail_message(mapi.MailConversionOptions()).subject, "Sübject")
        # an 8-bit string read by tag without a code page is read in the message's own
        x, _ = converted(ascii_options)
        self.assertEqual(x.get_property_string(0x0037001E), "Sübject")
        self.assertEqual(x.get_property_string(0x1000001E), "bödy")
        self.assertEqual(x.get_property_int32(0x3FFD0003), 65001)
        x.subject = "Nouvé"
        self.assertEqual(([hex(int(k)) for k in x.properties.keys if int(k) >> 16 == 0x37], x.subject),
                         (["0x37001e"], "Nouvé"))

# ---- MailConversionOptions --------------------------------------------------------------------


class MailConversionOptionsTest(Case):
    def test_constructor_takes_no_arguments(self):
        self.assertIs(type(mapi.MailConversionOptions()), mapi.MailConversionOptions)
        self.assertCalls("ctor_000_MailConversionOptions")
        self.ref.reset()
        for args, kwargs in (((True,), {}), ((), {"timeout": 1})):
            with self.subTest(args=args, kwargs=kwargs):
                with self.assertRaises(TypeError) as cm:
                    mapi.MailConversionOptions(*args, **kwargs)
                self.assertParserError(cm)
        self.assertNoCalls()

    def test_timeout_int32_range(self):
        o = self.new(mapi.MailConversionOptions)
        for value in (0, 30000, -1, 2 ** 31 - 1, -2 ** 31):
            with self.subTest(value=value):
                o.timeout = value
                self.assertEqual(o.timeout, value)
                self.assertCalls("set_Timeout %s %d" % (oid(o), value), "get_Timeout %s" % oid(o))
                self.ref.reset()
        for value, exc, text in ((2 ** 31, OverflowError, None), (-2 ** 31 - 1, OverflowError, None),
                                 (2 ** 40, OverflowError, None),
                                 (1.5, TypeError, "integer argument expected, got 'float'"),
                                 ("5", TypeError, "integer argument expected, got 'str'"),
                                 (None, TypeError, "integer argument expected, got 'NoneType'")):
            with self.subTest(value=value):
                with self.assertRaises(exc) as cm:
                    o.timeout = value
                if text is not None:
                    self.assertEqual(str(cm.exception), text)
        self.assertNoCalls()


class BoolPropertyTest(Case):
    def test_every_bool_property(self):
        for cls, prop, entry in BOOL_PROPERTIES:
            with self.subTest(cls=cls.__name__, prop=prop):
                o = self.new(cls)
                self.assertIs(getattr(o, prop), False)
                for value in (True, False, True):
                    setattr(o, prop, value)
                    self.assertIs(getattr(o, prop), value)
                self.assertCalls("get_%s %s" % (entry, oid(o)),
                                 "set_%s %s true" % (entry, oid(o)), "get_%s %s" % (entry, oid(o)),
                                 "set_%s %s false" % (entry, oid(o)), "get_%s %s" % (entry, oid(o)),
                                 "set_%s %s true" % (entry, oid(o)), "get_%s %s" % (entry, oid(o)))
                self.ref.reset()
                for value in (1, 0, None, "yes"):
                    with self.assertRaises(TypeError) as cm:
                        setattr(o, prop, value)
                    self.assertEqual(str(cm.exception), "can't build bool from '%s'" % type_name(value))
                with self.assertRaises((TypeError, AttributeError)):
                    delattr(o, prop)
                self.assertIs(getattr(o, prop), True)
                self.assertEntries("get_" + entry)



# ---- OleDocumentFormat ------------------------------------------------------------------------


class OleDocumentFormatTest(Case):
    @generic_answers_on()
    def test_constructor_takes_a_guid(self):
        g = uuid.UUID("00020d0b-0000-0000-c000-000000000046")
        self.assertIs(type(mapi.OleDocumentFormat(g)), mapi.OleDocumentFormat)
        self.assertIs(type(mapi.OleDocumentFormat(guid=g)), mapi.OleDocumentFormat)
        self.assertCalls("ctor_000_OleDocumentFormat %s" % g, "ctor_000_OleDocumentFormat %s" % g)
        self.ref.reset()
        for args, kwargs, text in (((str(g),), {}, "can't build Guid from 'str'"),
                                   ((g.bytes_le,), {}, "can't build Guid from 'bytes'"),
                                   ((None,), {}, "can't build Guid from 'NoneType'"),
                                   ((), {}, None), ((g, g), {}, None), ((), {"id": g}, None)):
            with self.subTest(args=args, kwargs=kwargs):
                with self.assertRaises(TypeError) as cm:
                    mapi.OleDocumentFormat(*args, **kwargs)
                self.assertParserError(cm)
                if text is not None:
                    self.assertEqual(str(cm.exception), text)
        self.assertNoCalls()


# ---- Static attributes ------------------------------------------------------------------------


class StaticsTest(Case):
    def test_every_read_calls_its_entry_and_wraps_anew(self):
        for cls, statics in STATICS:
            for name, entry in statics:
                with self.subTest(cls=cls.__name__, name=name):
                    first, second = getattr(cls, name), getattr(cls, name)
                    self.assertIs(type(first), cls)
                    self.assertIsNot(first, second)
                    self.assertCalls("getsa_" + entry, "getsa_" + entry)
                    self.ref.reset()

    def test_read_only(self):
        for cls, statics in STATICS:
            for name, _ in statics:
                with self.subTest(cls=cls.__name__, name=name):
                    with self.assertRaises(TypeError):
                        setattr(cls, name, None)
        self.assertNoCalls()

    def test_a_static_instance_is_a_full_object(self):
        o = mapi.MapiConversionOptions.unicode_format
        self.ref.reset()
        o.use_body_compression = True
        self.assertIs(o.use_body_compression, True)
        self.assertCalls("set_UseBodyCompression %s true" % oid(o), "get_UseBodyCompression %s" % oid(o))


# ---- The cast family --------------------------------------------------------------------------


class CastFamilyTest(Case):
    @generic_answers_on()
    def test_each_class_casts_on_its_own_table(self):
        for cls, _, make in CLASSES:
            self.ref.reset()
            with self.subTest(cls=cls.__name__):
                self.assertIs(type(cls._type_of()), pymirel.Type)
                self.assertEntries("btp_TypeOf")
                self.ref.reset()
                other = self.retyped("Tarvex.Email.Mapi." + cls.__name__)
                for cast in (cls._cast_to, cls._cast_as):
                    r = cast(other)
                    self.assertEqual(r.status, 1)
                    self.assertIs(type(r.value), cls)
                self.assertIs(cls._is_assignable(other), True)
                self.assertEqual(self.ref.entries(), ["btp_CastTo", "btp_CastAs", "btp_IsAssignable"])
                self.ref.reset()
                obj = make()
                self.assertIs(type(obj.get_type()), pymirel.Type)
                self.assertIs(cls._is_assignable(email.MailMessage()), False)


# ---- Lifetime ---------------------------------------------------------------------------------


class LeakTest(Case):
    @generic_answers_on()
    def test_members_give_every_handle_back(self):
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(30):
            u = mapi.UserReaction()
            u.type = R.SAD
            u.name = "n"
            o = mapi.MapiConversionOptions(FMT.UNICODE)
            o.format = FMT.ASCII
            results = (u.type, u.name, u.reaction_date_time, o.format, mapi.MapiConversionOptions.ascii_format,
                       mapi.OleDocumentFormat.unknown, mapi.OleDocumentFormat(uuid.UUID(int=3)),
                       mapi.MailConversionOptions(), mapi.UserReaction._cast_as(u).value)
            for bad in (lambda: mapi.MapiConversionOptions(1), lambda: setattr(u, "type", 1)):
                try:
                    bad()
                except TypeError:
                    pass
            del u, o, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


# ---- Failed bindings --------------------------------------------------------------------------


CHILD = r'''
import json, sys
sys.path.insert(0, %r)
import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email._glimmex._generic as _generic
import uuid
from oracle import handle_of
from support import reference
carrier = email.MailMessage()
reference().lib.tarvex_ref_set_object_type(handle_of(carrier), b"System.Collections.Generic.List`1[41972F0B]")
items = _generic._IListWrapper_41972F0B._cast_to(carrier).value
CASES = {
    "reaction": lambda: mapi.UserReaction(),
    "reaction new": lambda: mapi.UserReaction.__new__(mapi.UserReaction),
    "reaction type_of": lambda: mapi.UserReaction._type_of(),
    "reaction cast_to": lambda: mapi.UserReaction._cast_to(email.MailMessage()),
    "convert none": lambda: items.append(None),
    "convert other": lambda: items.append(email.MailMessage()),
    "convert int": lambda: items.append(5),
    "mapi options": lambda: mapi.MapiConversionOptions(),
    "mapi options format": lambda: mapi.MapiConversionOptions(mapi.OutlookMessageFormat.UNICODE),
    "ascii": lambda: mapi.MapiConversionOptions.ascii_format,
    "unicode": lambda: mapi.MapiConversionOptions.unicode_format,
    "mail options": lambda: mapi.MailConversionOptions(),
    "mail options is_assignable": lambda: mapi.MailConversionOptions._is_assignable(email.MailMessage()),
    "ole": lambda: mapi.OleDocumentFormat(uuid.UUID(int=1)),
    "ole unknown": lambda: mapi.OleDocumentFormat.unknown,
    "ole paintbrush": lambda: mapi.OleDocumentFormat.paintbrush,
    "reaction type enum": lambda: mapi.ReactionType._type_of(),
}
print("OUT " + json.dumps({k: run(CASES[k]) for k in NAMES}))
''' % os.path.dirname(os.path.abspath(__file__))


def run_child(missing, names):
    return missing_entries_child("NAMES = %r\n" % (names,) + CHILD, missing)


class BindingFailureTest(unittest.TestCase):
    def check(self, missing, failing, working):
        results = run_child(missing, failing + [n for n, _ in working])
        for case in failing:
            with self.subTest(case=case):
                self.assertEqual(results[case], [["TypeError", binding_text(*missing[0])]])
        for case, result in working:
            with self.subTest(case=case):
                self.assertEqual(results[case], result)

    def test_user_reaction(self):
        self.check([(REACTION, "btp_IsAssignable")],
                   ["reaction", "reaction new", "reaction type_of", "reaction cast_to", "convert other"],
                   [("convert none", ["ok", "NoneType"]),
                    ("convert int", [["TypeError", "can't build UserReaction value from 'int'"]]),
                    ("reaction type enum", ["ok", "Type"]),
                    ("mapi options", ["ok", "MapiConversionOptions"])])

    def test_user_reaction_stops_at_the_first_missing_entry(self):
        self.check([(REACTION, "get_Name")], ["reaction", "reaction type_of"], [])

    def test_mapi_conversion_options(self):
        self.check([(MAPI_OPTIONS, "getsa_UnicodeFormat")],
                   ["mapi options", "mapi options format", "ascii", "unicode"],
                   [("mail options", ["ok", "MailConversionOptions"]), ("ole unknown", ["ok", "OleDocumentFormat"])])

    def test_mail_conversion_options(self):
        self.check([(MAIL_OPTIONS, "btp_IsAssignable")], ["mail options", "mail options is_assignable"],
                   [("mapi options", ["ok", "MapiConversionOptions"]), ("reaction", ["ok", "UserReaction"])])

    def test_ole_document_format(self):
        self.check([(OLE_FORMAT, "getsa_Paintbrush")], ["ole", "ole unknown", "ole paintbrush"],
                   [("ascii", ["ok", "MapiConversionOptions"])])


# ---- Start-up -------------------------------------------------------------------------------


@unittest.skipUnless(fault_injection_built(), "the build carries no fault injection (the sanitizer build does)")
class StaticsPopulatorFaultTest(unittest.TestCase):
    def test_a_refused_static_ends_the_import_with_its_code(self):
        for cls, statics in STATICS:
            type_name_ = "tarvex.email.mapi." + cls.__name__
            step = "statics:" + type_name_
            with self.subTest(step=step):
                rc, out, err = run_python(
                    "import json\n"
                    "try:\n"
                    "    import tarvex.email\n"
                    "    print('CHAIN []')\n"
                    "except BaseException as e:\n"
                    "    out = []\n"
                    "    while e is not None:\n"
                    "        out.append([type(e).__name__, str(e)])\n"
                    "        e = e.__cause__\n"
                    "    print('CHAIN ' + json.dumps(out))\n", TARVEX_TEST_FAIL_STEP=step)
                line = [l for l in out.splitlines() if l.startswith("CHAIN ")]
                self.assertEqual(len(line), 1, out + err)
                self.assertEqual(json.loads(line[0][6:]), [
                    ["ImportError", "One or more errors occurred while loading the module 'tarvex.email' (-1006)"],
                    ["ImportError", "Type initialization internal error (-1020) <%s,%s>" % (type_name_, statics[0][0])],
                    ["MemoryError", "injected failure (%s)" % step]])


if __name__ == "__main__":
    unittest.main()
