"""The IMAP data types of tarvex.email.clients.imap and its leaf module models:
the module tree, enumerations, overload routing of the flag, sequence-set,
query, settings and request-model members, static attributes, collections,
binding failures and handle balance, with the reference side's call log as
the oracle."""
import ctypes
import enum
import gc
import os
import sys
import unittest

import tarvex.email.clients as clients
import tarvex.email.clients.imap as imap
import tarvex.email.clients.imap.models as models
import tarvex.email.storage.pst as pst
import tarvex.email.tools.search as search
from oracle import Oracle, binding_text, handle_of, oid
from support import described_members, generic_answers_for, missing_entries_child, params_of


NS = "VekNs_Tarvex.VekNs_Email.VekNs_Clients.VekNs_Imap.VekCs_"
PACKAGE_TYPES = (
    "AppendMessagesFromFileResult", "AppendMessagesFromMessageObjectResult", "AppendMessagesResult",
    "BackupSettings", "BaseSearchConditions", "ESearchOptions", "FetchTimeoutException", "IAsyncImapClient",
    "IImapMonitoringState", "ImapAttachmentInfo", "ImapAttachmentInfoCollection", "ImapClient",
    "ImapFolderInfo", "ImapFolderInfoCollection", "ImapFolderInfoCollectionBase", "ImapIdentificationInfo", "ImapMailboxInfo",
    "ImapMessageFlags", "ImapMessageInfo", "ImapMessageInfoCollection", "ImapMessageInfoCollectionBase",
    "ImapMonitoringErrorEventArgs", "ImapMonitoringEventArgs", "ImapNamespace", "ImapPageInfo", "ImapQueryBuilder",
    "ImapQuota", "ImapQuotaRoot", "MessageThreadResult", "ModificationSequenceField", "PageSettings",
    "PageSettingsAsync", "RangeSeqSet", "RestoreSettings", "RestoreSettingsAsync", "SequenceSetBaseValue",
    "SequenceSetField", "SimpleSeqSet", "SortConditions", "ThreadSearchConditions", "XGMThreadSearchConditions")
MODELS = ("ImapChangeMessageFlags", "ImapCopyMessages", "ImapDeleteMessages", "ImapFetchMessages",
          "ImapMoveMessages", "ImapUniqueIdParameterSet")
ENUMS = ("ImapCommandResult", "ImapKnownAuthenticationType", "ImapListFields", "ImapNamespaceType",
         "ImapSpecialFolderTypes", "ImapStatusCode", "ListFoldersOptions", "ListFoldersReturnOptions", "SortingKey")
COLLECTIONS = ("ImapAttachmentInfoCollection", "ImapFolderInfoCollection", "ImapFolderInfoCollectionBase",
               "ImapMessageInfoCollection", "ImapMessageInfoCollectionBase")
F = imap.ImapMessageFlags


class ModuleTest(unittest.TestCase):
    def test_package_and_leaf(self):
        self.assertIs(imap.models, models)
        self.assertIs(clients.imap, imap)
        self.assertEqual(imap.__path__, [])
        self.assertEqual((imap.__package__, models.__package__), ("tarvex.email.clients.imap",) * 2)
        self.assertFalse(hasattr(models, "__path__"))
        self.assertIs(sys.modules["tarvex.email.clients.imap.models"], models)

    def test_attributes_in_build_order(self):
        names = [k for k in vars(imap) if not k.startswith("__")]
        # the leaf first, then the enumerations, then the types
        self.assertEqual(names, ["models"] + list(ENUMS) + list(PACKAGE_TYPES))
        self.assertEqual([k for k in vars(models) if not k.startswith("__")], list(MODELS))

    def test_type_markers_and_interface_sets(self):
        adapters = {"_IterableWrapper", "_IListWrapper", "_IColWrapper"}
        for module, names in ((imap, PACKAGE_TYPES), (models, MODELS)):
            for name in names:
                cls = getattr(module, name)
                with self.subTest(cls=name):
                    own = vars(cls)
                    self.assertEqual(cls.__module__, module.__name__)
                    self.assertIsNone(own["_tarvex_clr_host"])
                    self.assertIsNone(own["_tarvex_clr_castable_obj"])
                    if name in COLLECTIONS:
                        self.assertEqual({t.__name__ for t in own["_implicit_interfaces"]}, adapters)
                        self.assertEqual(own["_additional_interfaces"], own["_implicit_interfaces"])
                    elif name == "ImapMessageInfo":
                        self.assertEqual({t.__name__ for t in own["_implicit_interfaces"]}, {"_IDisposableWrapper"})
                    elif name == "ImapClient":
                        self.assertEqual({t.__name__ for t in own["_implicit_interfaces"]},
                                         {"IAsyncImapClient", "_IDisposableWrapper"})
                        self.assertEqual(own["_additional_interfaces"], own["_implicit_interfaces"])
                    else:
                        self.assertNotIn("_implicit_interfaces", own)
                    with self.assertRaises(TypeError):
                        type("Derived", (cls,), {})
        for name in ENUMS:
            own = vars(getattr(imap, name))
            self.assertIs(own["_tarvex_clr_castable_obj"], Ellipsis)
            self.assertNotIn("_tarvex_clr_host", own)

    def test_bases(self):
        cases = [(imap.AppendMessagesFromFileResult, imap.AppendMessagesResult),
                 (imap.AppendMessagesFromMessageObjectResult, imap.AppendMessagesResult),
                 (imap.ESearchOptions, search.QueryField), (imap.SequenceSetField, search.QueryField),
                 (imap.ModificationSequenceField, search.QueryField),
                 (imap.ImapQueryBuilder, search.MailQueryBuilder), (imap.PageSettingsAsync, imap.PageSettings),
                 (imap.RestoreSettingsAsync, imap.RestoreSettings), (imap.RangeSeqSet, imap.SequenceSetBaseValue),
                 (imap.SimpleSeqSet, imap.SequenceSetBaseValue), (imap.SortConditions, imap.BaseSearchConditions),
                 (imap.ThreadSearchConditions, imap.BaseSearchConditions),
                 (imap.XGMThreadSearchConditions, imap.BaseSearchConditions),
                 (imap.ImapMessageInfo, clients.MessageInfoBase), (imap.ImapPageInfo, clients.PageInfo),
                 (imap.ImapClient, clients.EmailClient)]
        for cls, base in cases:
            with self.subTest(cls=cls.__name__):
                self.assertIs(cls.__base__, base)
        self.assertFalse(issubclass(imap.ImapFolderInfoCollection, imap.ImapFolderInfoCollectionBase))
        self.assertFalse(issubclass(imap.ImapMessageInfoCollection, imap.ImapMessageInfoCollectionBase))
        self.assertFalse(issubclass(imap.FetchTimeoutException, BaseException))

    def test_types_without_constructor(self):
        for name in ("AppendMessagesResult", "BaseSearchConditions", "ESearchOptions", "ImapAttachmentInfo",
                     "ImapFolderInfo", "ImapMailboxInfo", "ImapMessageFlags", "ImapMessageInfo", "ImapNamespace",
                     "ImapPageInfo", "ImapQuota", "ImapQuotaRoot", "ModificationSequenceField",
                     "SequenceSetBaseValue", "SequenceSetField") + MODELS:
            cls = getattr(imap, name, None) or getattr(models, name)
            with self.subTest(cls=name):
                with self.assertRaises(TypeError) as cm:
                    cls()
                self.assertEqual(str(cm.exception), "type has no available constructor")


AUTH = [("NONE", 0), ("LOGIN", 1), ("OAUTH2", 2), ("NTLM", 4), ("PLAIN", 8), ("GSSAPI", 16), ("CRAM_MD5", 32),
        ("EXTERNAL", 64), ("KERBEROS_V4", 128), ("ANONYMOUS", 256), ("DIGEST_MD5", 512), ("GSSSPNEGO", 1024),
        ("OTP_MD4", 2048), ("OTP_MD5", 4096), ("OTP_SHA1", 8192), ("SKEY", 0x4000),
        ("PASS_DSS_SHA_3_DES_1", 0x8000), ("SCRAM_SHA1", 0x10000), ("SCRAM_SHA_1_PLUS", 0x20000),
        ("SCRAM_SHA224", 0x40000), ("SCRAM_SHA_224_PLUS", 0x80000), ("SCRAM_SHA256", 0x100000),
        ("SCRAM_SHA_256_PLUS", 0x200000), ("SCRAM_SHA384", 0x400000), ("SCRAM_SHA_384_PLUS", 0x800000),
        ("SCRAM_SHA512", 0x1000000), ("SCRAM_SHA_512_PLUS", 0x2000000), ("IMAP_LOGIN", 0x10000000)]
ENUM_MEMBERS = {
    "ImapCommandResult": [("UNDETERMINED", 0), ("SUCCESS", 1), ("FAILURE", 2), ("ERROR", 3),
                          ("CONTINUATION_REQUEST", 4)],
    "ImapKnownAuthenticationType": AUTH,
    "ImapListFields": [("ID_ONLY", 0), ("MAIN", 1)],
    "ImapNamespaceType": [("PERSONAL", 0), ("OTHER_USERS", 1), ("SHARED", 2)],
    "ImapSpecialFolderTypes": [("NOT_SPECIFIED", 0), ("ALL", 1), ("ARCHIVE", 2), ("DRAFTS", 3), ("FLAGGED", 4),
                               ("JUNK", 5), ("SENT", 6), ("TRASH", 7), ("IMPORTANT", 8)],
    "ImapStatusCode": [("NOT_DEFINED", 0)] + [(n, 1 << i) for i, n in enumerate(
        ("OK", "NO", "BAD", "PREAUTH", "BYE", "ALERT", "BAD_CHARSET", "CAPABILITY", "PARSE", "PERMANENT_FLAGS",
         "READ_ONLY", "READ_WRITE", "TRY_CREATE", "UID_NEXT", "UID_VALIDITY", "UNSEEN", "UNSOLICITED"))],
    "ListFoldersOptions": [("NONE", 0), ("SUBSCRIBED", 1), ("REMOTE", 2), ("RECURSIVE_MATCH", 4)],
    "ListFoldersReturnOptions": [("NONE", 0), ("SUBSCRIBED", 1), ("CHILDREN", 2)],
    "SortingKey": [("ARRIVAL", 1), ("CC", 2), ("DATE", 4), ("FROM", 8), ("SIZE", 16), ("SUBJECT", 32), ("TO", 64)],
}


class EnumerationTest(Oracle):
    def test_members_and_values_in_order(self):
        self.assertEqual(sorted(ENUM_MEMBERS), sorted(ENUMS))
        for name, members in ENUM_MEMBERS.items():
            cls = getattr(imap, name)
            with self.subTest(enum=name):
                self.assertEqual([(n, cls[n].value) for n in cls.__members__], members)
                self.assertEqual(len(cls.__members__), len(members))  # no aliases hidden
                for n, v in members:
                    self.assertIs(cls(v), cls[n])
        self.assertNoCalls()

    def test_bases_and_members(self):
        flags = {"ImapKnownAuthenticationType", "ImapStatusCode", "ListFoldersOptions", "ListFoldersReturnOptions",
                 "SortingKey"}
        for name in ENUMS:
            cls = getattr(imap, name)
            with self.subTest(enum=name):
                self.assertTrue(issubclass(cls, enum.IntFlag if name in flags else enum.IntEnum))
        auth = imap.ImapKnownAuthenticationType
        self.assertEqual(len(auth.__members__), 28)
        self.assertEqual(auth.IMAP_LOGIN, 0x10000000)
        self.assertEqual(auth.SCRAM_SHA_512_PLUS, 0x2000000)
        self.assertEqual(imap.ImapStatusCode.OK | imap.ImapStatusCode.BYE, 17)
        self.assertIsInstance(imap.ImapStatusCode.OK | imap.ImapStatusCode.BYE, imap.ImapStatusCode)
        self.assertNotIn(0, [int(m) for m in imap.SortingKey])
        self.assertEqual([int(m) for m in imap.ImapSpecialFolderTypes], list(range(9)))
        self.assertEqual(list(imap.ImapCommandResult.__members__),
                         ["UNDETERMINED", "SUCCESS", "FAILURE", "ERROR", "CONTINUATION_REQUEST"])

    def test_enumeration_property_takes_only_members(self):
        s = imap.SortConditions()
        self.ref.reset()
        for value in (4, None, imap.ImapListFields.MAIN):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as cm:
                    s.sort_by = value
                self.assertEqual(str(cm.exception), "can't build SortingKey value from '%s'" % type(value).__name__)
        self.assertNoCalls()
        s.sort_by = imap.SortingKey.DATE | imap.SortingKey.SIZE
        s.reverse_by = imap.SortingKey.TO
        self.assertCalls("set_SortBy %s 20" % oid(s), "set_ReverseBy %s 64" % oid(s))

    def test_cast_family_without_managed_object(self):
        self.assertEqual((lambda r: (r.status, r.value))(imap.ImapCommandResult.SUCCESS._cast_from(None)), (0, None))
        r = imap.ImapListFields._cast_to(imap.ImapListFields.MAIN)
        self.assertEqual((r.status, r.value), (0, None))
        self.assertNoCalls()


@generic_answers_for
class FlagsTest(Oracle):
    def test_bitwise_or_routing(self):
        a, b = F.answered, F.flagged
        self.ref.reset()
        cases = [((a, b), "call_000_BitwiseOr %s %s" % (oid(a), oid(b))),
                 ((None, None), "call_000_BitwiseOr null null"),
                 ((a, "x"), 'call_001_BitwiseOr %s "x"' % oid(a)),
                 ((None, "x"), 'call_001_BitwiseOr null "x"'),
                 (("x", b), 'call_002_BitwiseOr "x" %s' % oid(b)),
                 (("x", None), 'call_002_BitwiseOr "x" null')]
        for args, line in cases:
            with self.subTest(args=args):
                self.ref.reset()
                self.assertIs(type(F.bitwise_or(*args)), F)
                self.assertCalls(line)
        self.ref.reset()
        for args in (("x", "y"), (1, a), (a,)):
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as cm:
                    F.bitwise_or(*args)
                self.assertErrorList(cm, 3)
        self.assertNoCalls()

    def test_single_overload_members_and_operators(self):
        a = F.answered
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            a.has_flag("x")
        self.assertEqual(str(cm.exception), "can't build ImapMessageFlags value from 'str'")
        with self.assertRaises(TypeError) as cm:
            F.keyword(5)
        self.assertEqual(str(cm.exception), "can't build String from 'int'")
        for op in (lambda: a | a, lambda: a & a, lambda: ~a):
            with self.assertRaises(TypeError):
                op()
        self.assertNoCalls()
        self.assertIs(a.has_flag(None), False)
        F.keyword(None)
        self.assertCalls("call_000_HasFlag %s null" % oid(a), "call_000_Keyword null")

    def test_static_attributes_read_anew(self):
        names = ("answered", "deleted", "draft", "flagged", "recent", "is_read", "empty")
        managed = ("Answered", "Deleted", "Draft", "Flagged", "Recent", "IsRead", "Empty")
        got = [getattr(F, n) for n in names]
        self.assertEqual([type(g) for g in got], [F] * 7)
        self.assertEntries(*["getsa_" + m for m in managed])
        self.assertIsNot(F.answered, F.answered)
        self.assertIsInstance(imap.ImapIdentificationInfo.default_value, imap.ImapIdentificationInfo)
        self.assertIsInstance(imap.ImapFolderInfo.IN_BOX, str)
        self.assertIsInstance(imap.BackupSettings.default, imap.BackupSettings)
        self.assertEqual([type(getattr(imap.ESearchOptions, n)) for n in ("not_defined", "min", "max")],
                         [imap.ESearchOptions] * 3)

    def test_split_gives_an_array_of_flags(self):
        arr = F.empty.split()
        self.assertEqual(type(arr).__name__, "_ArrayWrapper_BC8E0B90")


@generic_answers_for
class SequenceSetTest(Oracle):
    def test_constructor_routing(self):
        lo, hi = imap.SimpleSeqSet("1"), imap.SimpleSeqSet(value=None)
        self.assertCalls('ctor_001_SimpleSeqSet "1"', "ctor_001_SimpleSeqSet null")
        cases = [((), {}, "ctor_000_RangeSeqSet"),
                 ((lo,), {}, "ctor_001_RangeSeqSet %s" % oid(lo)),
                 ((None,), {}, "ctor_001_RangeSeqSet null"),
                 ((lo, hi), {}, "ctor_002_RangeSeqSet %s %s" % (oid(lo), oid(hi))),
                 ((), {"start_range": "1"}, 'ctor_003_RangeSeqSet "1"'),
                 (("1", "*"), {}, 'ctor_004_RangeSeqSet "1" "*"'),
                 ((None, "5"), {}, 'ctor_004_RangeSeqSet null "5"')]
        for args, kwargs, line in cases:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                imap.RangeSeqSet(*args, **kwargs)
                self.assertCalls(line)
        for args, count in (((1,), 5), ((lo, "x"), 5)):
            with self.assertRaises(TypeError) as cm:
                imap.RangeSeqSet(*args)
            self.assertErrorList(cm, count)
        with self.assertRaises(TypeError) as cm:
            imap.SimpleSeqSet(1)
        self.assertErrorList(cm, 2)

    def test_properties_and_field(self):
        r = imap.RangeSeqSet()
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            r.start_range = "1"
        self.assertEqual(str(cm.exception), "can't build SimpleSeqSet value from 'str'")
        self.assertNoCalls()
        r.start_range = None
        self.assertCalls("set_StartRange %s null" % oid(r))
        field = imap.ImapQueryBuilder().unique_id
        self.assertIs(type(field), imap.SequenceSetField)
        self.ref.reset()
        field.add(r)
        self.assertCalls("call_000_Add %s %s" % (oid(field), oid(r)))
        with self.assertRaises(TypeError) as cm:
            field.add("1")
        self.assertEqual(str(cm.exception), "can't build SequenceSetBaseValue value from 'str'")
        self.assertIs(type(field.create_query()), search.MailQuery)
        self.assertEqual(type(field.values).__name__, "_ArrayWrapper_7E180FDA")
        mod_seq = imap.ImapQueryBuilder().mod_seq
        with self.assertRaises(OverflowError):
            mod_seq.greater_or_equal_to(2 ** 63)
        self.ref.reset()
        mod_seq.greater_or_equal_to(2 ** 62)
        self.assertCalls("call_000_GreaterOrEqualTo %s %d" % (oid(mod_seq), 2 ** 62))

    def test_own_cast_from(self):
        for obj in (imap.SimpleSeqSet(), imap.RangeSeqSet(), imap.ImapQueryBuilder().unique_id):
            with self.subTest(cls=type(obj).__name__):
                with self.assertRaises(TypeError) as cm:
                    obj._cast_from(5)
                self.assertEqual(str(cm.exception), "_cast_from() expects a .Net Type argument, got a int object")
        r = imap.ImapQueryBuilder().mod_seq._cast_from(5)
        self.assertEqual((r.status, r.value), (0, None))


@generic_answers_for
class QueryAndConditionsTest(Oracle):
    def test_builder_and_options_routing(self):
        imap.ImapQueryBuilder()
        imap.ImapQueryBuilder(None)
        q = imap.ImapQueryBuilder(default_encoding="utf-8")
        opts = imap.ESearchOptions.min
        self.ref.reset()
        opts.create_query()
        opts.create_query(q)
        opts.create_query(None)
        q.has_header(field_value="v", field_name="n")
        q.has_flags(None)
        self.assertCalls("call_001_CreateQuery %s" % oid(opts), "call_000_CreateQuery %s %s" % (oid(opts), oid(q)),
                         "call_000_CreateQuery %s null" % oid(opts), 'call_000_HasHeader %s "n" "v"' % oid(q),
                         "call_000_HasFlags %s null" % oid(q))
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            imap.ImapQueryBuilder(5)
        self.assertErrorList(cm, 2)
        with self.assertRaises(TypeError) as cm:
            opts.create_query(5)
        self.assertErrorList(cm, 2)
        with self.assertRaises(TypeError) as cm:
            q.e_search_parameters = q.has_flags(None)
        self.assertEqual(str(cm.exception), "can't build ESearchOptions value from 'tarvex.email.tools.search.MailQuery'")
        q.e_search_parameters = opts
        self.assertEqual(self.ref.calls()[-1], "set_ESearchParameters %s %s" % (oid(q), oid(opts)))
        self.assertIs(type(q.message_size), search.IntComparisonField)

    def test_conditions(self):
        t = imap.ThreadSearchConditions()
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            imap.ThreadSearchConditions(1)
        self.assertParserError(cm)
        with self.assertRaises(TypeError) as cm:
            t.use_u_id = 1
        self.assertEqual(str(cm.exception), "can't build bool from 'int'")
        self.assertNoCalls()
        t.use_u_id = True
        t.algorithm = None
        t.text = "x"
        self.assertCalls("set_UseUId %s true" % oid(t), "set_Algorithm %s null" % oid(t),
                         'set_Text %s "x"' % oid(t))


class SettingsTest(Oracle):
    def test_backup_settings_routing(self):
        cases = [((), {}, "ctor_000_BackupSettings"),
                 ((pst.BackupOptions.RECURSIVE,), {}, "ctor_001_BackupSettings 1"),
                 ((True, False, 3, 1000), {}, "ctor_002_BackupSettings true false 3 1000"),
                 ((), dict(execute_recursively=False, restore_connection=True, number_of_attempts=1,
                           timeout_between_attempts=2), "ctor_002_BackupSettings false true 1 2")]
        for args, kwargs, line in cases:
            with self.subTest(args=args):
                self.ref.reset()
                if args or kwargs:
                    self.neutral(line.split()[0])  # settings no property keeps: the routing alone
                imap.BackupSettings(*args, **kwargs)
                self.assertCalls(line)
        self.ref.reset()
        for args, kwargs in (((None,), {}), ((1,), {}), ((1, 0, 3, 1000), {}),
                             ((), dict(execute_recursively=True, restore_connection=True,
                                       number_of_attempts_to_rrepeat=1, timeout_between_attempts=2))):
            with self.subTest(args=args, kwargs=kwargs):
                with self.assertRaises(TypeError) as cm:
                    imap.BackupSettings(*args, **kwargs)
                errors = self.assertErrorList(cm, 3)
                if args == (1,):
                    self.assertEqual(errors[1], "can't build BackupOptions value from 'int'")
                if args == (1, 0, 3, 1000):
                    self.assertEqual(errors[2], "can't build bool from 'int'")
        self.assertNoCalls()

    def test_restore_and_page_settings(self):
        r = imap.RestoreSettingsAsync()
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            r.options = 1
        self.assertEqual(str(cm.exception), "can't build RestoreOptions value from 'int'")
        with self.assertRaises(TypeError) as cm:
            imap.RestoreSettings(1)
        self.assertParserError(cm)
        self.assertNoCalls()
        folders = imap.ImapFolderInfoCollection()
        self.ref.reset()
        r.options = pst.RestoreOptions.RECURSIVE | pst.RestoreOptions.REMOVE_NONEXISTENT_ITEMS
        r.folders = folders
        self.ref.script("set_State", "neutral")  # an object state is not kept: the routing alone
        r.state = 7
        self.assertEntries("set_Options", "set_Folders", "set_State")
        self.assertEqual(self.ref.calls()[:2], ["set_Options %s 5" % oid(r), "set_Folders %s %s" % (oid(r), oid(folders))])
        self.assertIsInstance(r.options, pst.RestoreOptions)
        p = imap.PageSettingsAsync()
        p.folder_name = "INBOX"
        self.assertEqual(self.ref.calls()[-1], 'set_FolderName %s "INBOX"' % oid(p))


@generic_answers_for
class CollectionTest(Oracle):
    def test_constructor_routing(self):
        cases = [(imap.ImapMessageInfoCollection, ([],), {}, "ctor_001_ImapMessageInfoCollection generic{2}"),
                 (imap.ImapMessageInfoCollection, (iter(()),), {}, "ctor_001_ImapMessageInfoCollection generic{2}"),
                 (imap.ImapMessageInfoCollection, (), {"message_info_en": None},
                  "ctor_001_ImapMessageInfoCollection generic{0}"),
                 (imap.ImapMessageInfoCollectionBase, ((),), {}, "ctor_001_ImapMessageInfoCollectionBase generic{3}"),
                 (imap.ImapFolderInfoCollection, ("ab",), {}, "ctor_001_ImapFolderInfoCollection generic{3}"),
                 (imap.ImapFolderInfoCollectionBase, (), {"list": None},
                  "ctor_001_ImapFolderInfoCollectionBase generic{0}"),
                 (imap.ImapAttachmentInfoCollection, (), {}, "ctor_000_ImapAttachmentInfoCollection")]
        for cls, args, kwargs, line in cases:
            with self.subTest(cls=cls.__name__, args=args):
                self.ref.reset()
                cls(*args, **kwargs)
                self.assertCalls(line)
        self.ref.reset()
        for cls, arg in ((imap.ImapMessageInfoCollectionBase, iter(())), (imap.ImapMessageInfoCollection, 5),
                         (imap.ImapFolderInfoCollection, iter(()))):
            with self.subTest(cls=cls.__name__, arg=arg):
                with self.assertRaises(TypeError) as cm:
                    cls(arg)
                self.assertErrorList(cm, 2)
        with self.assertRaises(TypeError) as cm:
            imap.ImapAttachmentInfoCollection([])
        self.assertParserError(cm)
        self.assertNoCalls()

    def test_list_protocol_and_add_range(self):
        c = imap.ImapFolderInfoCollection()
        c.append(None)
        self.assertEqual(len(c), 1)
        self.assertIsNone(c[0])
        with self.assertRaises(TypeError) as cm:
            c.append("x")
        self.assertEqual(str(cm.exception), "can't build ImapFolderInfo value from 'str'")
        self.ref.reset()
        self.assertIsNone(c.add_range(x for x in ()))
        self.assertCalls("call_000_AddRange %s generic{2}" % oid(c))
        with self.assertRaises(TypeError) as cm:
            c.add_range(5)
        self.assertEqual(str(cm.exception), "can't build IEnumerable value from 'int'")
        self.assertEqual(type(iter(c)).__name__, "_IterWrapper_E83D3B68")
        self.assertEqual(type(iter(imap.ImapAttachmentInfoCollection())).__name__, "_IterWrapper_0F26D7DD")
        m = imap.ImapMessageInfoCollection()
        with self.assertRaises(TypeError) as cm:
            m._cast_from(5)
        self.assertEqual(str(cm.exception), "_cast_from() expects a .Net Type argument, got a int object")
        r = imap.ImapMessageInfoCollectionBase()._cast_from(5)
        self.assertEqual((r.status, r.value), (0, None))


MANAGED = "Tarvex.Email.Clients.Imap."
INT64_VALUES = (2 ** 63 - 1, -2 ** 63, 2 ** 31, -2 ** 31 - 1, 2 ** 32, -1, 0)


class GetterWidthTest(Oracle):
    """Getters at values written straight into the reference side's store:
    the int64 getters give every value of their width whole (past int32 and
    with its sign), the enumeration getters a member or the enum module's
    ValueError for a value that is not one."""

    def test_int64_getters(self):
        for cls, name, prop in ((imap.ImapFolderInfo, "uid_next", "UIDNext"),
                                (imap.ImapFolderInfo, "validity_id", "ValidityId"),
                                (imap.ImapFolderInfo, "highest_mod_sequence", "HighestModSequence"),
                                (imap.ImapMessageInfo, "modification_sequence", "ModificationSequence"),
                                (imap.ImapAttachmentInfo, "size", "Size"),
                                (imap.ModificationSequenceField, "modification_sequence", "ModificationSequence")):
            obj = self.retyped(MANAGED + cls.__name__, cls)
            for value in INT64_VALUES:
                with self.subTest(getter="%s.%s" % (cls.__name__, name), value=value):
                    got = self.read_int_at(obj, name, prop, value)
                    self.assertIs(type(got), int)
                    self.assertEqual(got, value)

    def test_enumeration_getters_at_members_and_beyond(self):
        for cls, name, prop, kind, outside in (
                (imap.ImapFolderInfo, "folder_type", "FolderType", imap.ImapSpecialFolderTypes, 9),
                (imap.ImapNamespace, "namespace_type", "NamespaceType", imap.ImapNamespaceType, 3)):
            obj = self.retyped(MANAGED + cls.__name__, cls)
            with self.subTest(getter="%s.%s" % (cls.__name__, name)):
                for member in kind:
                    self.assertIs(self.read_int_at(obj, name, prop, member.value), member)
                for value in (outside, -1):
                    with self.assertRaises(ValueError) as expected:
                        kind(value)
                    with self.assertRaises(ValueError) as cm:
                        self.read_int_at(obj, name, prop, value)
                    self.assertEqual(str(cm.exception), str(expected.exception))
                    self.assertIn("%d is not a valid" % value, str(cm.exception))


class ResultTypesTest(Oracle):
    def test_results_and_setters(self):
        t = imap.MessageThreadResult()
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            t.conversation_id = 5
        self.assertEqual(str(cm.exception), "can't build String from 'int'")
        t.conversation_id = None
        self.assertCalls("set_ConversationId %s null" % oid(t))
        self.assertEqual(type(t.child_messages).__name__, "_ListWrapper_813FBDB1")
        self.assertEqual(type(imap.AppendMessagesFromFileResult().not_handled).__name__, "_ListWrapper_CBE911FC")
        msg_result = imap.AppendMessagesFromMessageObjectResult()
        self.assertEqual(type(msg_result.not_handled).__name__, "_ListWrapper_B80952C0")
        self.assertIsInstance(msg_result, imap.AppendMessagesResult)
        self.ref.reset()
        imap.AppendMessagesResult.not_handled.__get__(msg_result)
        self.assertCalls("get_NotHandled %s" % oid(msg_result))
        info = imap.ImapIdentificationInfo()
        self.ref.reset()
        info.vendor = "v"
        info.support_url = None
        self.assertCalls('set_Vendor %s "v"' % oid(info), "set_SupportUrl %s null" % oid(info))
        with self.assertRaises(TypeError):
            imap.ImapIdentificationInfo(name="x")
        self.neutral("ctor_001_FetchTimeoutException")  # a message is data no property keeps
        e = imap.FetchTimeoutException("late")
        with self.assertRaises(TypeError) as cm:
            imap.FetchTimeoutException(5)
        self.assertErrorList(cm, 2)
        with self.assertRaises(TypeError):
            raise e


@generic_answers_for
class RequestModelTest(Oracle):
    def test_create_and_fluent_results(self):
        for name in MODELS:
            cls = getattr(models, name)
            with self.subTest(model=name):
                self.ref.reset()
                m = cls.create()
                self.assertIs(type(m), cls)
                self.assertEntries("call_000_Create")
                with self.assertRaises(TypeError):
                    cls.create(1)
                nxt = m.set_message("7")
                self.assertIs(type(nxt), cls)
                self.assertIsNot(nxt, m)

    def test_every_setter_gives_a_new_wrapper(self):
        # each overload of each set_ method of each model, called by its parameter names
        samples = {"Int32": 7, "Int64": 2 ** 40, "String": "u7", "Boolean": True,
                   "Enumerable<A4A29720>": [1, 2], "Enumerable<CBE911FC>": ["a"], "Enumerable<9DFA7BB7>": [],
                   "clients.IConnection": None}
        overloads = [(getattr(models, owner), (m.pyname, m.managed), index, params_of(o))
                     for _, owner, m in described_members("tarvex.email.clients.imap.models")
                     if m.what == "method" and m.pyname.startswith("set_")
                     for index, o in enumerate(m.overloads)]
        self.assertEqual(len({c for c, _, _, _ in overloads}), 6)
        self.assertEqual(len(overloads), 49)
        flags = imap.ImapMessageFlags.answered
        for cls, (name, managed), index, params in overloads:
            kwargs = {}
            for pname, kind in params:
                kwargs[pname] = flags if kind == "clients.imap.ImapMessageFlags" else samples[kind]
            entry = "call_%03d_%s" % (index, managed)
            with self.subTest(model=cls.__name__, entry=entry):
                m = cls.create()
                self.ref.reset()
                r = getattr(m, name)(**kwargs)
                self.assertIs(type(r), cls)
                self.assertIsNot(r, m)
                self.assertNotEqual(oid(r), oid(m))  # a new managed object, not self again
                self.assertEqual(self.ref.calls()[0].split()[:2], [entry, oid(m)])
                self.assertEqual(len(self.ref.calls()), 1)
                r2 = getattr(r, name)(**kwargs)  # a result is a model like any other
                self.assertIs(type(r2), cls)
                self.assertIsNot(r2, r)

    def test_setter_rows(self):
        # literal rows "model method number keyword...", every setter overload of every model:
        # the keyword call reaches that entry with the values in their own kinds
        rows = """
            ImapChangeMessageFlags set_message 0 sequence_number
            ImapChangeMessageFlags set_message 1 unique_id
            ImapChangeMessageFlags set_messages 0 start_sequence_number end_sequence_number
            ImapChangeMessageFlags set_messages 1 start_unique_id end_unique_id
            ImapChangeMessageFlags set_messages 2 sequence_numbers
            ImapChangeMessageFlags set_messages 3 unique_ids
            ImapChangeMessageFlags set_messages 4 message_infos
            ImapChangeMessageFlags set_flags 0 flags
            ImapChangeMessageFlags set_modification_sequence 0 modification_sequence
            ImapChangeMessageFlags set_connection 0 connection
            ImapCopyMessages set_message 0 sequence_number
            ImapCopyMessages set_message 1 unique_id
            ImapCopyMessages set_messages 0 start_sequence_number end_sequence_number
            ImapCopyMessages set_messages 1 start_unique_id end_unique_id
            ImapCopyMessages set_messages 2 sequence_numbers
            ImapCopyMessages set_messages 3 unique_ids
            ImapCopyMessages set_messages 4 message_infos
            ImapCopyMessages set_folder 0 folder
            ImapCopyMessages set_connection 0 connection
            ImapDeleteMessages set_message 0 sequence_number
            ImapDeleteMessages set_message 1 unique_id
            ImapDeleteMessages set_messages 0 start_sequence_number end_sequence_number
            ImapDeleteMessages set_messages 1 start_unique_id end_unique_id
            ImapDeleteMessages set_messages 2 sequence_numbers
            ImapDeleteMessages set_messages 3 unique_ids
            ImapDeleteMessages set_messages 4 message_infos
            ImapDeleteMessages set_commit_now 0 commit_now
            ImapDeleteMessages set_modification_sequence 0 modification_sequence
            ImapDeleteMessages set_connection 0 connection
            ImapFetchMessages set_message 0 sequence_number
            ImapFetchMessages set_message 1 unique_id
            ImapFetchMessages set_messages 0 sequence_numbers
            ImapFetchMessages set_messages 1 unique_ids
            ImapFetchMessages set_messages 2 message_infos
            ImapFetchMessages set_connection 0 connection
            ImapMoveMessages set_message 0 sequence_number
            ImapMoveMessages set_message 1 unique_id
            ImapMoveMessages set_messages 0 start_sequence_number end_sequence_number
            ImapMoveMessages set_messages 1 start_unique_id end_unique_id
            ImapMoveMessages set_messages 2 sequence_numbers
            ImapMoveMessages set_messages 3 unique_ids
            ImapMoveMessages set_messages 4 message_infos
            ImapMoveMessages set_folder 0 folder_name
            ImapMoveMessages set_commit_deletions 0 commit_deletions
            ImapMoveMessages set_connection 0 connection
            ImapUniqueIdParameterSet set_message 0 unique_id
            ImapUniqueIdParameterSet set_messages 0 start_unique_id end_unique_id
            ImapUniqueIdParameterSet set_messages 1 unique_ids
            ImapUniqueIdParameterSet set_connection 0 connection
        """
        flags = imap.ImapMessageFlags.answered
        values = {"sequence_number": (7, "7"), "start_sequence_number": (7, "7"), "end_sequence_number": (9, "9"),
                  "unique_id": ("u7", '"u7"'), "start_unique_id": ("u7", '"u7"'), "end_unique_id": ("u9", '"u9"'),
                  "sequence_numbers": ([1, 2], "generic{2}"), "unique_ids": (["a"], "generic{2}"),
                  "message_infos": ([], "generic{2}"), "flags": (flags, oid(flags)),
                  "modification_sequence": (2 ** 40, str(2 ** 40)), "folder": ("f", '"f"'),
                  "folder_name": ("f", '"f"'), "commit_now": (True, "true"), "commit_deletions": (True, "true"),
                  "connection": (None, "{0:null}")}
        rows = [line.split() for line in rows.strip().splitlines()]
        self.assertEqual(len(rows), 49)
        for model, method, number, *keywords in rows:
            cls = getattr(models, model)
            managed = "".join(w.capitalize() for w in method.split("_"))
            with self.subTest(model=model, method=method, overload=number):
                m = cls.create()
                self.ref.reset()
                r = getattr(m, method)(**{k: values[k][0] for k in keywords})
                self.assertIs(type(r), cls)
                self.assertEqual(self.ref.calls(), [" ".join(["call_%03d_%s" % (int(number), managed), oid(m)]
                                                             + [values[k][1] for k in keywords])])

    def test_set_message_and_set_messages_routing(self):
        m = models.ImapChangeMessageFlags.create()
        h = oid(m)
        cases = [("set_message", (7,), {}, "call_000_SetMessage %s 7" % h),
                 ("set_message", ("a",), {}, 'call_001_SetMessage %s "a"' % h),
                 ("set_message", (None,), {}, "call_001_SetMessage %s null" % h),
                 ("set_messages", (1, 10), {}, "call_000_SetMessages %s 1 10" % h),
                 ("set_messages", ("1", "9"), {}, 'call_001_SetMessages %s "1" "9"' % h),
                 ("set_messages", (["u1"],), {}, "call_002_SetMessages %s generic{2}" % h),
                 ("set_messages", ("abc",), {}, "call_002_SetMessages %s generic{2}" % h),
                 ("set_messages", (None,), {}, "call_002_SetMessages %s generic{0}" % h),
                 ("set_messages", (), {"unique_ids": ["u1"]}, "call_003_SetMessages %s generic{2}" % h),
                 ("set_messages", (), {"message_infos": []}, "call_004_SetMessages %s generic{2}" % h),
                 ("set_modification_sequence", (2 ** 40,), {}, "call_000_SetModificationSequence %s %d" % (h, 2 ** 40))]
        for method, args, kwargs, line in cases:
            with self.subTest(method=method, args=args, kwargs=kwargs):
                self.ref.reset()
                getattr(m, method)(*args, **kwargs)
                self.assertCalls(line)
        self.ref.reset()
        for method, args, count in (("set_message", (True,), 2), ("set_messages", (1, "x"), 5)):
            with self.subTest(method=method, args=args):
                with self.assertRaises(TypeError) as cm:
                    getattr(m, method)(*args)
                self.assertErrorList(cm, count)
        self.assertNoCalls()

    def test_model_differences(self):
        fetch = models.ImapFetchMessages.create()
        uid = models.ImapUniqueIdParameterSet.create()
        copy, move = models.ImapCopyMessages.create(), models.ImapMoveMessages.create()
        delete = models.ImapDeleteMessages.create()
        self.ref.reset()
        fetch.set_messages(None)
        uid.set_messages(None)
        copy.set_folder(folder="Archive")
        move.set_folder(folder_name="Archive")
        self.assertCalls("call_000_SetMessages %s generic{0}" % oid(fetch), "call_001_SetMessages %s generic{0}" % oid(uid),
                         'call_000_SetFolder %s "Archive"' % oid(copy), 'call_000_SetFolder %s "Archive"' % oid(move))
        self.ref.reset()
        for call, count in ((lambda: fetch.set_messages(1, 2), 3), (lambda: uid.set_messages(1), 2)):
            with self.assertRaises(TypeError) as cm:
                call()
            self.assertErrorList(cm, count)
        with self.assertRaises(TypeError) as cm:
            uid.set_message(1)
        self.assertEqual(str(cm.exception), "can't build String from 'int'")
        with self.assertRaises(TypeError) as cm:
            delete.set_commit_now(1)
        self.assertEqual(str(cm.exception), "can't build bool from 'int'")
        for call in (lambda: copy.set_folder(folder_name="x"), lambda: move.set_folder(folder="x")):
            with self.assertRaises(TypeError) as cm:
                call()
            self.assertParserError(cm)
        self.assertNoCalls()


# ---- Failed bindings --------------------------------------------------------------------------

CHILD = r'''
import json
import tarvex.email.clients.imap as imap
import tarvex.email.clients.imap.models as models
CASES = {
    "simple": lambda: imap.SimpleSeqSet(),
    "range": lambda: imap.RangeSeqSet(),
    "base cast": lambda: imap.SequenceSetBaseValue._type_of(),
    "page": lambda: imap.PageSettings(),
    "page async": lambda: imap.PageSettingsAsync(),
    "flags": lambda: imap.ImapMessageFlags.answered,
    "flags or": lambda: imap.ImapMessageFlags.bitwise_or(None, None),
    "query": lambda: imap.ImapQueryBuilder(),
    "model": lambda: models.ImapCopyMessages.create(),
    "enum": lambda: imap.SortingKey._type_of(),
    "folders": lambda: imap.ImapFolderInfoCollection(),
    "folder base": lambda: imap.ImapFolderInfoCollectionBase(),
}
print("OUT " + json.dumps({k: run(CASES[k]) for k in NAMES}))
'''


class LazyArgumentTest(Oracle):
    """Enumerables handed to the request models and the message-info collection are read
    while the call runs; nothing of them is held after it."""

    def setUp(self):
        Oracle.setUp(self)
        self.ref.lib.tarvex_ref_list_text.restype = ctypes.c_int
        self.ref.lib.tarvex_ref_list_text.argtypes = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int)

    def stored(self, obj):
        buf = ctypes.create_string_buffer(4096)
        n = self.ref.lib.tarvex_ref_list_text(handle_of(obj), buf, len(buf))
        return None if n < 0 else buf.value.decode()  # None: no list storage

    def test_models_read_the_enumerable_during_the_call(self):
        infos = [self.retyped("Tarvex.Email.Clients.Imap.ImapMessageInfo", imap.ImapMessageInfo) for _ in range(2)]
        ids = " ".join("#%s" % oid(i).lstrip("#") for i in infos)
        values = {"sequence_numbers": ([4, 5, 6], "4 5 6"), "unique_ids": (["u1", "u2"], '"u1" "u2"'),
                  "message_infos": (infos, ids)}
        for cls in (models.ImapChangeMessageFlags, models.ImapCopyMessages, models.ImapDeleteMessages,
                    models.ImapFetchMessages, models.ImapMoveMessages, models.ImapUniqueIdParameterSet):
            m = cls.create()
            for keyword, (source, text) in values.items():
                if cls is models.ImapUniqueIdParameterSet and keyword != "unique_ids":
                    continue
                with self.subTest(cls=cls.__name__, keyword=keyword):
                    source = list(source)
                    read = []
                    before = sys.getrefcount(source)
                    gen = (read.append(x) or x for x in source)
                    r = m.set_messages(**{keyword: gen})
                    self.assertEqual(read, source)  # every element was read before the call returned
                    self.assertEqual(list(gen), [])
                    self.assertIs(type(r), cls)
                    self.assertEqual(self.stored(r), text)
                    del gen
                    self.assertEqual(sys.getrefcount(source), before)
                    source.clear()  # the copy is the model's own
                    self.assertEqual(self.stored(r), text)
                    self.assertIsNone(self.stored(m))  # the model called on is unchanged

    def test_failing_iteration_fails_the_call(self):
        def failing():
            yield 1
            raise ZeroDivisionError("no more")

        m = models.ImapMoveMessages.create()
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(5):
            with self.assertRaises(ZeroDivisionError):
                m.set_messages(sequence_numbers=failing())
            with self.assertRaises(ZeroDivisionError):
                imap.ImapMessageInfoCollection(message_info_en=failing())
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)

    def test_message_info_collection_copies_its_source(self):
        infos = [self.retyped("Tarvex.Email.Clients.Imap.ImapMessageInfo", imap.ImapMessageInfo) for _ in range(3)]
        for make in (lambda s: iter(s), lambda s: s, lambda s: tuple(s)):
            source = list(infos)
            before = sys.getrefcount(source), [sys.getrefcount(i) for i in infos]
            c = imap.ImapMessageInfoCollection(message_info_en=make(source))
            gc.collect()
            self.assertEqual((sys.getrefcount(source), [sys.getrefcount(i) for i in infos]), before)
            source.clear()
            self.assertEqual(len(c), 3)
            self.assertEqual([oid(x) for x in c], [oid(i) for i in infos])
        self.assertEqual(len(imap.ImapMessageInfoCollection(message_info_en=None)), 0)
        with self.assertRaises(RuntimeError):
            imap.ImapMessageInfoCollection(message_info_en=[1, 2])  # elements that are no message info
        del c
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(10):
            c = imap.ImapMessageInfoCollection(message_info_en=list(infos))
            del c
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


class BindingFailureTest(unittest.TestCase):
    BASE = (NS + "Sequence_7E180FDA", "btp_CastFrom")
    PAGE = (NS + "PageSett_FB64632B", "set_AscendingSorting")
    FLAGS = (NS + "ImapMess_BC8E0B90", "getsa_Empty")
    MODEL = ("VekNs_Tarvex.VekNs_Email.VekNs_Clients.VekNs_Imap.VekNs_Models.VekCs_ImapCopy_9F6790FD",
             "call_000_SetConnection")
    ENUM = (NS + "SortingK_285D3C63", "btp_GetType")

    def test_own_and_referenced_failures(self):
        names = ["simple", "range", "base cast", "page", "page async", "flags", "flags or", "query", "model", "enum"]
        results = missing_entries_child("NAMES = %r\n" % (names,) + CHILD,
                                        [self.BASE, self.PAGE, self.FLAGS, self.MODEL, self.ENUM])
        own = [("base cast", self.BASE), ("page", self.PAGE), ("flags", self.FLAGS), ("flags or", self.FLAGS),
               ("model", self.MODEL), ("enum", self.ENUM)]
        for case, missing in own:
            with self.subTest(case=case):
                self.assertEqual(results[case], [["TypeError", binding_text(*missing)]])
        for case, missing in (("simple", self.BASE), ("range", self.BASE), ("page async", self.PAGE)):
            with self.subTest(case=case):
                self.assertEqual(results[case], [["TypeError", "one or more refereced type is not initialized"],
                                                 ["TypeError", binding_text(*missing)]])
        self.assertEqual(results["query"], ["ok", "ImapQueryBuilder"])

    def test_status_first_and_only_where_it_belongs(self):
        # a failed table is reported before any argument is parsed and before any entry is called; an
        # enumeration's converter and an interface's _reinterpret_obj do not ask their tables
        folder = (NS + "ImapFold_E83D3B68", "get_Name")
        iface = (NS + "IImapMon_EA365EA8", "btp_IsAssignable")
        code = "import sys; sys.path.insert(0, %r)\n" % os.path.dirname(os.path.abspath(__file__)) + """
import json, support
import tarvex.email.clients.imap as imap
F = imap.ImapMessageFlags
key = list(imap.SortingKey)[0]
ref = support.reference()
conditions = imap.SortConditions()
ref.reset()
def set_sort(value):
    conditions.sort_by = value
out = {
    "flags or, bad arguments": run(lambda: F.bitwise_or(1, 2, 3)),
    "flags or, none": run(lambda: F.bitwise_or()),
    "in box": run(lambda: imap.ImapFolderInfo.IN_BOX),
    "sort member": run(lambda: set_sort(key)),
    "sort int": run(lambda: set_sort(1)),
    "reinterpret": run(lambda: imap.IImapMonitoringState._reinterpret_obj(5)),
}
out["calls"] = [l.split(" ")[0] for l in ref.calls()]
out["key"] = int(key)
print("OUT " + json.dumps(out))
"""
        results = missing_entries_child(code, [self.FLAGS, folder, self.ENUM, iface])
        own = lambda missing: [["TypeError", binding_text(*missing)]]
        self.assertEqual(results["flags or, bad arguments"], own(self.FLAGS))
        self.assertEqual(results["flags or, none"], own(self.FLAGS))
        self.assertEqual(results["in box"], own(folder))
        self.assertEqual(results["sort member"], ["ok", "NoneType"])
        self.assertEqual(results["sort int"], [["TypeError", "can't build SortingKey value from 'int'"]])
        self.assertEqual(results["reinterpret"], [["TypeError", "cannot convert from  'int' to "
                                                   "'tarvex.email.clients.imap.IImapMonitoringState'"]])
        self.assertEqual(results["calls"], ["set_SortBy"])

    def test_collection_status_joins_the_element_tables(self):
        table = "Tarvex.Glimmex.Generic.SiApiCntCollection_E83D3B68"
        results = missing_entries_child("NAMES = %r\n" % (["folders", "folder base", "simple"],) + CHILD,
                                        [(table, "CountOf")])
        for case in ("folders", "folder base"):
            chain = results[case]
            self.assertEqual(chain[0], ["TypeError", "one or more refereced type is not initialized"])
            self.assertIn(table, chain[1][1])
        self.assertEqual(results["simple"], ["ok", "SimpleSeqSet"])


@generic_answers_for
class LeakTest(Oracle):
    def test_members_give_every_handle_back(self):
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(20):
            m = models.ImapMoveMessages.create().set_message(1).set_messages([1, 2]).set_folder("x")
            q = imap.ImapQueryBuilder()
            r = imap.RangeSeqSet(imap.SimpleSeqSet("1"), imap.SimpleSeqSet("2"))
            q.unique_id.add(r)
            flags = F.bitwise_or(F.answered, "x").split()
            s = imap.RestoreSettings()
            s.folders = imap.ImapFolderInfoCollection([])
            results = (s.folders, r.start_range, imap.BackupSettings.default, imap.ESearchOptions.max.create_query(),
                       imap.MessageThreadResult().child_messages, imap.ImapMessageInfoCollection().exceptions)
            try:
                imap.RangeSeqSet(1)
            except TypeError:
                pass
            del m, q, r, flags, s, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


if __name__ == "__main__":
    unittest.main()
