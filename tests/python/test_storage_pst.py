"""tarvex.email.storage.pst: the module's shape and enumerations, PersonalStorage
(factories, overload routing, the out-handle road of try_to_get_folder_by_id,
the context manager), FolderInfo (the get_contents matrix and its sisters), the
small classes around them and the binding failures of their tables, with the
reference side's call log as the oracle."""
import enum
import gc
import io
import os
import unittest

import tarvex.email as email
import tarvex.email.storage as storage
import tarvex.email.storage.pst as pst
import tarvex.email.tools.search as search
from tarvex.email._glimmex import _generic, _interop
from oracle import Oracle, binding_text, oid
from support import generic_answers_on, missing_entries_child, touch


NS = "VekNs_Tarvex.VekNs_Email.VekNs_Storage.VekNs_Pst.VekCs_"
STORAGE = NS + "Personal_F5B2195C"
FOLDER = NS + "FolderIn_CC81B548"
DISPOSABLE = "Tarvex.Glimmex.Interop.SiApiDisposable"
ENUMS = [
    ("BackupOptions", enum.IntFlag, [("NONE", 0), ("RECURSIVE", 1)]),
    ("FileFormat", enum.IntFlag, [("PST", 0), ("OST", 1)]),
    ("FileFormatVersion", enum.IntEnum, [("UNICODE", 0), ("ANSI", 1)]),
    ("FolderKind", enum.IntFlag, [("NORMAL", 1), ("SEARCH", 2)]),
    ("MapiImportance", enum.IntEnum, [("LOW", 0), ("NORMAL", 1), ("HIGH", 2)]),
    ("MapiSensitivity", enum.IntEnum, [("NONE", 0), ("PERSONAL", 1), ("PRIVATE", 2), ("COMPANY_CONFIDENTIAL", 3)]),
    ("MessageKind", enum.IntFlag, [("NORMAL", 1), ("FOLDER_ASSOCIATED_INFORMATION", 2)]),
    ("OutlookCategoryColor", enum.IntEnum, None),
    ("RestoreOptions", enum.IntFlag, [("NONE", 0), ("RECURSIVE", 1), ("REMOVE_NONEXISTENT_FOLDERS", 2),
                                      ("REMOVE_NONEXISTENT_ITEMS", 4)]),
    ("SaveStatus", enum.IntEnum, [("SUCCESS", 0), ("PARTIALLY_SAVED", 1), ("CORRUPTED", 2)]),
    ("StandardIpmFolder", enum.IntFlag, None),
]
CLASSES = ["FolderCreationOptions", "FolderInfo", "FolderInfoCollection", "ItemMovedEventArgs",
           "MessageAddedEventArgs", "MessageInfo", "MessageInfoCollection", "MessageStore", "PersonalStorage",
           "PersonalStorageLoadOptions", "PersonalStorageQueryBuilder", "PstItemCategory", "RestoredItemEntry",
           "SaveResult", "StorageProcessedEventArgs", "StorageProcessingEventArgs"]


class ModuleShapeTest(unittest.TestCase):
    def test_attributes_in_build_order(self):
        own = [k for k in vars(pst) if not (k.startswith("__") and k.endswith("__"))]
        self.assertEqual(own, [e[0] for e in ENUMS] + CLASSES)
        self.assertEqual(pst.__package__, "tarvex.email.storage")
        self.assertFalse(hasattr(pst, "__path__"))

    def test_interface_sets(self):
        collection = {_interop._IterableWrapper, _interop._IListWrapper, _interop._IColWrapper}
        cases = ((pst.PersonalStorage, {_interop._IDisposableWrapper}),
                 (pst.FolderInfoCollection, collection | {_generic._IterableWrapper_CC81B548}),
                 (pst.MessageInfoCollection, collection | {_generic._IterableWrapper_19DD6FC8}))
        for cls, expected in cases:
            with self.subTest(cls=cls.__name__):
                self.assertEqual(set(cls._additional_interfaces), expected)
                self.assertEqual(set(cls._implicit_interfaces), expected)
        for name in CLASSES:
            if name not in ("PersonalStorage", "FolderInfoCollection", "MessageInfoCollection"):
                self.assertNotIn("_additional_interfaces", vars(getattr(pst, name)))

    def test_query_builder_derives_from_the_mail_query_builder(self):
        self.assertEqual(pst.PersonalStorageQueryBuilder.__mro__,
                         (pst.PersonalStorageQueryBuilder, search.MailQueryBuilder, object))

    def test_storage_is_a_context_manager_without_constructor(self):
        d = vars(pst.PersonalStorage)
        self.assertEqual(list(d)[list(d).index("__enter__"):][:4], ["__enter__", "__exit__", "from_file", "from_stream"])
        with self.assertRaises(TypeError) as cm:
            pst.PersonalStorage()
        self.assertEqual(str(cm.exception), "type has no available constructor")
        with self.assertRaises(TypeError):
            class Derived(pst.PersonalStorage):
                pass


class EnumerationTest(Oracle):
    def test_members_and_bases(self):
        for name, base, members in ENUMS:
            cls = getattr(pst, name)
            with self.subTest(enum=name):
                self.assertTrue(issubclass(cls, base))
                if base is enum.IntEnum:
                    self.assertFalse(issubclass(cls, enum.IntFlag))
                if members is not None:
                    self.assertEqual([(k, int(v)) for k, v in cls.__members__.items()], members)
        self.assertEqual(len(pst.OutlookCategoryColor.__members__), 26)
        self.assertEqual(pst.OutlookCategoryColor.NONE, -1)
        self.assertIs(pst.OutlookCategoryColor(24), pst.OutlookCategoryColor.DARK_CRANBERRY)
        self.assertEqual(len(pst.StandardIpmFolder.__members__), 14)
        self.assertIs(pst.StandardIpmFolder(13), pst.StandardIpmFolder.RSS_FEEDS)
        both = pst.RestoreOptions.RECURSIVE | pst.RestoreOptions.REMOVE_NONEXISTENT_ITEMS
        self.assertIsInstance(both, pst.RestoreOptions)
        self.assertEqual(both, 5)

    def test_arguments_cross_as_their_values(self):
        category = pst.PstItemCategory("work", pst.OutlookCategoryColor.NONE)
        self.assertCalls('ctor_000_PstItemCategory "work" -1')
        self.assertIsInstance(category, pst.PstItemCategory)

    def test_only_members_of_the_class_convert(self):
        s = storage_of(self)
        for value, shown in ((pst.FileFormatVersion.UNICODE, "FileFormatVersion"), (0, "int"), (None, "NoneType")):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as cm:
                    s.convert_to(value)
                self.assertEqual(str(cm.exception), "can't build FileFormat value from '%s'" % shown)
        with self.assertRaises(TypeError) as cm:
            pst.PstItemCategory("work", 3)
        self.assertEqual(str(cm.exception), "can't build OutlookCategoryColor value from 'int'")
        self.assertNoCalls()

    def test_results_are_members(self):
        s = storage_of(self)
        self.assertIs(s.format, pst.FileFormat.PST)
        self.assertIs(pst.PstItemCategory("a", pst.OutlookCategoryColor.RED).color, pst.OutlookCategoryColor.RED)
        info = pst.MessageInfo()
        self.neutral("get_Importance", "get_Sensitivity")  # a listing's entry no store made
        self.assertIs(info.importance, pst.MapiImportance.LOW)
        self.assertIs(info.sensitivity, pst.MapiSensitivity.NONE)
        folder = s.root_folder
        self.ref.script("call_000_GetPredefinedType", "int", 3)
        self.assertIs(folder.get_predefined_type(True), pst.StandardIpmFolder.SENT_ITEMS)
        # a flag class takes values that are no single member
        self.ref.script("call_000_GetPredefinedType", "int", 96)
        got = folder.get_predefined_type(False)
        self.assertIsInstance(got, pst.StandardIpmFolder)
        self.assertEqual(int(got), 96)


def storage_of(case, name="store.pst"):
    touch(name)
    s = pst.PersonalStorage.from_file(name)
    case.assertIs(type(s), pst.PersonalStorage)
    case.ref.reset()
    return s


class PersonalStorageTest(Oracle):
    def test_factory_routing(self):
        touch("a.pst")
        options = pst.PersonalStorageLoadOptions()
        self.ref.reset()
        for factory, args, kwargs, call in (
                ("from_file", ("a.pst",), {}, 'call_000_FromFile "a.pst"'),
                ("from_file", ("a.pst", True), {}, 'call_001_FromFile "a.pst" true'),
                ("from_file", ("a.pst", options), {}, 'call_002_FromFile "a.pst" %s' % oid(options)),
                ("from_file", (), {"file_name": "a.pst", "load_options": None}, 'call_002_FromFile "a.pst" null'),
                ("from_stream", (io.BytesIO(), False), {}, "call_000_FromStream stream{2} false"),
                ("from_stream", (io.BytesIO(), None), {}, "call_001_FromStream stream{2} null"),
                ("from_stream", (io.BytesIO(),), {}, "call_002_FromStream stream{2}"),
                ("create", ("n.pst", pst.FileFormatVersion.UNICODE), {}, 'call_000_Create "n.pst" 0'),
                ("create", (io.BytesIO(), pst.FileFormatVersion.ANSI), {}, "call_001_Create stream{2} 1"),
                ("create", (io.BytesIO(), pst.FileFormatVersion.UNICODE, True), {}, "call_002_Create stream{2} 0 true")):
            with self.subTest(factory=factory, args=args, kwargs=kwargs):
                self.ref.reset()
                s = getattr(pst.PersonalStorage, factory)(*args, **kwargs)
                self.assertIs(type(s), pst.PersonalStorage)
                self.assertCalls(call)
                del s  # one writable store per file: the next one opens it again

    def test_factory_refusals(self):
        for factory, args, count, second in (
                ("from_file", ("a.pst", 1), 3, "can't build bool from 'int'"),
                ("create", ("a.pst", 0), 3, None),
                ("from_stream", (1,), 3, None)):
            with self.subTest(factory=factory, args=args):
                with self.assertRaises(TypeError) as cm:
                    getattr(pst.PersonalStorage, factory)(*args)
                errors = self.assertErrorList(cm, count)
                if second:
                    self.assertEqual(errors[1], second)
        self.assertNoCalls()

    def test_member_routing(self):
        s = storage_of(self)
        h = oid(s)
        info = pst.MessageInfo()
        folder = pst.FolderInfo()
        self.ref.reset()
        cases = [
            (s.load, ("a.pst",), {}, 'call_000_Load %s "a.pst"' % h),
            (s.load, (io.BytesIO(),), {}, "call_001_Load %s stream{2}" % h),
            (s.save_as, ("o.pst", pst.FileFormat.OST), {}, 'call_000_SaveAs %s "o.pst" 1' % h),
            (s.save_as, (io.BytesIO(), pst.FileFormat.PST), {}, "call_001_SaveAs %s stream{2} 0" % h),
            (s.extract_message, (None,), {}, "call_000_ExtractMessage %s null" % h),
            (s.extract_message, (info,), {}, "call_000_ExtractMessage %s %s" % (h, oid(info))),
            (s.extract_message, (b"\x01\x02",), {}, "call_001_ExtractMessage %s bytes[2]" % h),
            (s.extract_message, ("AB",), {}, 'call_002_ExtractMessage %s "AB"' % h),
            (s.get_folder_by_id, (b"\x01",), {}, "call_000_GetFolderById %s bytes[1]" % h),
            (s.get_folder_by_id, ("AB",), {}, 'call_001_GetFolderById %s "AB"' % h),
            (s.get_parent_folder, ("AB",), {}, 'call_000_GetParentFolder %s "AB"' % h),
            (s.get_parent_folder, (bytearray(b"\x01"),), {}, "call_001_GetParentFolder %s bytes[1]" % h),
            (s.merge_with, ([io.BytesIO()],), {}, "call_000_MergeWith %s generic{2}" % h),
            (s.merge_with, (), {"source_streams": [io.BytesIO()]}, "call_001_MergeWith %s generic{2}" % h),
            (s.split_into, (1000, "out"), {}, 'call_000_SplitInto %s 1000 "out"' % h),
            (s.split_into, ([], "out"), {}, 'call_001_SplitInto %s generic{2} "out"' % h),
            (s.split_into, (1000, "p", "out"), {}, 'call_002_SplitInto %s 1000 "p" "out"' % h),
            (s.split_into, ([], "p", "out"), {}, 'call_003_SplitInto %s generic{2} "p" "out"' % h),
            (s.move_item, (info, folder), {}, "call_000_MoveItem %s %s %s" % (h, oid(info), oid(folder))),
            # a FolderInfo is no MessageInfo unless the managed side calls it assignable
            (s.move_item, (folder, None), {}, ("btp_IsAssignable %s" % oid(folder),
                                               "call_001_MoveItem %s %s null" % (h, oid(folder)))),
            (s.create_predefined_folder, ("In", pst.StandardIpmFolder.INBOX, True), {},
             'call_000_CreatePredefinedFolder %s "In" 0 true' % h),
            (s.create_predefined_folder, ("In", pst.StandardIpmFolder.TASKS), {},
             'call_001_CreatePredefinedFolder %s "In" 9' % h),
            (s.get_predefined_folder, (pst.StandardIpmFolder.JUNK_EMAIL,), {},
             "call_000_GetPredefinedFolder %s 11" % h),
            (s.extract_property, (b"\x01", 0x0037001F), {}, "call_000_ExtractProperty %s bytes[1] 3604511" % h),
        ]
        for member, args, kwargs, call in cases:
            with self.subTest(member=member.__name__, args=args):
                self.ref.reset()
                self.neutral((call[-1] if isinstance(call, tuple) else call).split(" ")[0])  # the binding alone
                member(*args, **kwargs)
                self.assertCalls(*call) if isinstance(call, tuple) else self.assertCalls(call)

    def test_overload_refusals_list_every_message(self):
        s = storage_of(self)
        with self.assertRaises(TypeError) as cm:
            s.get_folder_by_id(1)
        self.assertEqual(self.assertErrorList(cm, 2), ["can't build byte[] from 'int'", "can't build String from 'int'"])
        with self.assertRaises(TypeError) as cm:
            s.split_into("out")
        self.assertErrorList(cm, 4)
        with self.assertRaises(TypeError):
            s.find_and_extract_soft_deleted_items(1)
        self.assertNoCalls()

    def test_results(self):
        s = storage_of(self)
        self.assertIs(type(s.root_folder), pst.FolderInfo)
        with self.assertRaises(RuntimeError) as cm:  # no model writes the store's message store
            s.store
        self.assertIn("does not model PersonalStorage.Store.", str(cm.exception))
        self.neutral("call_001_GetFolderById")  # an unknown id is refused by the store itself
        self.assertIs(type(s.get_folder_by_id("x")), pst.FolderInfo)
        self.neutral("call_000_TryToSaveMessage")
        self.assertIs(type(s.try_to_save_message("x", io.BytesIO())), pst.SaveResult)
        self.assertIsInstance(s.can_write, bool)
        self.neutral("call_002_ExtractMessage")  # an unknown id is refused by the store itself
        self.assertIs(type(s.extract_message("x")), email.mapi.MapiMessage)

    def test_dispose_once_per_exit(self):
        s = storage_of(self)
        with s as inner:
            self.assertIs(inner, s)
            self.assertNoCalls()
        self.assertCalls("Dispose %s" % oid(s))
        self.ref.reset()
        with s:
            pass
        self.assertEntries("Dispose")
        self.assertIsInstance(s.root_folder, pst.FolderInfo)  # the handle stays with the wrapper
        gc.collect()
        live = self.ref.counter("live")
        del s, inner
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live - 1)  # given back at deallocation, once


class TryToGetFolderTest(Oracle):
    def test_out_list_receives_the_folder(self):
        s = storage_of(self)
        folder = pst.FolderInfo()
        for initial, rest, answer in (([], [], 1), ([None, 1], [1], 0), ([folder, 2], [2], 1)):
            with self.subTest(initial=initial):
                self.ref.script("call_000_TryToGetFolderById", "int", answer)
                out = list(initial)
                self.assertIs(s.try_to_get_folder_by_id("AB", out), bool(answer))
                self.assertEqual(out[1:], rest)
                if initial and initial[0] is folder:
                    self.assertIsInstance(out[0], pst.FolderInfo)
                    self.assertIsNot(out[0], folder)
                else:
                    self.assertIsNone(out[0])

    def test_refusals_call_nothing(self):
        s = storage_of(self)
        for bad, text in ((None, "argument should be empty list or list contains default value, not 'NoneType'"),
                          ((), "argument should be empty list or list contains default value, not 'tuple'"),
                          (["x"], "can't build FolderInfo value from 'str'")):
            with self.subTest(bad=bad):
                with self.assertRaises(TypeError) as cm:
                    s.try_to_get_folder_by_id("AB", bad)
                self.assertEqual(str(cm.exception), text)

        class Sub(list):
            pass
        with self.assertRaises(TypeError):
            s.try_to_get_folder_by_id("AB", Sub())
        self.assertNoCalls()

    def test_failures_give_the_handles_back(self):
        s = storage_of(self)
        folder = pst.FolderInfo()
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(5):
            self.ref.script("call_000_TryToGetFolderById", "kind", 1)  # a second handle in the clean-up slot
            out = [folder]
            s.try_to_get_folder_by_id("AB", out)
            del out
            self.ref.script("call_000_TryToGetFolderById", "kind", 3)  # fills both slots, then raises
            out = [folder, 1]
            with self.assertRaises(RuntimeError):
                s.try_to_get_folder_by_id("AB", out)
            self.assertIs(out[0], folder)
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


class FolderInfoTest(Oracle):
    def setUp(self):
        super().setUp()
        self.folder = pst.FolderInfo()
        self.query = search.MailQuery._cast_to(self.retyped("Tarvex.Email.Tools.Search.MailQuery")).value
        self.ref.reset()

    def route(self, member, cases):
        h = oid(self.folder)
        for args, kwargs, call in cases:
            with self.subTest(member=member, args=args, kwargs=kwargs):
                self.ref.reset()
                self.neutral(call.split(" ")[0])  # the binding alone
                getattr(self.folder, member)(*args, **kwargs)
                self.assertEqual(self.ref.calls()[0], call % h)  # the wrapping of the result may follow
        self.ref.reset()

    def test_get_contents_matrix(self):
        q = oid(self.query)
        self.route("get_contents", [
            ((), {}, "call_001_GetContents %s"),
            ((True,), {}, "call_000_GetContents %s true"),
            ((pst.MessageKind.FOLDER_ASSOCIATED_INFORMATION,), {}, "call_002_GetContents %s 2"),
            ((self.query,), {}, "call_003_GetContents %%s %s" % q),
            ((None,), {}, "call_003_GetContents %s null"),
            ((self.query, 0, 50), {}, "call_004_GetContents %%s %s 0 50" % q),
            ((0, 50), {}, "call_005_GetContents %s 0 50"),
            ((), {"start_index": 5, "count": 10}, "call_005_GetContents %s 5 10")])
        with self.assertRaises(TypeError) as cm:
            self.folder.get_contents(1)
        self.assertErrorList(cm, 6)
        with self.assertRaises(TypeError) as cm:
            self.folder.get_contents(0, 2 ** 31)
        self.assertErrorList(cm, 6)
        self.assertNoCalls()
        self.assertIs(type(self.folder.get_contents()), pst.MessageInfoCollection)

    def test_sister_overload_sets(self):
        self.route("enumerate_messages", [
            ((), {}, "call_000_EnumerateMessages %s"),
            ((None,), {}, "call_001_EnumerateMessages %s null"),
            ((pst.MessageKind.NORMAL,), {}, "call_002_EnumerateMessages %s 1"),
            ((3, 4), {}, "call_003_EnumerateMessages %s 3 4")])
        self.route("add_sub_folder", [
            (("n",), {}, 'call_001_AddSubFolder %s "n"'),
            (("n", True), {}, 'call_000_AddSubFolder %s "n" true'),
            (("n", "IPF.Note"), {}, 'call_002_AddSubFolder %s "n" "IPF.Note"'),
            (("n", None), {}, 'call_002_AddSubFolder %s "n" null')])
        self.route("get_sub_folder", [
            (("n",), {}, 'call_000_GetSubFolder %s "n"'),
            (("n",), {"ignore_case": True}, 'call_001_GetSubFolder %s "n" true'),
            (("n", False, True), {}, 'call_002_GetSubFolder %s "n" false true')])
        self.route("get_sub_folders", [
            ((), {}, "call_000_GetSubFolders %s"),
            ((pst.FolderKind.SEARCH,), {}, "call_001_GetSubFolders %s 2"),
            ((None,), {}, "call_002_GetSubFolders %s null")])
        self.route("delete_child_items", [((None,), {}, "call_000_DeleteChildItems %s generic{0}"),
                                          ((["a", "b"],), {}, "call_000_DeleteChildItems %s generic{2}")])
        for member, args, count in (("add_sub_folder", ("n", 1), 4), ("enumerate_folders", (1,), 2),
                                    ("merge_with", (1,), 2)):
            with self.subTest(member=member):
                with self.assertRaises(TypeError) as cm:
                    getattr(self.folder, member)(*args)
                self.assertErrorList(cm, count)
        self.assertNoCalls()

    def test_single_overload_refusals(self):
        for member, args, text in (
                ("delete_child_item", ("AB",), "can't build byte[] from 'str'"),
                ("delete_child_items", (1,), "can't build IEnumerable value from 'int'"),
                ("get_predefined_type", (1,), "can't build bool from 'int'"),
                ("move_contents", ("x",), "can't build FolderInfo value from 'str'")):
            with self.subTest(member=member):
                with self.assertRaises(TypeError) as cm:
                    getattr(self.folder, member)(*args)
                self.assertEqual(str(cm.exception), text)
        with self.assertRaises(TypeError):
            self.folder.enumerate_mapi_messages(1)
        self.assertNoCalls()

    def test_results(self):
        self.assertIs(type(self.folder.get_sub_folders()), pst.FolderInfoCollection)
        self.assertIs(type(self.folder.add_sub_folder("n")), pst.FolderInfo)
        self.neutral("get_ContentCount", "get_HasSubFolders")  # a folder no store made
        self.assertIsInstance(self.folder.content_count, int)
        self.assertIsInstance(self.folder.has_sub_folders, bool)

    def test_creation_options(self):
        opts = pst.FolderCreationOptions(True, False)
        self.assertCalls("ctor_001_FolderCreationOptions true false")
        self.ref.reset()
        pst.FolderCreationOptions()
        pst.FolderCreationOptions(True, True, "IPF.Note")
        self.assertEntries("ctor_000_FolderCreationOptions", "ctor_002_FolderCreationOptions")
        with self.assertRaises(TypeError) as cm:
            pst.FolderCreationOptions(True)
        self.assertErrorList(cm, 3)
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            opts.create_hierarchy = 1
        self.assertEqual(str(cm.exception), "can't build bool from 'int'")
        opts.container_class = None
        self.assertCalls("set_ContainerClass %s null" % oid(opts))
        self.ref.reset()
        self.folder.add_sub_folder("n", opts)
        self.assertCalls('call_003_AddSubFolder %s "n" %s' % (oid(self.folder), oid(opts)))


class SmallClassesTest(Oracle):
    def test_query_builder(self):
        b = pst.PersonalStorageQueryBuilder()
        info = pst.MessageInfo()
        self.ref.reset()
        for member, args, entry, result in (
                ("find_conversation_thread", (info,), "call_000_FindConversationThread", search.MailQuery),
                ("has_flags", (email.mapi.MapiMessageFlags.READ,), "call_000_HasFlags", search.MailQuery),
                ("has_no_subfolders", (), "call_000_HasNoSubfolders", search.MailQuery)):
            with self.subTest(member=member):
                self.ref.reset()
                if member != "find_conversation_thread":
                    self.neutral(entry)  # the query form the binding passes; the builder is not modelled
                self.assertIs(type(getattr(b, member)(*args)), result)
                self.assertEqual(self.ref.entries()[0], entry)
        for prop, result in (("only_folders_created_by_user", search.BoolComparisonField),
                             ("message_size", search.IntComparisonField),
                             ("folder_name", search.StringComparisonField)):
            with self.subTest(prop=prop):
                self.assertIs(type(getattr(b, prop)), result)
        with self.assertRaises(TypeError) as cm:
            b.has_flags(1)
        self.assertEqual(str(cm.exception), "can't build MapiMessageFlags value from 'int'")
        with self.assertRaises(TypeError):
            b.has_subfolders(1)
        with self.assertRaises(TypeError):
            pst.PersonalStorageQueryBuilder(1)

    @generic_answers_on()
    def test_store_options_and_events(self):
        s = storage_of(self)
        store = s.store
        self.ref.reset()
        self.neutral("call_000_IsPasswordValid", "call_000_ChangeDisplayName")
        self.assertIsInstance(store.is_password_valid("pw"), bool)
        store.change_display_name(None)
        self.assertCalls('call_000_IsPasswordValid %s "pw"' % oid(store), "call_000_ChangeDisplayName %s null" % oid(store))
        opts = pst.PersonalStorageLoadOptions()
        opts.writable = True
        self.assertIs(opts.writable, True)
        with self.assertRaises(TypeError) as cm:
            opts.leave_stream_open = 0
        self.assertEqual(str(cm.exception), "can't build bool from 'int'")
        info, folder = pst.MessageInfo(), pst.FolderInfo()
        self.ref.reset()
        pst.ItemMovedEventArgs(info)
        pst.ItemMovedEventArgs(folder=folder)
        pst.ItemMovedEventArgs("id", None)
        self.assertEntries("ctor_000_ItemMovedEventArgs", "ctor_001_ItemMovedEventArgs", "ctor_002_ItemMovedEventArgs")
        with self.assertRaises(TypeError) as cm:
            pst.ItemMovedEventArgs(1)
        self.assertErrorList(cm, 3)
        with self.assertRaises(TypeError) as cm:
            pst.MessageAddedEventArgs("id", email.MailMessage())
        self.assertEqual(str(cm.exception), "can't build MapiMessage value from 'tarvex.email.MailMessage'")
        for cls in (pst.MessageStore, pst.StorageProcessedEventArgs, pst.StorageProcessingEventArgs, pst.SaveResult,
                    pst.RestoredItemEntry):
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError) as cm:
                    cls()
                self.assertEqual(str(cm.exception), "type has no available constructor")

    def test_results_and_categories(self):
        s = storage_of(self)
        self.neutral("call_000_TryToSaveMessage")
        result = s.try_to_save_message("id", io.BytesIO())
        self.neutral("get_Status")
        self.assertIs(result.status, pst.SaveStatus.SUCCESS)
        self.assertIsInstance(result.attachments, _generic._ListWrapper_0C54E233)
        self.neutral("call_000_GetCategories")
        categories = s.get_categories()
        self.assertIsInstance(categories, _generic._ListWrapper_2EE715E6)
        category = pst.PstItemCategory(name=None, color=pst.OutlookCategoryColor.BLUE)
        self.assertEqual(self.ref.calls()[-1], "ctor_000_PstItemCategory null 7")
        categories.append(category)
        self.assertEqual(len(categories), 1)
        self.assertIsInstance(categories[0], pst.PstItemCategory)
        with self.assertRaises(TypeError) as cm:
            categories.append("x")
        self.assertEqual(str(cm.exception), "can't build PstItemCategory value from 'str'")


CHILD = r"""
import atexit, io, json, os, shutil, tempfile
import tarvex.email.storage.pst as pst
os.chdir(tempfile.mkdtemp())  # the child's own file, removed at exit
atexit.register(shutil.rmtree, os.getcwd(), True)
open("s.pst", "wb").close()
CASES = [
    ("from_file", lambda: pst.PersonalStorage.from_file("s.pst")),
    ("from_file again", lambda: pst.PersonalStorage.from_file("s.pst")),
    ("create", lambda: pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)),
    ("type_of", lambda: pst.PersonalStorage._type_of()),
    ("folder", lambda: pst.FolderInfo()),
    ("options", lambda: pst.PersonalStorageLoadOptions()),
]
print("OUT " + json.dumps({k: run(v) for k, v in CASES}))
"""

OWN = "TypeError"


class BindingFailureTest(unittest.TestCase):
    def test_own_table(self):
        results = missing_entries_child(CHILD, [(STORAGE, "btp_CastTo")])
        for case in ("from_file", "from_file again", "create", "type_of"):
            with self.subTest(case=case):
                self.assertEqual(results[case], [[OWN, binding_text(STORAGE, "btp_CastTo")]])
        self.assertEqual(results["folder"], ["ok", "FolderInfo"])
        self.assertEqual(results["options"], ["ok", "PersonalStorageLoadOptions"])

    def test_disposable_table_is_a_referenced_failure(self):
        results = missing_entries_child(CHILD, [(DISPOSABLE, "btp_TypeOf")])
        for case in ("from_file", "from_file again", "create"):
            with self.subTest(case=case):
                self.assertEqual(results[case], [[OWN, "one or more refereced type is not initialized"],
                                                 [OWN, binding_text(DISPOSABLE, "btp_TypeOf")]])
        self.assertEqual(results["folder"], ["ok", "FolderInfo"])

    def test_folder_table(self):
        results = missing_entries_child(CHILD, [(FOLDER, "get_Properties")])
        self.assertEqual(results["folder"], [[OWN, binding_text(FOLDER, "get_Properties")]])
        self.assertEqual(results["from_file"], ["ok", "PersonalStorage"])


if __name__ == "__main__":
    unittest.main()
