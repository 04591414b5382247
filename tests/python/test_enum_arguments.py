"""Enumeration values crossing to managed code as arguments and property
values: every converter of the mapi and storage.pst enumerations takes only
members of its own class, an int32 enumeration's value outside the int32 range
is refused (never cut to 32 bits), and the members of the root and mapi.msg
namespaces that read or take enumerations give and accept members. The call
log is the oracle for the value that crossed."""
import io
import unittest

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email.mapi.msg as msg
import tarvex.email.storage.pst as pst
from support import generic_answers_on, neutral  # noqa: E402
from oracle import Oracle, oid



class Case(Oracle):
    def made(self, factory):
        obj = factory()
        self.ref.reset()
        return obj


# (enumeration, member, a call that passes it (a function of the member), entry, the converter's message
# is the whole error (single overload) or one of a list)
USERS = [
    (mapi.BodyContentType, mapi.BodyContentType.RTF, lambda m: lambda v: m.set_body_content("c", v),
     "call_000_SetBodyContent", False, lambda: mapi.MapiMessage()),
    (mapi.MapiMessageFlags, mapi.MapiMessageFlags.HASATTACH, lambda m: m.set_message_flags,
     "call_000_SetMessageFlags", True, lambda: mapi.MapiMessage()),
    (mapi.MapiPropertyType, mapi.MapiPropertyType.LONG, lambda m: lambda v: m.add_custom_property(v, b"", "n"),
     "call_001_AddCustomProperty", False, lambda: mapi.MapiMessage()),
    (mapi.MapiRecipientType, mapi.MapiRecipientType.CC, lambda c: lambda v: c.add("a", "b", v), "call_000_Add",
     False, lambda: mapi.MapiRecipientCollection()),
    (mapi.OutlookMessageFormat, mapi.OutlookMessageFormat.UNICODE, lambda o: lambda v: setattr(o, "format", v),
     "set_Format", True, lambda: mapi.MapiConversionOptions()),
    (mapi.PropertyDataType, mapi.PropertyDataType.BINARY, lambda _: lambda v: mapi.PidTagPropertyDescriptor(1, v),
     "ctor_000_PidTagPropertyDescriptor", False, lambda: None),
    (mapi.ReactionType, mapi.ReactionType.SAD, lambda u: lambda v: setattr(u, "type", v), "set_Type", True,
     lambda: mapi.UserReaction()),
    (pst.MapiSensitivity, pst.MapiSensitivity.PERSONAL, lambda m: lambda v: setattr(m, "sensitivity", v),
     "set_Sensitivity", True, lambda: mapi.MapiMessage()),
]


class ConverterTest(Case):
    def test_members_pass_their_value(self):
        for cls, member, call, entry, _, make in USERS:
            with self.subTest(cls=cls.__name__):
                target = self.made(make)
                neutral(entry)  # what the converter passes, whether or not the member is modelled
                call(target)(member)
                line = [l for l in self.ref.calls() if l.split(" ", 1)[0] == entry]
                self.assertEqual(len(line), 1, self.ref.calls())
                self.assertIn(" %d" % int(member), line[0])

    def test_only_members_of_the_class_are_taken(self):
        other = mapi.MapiItemType.MESSAGE
        for cls, member, call, _, single, make in USERS:
            target = self.made(make)
            for value, name in ((int(member), "int"), (True, "bool"), (None, "NoneType"), (other, "MapiItemType"),
                                (str(int(member)), "str")):
                with self.subTest(cls=cls.__name__, value=value):
                    self.ref.reset()
                    with self.assertRaises(TypeError) as cm:
                        call(target)(value)
                    text = "can't build %s value from '%s'" % (cls.__name__, name)
                    if single:
                        self.assertEqual(str(cm.exception), text)
                    else:
                        self.assertIn(text, cm.exception.args[0])
                    self.assertEqual([e for e in self.ref.entries() if not e.startswith("btp_")], [])


class RangeTest(Case):
    def test_int32_values_outside_the_range_are_refused(self):
        # IntFlag keeps values that are no member; beyond int32 they must not be cut to 32 bits
        m = self.made(mapi.MapiMessage)
        rc = self.made(mapi.MapiRecipientCollection)
        co = self.made(mapi.MapiConversionOptions)
        recipient = self.retyped("Tarvex.Email.Mapi.MapiRecipient", mapi.MapiRecipient)
        cases = [
            (lambda: m.set_body_content("c", mapi.BodyContentType(2 ** 32 | 1)), False),
            (lambda: rc.add("a", "b", mapi.MapiRecipientType(2 ** 31)), False),
            (lambda: rc.add("a", "b", mapi.MapiRecipientType(2 ** 32 - 1)), False),
            (lambda: setattr(co, "format", mapi.OutlookMessageFormat(2 ** 40)), True),
            (lambda: mapi.MapiConversionOptions(mapi.OutlookMessageFormat(2 ** 32)), False),
            (lambda: setattr(recipient, "recipient_track_status", mapi.MapiRecipientTrackStatus(2 ** 40)), True),
            (lambda: mapi.PidTagPropertyDescriptor(1, mapi.PropertyDataType(2 ** 32 | 3)), False),
            (lambda: m.set_message_flags(mapi.MapiMessageFlags(2 ** 64 | 1)), True),
        ]
        for call, single in cases:
            with self.subTest(case=cases.index((call, single))):
                self.ref.reset()
                with self.assertRaises((OverflowError, TypeError)) as cm:
                    call()
                if single:
                    self.assertIsInstance(cm.exception, OverflowError)
                else:
                    self.assertTrue(any("too" in e and "large" in e or "big" in e for e in cm.exception.args[0]),
                                    cm.exception.args)
                self.assertNoCalls()

    def test_the_int32_extremes_and_wide_flags_cross_unchanged(self):
        rc = self.made(mapi.MapiRecipientCollection)
        m = self.made(mapi.MapiMessage)
        T = mapi.MapiRecipientType
        rc.add("a", "b", T.SUBMITTED)
        rc.add("a", "b", T(2 ** 31 - 1))
        m.set_message_flags(mapi.MapiMessageFlags(2 ** 63 - 1))
        self.assertEqual([l.rsplit(" ", 1)[1] for l in self.ref.calls()],
                         [str(-2 ** 31), str(2 ** 31 - 1), str(2 ** 63 - 1)])


# ---- root and mapi.msg members ----------------------------------------------------------------

# (maker, property, enumeration, member set, managed name)
PROPERTIES = [
    (email.MailMessage, "priority", email.MailPriority, email.MailPriority.HIGH, "Priority"),
    (email.MailMessage, "sensitivity", email.MailSensitivity, email.MailSensitivity.PRIVATE, "Sensitivity"),
    (email.MailMessage, "delivery_notification_options", email.DeliveryNotificationOptions,
     email.DeliveryNotificationOptions.ON_SUCCESS | email.DeliveryNotificationOptions.DELAY,
     "DeliveryNotificationOptions"),
    (email.ReferenceAttachment, "permission_type", email.AttachmentPermissionType,
     email.AttachmentPermissionType.ANYONE_CAN_EDIT, "PermissionType"),
    (email.ReferenceAttachment, "provider_type", email.AttachmentProviderType,
     email.AttachmentProviderType.ONE_DRIVE_CONSUMER, "ProviderType"),
    (lambda: email.MailAddress("a@b.c"), "participation_status", email.ParticipationStatus,
     email.ParticipationStatus.DELEGATED, "ParticipationStatus"),
]
# (maker, property, enumeration, managed name): read-only
READ_ONLY = [
    (email.MailMessage, "body_type", mapi.BodyContentType, "BodyType"),
    (lambda: msg.MessageObjectProperty(1, msg.MapiPropertyFlags.READABLE, None), "property_type", msg.MapiType,
     "PropertyType"),
    (lambda: msg.MessageObjectProperty(1, msg.MapiPropertyFlags.READABLE, None), "flags", msg.MapiPropertyFlags,
     "Flags"),
]


class NamespaceMemberTest(Case):
    def test_setters_take_members_and_getters_give_them(self):
        for make, prop, cls, member, managed in PROPERTIES:
            with self.subTest(prop=prop):
                obj = self.made(make)
                setattr(obj, prop, member)
                got = getattr(obj, prop)
                self.assertIs(type(got), cls)
                self.assertEqual(got, member)
                self.assertCalls("set_%s %s %d" % (managed, oid(obj), int(member)), "get_%s %s" % (managed, oid(obj)))
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    setattr(obj, prop, int(member))
                self.assertEqual(str(cm.exception), "can't build %s value from 'int'" % cls.__name__)
                self.assertNoCalls()

    @generic_answers_on()
    def test_getters_of_fresh_objects_give_members(self):
        for make, prop, cls, managed in READ_ONLY + [(m, p, c, n) for m, p, c, _, n in PROPERTIES]:
            with self.subTest(prop=prop):
                obj = self.made(make)
                self.assertIs(type(getattr(obj, prop)), cls)
                self.assertCalls("get_%s %s" % (managed, oid(obj)))

    def test_enumeration_arguments_of_the_msg_namespace(self):
        m = msg.MessageObject(io.BytesIO(), msg.MessageObjectLoadFormat.MSG)
        save = list(msg.MessageObjectSaveFormat)[0]
        self.ref.reset()
        m.save(io.BytesIO(), save)
        self.assertEqual(self.ref.calls(), ["call_001_Save %s stream{2} %d" % (oid(m), int(save))])
        with self.assertRaises(TypeError) as cm:
            m.save(io.BytesIO(), int(save))
        self.assertIn("can't build MessageObjectSaveFormat value from 'int'", cm.exception.args[0])


if __name__ == "__main__":
    unittest.main()
