"""The managed collection interop tables of the generic element types.

Each collection class reads the list, collection and enumerable tables of its
element hash ("Tarvex.Glimmex.Generic.SiApiCntList_<H>", "...SiApiCntCollection_<H>",
"...SiApiEnumerable_<H>"), bound by name on first use. A child interpreter runs
with chosen entries missing on the reference side (TARVEX_REF_MISSING_ENTRIES)
and reports what every probe gave. Every namespace collection class (found at
run time) is failed through each table of its element hash, and iterates with
that hash's enumerator type.
"""
import json
import os
import unittest

import tarvex.email as email
from oracle import collection_classes, handle_of, managed_name
from support import reference, run_python
from tarvex.email._glimmex import _generic

GENERIC = "Tarvex.Glimmex.Generic."
NOT_INITIALIZED = ["TypeError", "one or more refereced type is not initialized"]

CHILD = r"""
import json
import tarvex.email as email

def chain(e):
    out = []
    while e is not None:
        out.append([type(e).__name__, str(e)])
        e = e.__cause__
    return out

PROBES = {
    "attachments": lambda: email.MailMessage().attachments,
    "attachments again": lambda: email.MailMessage().attachments,
    "attachment": lambda: (open("x", "wb").close(), email.Attachment("x", "a.txt"))[1],
    "message": lambda: email.MailMessage(),
    "addresses": lambda: email.MailAddressCollection(),
    "messages": lambda: email.MailMessageCollection(),
    "errors": lambda: email.EmlValidationErrorCollection(),
}
results = {}
for name, probe in sorted(PROBES.items()):
    try:
        results[name] = ["ok", type(probe()).__name__]
    except Exception as e:
        results[name] = chain(e)
print("OUT " + json.dumps(results))
"""


def run_child(missing):
    """Probe results with the (table, entry) pairs of `missing` unbindable."""
    rc, out, err = run_python(CHILD, TARVEX_REF_MISSING_ENTRIES=",".join(
        "%s%s/%s" % (GENERIC, table, entry) for table, entry in missing))
    lines = [l for l in out.splitlines() if l.startswith("OUT ")]
    if not lines:
        raise AssertionError("child failed (%d): %s %s" % (rc, out, err))
    return json.loads(lines[0][4:])


def binding_text(table, entry):
    return ("While initializing the host for the '%s%s (Assembly=VekInterop.Tarvex.Email)' type, an error "
            "occurred - Method '%s' not found (error=-2146233069)" % (GENERIC, table, entry))


OK = {
    "attachments": ["ok", "AttachmentCollection"],
    "attachments again": ["ok", "AttachmentCollection"],
    "attachment": ["ok", "Attachment"],
    "message": ["ok", "MailMessage"],
    "addresses": ["ok", "MailAddressCollection"],
    "messages": ["ok", "MailMessageCollection"],
    "errors": ["ok", "EmlValidationErrorCollection"],
}


MESSAGE_USERS = ("attachments", "attachments again")


class CollectionTableTest(unittest.TestCase):
    def check(self, missing, failing):
        """`failing`: the probes refused with the chained binding text of `missing`; the rest work."""
        results = run_child([missing])
        for probe, expected in sorted(OK.items()):
            with self.subTest(missing=missing, probe=probe):
                if probe in failing:
                    self.assertEqual(results[probe], [NOT_INITIALIZED, ["TypeError", binding_text(*missing)]])
                else:
                    self.assertEqual(results[probe], expected)

    def test_nothing_missing(self):
        self.assertEqual(run_child([]), OK)

    def test_a_missing_entry_refuses_the_collection_class_only(self):
        # (table, entry): the first and the last entry of each table of the
        # AttachmentCollection element (C3139974); Attachment itself still works.
        attachments = ("attachments", "attachments again")
        cases = (
            (("SiApiCntList_C3139974", "SqGetItem"), attachments),
            (("SiApiCntList_C3139974", "SqSetItemNoChek"), attachments),
            (("SiApiCntList_C3139974", "CountOf"), attachments),
            (("SiApiCntCollection_C3139974", "SqLength"), attachments),
            (("SiApiCntCollection_C3139974", "btp_IsAssignable"), attachments),
            (("SiApiEnumerable_C3139974", "GetEnumerator"), attachments),
        )
        for missing, failing in cases:
            self.check(missing, failing)

    def test_variants_bind_their_entries_up_to_the_last(self):
        # The last entry of each variant fails the class that reads the table.
        cases = (
            (("SiApiCntList_C3139974", "CountOf"), ("attachments", "attachments again")),  # 15 entries
            (("SiApiCntList_B80952C0", "btp_TypeOf"), ("messages",)),  # 19 entries
            (("SiApiCntList_B80952C0", "btp_IsAssignable"), ("messages",)),
            (("SiApiCntCollection_C3139974", "btp_IsAssignable"), ("attachments", "attachments again")),  # 12
            (("SiApiCntCollection_2DA0B2FA", "btp_IsAssignable"), ("addresses",)),  # 12 entries
            (("SiApiCntCollection_0511A397", "CountOf"), ("errors",)),  # 8 entries
            (("SiApiEnumerable_2DA0B2FA", "btp_IsAssignable"), ("addresses",)),  # 2 entries
            # 5 entries (MailMessage reads this table too; the attachments probes need a message)
            (("SiApiEnumerable_B80952C0", "btp_IsAssignable"), ("message", "messages") + MESSAGE_USERS),
            (("SiApiEnumerable_B80952C0", "btp_TypeOf"), ("message", "messages") + MESSAGE_USERS),
        )
        for missing, failing in cases:
            self.check(missing, failing)

    def test_entries_beyond_the_variant_are_not_bound(self):
        # Names a longer variant of the same kind would bind next.
        cases = (
            ("SiApiCntList_C3139974", "btp_TypeOf"),  # 15-entry list
            ("SiApiCntList_C3139974", "btp_IsAssignable"),
            ("SiApiCntCollection_0511A397", "btp_TypeOf"),  # 8-entry collection
            ("SiApiCntCollection_0511A397", "btp_IsAssignable"),
            ("SiApiEnumerable_C3139974", "btp_IsAssignable"),  # 1-entry enumerable
            ("SiApiEnumerable_2DA0B2FA", "btp_TypeOf"),  # 2-entry enumerable
            ("SiApiCntList_B80952C0", "btp_ReInterpretObj"),  # no list table binds it
        )
        for missing in cases:
            self.check(missing, ())

    def test_each_hash_has_its_own_table(self):
        cases = (
            (("SiApiCntList_2DA0B2FA", "SqGetItem"), ("addresses",)),
            (("SiApiCntList_0511A397", "Pop"), ("errors",)),
            (("SiApiCntCollection_B80952C0", "SqLength"), ("messages",)),
        )
        for missing, failing in cases:
            self.check(missing, failing)


GENERIC_CHILD = r"""
import gc
import json
import sys
sys.path.insert(0, TESTS_DIR)
import _tarvex_probe as probe
import support
import tarvex.email as email
from support import chain
from tarvex.email._glimmex import _generic, _interop

ref = support.reference()

def wrap_ilist():
    handle = ref.lib.tarvex_ref_new_object(b"System.Collections.ArrayList")
    result, _, error = probe.static_entry(ref.callback("SetPyStaticCallbacks"), 6, 8, handle)
    live = ref.lib.tarvex_ref_is_live(handle)
    if error is not None:
        raise type(error)("%s (live %d)" % (error, live))
    return result

PROBES = {
    "ilist": lambda: _generic._IListWrapper_B80952C0(),
    "ilist cast": lambda: _generic._IListWrapper_B80952C0._type_of(),
    "icol": lambda: _generic._IColWrapper_C3139974(),
    "read-only": lambda: _generic._ReadOnlyColWrapper_CBE911FC(),
    "iterator": lambda: _generic._IterWrapper_C3139974(),
    "iterate": lambda: list(email.MailMessage().attachments),
    "wrap ilist": wrap_ilist,
}
results = {}
for name, fn in sorted(PROBES.items()):
    try:
        results[name] = ["ok", type(fn()).__name__]
    except Exception as e:
        results[name] = chain(e)
gc.collect()
print("OUT " + json.dumps(results))
""".replace("TESTS_DIR", repr(os.path.dirname(os.path.abspath(__file__))))


class GenericTypeReadinessTest(unittest.TestCase):
    NO_CONSTRUCTOR = [["TypeError", "type has no available constructor"]]
    OK = {
        "ilist": NO_CONSTRUCTOR, "ilist cast": ["ok", "Type"], "icol": NO_CONSTRUCTOR,
        "read-only": NO_CONSTRUCTOR, "iterator": NO_CONSTRUCTOR, "iterate": ["ok", "list"],
        "wrap ilist": ["ok", "_IListWrapper"],
    }

    def run_generic(self, table, entry):
        rc, out, err = run_python(GENERIC_CHILD, TARVEX_REF_MISSING_ENTRIES="%s/%s" % (table, entry))
        lines = [l for l in out.splitlines() if l.startswith("OUT ")]
        if not lines:
            raise AssertionError("child failed (%d): %s %s" % (rc, out, err))
        return json.loads(lines[0][4:])

    def test_statuses(self):
        own = lambda t, e: [["TypeError", binding_text(t, e)]]
        chained = lambda t, e: [NOT_INITIALIZED, ["TypeError", binding_text(t, e)]]
        interop = ("While initializing the host for the 'Tarvex.Glimmex.Interop.SiApiCntList "
                   "(Assembly=VekInterop.Tarvex.Email)' type, an error occurred - Method 'Pop' not found "
                   "(error=-2146233069)")
        cases = (  # (table, entry, {probe: expected} for the probes that fail)
            ("SiApiCntList_B80952C0", "SqGetItem", {"ilist": own, "ilist cast": own}),
            ("SiApiCntCollection_B80952C0", "Add", {"ilist": chained, "ilist cast": chained}),
            ("SiApiEnumerable_B80952C0", "GetEnumerator",
             {"ilist": chained, "ilist cast": chained, "iterate": chained}),
            ("SiApiCntCollection_C3139974", "SqLength", {"icol": own, "iterate": chained}),
            ("SiApiEnumerable_C3139974", "GetEnumerator", {"icol": chained, "iterate": chained}),
            ("SiApiReadOnlyCollection_CBE911FC", "CountOf", {"read-only": own}),
            ("SiApiCntList_CBE911FC", "Pop", {"read-only": chained}),
            ("SiApiEnumerator_C3139974", "MoveNext", {"iterator": own, "iterate": own}),
        )
        for table, entry, failing in cases:
            with self.subTest(table=table, entry=entry):
                results = self.run_generic(GENERIC + table, entry)
                for probe, expected in self.OK.items():
                    want = failing[probe](table, entry) if probe in failing else expected
                    self.assertEqual(results[probe], want, probe)
        results = self.run_generic("Tarvex.Glimmex.Interop.SiApiCntList", "Pop")
        self.assertEqual(results["wrap ilist"], [["TypeError", interop + " (live 0)"]])


# The element hash of every namespace collection class. Each is failed through
# each table of that hash it reads (list, collection, enumerable; HeaderCollection
# reads the string collection and enumerable tables only).
ELEMENT_HASHES = {
    "tarvex.email.AlternateViewCollection": "CF27EED4",
    "tarvex.email.AttachmentCollection": "C3139974",
    "tarvex.email.EmlValidationErrorCollection": "0511A397",
    "tarvex.email.LinkedResourceCollection": "69161880",
    "tarvex.email.MailAddressCollection": "2DA0B2FA",
    "tarvex.email.MailMessageCollection": "B80952C0",
    "tarvex.email.calendar.AppointmentCollection": "F1A3EFF1",
    "tarvex.email.calendar.AppointmentReminderCollection": "1F1B52A2",
    "tarvex.email.calendar.ReminderAttachmentCollection": "B138641D",
    "tarvex.email.calendar.ReminderAttendeeCollection": "A6A83014",
    "tarvex.email.calendar.TaskCollection": "9B91C09E",
    "tarvex.email.calendar.recurrences.ByDayCollection": "38CD2127",
    "tarvex.email.calendar.recurrences.ByNumberCollection": "A4A29720",
    "tarvex.email.calendar.recurrences.DateCollection": "9F8DCB2C",
    "tarvex.email.calendar.recurrences.RecurrenceRuleCollection": "4509109B",
    "tarvex.email.clients.google.ContactGroupCollection": "BF06BB5A",
    "tarvex.email.clients.graph.CalendarInfoCollection": "500CEE3D",
    "tarvex.email.clients.graph.FolderInfoCollection": "8CEDE2F0",
    "tarvex.email.clients.graph.MessageInfoCollection": "5915E948",
    "tarvex.email.clients.graph.NotebookCollection": "ED84393C",
    "tarvex.email.clients.graph.TaskListInfoCollection": "75120A05",
    "tarvex.email.clients.imap.ImapAttachmentInfoCollection": "0F26D7DD",
    "tarvex.email.clients.imap.ImapFolderInfoCollection": "E83D3B68",
    "tarvex.email.clients.imap.ImapFolderInfoCollectionBase": "E83D3B68",
    "tarvex.email.clients.imap.ImapMessageInfoCollection": "9DFA7BB7",
    "tarvex.email.clients.imap.ImapMessageInfoCollectionBase": "9DFA7BB7",
    "tarvex.email.clients.pop3.Pop3MessageInfoCollection": "9526DD05",
    "tarvex.email.mapi.KnownPropertyList": "CD2ADAF8",
    "tarvex.email.mapi.MapiAttachmentCollection": "95BB7CF6",
    "tarvex.email.mapi.MapiCalendarCollection": "AECAEDA4",
    "tarvex.email.mapi.MapiCalendarTimeZoneInfoCollection": "D3E42EAD",
    "tarvex.email.mapi.MapiContactCollection": "ACF4F42A",
    "tarvex.email.mapi.MapiDistributionListMemberCollection": "147EADCB",
    "tarvex.email.mapi.MapiRecipientCollection": "97F7A1E4",
    "tarvex.email.mapi.MapiTaskCollection": "611BF77C",
    "tarvex.email.mapi.msg.MessageObjectAttachmentsCollection": "E2AD3CEF",
    "tarvex.email.mapi.msg.MessageObjectPropertiesCollection": "0F9E8401",
    "tarvex.email.mapi.msg.MessageObjectRecipientsCollection": "E0E2070E",
    "tarvex.email.mime.HeaderCollection": "CBE911FC",
    "tarvex.email.personalinfo.AssociatedPersonsList": "C7B695E2",
    "tarvex.email.personalinfo.EmailAddressList": "18C5A41C",
    "tarvex.email.personalinfo.EventList": "C23AEBF8",
    "tarvex.email.personalinfo.InstantMessengerList": "3C3B7578",
    "tarvex.email.personalinfo.PhoneNumberList": "8DE02FA7",
    "tarvex.email.personalinfo.PostalAddressList": "51E33234",
    "tarvex.email.personalinfo.UrlList": "99E1F27F",
    "tarvex.email.personalinfo.vcard.VCardDeliveryAddressCollection": "160D886F",
    "tarvex.email.personalinfo.vcard.VCardEmailCollection": "48AE3CA7",
    "tarvex.email.personalinfo.vcard.VCardLabelCollection": "0205E559",
    "tarvex.email.personalinfo.vcard.VCardTelephoneNumberCollection": "3BC303E5",
    "tarvex.email.personalinfo.vcard.VCardUrlCollection": "67583BB9",
    "tarvex.email.storage.pst.FolderInfoCollection": "CC81B548",
    "tarvex.email.storage.pst.MessageInfoCollection": "19DD6FC8",
    "tarvex.email.tools.logging.AppenderCollection": "5A85320B",
}
NO_LIST_TABLE = ("tarvex.email.mime.HeaderCollection",)
# (table kind, the entries made unbindable in every table of that kind; the
# failure names the first of them the table's variant binds)
TABLE_KINDS = (
    ("SiApiCntList_", ("SqGetItem", "btp_IsAssignable")),
    ("SiApiCntCollection_", ("SqLength",)),
    ("SiApiEnumerable_", ("GetEnumerator",)),
)

CLASSES_CHILD = r"""
import json
import tarvex.email
from oracle import collection_classes
from support import chain

results = {}
for cls in collection_classes():
    name = cls.__module__ + "." + cls.__name__
    try:
        results[name] = ["ok", type(cls._type_of()).__name__]
    except Exception as e:
        results[name] = chain(e)
print("OUT " + json.dumps(results))
"""


class EveryCollectionClassTest(unittest.TestCase):
    def test_each_table_of_the_element_hash_fails_the_class(self):
        hashes = sorted(set(ELEMENT_HASHES.values()))
        for kind, entries in TABLE_KINDS:
            missing = ["%s%s%s/%s" % (GENERIC, kind, h, e) for h in hashes for e in entries]
            rc, out, err = run_python("import sys\nsys.path.insert(0, %r)\n" % os.path.dirname(os.path.abspath(
                __file__)) + CLASSES_CHILD, TARVEX_REF_MISSING_ENTRIES=",".join(missing))
            lines = [l for l in out.splitlines() if l.startswith("OUT ")]
            self.assertTrue(lines, "child failed (%d): %s %s" % (rc, out, err))
            results = json.loads(lines[0][4:])
            # Every collection class of the module is in the table, and only those.
            self.assertEqual(sorted(results), sorted(ELEMENT_HASHES))
            for name, h in sorted(ELEMENT_HASHES.items()):
                with self.subTest(kind=kind, cls=name):
                    got = results[name]
                    if kind == "SiApiCntList_" and name in NO_LIST_TABLE:
                        self.assertEqual(got, ["ok", "Type"])
                        continue
                    self.assertEqual(len(got), 2, got)
                    self.assertEqual(got[0], NOT_INITIALIZED)
                    self.assertIn(got[1], [["TypeError", binding_text(kind + h, e)] for e in entries])

    def test_iteration_uses_the_enumerator_of_the_element_hash(self):
        ref = reference()
        classes = collection_classes()
        self.assertEqual(sorted("%s.%s" % (c.__module__, c.__name__) for c in classes), sorted(ELEMENT_HASHES))
        for cls in classes:
            with self.subTest(cls=cls.__name__):
                carrier = email.MailMessage()
                self.assertEqual(ref.lib.tarvex_ref_set_object_type(handle_of(carrier), managed_name(cls).encode()), 1)
                x = cls._cast_to(carrier).value
                it = iter(x)
                self.assertIs(type(it), getattr(_generic, "_IterWrapper_" + ELEMENT_HASHES["%s.%s" % (
                    cls.__module__, cls.__name__)]))
                self.assertEqual(list(it), [])


if __name__ == "__main__":
    unittest.main()
