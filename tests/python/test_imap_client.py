"""ImapClient: constructor and operation overload routing against the call log,
the error lists of 2 to 32 texts, the optional bool and the out list of the
folder test, properties and the static folder name, the monitoring types, the
client bases and settings of the IMAP types, binding failures and handle
balance."""
import datetime
import gc
import io
import unittest

import tarvex.email as email
import tarvex.email.clients as clients
import tarvex.email.clients.imap as imap
import tarvex.email.clients.imap.models as models
from oracle import Oracle, oid, ticks
from support import missing_entries_child, new_user, untouched_str
from support import generic_answers_for  # noqa: E402


NS = "VekNs_Tarvex.VekNs_Email.VekNs_Clients.VekNs_Imap.VekCs_"
CLIENT = NS + "ImapClie_014850D2"
SEC = clients.SecurityOptions(0)


class ClientTest(Oracle):
    def client(self):
        c = imap.ImapClient()
        self.ref.reset()
        return c

    def route(self, method, args, kwargs, entry):
        """Calls `method` and returns the one entry line the call logged, which names `entry`."""
        self.ref.reset()
        self.neutral(entry)
        method(*args, **kwargs)
        # the entry's line, without the assignability tests of earlier overloads and result wrapping
        calls = [l for l in self.ref.calls() if l.split(" ", 1)[0].startswith(("call_", "ctor_"))]
        self.assertEqual(len(calls), 1, calls)
        self.assertEqual(calls[0].split(" ", 1)[0], entry)
        return calls[0]


@generic_answers_for
class ConstructorTest(ClientTest):
    def test_routing(self):
        token = clients.TokenProvider.Google.get_instance("id", "secret", "refresh")
        cases = [((), {}, "ctor_000_ImapClient"),
                 (("h",), {}, 'ctor_001_ImapClient "h"'),
                 ((None,), {}, "ctor_001_ImapClient null"),
                 (("h", SEC), {}, 'ctor_002_ImapClient "h" 0'),
                 (("h", 993), {}, 'ctor_003_ImapClient "h" 993'),
                 ((), {"host": "h", "port": 993}, 'ctor_003_ImapClient "h" 993'),
                 (("h", "u", "p"), {}, 'ctor_005_ImapClient "h" "u" "p"'),
                 (("h", "u", None), {}, 'ctor_005_ImapClient "h" "u" null'),
                 (("h", 993, "u", "p"), {}, 'ctor_007_ImapClient "h" 993 "u" "p"'),
                 (("h", "u", "a", True), {}, 'ctor_009_ImapClient "h" "u" "a" true'),
                 (("h", 1, "u", "a", False, SEC), {}, 'ctor_012_ImapClient "h" 1 "u" "a" false 0')]
        for args, kwargs, line in cases:
            with self.subTest(line=line):
                self.ref.reset()
                imap.ImapClient(*args, **kwargs)
                self.assertEqual(self.ref.calls()[0], line)
        self.ref.reset()
        c = imap.ImapClient("h", "u", token)
        self.assertEqual(self.ref.calls()[0], 'ctor_013_ImapClient "h" "u" {0:%s}' % oid(token))
        self.assertIsInstance(c, clients.EmailClient)

    def test_nothing_fits_lists_seventeen_errors(self):
        with self.assertRaises(TypeError) as cm:
            imap.ImapClient("h", None, "a", "b")
        errors = self.assertErrorList(cm, 17)
        self.assertIn("integer argument expected, got 'NoneType'", errors)
        self.assertIn("can't build SecurityOptions value from 'str'", errors)
        self.assertIn("can't build ITokenProvider value from 'str'", errors)
        self.assertEqual(self.ref.entries(), [])

    def test_managed_failure_is_final(self):
        self.ref.raise_next("ctor_001_ImapClient", "InvalidOperationException", "no host")
        with self.assertRaises(RuntimeError):
            imap.ImapClient("h")
        self.assertEqual(self.ref.entries(), ["ctor_001_ImapClient"])


class OperationRoutingTest(ClientTest):
    def test_session_and_folder_operations(self):
        c = self.client()
        h = oid(c)
        info = imap.ImapIdentificationInfo()
        cases = [
            (c.noop, (), {}, "call_001_Noop %s" % h),
            (c.noop, (None,), {}, "call_000_Noop %s {0:null}" % h),
            (c.introduce_client, (), {}, "call_000_IntroduceClient %s" % h),
            (c.introduce_client, (None,), {}, "call_001_IntroduceClient %s {0:null}" % h),
            (c.introduce_client, (info,), {}, "call_002_IntroduceClient %s %s" % (h, oid(info))),
            (c.stop_monitoring, (), {}, "call_001_StopMonitoring %s" % h),
            (c.select_folder, ("INBOX",), {}, 'call_002_SelectFolder %s "INBOX"' % h),
            (c.select_folder, ("INBOX", True), {}, 'call_003_SelectFolder %s "INBOX" true' % h),
            (c.select_folder, ("INBOX", False), {}, 'call_003_SelectFolder %s "INBOX" false' % h),
            (c.select_folder, ("INBOX", None), {}, 'call_003_SelectFolder %s "INBOX" null' % h),
            (c.select_folder, (None, "x"), {}, 'call_000_SelectFolder %s {0:null} "x"' % h),
            (c.select_folder, (None, "x", True), {}, 'call_001_SelectFolder %s {0:null} "x" true' % h),
            (c.unselect_folder, (), {}, "call_001_UnselectFolder %s" % h),
            (c.unselect_folder, (True,), {}, "call_003_UnselectFolder %s true" % h),
            (c.unselect_folder, (None,), {}, "call_000_UnselectFolder %s {0:null}" % h),
            (c.move_folder, ("parent", "child"), {}, 'call_000_MoveFolder %s "parent" "child"' % h),
            (c.rename_folder, ("a", "b"), {}, 'call_001_RenameFolder %s "a" "b"' % h),
            (c.exist_folder, ("a",), {}, 'call_000_ExistFolder %s "a"' % h),
            (c.exist_folder, (None, "a"), {}, 'call_002_ExistFolder %s {0:null} "a"' % h),
            (c.list_folders, (), {}, "call_003_ListFolders %s" % h),
            (c.list_folders, (True,), {}, "call_005_ListFolders %s true" % h),
            (c.list_folders, ("p",), {}, 'call_004_ListFolders %s "p"' % h),
            (c.list_folders, (None,), {}, "call_000_ListFolders %s {0:null}" % h),
            (c.list_folders, ("p", True, imap.ListFoldersOptions(0), imap.ListFoldersReturnOptions(0)), {},
             'call_008_ListFolders %s "p" true 0 0' % h),
            (c.client_capabilities, (["A"],), {}, "call_000_ClientCapabilities %s generic{2}" % h),
            (c.client_capabilities, (("A",),), {}, "call_000_ClientCapabilities %s generic{3}" % h),
            (c.set_quota, ("r", "s", 5), {}, 'call_001_SetQuota %s "r" "s" 5' % h),
            (c.get_namespaces, (), {}, "call_000_GetNamespaces %s" % h),
        ]
        for method, args, kwargs, line in cases:
            with self.subTest(line=line):
                self.assertEqual(self.route(method, args, kwargs, line.split(" ", 1)[0]), line)

    def test_listing_fetching_and_saving(self):
        c = self.client()
        h = oid(c)
        fields = imap.ImapListFields(list(imap.ImapListFields)[0])
        cases = [
            (c.list_messages, (), {}, "call_012_ListMessages %s" % h),
            (c.list_messages, ("x",), {}, "call_013_ListMessages %s generic{2}" % h),
            (c.list_messages, (), {"folder_name": "x"}, 'call_015_ListMessages %s "x"' % h),
            (c.list_messages, (5,), {}, "call_018_ListMessages %s 5" % h),
            (c.list_messages, (), {"max_number_of_messages": 5}, "call_026_ListMessages %s 5" % h),
            (c.list_messages, (True,), {}, "call_014_ListMessages %s true" % h),
            (c.list_messages, (None,), {}, "call_007_ListMessages %s {0:null}" % h),
            (c.list_messages, ("x", True), {}, 'call_016_ListMessages %s "x" true' % h),
            (c.list_messages, ("x", [1, 2]), {}, 'call_002_ListMessages %s "x" generic{2}' % h),
            (c.list_messages, ("x",), {"sequence_number_lst": [1]}, 'call_003_ListMessages %s "x" generic{2}' % h),
            (c.list_messages, ("x", fields, 3), {}, 'call_000_ListMessages %s "x" %d 3' % (h, fields)),
            (c.list_message, (1,), {}, "call_003_ListMessage %s 1" % h),
            (c.list_message, ("u",), {}, 'call_006_ListMessage %s "u"' % h),
            (c.list_message, (None, 1), {}, "call_001_ListMessage %s {0:null} 1" % h),
            (c.list_message, ("u", ["F"]), {}, 'call_007_ListMessage %s "u" generic{2}' % h),
            (c.fetch_message, (1,), {}, "call_002_FetchMessage %s 1" % h),
            (c.fetch_message, ("u",), {}, 'call_005_FetchMessage %s "u"' % h),
            (c.fetch_message, (1, True), {}, "call_003_FetchMessage %s 1 true" % h),
            (c.fetch_messages, ([1, 2],), {}, "call_000_FetchMessages %s generic{2}" % h),
            (c.fetch_messages, (), {"uids": ["a"]}, "call_001_FetchMessages %s generic{2}" % h),
            (c.list_messages_by_page, (5, None), {}, "call_000_ListMessagesByPage %s 5 null" % h),
            (c.list_messages_by_page, (None, None), {}, "call_002_ListMessagesByPage %s null null" % h),
            (c.save_message, (1, "f.eml"), {}, 'call_007_SaveMessage %s 1 "f.eml"' % h),
            (c.save_message, ("u", "f.eml"), {}, 'call_006_SaveMessage %s "u" "f.eml"' % h),
            (c.get_message_threads, (None,), {}, "call_000_GetMessageThreads %s null" % h),
            (c.list_attachments, (3,), {}, "call_000_ListAttachments %s 3" % h),
        ]
        for method, args, kwargs, line in cases:
            with self.subTest(line=line):
                self.assertEqual(self.route(method, args, kwargs, line.split(" ", 1)[0]), line)
        line = self.route(c.save_message, (1, io.BytesIO()), {}, "call_004_SaveMessage")
        self.assertTrue(line.startswith("call_004_SaveMessage %s 1 stream{" % h), line)

    def test_append_copy_move_delete_and_flags(self):
        c = self.client()
        h = oid(c)
        msg = email.MailMessage()
        flags = imap.ImapMessageFlags.answered
        self.ref.reset()
        f = oid(flags)
        cases = [
            (c.append_message, (msg,), {}, "call_004_AppendMessage %s %s" % (h, oid(msg))),
            (c.append_message, ("box", "f.eml"), {}, 'call_007_AppendMessage %s "box" "f.eml"' % h),
            (c.append_messages, ([msg],), {}, "call_002_AppendMessages %s generic{2}" % h),
            (c.copy_message, (1, "box"), {}, 'call_002_CopyMessage %s 1 "box"' % h),
            (c.copy_messages, (1, 3, "box"), {}, 'call_001_CopyMessages %s 1 3 "box"' % h),
            (c.move_message, ("u", "box"), {}, 'call_007_MoveMessage %s "u" "box"' % h),
            (c.move_messages, ([1], "box"), {}, 'call_007_MoveMessages %s generic{2} "box"' % h),
            (c.move_messages, (), {"uid_set": ["a"], "folder_name": "box"},
             'call_015_MoveMessages %s generic{2} "box"' % h),
            (c.move_messages, (), {"message_info_set": [], "folder_name": "box", "commit_deletions": True},
             'call_017_MoveMessages %s generic{2} "box" true' % h),
            (c.commit_deletes, (), {}, "call_002_CommitDeletes %s" % h),
            (c.undelete_message, (1, 7), {}, "call_006_UndeleteMessage %s 1 7" % h),
            (c.delete_message, ("u", True), {}, 'call_008_DeleteMessage %s "u" true' % h),
            (c.delete_messages, ([1],), {}, "call_002_DeleteMessages %s generic{2}" % h),
            (c.delete_messages, ("a", "b"), {}, 'call_015_DeleteMessages %s "a" "b"' % h),
            (c.delete_messages, (), {"message_info_set": [], "modification_sequence": 9, "commit_now": False},
             "call_030_DeleteMessages %s generic{2} 9 false" % h),
            (c.add_message_flags, (1, flags), {}, "call_002_AddMessageFlags %s 1 %s" % (h, f)),
            (c.remove_message_flags, ("u", flags), {}, 'call_003_RemoveMessageFlags %s "u" %s' % (h, f)),
            # the first eight of change_message_flags put unique ids before sequence numbers
            (c.change_message_flags, ("u", flags), {}, 'call_000_ChangeMessageFlags %s "u" %s' % (h, f)),
            (c.change_message_flags, (1, flags), {}, "call_001_ChangeMessageFlags %s 1 %s" % (h, f)),
            (c.change_message_flags, (None, 1, flags), {}, "call_003_ChangeMessageFlags %s {0:null} 1 %s" % (h, f)),
            (c.add_message_flags, (None, 1, flags), {}, "call_000_AddMessageFlags %s {0:null} 1 %s" % (h, f)),
            (c.change_message_flags, ([1], flags, 4), {}, "call_020_ChangeMessageFlags %s generic{2} %s 4" % (h, f)),
            (c.change_message_flags, (), {"sequence_set": [1], "flags": flags},
             "call_017_ChangeMessageFlags %s generic{2} %s" % (h, f)),
            (c.backup, (None, "f.pst", None), {}, 'call_002_Backup %s null "f.pst" null' % h),
            (c.restore, (None, None), {}, "call_000_Restore %s null null" % h),
        ]
        for method, args, kwargs, line in cases:
            with self.subTest(line=line):
                self.assertEqual(self.route(method, args, kwargs, line.split(" ", 1)[0]), line)

    def test_error_lists_hold_every_overload(self):
        c = self.client()
        cases = [(c.noop, (1,), 2), (c.select_folder, ("x", 1), 4), (c.exist_folder, ("x", ()), 4),
                 (c.exist_folder, ("x", None), 4), (c.list_folders, ("p", True, 1, 2), 10),
                 (c.client_capabilities, (1,), 2), (c.fetch_message, (5, 1), 6), (c.list_messages, ("x", 5), 27),
                 (c.move_messages, (object(),), 20), (c.delete_messages, (object(),), 32),
                 (c.add_message_flags, (1, 2), 28), (c.change_message_flags, (1, 2), 28)]
        for method, args, count in cases:
            with self.subTest(method=method.__name__, count=count):
                with self.assertRaises(TypeError) as cm:
                    method(*args)
                self.assertErrorList(cm, count)
        self.assertEqual(self.ref.entries(), [])
        with self.assertRaises(TypeError) as cm:
            c.list_attachments("x")  # one overload: the converter's own error
        self.assertEqual(str(cm.exception), "integer argument expected, got 'str'")

    def test_managed_failure_stops_the_trial(self):
        c = self.client()
        self.ref.raise_next("call_012_ListMessages", "InvalidOperationException", "closed")
        with self.assertRaises(RuntimeError):
            c.list_messages()
        self.assertEqual(self.ref.entries(), ["call_012_ListMessages"])


class LongTextTest(ClientTest):
    def test_str_of_two_to_the_31_code_points_is_refused(self):
        big = untouched_str(2 ** 31)
        if big is None:
            self.skipTest("no room for a str of 2**31 code points")
        message = "string is longer than INT32 code units"
        c = self.client()
        # one overload, a property: the converter's OverflowError itself, nothing called
        info = imap.ImapIdentificationInfo()
        self.ref.reset()
        for name, call in (("static method", lambda: imap.ImapClient.set_default_folder(big)),
                           ("client property", lambda: setattr(c, "delimiter", big)),
                           ("info property", lambda: setattr(info, "name", big))):
            with self.subTest(call=name):
                with self.assertRaises(OverflowError) as cm:
                    call()
                self.assertEqual(str(cm.exception), message)
        # in an overload trial, the text of each overload that took the str as a String
        cases = [(c.select_folder, (big,), {}, [2, 3]), (c.exist_folder, (big,), {}, [0, 1]),
                 (c.list_messages, (), {"folder_name": big}, None), (imap.ImapClient, (big, 993), {}, None)]
        for method, args, kwargs, where in cases:
            with self.subTest(method=getattr(method, "__name__", method)):
                with self.assertRaises(TypeError) as cm:
                    method(*args, **kwargs)
                errors = cm.exception.args[0]
                self.assertIsInstance(errors, list)
                found = [i for i, e in enumerate(errors) if e == message]
                self.assertTrue(found, errors)
                if where is not None:
                    self.assertEqual(found, where)
        self.assertEqual(self.ref.entries(), [])
        del big


class ExistFolderTest(ClientTest):
    def test_out_list_receives_the_folder(self):
        c = self.client()
        folder = self.retyped("Tarvex.Email.Clients.Imap.ImapFolderInfo", imap.ImapFolderInfo)
        for initial, rest in (([], []), ([None, 1, 2], [1, 2]), ([folder, 3], [3])):
            with self.subTest(initial=len(initial)):
                self.ref.script("call_001_ExistFolder", "int", 1)
                out = list(initial)
                self.assertIs(c.exist_folder("a", out), True)
                self.assertEqual(out[1:], rest)
                if initial and initial[0] is folder:
                    # the default's object comes back in a new wrapper
                    self.assertIsInstance(out[0], imap.ImapFolderInfo)
                    self.assertIsNot(out[0], folder)
                else:
                    self.assertIsNone(out[0])

    def test_clean_up_slot_and_failure_keep_the_balance(self):
        c = self.client()
        folder = self.retyped("Tarvex.Email.Clients.Imap.ImapFolderInfo", imap.ImapFolderInfo)
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(5):
            self.ref.script("call_001_ExistFolder", "kind", 1)  # a second handle in the clean-up slot
            out = [folder]
            c.exist_folder("a", out)
            del out
            self.ref.script("call_003_ExistFolder", "kind", 3)  # fills both slots, then raises
            out = [folder, 1]
            with self.assertRaises(RuntimeError):
                c.exist_folder(None, "a", out)
            self.assertIs(out[0], folder)
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)

    def test_same_handle_in_both_slots_is_owned_once(self):
        c = self.client()
        folder = self.retyped("Tarvex.Email.Clients.Imap.ImapFolderInfo", imap.ImapFolderInfo)
        gc.collect()
        live = self.ref.counter("live")
        for entry, args, flags in (("call_001_ExistFolder", ("a",), 4), ("call_003_ExistFolder", (None, "a"), 4)):
            with self.subTest(entry=entry):
                for _ in range(3):
                    self.ref.script(entry, "int", 1)
                    self.ref.script(entry, "kind", flags)
                    out = [folder]
                    self.assertIs(c.exist_folder(*(args + (out,))), True)
                    self.assertIsInstance(out[0], imap.ImapFolderInfo)
                    self.ref.reset()
                    self.neutral("get_Name")  # read-only, written by no model: the handle alone
                    out[0].name  # the wrapper's handle is still live
                    self.assertEqual(self.ref.calls(), ["get_Name %s" % oid(out[0])])
                    del out
                    # the same handle twice, then a raise: freed once, the list untouched
                    self.ref.script(entry, "kind", flags | 2)
                    out = [folder]
                    with self.assertRaises(RuntimeError):
                        c.exist_folder(*(args + (out,)))
                    self.assertIs(out[0], folder)
                    del out
        self.neutral("get_Name")
        folder.name
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


@generic_answers_for
class PropertyTest(ClientTest):
    def test_setters_and_refusals(self):
        c = self.client()
        h = oid(c)
        c.auto_commit = True
        c.delimiter = None
        c.current_folder = None
        c.allowed_authentication = imap.ImapKnownAuthenticationType.IMAP_LOGIN
        self.assertEqual(self.ref.calls(), ["set_AutoCommit %s true" % h, "set_Delimiter %s null" % h,
                                            "set_CurrentFolder %s null" % h,
                                            "set_AllowedAuthentication %s %d" % (h, 0x10000000)])
        for name, value, message in (("auto_commit", 1, "can't build bool from 'int'"),
                                     ("allowed_authentication", 3,
                                      "can't build ImapKnownAuthenticationType value from 'int'"),
                                     ("current_folder", email.MailMessage(),
                                      "can't build ImapFolderInfo value from 'tarvex.email.MailMessage'")):
            with self.subTest(name=name):
                with self.assertRaises(TypeError) as cm:
                    setattr(c, name, value)
                self.assertEqual(str(cm.exception), message)

    def test_getters(self):
        c = self.client()
        self.assertEqual(type(c.thread_algorithms).__name__, "_ArrayWrapper_CBE911FC")
        self.assertIs(type(c.supported_authentication), imap.ImapKnownAuthenticationType)
        self.assertIs(type(c.server_supported_compression), clients.CompressionType)
        self.assertIs(c.read_only, False)
        c.host  # EmailClient's property with the client's handle
        self.assertEqual(self.ref.entries()[-1], "get_Host")

    def test_default_folder(self):
        imap.ImapClient.default_folder
        imap.ImapClient.default_folder
        imap.ImapClient.set_default_folder(None)
        self.assertEqual(self.ref.calls(), ["getsa_DefaultFolder", "getsa_DefaultFolder", "setsa_DefaultFolder null"])
        with self.assertRaises(TypeError) as cm:
            imap.ImapClient.set_default_folder(5)
        self.assertEqual(str(cm.exception), "can't build String from 'int'")

    def test_with_block_disposes_and_keeps_the_handle(self):
        c = self.client()
        with c as inner:
            self.assertIs(inner, c)
        self.assertEqual(self.ref.entries(), ["Dispose"])
        c.noop()
        self.assertEqual(self.ref.entries()[-1], "call_001_Noop")


class MonitoringTest(Oracle):
    def test_event_args(self):
        self.neutral("ctor_000_ImapMonitoringEventArgs")  # data no property keeps: the conversion alone
        e = imap.ImapMonitoringEventArgs("box", [], None)
        self.assertEqual(self.ref.calls()[0], 'ctor_000_ImapMonitoringEventArgs "box" generic{2} generic{0}')
        with self.assertRaises(TypeError) as cm:
            imap.ImapMonitoringEventArgs("box", 1, [])
        self.assertEqual(str(cm.exception), "can't build Array value from 'int'")
        with self.assertRaises(TypeError):
            imap.ImapMonitoringEventArgs("box", [])
        for cls in (imap.ImapMonitoringErrorEventArgs, imap.IImapMonitoringState, imap.IAsyncImapClient):
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError) as cm:
                    cls()
                self.assertEqual(str(cm.exception), "type has no available constructor")
        err = self.retyped("Tarvex.Email.Clients.Imap.ImapMonitoringErrorEventArgs", imap.ImapMonitoringErrorEventArgs)
        self.assertIsNone(err.monitoring_state)

    def test_interface_reinterpret_is_refused(self):
        with self.assertRaises(TypeError) as cm:
            imap.IAsyncImapClient._reinterpret_obj(1)
        self.assertEqual(str(cm.exception),
                         "cannot convert from  'int' to 'tarvex.email.clients.imap.IAsyncImapClient'")
        self.assertIs(imap.IAsyncImapClient._is_assignable(1), False)


@generic_answers_for
class ClientSettingsTest(Oracle):
    """The members of the IMAP types that take or give client types."""

    def test_since_connection_and_next_page(self):
        s = imap.SortConditions()
        h = oid(s)
        s.since = datetime.date(2020, 1, 2)
        s.since = None
        self.assertIsNone(s.since)
        p, r = imap.PageSettings(), imap.RestoreSettings()
        p.connection = None
        r.connection = None
        self.assertIsNone(p.connection)
        self.assertEqual([l for l in self.ref.calls() if l.startswith("set_")],
                         ["set_Since %s 1 dt:%d" % (h, ticks(datetime.date(2020, 1, 2))), "set_Since %s 0 dt:0" % h,
                          "set_Connection %s {0:null}" % oid(p), "set_Connection %s {0:null}" % oid(r)])
        with self.assertRaises(TypeError):
            s.since = "2020"
        page = self.retyped("Tarvex.Email.Clients.Imap.ImapPageInfo", imap.ImapPageInfo)
        self.assertIsInstance(page, clients.PageInfo)
        self.assertIsInstance(page.next_page, clients.PageInfo)
        info = self.retyped("Tarvex.Email.Clients.Imap.ImapMessageInfo", imap.ImapMessageInfo)
        self.assertIsNone(info.subject)  # MessageInfoBase's property

    def test_models_set_connection(self):
        for cls in (models.ImapChangeMessageFlags, models.ImapCopyMessages, models.ImapDeleteMessages,
                    models.ImapFetchMessages, models.ImapMoveMessages, models.ImapUniqueIdParameterSet):
            with self.subTest(cls=cls.__name__):
                m = cls.create()
                self.ref.reset()
                r = m.set_connection(None)
                self.assertIs(type(r), cls)
                self.assertIsNot(r, m)
                self.assertEqual(self.ref.calls()[0], "call_000_SetConnection %s {0:null}" % oid(m))
                with self.assertRaises(TypeError) as cm:
                    m.set_connection(1)
                self.assertEqual(str(cm.exception), "can't build IConnection value from 'int'")


CHILD = r'''
import json
import tarvex.email.clients.imap as imap
CASES = {
    "client": lambda: imap.ImapClient(),
    "folder": lambda: imap.ImapClient.default_folder,
    "info": lambda: imap.ImapMessageInfo._type_of(),
    "page": lambda: imap.ImapPageInfo._type_of(),
}
print("OUT " + json.dumps({k: run(CASES[k]) for k in NAMES}))
'''


class BindingFailureTest(unittest.TestCase):
    def test_own_and_referenced(self):
        own = (CLIENT, "call_000_Restore")
        base = ("VekNs_Tarvex.VekNs_Email.VekNs_Clients.VekCs_EmailCli_9BD3F3DE", "get_Host")
        names = ["client", "folder"]
        for missing, referenced in ((own, False), (base, True)):
            with self.subTest(entry=missing[1]):
                results = missing_entries_child("NAMES = %r\n" % (names,) + CHILD, [missing])
                for case in names:
                    chain = results[case]
                    if referenced:
                        self.assertEqual(chain[0], ["TypeError", "one or more refereced type is not initialized"])
                        self.assertIn(missing[1], chain[1][1])
                    else:
                        self.assertEqual(chain[0][0], "TypeError")
                        self.assertIn(missing[1], chain[0][1])

    def test_client_bases_are_joined(self):
        missing = [("VekNs_Tarvex.VekNs_Email.VekNs_Clients.VekCs_MessageI_1E0C8A1B", "get_Subject"),
                   ("VekNs_Tarvex.VekNs_Email.VekNs_Clients.VekCs_PageInfo_43E3941D", "get_NextPage")]
        results = missing_entries_child("NAMES = %r\n" % (["info", "page"],) + CHILD, missing)
        for case, entry in (("info", "get_Subject"), ("page", "get_NextPage")):
            with self.subTest(case=case):
                self.assertEqual(results[case][0], ["TypeError", "one or more refereced type is not initialized"])
                self.assertIn(entry, results[case][1][1])


@generic_answers_for
class LeakTest(Oracle):
    def test_operations_give_every_handle_back(self):
        user = new_user()
        imap.ImapClient("imap.example.com", 993, user, "p").append_message("INBOX", email.MailMessage())
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(10):
            c = imap.ImapClient("imap.example.com", 993, user, "p")
            results = (c.list_messages(), c.list_folders(), c.list_message(1), c.fetch_message(1),
                       c.fetch_messages([1]), c.get_message_threads(None), c.append_messages([]),
                       c.introduce_client(), c.current_folder, c.mailbox_info)
            try:
                c.delete_messages(object())
            except TypeError:
                pass
            with c:
                pass
            del c, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


class WideAuthenticationTest(Oracle):
    def test_values_above_32_bits_cross_whole(self):
        # the 64-bit flag enumeration: setter, getter and the enumeration's own members
        wide = imap.ImapKnownAuthenticationType(2 ** 40 | 1)
        c = imap.ImapClient()
        self.ref.reset()
        c.allowed_authentication = wide
        self.assertCalls("set_AllowedAuthentication %s %d" % (oid(c), 2 ** 40 | 1))
        back = c.allowed_authentication
        self.assertIs(type(back), imap.ImapKnownAuthenticationType)
        self.assertEqual(back, 2 ** 40 | 1)
        for method, entry in (("get_type", "btp_GetType"), ("_as_uni_enum", "btp_AsUniEnum")):
            with self.subTest(method=method):
                self.ref.reset()
                getattr(wide, method)()
                self.assertCalls("%s %d" % (entry, 2 ** 40 | 1))


if __name__ == "__main__":
    unittest.main()
