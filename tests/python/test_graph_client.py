"""The Graph client namespace: enumerations, the client and its interface, folder,
message and calendar types with their collections, KnownFolders, categories and
overrides, task lists and OneNote types, identities and thumbnails, driven through
the reference managed side; its call log is the oracle."""
import datetime
import enum
import gc
import unittest

import tarvex.email as email
import tarvex.email.clients as clients
import tarvex.email.clients.graph as graph
import tarvex.email.mapi as mapi
from oracle import Oracle, binding_text, handle_of, oid, type_name
import support
from support import REFERENCED, generic_answers_on, missing_entries_child
from support import generic_answers_for  # noqa: E402


FLAG = getattr(enum, "IntFlag", enum.IntEnum)
END_POINT = "https://graph.example.com/v1.0"
PREFIX = "VekNs_Tarvex.VekNs_Email.VekNs_Clients.VekNs_Graph."
ENUMS = [
    (graph.CalendarColor, enum.IntEnum,
     [("LIGHT_BLUE", 0), ("LIGHT_GREEN", 1), ("LIGHT_ORANGE", 2), ("LIGHT_GRAY", 3), ("LIGHT_YELLOW", 4),
      ("LIGHT_TEAL", 5), ("LIGHT_PINK", 6), ("LIGHT_BROWN", 7), ("LIGHT_RED", 8), ("MAX_COLOR", 9), ("AUTO", -1)]),
    (graph.CalendarRoleType, FLAG,
     [("NONE", 0), ("FREE_BUSY_READ", 1), ("LIMITED_READ", 2), ("READ", 3), ("WRITE", 4),
      ("DELEGATE_WITHOUT_PRIVATE_EVENT_ACCESS", 5), ("DELEGATE_WITH_PRIVATE_EVENT_ACCESS", 6), ("CUSTOM", 7)]),
    (graph.CategoryPreset, FLAG, [("NONE", -1)] + [("PRESET%d" % i, i) for i in range(25)]),
    (graph.ClassificationType, FLAG, [("FOCUSED", 0), ("OTHER", 1)]),
    (graph.OnlineMeetingProvider, enum.IntEnum,
     [("UNKNOWN", 0), ("SKYPE_FOR_BUSINESS", 1), ("SKYPE_FOR_CONSUMER", 2), ("TEAMS_FOR_BUSINESS", 3)]),
    (graph.ResourceType, FLAG, [("NOT_SPECIFIED", 0), ("ME", 0), ("USERS", 1), ("GROUPS", 2)]),
    (graph.UserRole, FLAG, [("NONE", 0), ("READER", 1), ("CONTRIBUTOR", 2), ("OWNER", 3)]),
    (graph.WellknownTaskListName, enum.IntEnum, [("NONE", 0), ("DEFAULT_LIST", 1), ("FLAGGED_EMAILS", 2)]),
]
KNOWN_FOLDERS = [
    ("TODO_TASKS", "TodoTasks"), ("CALENDARS", "Calendars"), ("CONTACTS", "Contacts"),
    ("CONTACT_FOLDERS", "ContactFolders"), ("MAIL_FOLDERS", "MailFolders"), ("ARCHIVE", "Archive"),
    ("CLUTTER", "Clutter"), ("CONFLICTS", "Conflicts"), ("CONVERSATION_HISTORY", "ConversationHistory"),
    ("DELETED_ITEMS", "DeletedItems"), ("DRAFTS", "Drafts"), ("INBOX", "Inbox"), ("JUNKEMAIL", "Junkemail"),
    ("LOCAL_FAILURES", "LocalFailures"), ("MSG_FOLDER_ROOT", "MsgFolderRoot"), ("OUTBOX", "Outbox"),
    ("RECOVERABLE_ITEMS_DELETIONS", "RecoverableItemsDeletions"), ("SCHEDULED", "Scheduled"),
    ("SEARCH_FOLDERS", "SearchFolders"), ("SENT_ITEMS", "SentItems"), ("SERVER_FAILURES", "ServerFailures"),
    ("SYNC_ISSUES", "SyncIssues")]


def members(cls):
    return [(k, int(v.value)) for k, v in cls.__members__.items()]


class NamespaceAndEnumerationTest(Oracle):
    def test_module_attributes(self):
        self.assertEqual(graph.__package__, "tarvex.email.clients")
        self.assertFalse(hasattr(graph, "__path__"))
        names = [k for k in vars(graph) if not k.startswith("__")]
        self.assertEqual(names[:8], [cls.__name__ for cls, _, _ in ENUMS])

    def test_members_in_builder_order(self):
        for cls, base, expected in ENUMS:
            with self.subTest(cls=cls.__name__):
                self.assertTrue(issubclass(cls, base))
                self.assertEqual(members(cls), expected)
                self.assertIs(vars(cls)["_tarvex_clr_castable_obj"], Ellipsis)
                self.assertNotIn("_tarvex_clr_host", vars(cls))

    def test_aliases_and_lookups(self):
        self.assertIs(graph.ResourceType.ME, graph.ResourceType.NOT_SPECIFIED)
        self.assertEqual(graph.ResourceType(0).name, "NOT_SPECIFIED")
        self.assertEqual(graph.CalendarColor(-1).name, "AUTO")
        self.assertEqual(graph.CategoryPreset(-1).name, "NONE")
        for cls, value in ((graph.CalendarColor, 10), (graph.OnlineMeetingProvider, 4),
                           (graph.WellknownTaskListName, 3)):
            with self.subTest(cls=cls.__name__), self.assertRaises(ValueError):
                cls(value)
        if FLAG is not enum.IntEnum:
            rt = graph.CalendarRoleType
            self.assertEqual(rt.FREE_BUSY_READ | rt.LIMITED_READ, rt.READ)


@generic_answers_for
class ClientTest(Oracle):
    def providers(self):
        multi = self.retyped("Tarvex.Email.Clients.IMultipleServicesTokenProvider",
                             clients.IMultipleServicesTokenProvider)
        single = self.retyped("Tarvex.Email.Clients.TokenProvider", clients.TokenProvider)
        return multi, single

    def client(self):
        """A client of a new tenant at a reference end point, whose mailbox holds one folder (its id
        in self.folder_id)."""
        multi, _ = self.providers()
        c = graph.GraphClient.get_client(multi, support.new_user("tenant"))
        c.end_point = END_POINT
        self.folder_id = c.create_folder("Inbox").item_id
        self.ref.reset()
        return c

    def test_get_client_returns_the_interface(self):
        multi, single = self.providers()
        for args, entry in (((multi, "t"), "call_000_GetClient"), ((None, "t"), "call_000_GetClient"),
                            ((single, "t"), "call_001_GetClient")):
            with self.subTest(entry=entry):
                self.ref.reset()
                c = graph.GraphClient.get_client(*args)
                self.assertIs(type(c), graph.IGraphClient)
                self.assertEqual([e for e in self.ref.entries() if e.startswith("call_")], [entry])
        self.assertFalse(issubclass(graph.GraphClient, graph.IGraphClient))
        with self.assertRaises(TypeError) as cm:
            graph.GraphClient.get_client(1, "t")
        self.assertEqual(self.assertErrorList(cm, 2),
                         ["can't build IMultipleServicesTokenProvider value from 'int'",
                          "can't build ITokenProvider value from 'int'"])

    def test_types_without_constructor(self):
        for cls in (graph.GraphClient, graph.IGraphClient, graph.GraphMessagePageInfo, graph.BaseRestObject,
                    graph.CalendarInfo, graph.MessageInfo):
            with self.subTest(cls=cls.__name__), self.assertRaises(TypeError) as cm:
                cls()
            self.assertEqual(str(cm.exception), "type has no available constructor")
        with self.assertRaises(TypeError) as cm:
            graph.GraphQueryBuilder(1)
        self.assertParserError(cm)
        self.assertTrue(issubclass(graph.GraphQueryBuilder, email.tools.search.MailQueryBuilder))
        self.assertTrue(issubclass(graph.GraphMessagePageInfo, clients.PageInfo))
        self.assertTrue(issubclass(graph.MessageInfo, clients.MessageInfoBase))

    def test_method_routing(self):
        c = self.client()
        h = oid(c)
        msg, mail, inbox = mapi.MapiMessage(), email.MailMessage(), self.folder_id
        cases = [("list_folders", (), {}, "call_000_ListFolders", graph.FolderInfoCollection),
                 ("list_folders", (inbox,), {}, "call_001_ListFolders", graph.FolderInfoCollection),
                 ("list_folders", (), {"id": inbox}, "call_001_ListFolders", graph.FolderInfoCollection),
                 ("create_folder", ("n",), {}, "call_000_CreateFolder", graph.FolderInfo),
                 ("create_folder", (), {"folder_name": "n", "parent_folder_id": "p"}, "call_001_CreateFolder",
                  graph.FolderInfo),
                 ("list_messages", (inbox,), {}, "call_000_ListMessages", graph.MessageInfoCollection),
                 ("list_messages", ("f", None, None), {}, "call_001_ListMessages", graph.GraphMessagePageInfo),
                 ("send", (None,), {}, "call_000_Send", type(None)),
                 ("send", (msg,), {}, "call_001_Send", type(None)),
                 ("send", (msg, True), {}, "call_002_Send", type(None)),
                 ("send", (mail,), {}, "call_003_Send", type(None)),
                 ("update_message", (msg,), {}, "call_000_UpdateMessage", mapi.MapiMessage),
                 ("update_message", (mail,), {}, "call_002_UpdateMessage", email.MailMessage),
                 ("create_message", (inbox, mail), {}, "call_001_CreateMessage", email.MailMessage),
                 ("list_calendars", (), {}, "call_000_ListCalendars", graph.CalendarInfoCollection),
                 ("list_notebooks", (), {}, "call_000_ListNotebooks", graph.NotebookCollection),
                 ("list_task_lists", (), {}, "call_000_ListTaskLists", graph.TaskListInfoCollection),
                 ("get_one_note_operation_status", ("o",), {}, "call_000_GetOneNoteOperationStatus",
                  graph.OnenoteOperation),
                 ("create_category", ("c", graph.CategoryPreset.PRESET3), {}, "call_000_CreateCategory",
                  graph.OutlookCategory),
                 ("create_or_update_override", (None, graph.ClassificationType.OTHER), {},
                  "call_000_CreateOrUpdateOverride", graph.ClassificationOverride)]
        for name, args, kwargs, entry, result in cases:
            with self.subTest(name=name, entry=entry):
                self.ref.reset()
                r = getattr(c, name)(*args, **kwargs)
                self.assertIsInstance(r, result)
                calls = [l.split()[:2] for l in self.ref.calls() if l.startswith("call_")]
                self.assertEqual(calls, [[entry, h]])
        self.ref.reset()
        c.create_folder(folder_name="n", parent_folder_id="p")
        self.assertEqual(self.ref.calls()[0], 'call_001_CreateFolder %s "p" "n"' % h)
        self.ref.reset()
        c.create_category("c", graph.CategoryPreset.PRESET3)
        self.assertEqual(self.ref.calls()[0], 'call_000_CreateCategory %s "c" 3' % h)

    def test_refusals(self):
        c = self.client()
        page = graph.GraphQueryBuilder.__mro__  # any non-PageInfo object
        cases = [("list_messages", ("f", clients.PageInfo._cast_to(email.MailMessage()).value), 2),
                 ("send", (mapi.MapiMessage(), 1), 4),
                 ("update_message", (1,), 4),
                 ("list_folders", (1,), 2),
                 ("create_or_update_override", (None, 1), 2)]
        for name, args, count in cases:
            with self.subTest(name=name):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    getattr(c, name)(*args)
                self.assertErrorList(cm, count)
                self.assertEqual([e for e in self.ref.entries() if e.startswith("call_")], [])
        with self.assertRaises(TypeError) as cm:
            c.create_category("c", 3)
        self.assertEqual(str(cm.exception), "can't build CategoryPreset value from 'int'")
        self.assertIsNotNone(page)

    def test_properties_and_lists(self):
        c = self.client()
        c.resource = graph.ResourceType.GROUPS
        self.assertIs(c.resource, graph.ResourceType.GROUPS)
        self.assertIn("set_Resource %s 2" % oid(c), self.ref.calls())
        for bad in (1, None):
            with self.subTest(bad=bad), self.assertRaises(TypeError) as cm:
                c.resource = bad
            self.assertEqual(str(cm.exception), "can't build ResourceType value from '%s'" % type(bad).__name__)
        c.timeout = 30
        c.tenant_id = "x"
        self.assertEqual((c.timeout, c.tenant_id), (30, "x"))
        c.resource_id = "team@example.com"  # the group whose mailbox the calls address
        cats = c.list_categories()
        self.assertEqual(type(cats).__name__, "_ListWrapper_557863CB")
        self.assertEqual(type(c.list_overrides()).__name__, "_ListWrapper_CE4CA9F7")
        with self.assertRaises(TypeError):
            graph.IGraphClient._reinterpret_obj(c)
        self.assertIs(graph.IGraphClient._is_assignable(1), False)
        self.ref.reset()
        with c as entered:
            self.assertIs(entered, c)
        self.assertEqual(self.ref.counter("Dispose"), 1)

    def test_page_info(self):
        c = self.client()
        page = c.list_messages("f", None, None)
        self.assertIs(type(page.items), graph.MessageInfoCollection)
        # the stored next page made a graph page: the getter still wraps it as its declared class
        stored = page.next_page
        self.assertIs(type(stored), clients.PageInfo)
        graph_page = b"Tarvex.Email.Clients.Graph.GraphMessagePageInfo"
        self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(stored), graph_page), 1)
        again = stored  # a generic answer is stored by nothing: the same managed object, retyped
        self.assertIs(type(again), clients.PageInfo)
        self.assertIs(type(clients.PageInfo._cast_to(again).value), clients.PageInfo)
        self.assertIs(type(graph.GraphMessagePageInfo._cast_to(again).value), graph.GraphMessagePageInfo)
        self.assertIs(type(graph.GraphQueryBuilder().is_read), email.tools.search.BoolComparisonField)


class MailboxScenarioTest(Oracle):
    def setUp(self):
        super(MailboxScenarioTest, self).setUp()
        self.multi = self.retyped("Tarvex.Email.Clients.IMultipleServicesTokenProvider",
                                  clients.IMultipleServicesTokenProvider)
        self.tenant = support.new_user("tenant")
        self.client = self.connect()

    def connect(self, tenant=None, end_point=END_POINT):
        c = graph.GraphClient.get_client(self.multi, tenant or self.tenant)
        c.end_point = end_point
        return c

    def test_folders_and_messages_hold_what_was_created(self):
        c = self.client
        self.assertEqual((len(c.list_folders()), len(c.list_calendars()), len(c.list_categories())), (0, 0, 0))
        inbox = c.create_folder("Inbox")
        sent = c.create_folder("Sent Items")
        self.assertEqual([(type(f), f.item_id, f.display_name, f.content_count) for f in (inbox, sent)],
                         [(graph.FolderInfo, "folder-1", "Inbox", 0), (graph.FolderInfo, "folder-2", "Sent Items", 0)])
        for folder, subject in ((inbox, "Hello"), (inbox, "Agenda"), (sent, "Re: Hello")):
            m = email.MailMessage("ann@example.com", "bob@example.com", subject, "text of " + subject)
            created = c.create_message(folder.item_id, m)
            self.assertEqual((type(created), created.subject, created.body), (email.MailMessage, subject, m.body))
        folders = c.list_folders()
        self.assertEqual([(f.item_id, f.display_name, f.content_count) for f in folders],
                         [("folder-1", "Inbox", 2), ("folder-2", "Sent Items", 1)])
        self.assertEqual(len(c.list_folders(inbox.item_id)), 0)
        messages = c.list_messages(folders[0].item_id)
        self.assertEqual([(type(m), m.item_id, m.subject) for m in messages],
                         [(graph.MessageInfo, "message-3", "Hello"), (graph.MessageInfo, "message-4", "Agenda")])
        self.assertEqual([m.subject for m in self.connect().list_messages(sent.item_id)], ["Re: Hello"])
        for call in (lambda: c.list_messages("nowhere"), lambda: c.list_folders("nowhere"),
                     lambda: c.create_message("nowhere", email.MailMessage())):
            with self.assertRaises(RuntimeError) as cm:
                call()
            self.assertIn("Unknown folder id.", str(cm.exception))
        # another tenant, or another host, is another mailbox
        for other in (self.connect(tenant=support.new_user("tenant")), self.connect(end_point="graph.test")):
            self.assertEqual(len(other.list_folders()), 0)

    def test_the_default_end_point_and_other_hosts_are_refused_by_name(self):
        cases = [(None, "the Graph service at its default end point"),
                 ("https://graph.mycompany.com/v1.0", "the Graph service at 'https://graph.mycompany.com/v1.0'"),
                 ("https://graph.example.com.evil.org/", "the Graph service at 'https://graph.example.com.evil.org/'")]
        for end_point, what in cases:
            c = self.connect(end_point=end_point)
            calls = [("list_folders", lambda: c.list_folders()), ("list_folders(id)", lambda: c.list_folders("f")),
                     ("create_folder", lambda: c.create_folder("F")), ("list_messages", lambda: c.list_messages("f")),
                     ("create_message", lambda: c.create_message("f", email.MailMessage())),
                     ("list_calendars", lambda: c.list_calendars()), ("list_categories", lambda: c.list_categories()),
                     ("create_category", lambda: c.create_category("c", graph.CategoryPreset.NONE)),
                     ("update_category", lambda: c.update_category(graph.OutlookCategory())),
                     ("fetch_category", lambda: c.fetch_category("c"))]
            for name, call in calls:
                with self.subTest(end_point=end_point, call=name):
                    with self.assertRaises(RuntimeError) as cm:
                        call()
                    self.assertEqual(str(cm.exception), "Proxy error(NotSupportedException): The reference managed "
                                     "side does not model %s: its reference servers answer only for hosts of the "
                                     "reserved test names (.example, .test, .invalid, localhost; example.com, "
                                     "example.net, example.org)." % what)

    def test_create_and_update_a_category(self):
        c = self.client
        P = graph.CategoryPreset
        self.assertEqual(len(c.list_categories()), 0)
        work = c.create_category("Work", P.PRESET3)
        self.assertEqual((work.id, work.display_name, work.preset), ("category-1", "Work", P.PRESET3))
        c.create_category("Home", P.NONE)
        self.assertEqual([(k.id, k.display_name, k.preset) for k in c.list_categories()],
                         [("category-1", "Work", P.PRESET3), ("category-2", "Home", P.NONE)])
        change = graph.OutlookCategory()
        change.id, change.display_name, change.color, change.preset = "category-1", "Projects", "blue", P.PRESET5
        updated = c.update_category(change)
        self.assertEqual((updated.display_name, updated.color, updated.preset), ("Projects", "blue", P.PRESET5))
        fetched = c.fetch_category("category-1")
        self.assertEqual((fetched.display_name, fetched.preset), ("Projects", P.PRESET5))
        self.assertEqual([k.display_name for k in c.list_categories()], ["Projects", "Home"])
        change.id = "category-9"
        for call in (lambda: c.update_category(change), lambda: c.fetch_category("category-9")):
            with self.assertRaises(RuntimeError) as cm:
                call()
            self.assertIn("Unknown category id.", str(cm.exception))


    def test_text_beyond_latin1_is_kept_and_matched_exactly(self):
        c = self.client
        cat = c.create_category("Caf\u00e9 \u4e2d \U0001f600", graph.CategoryPreset.NONE)
        self.assertEqual(cat.display_name, "Caf\u00e9 \u4e2d \U0001f600")
        self.assertEqual(c.fetch_category(cat.id).display_name, "Caf\u00e9 \u4e2d \U0001f600")
        folder = c.create_folder("Inbox").item_id
        twin = chr(0x100 + ord(folder[0])) + folder[1:]
        # ids whose characters share their low byte with a stored id's are other ids
        for call in (lambda: c.list_messages(twin), lambda: c.list_folders(twin),
                     lambda: c.fetch_category("\u0163ategory-1")):
            with self.assertRaises(RuntimeError) as cm:
                call()
            self.assertIn("Unknown", str(cm.exception))


class FolderTypesTest(Oracle):
    def test_known_folders_read_on_every_access(self):
        names = [k for k in vars(graph.KnownFolders) if k.isupper()]
        self.assertEqual(names, [n for n, _ in KNOWN_FOLDERS])
        self.ref.script("getsa_Inbox", "string", text="inbox")
        self.assertEqual(graph.KnownFolders.INBOX, "inbox")
        with generic_answers_on():  # the reference side knows no folder name: it refuses them
            graph.KnownFolders().INBOX
        self.assertEqual(self.ref.entries(), ["getsa_Inbox", "ctor_000_KnownFolders", "getsa_Inbox"])
        for name, managed in KNOWN_FOLDERS:
            with self.subTest(name=name):
                self.ref.reset()
                with self.assertRaisesRegex(RuntimeError, r"does not model KnownFolders\.%s\.$" % managed):
                    getattr(graph.KnownFolders, name)
                self.assertEqual(self.ref.entries(), ["getsa_" + managed])

    def test_folder_info_constructor_and_inherited_properties(self):
        with self.assertRaises(TypeError):
            graph.FolderInfo()
        f = graph.FolderInfo(None)
        self.assertCalls("ctor_000_FolderInfo null")
        props = mapi.MapiMessage().properties
        self.ref.reset()
        g = graph.FolderInfo(properties=props)
        self.assertEqual(self.ref.calls(), ["ctor_000_FolderInfo %s" % oid(props)])
        self.ref.reset()
        self.assertIsInstance(f.properties, mapi.MapiPropertyCollection)
        self.assertEqual(self.ref.entries()[0], "get_Properties")
        f.display_name = "Inbox"
        self.assertEqual(f.display_name, "Inbox")
        self.assertIsInstance(g, graph.BaseRestObject)
        with self.assertRaises(AttributeError):
            f.item_id = "x"

    def test_calendar_info_enumerations_and_owner(self):
        cal = graph.CalendarInfoCollection()
        cal_info = None
        self.ref.script("call_000_ListCalendars", "type", text="Tarvex.Email.Clients.Graph.CalendarInfo")
        multi = self.retyped("Tarvex.Email.Clients.IMultipleServicesTokenProvider",
                             clients.IMultipleServicesTokenProvider)
        cal_info = graph.CalendarInfo._cast_to(self.retyped("Tarvex.Email.Clients.Graph.CalendarInfo")).value
        self.assertIs(type(cal_info), graph.CalendarInfo)
        self.ref.reset()
        cal_info.color = graph.CalendarColor.AUTO
        self.assertEqual(self.ref.calls(), ["set_Color %s -1" % oid(cal_info)])
        self.assertIs(cal_info.color, graph.CalendarColor.AUTO)
        cal_info.default_online_meeting_provider = graph.OnlineMeetingProvider.TEAMS_FOR_BUSINESS
        self.assertIs(cal_info.default_online_meeting_provider, graph.OnlineMeetingProvider.TEAMS_FOR_BUSINESS)
        for prop, enum_name in (("color", "CalendarColor"), ("default_online_meeting_provider",
                                                             "OnlineMeetingProvider")):
            with self.subTest(prop=prop), self.assertRaises(TypeError) as cm:
                setattr(cal_info, prop, 3)
            self.assertEqual(str(cm.exception), "can't build %s value from 'int'" % enum_name)
        self.ref.reset()
        cal_info.owner = None
        self.assertEqual(self.ref.calls(), ["set_Owner %s null" % oid(cal_info)])
        self.assertIsNone(cal_info.owner)
        cal_info.owner = email.MailAddress("a@b.c")
        self.assertIsInstance(cal_info.owner, email.MailAddress)
        self.assertIsNotNone(multi)
        del cal

    def test_collections_convert_their_elements(self):
        cases = [(graph.CalendarInfoCollection, "CalendarInfo"), (graph.FolderInfoCollection, "FolderInfo"),
                 (graph.MessageInfoCollection, "MessageInfo"), (graph.TaskListInfoCollection, "TaskListInfo"),
                 (graph.NotebookCollection, "Notebook")]
        for cls, element in cases:
            with self.subTest(cls=cls.__name__):
                col = cls()
                message = "can't build %s value from 'int'" % element
                for op in (lambda: col.append(1), lambda: 1 in col, lambda: col.count(1), lambda: col.remove(1)):
                    with self.assertRaises(TypeError) as cm:
                        op()
                    self.assertEqual(str(cm.exception), message)
                col.append(None)
                self.assertEqual(len(col), 1)
                self.assertIsNone(col[0])
        tasks = graph.TaskListInfoCollection()
        t = graph.TaskListInfo()
        tasks.append(t)
        self.assertIs(type(tasks[0]), graph.TaskListInfo)
        self.assertEqual([type(x) for x in tasks], [graph.TaskListInfo])
        with self.assertRaises(TypeError):
            graph.CalendarInfoCollection().append(t)


class CategoryTest(Oracle):
    def test_constructor_routing(self):
        P, C = graph.CategoryPreset, graph.ClassificationType
        cases = [(graph.OutlookCategory, (), {}, "ctor_000_OutlookCategory"),
                 (graph.OutlookCategory, ("n", P.PRESET3), {}, 'ctor_001_OutlookCategory "n" 3'),
                 (graph.OutlookCategory, (), {"item_id": "i", "display_name": "n", "preset": P.NONE},
                  'ctor_002_OutlookCategory "i" "n" -1'),
                 (graph.ClassificationOverride, (None, C.OTHER), {}, "ctor_001_ClassificationOverride null 1"),
                 (graph.ClassificationOverride, (), {"id": None, "sender": None, "classify_as": C.FOCUSED},
                  "ctor_002_ClassificationOverride null null 0")]
        for cls, args, kwargs, line in cases:
            with self.subTest(line=line):
                self.ref.reset()
                self.assertIs(type(cls(*args, **kwargs)), cls)
                self.assertCalls(line)
        for args, kwargs in ((("n", 3), {}), ((), {"id": "i", "display_name": "n", "preset": P.NONE})):
            with self.subTest(args=args, kwargs=kwargs), self.assertRaises(TypeError) as cm:
                graph.OutlookCategory(*args, **kwargs)
            errors = self.assertErrorList(cm, 3)
            if args:
                self.assertEqual(errors[1], "can't build CategoryPreset value from 'int'")

    def test_properties(self):
        cat = graph.OutlookCategory()
        cat.preset = graph.CategoryPreset.NONE
        self.assertIn("set_Preset %s -1" % oid(cat), self.ref.calls())
        self.assertIs(cat.preset, graph.CategoryPreset.NONE)
        cat.preset = graph.CategoryPreset.PRESET24
        self.assertIs(cat.preset, graph.CategoryPreset.PRESET24)
        cat.color = "red"
        self.assertEqual(cat.color, "red")
        self.assertIsNone(cat.display_name)
        rule = graph.ClassificationOverride()
        for obj, prop, enum_name in ((cat, "preset", "CategoryPreset"), (rule, "classify_as", "ClassificationType")):
            with self.subTest(prop=prop), self.assertRaises(TypeError) as cm:
                setattr(obj, prop, 1)
            self.assertEqual(str(cm.exception), "can't build %s value from 'int'" % enum_name)
        rule.sender = None
        self.assertIsNone(rule.sender)
        with self.assertRaises(TypeError) as cm:
            rule.sender = "a@b.c"
        self.assertEqual(str(cm.exception), "can't build MailAddress value from 'str'")
        with self.assertRaises(TypeError) as cm:
            rule.id = 5
        self.assertEqual(str(cm.exception), "can't build String from 'int'")


class TaskAndNoteTest(Oracle):
    def test_constructors_take_no_arguments(self):
        for cls in (graph.TaskListInfo, graph.TaskListInfoCollection, graph.Notebook, graph.NotebookCollection,
                    graph.NotebookLinks, graph.OnenoteOperation, graph.Identity, graph.IdentitySet, graph.Thumbnail,
                    graph.ThumbnailSet, graph.Bucket, graph.UpdateSettings, graph.KnownFolders):
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError):
                    cls(1)
                self.ref.reset()
                cls()
                self.assertEqual(self.ref.entries(), ["ctor_000_" + cls.__name__])

    def test_notebook_nullable_and_read_only(self):
        nb = graph.Notebook()
        with self.assertRaises(RuntimeError) as cm:
            nb.is_shared  # read-only and written by no model
        self.assertEqual(str(cm.exception), support.refusal("Notebook", "IsShared"))
        for value, expected in ((1, True), (0, False)):
            with self.subTest(expected=expected):
                self.ref.script("get_IsShared", "int", value)
                self.assertIs(nb.is_shared, expected)
        self.ref.script("get_IsShared", "kind", 0)
        self.assertIsNone(nb.is_shared)  # a value with no has-value flag
        self.assertIs(type(nb.is_shared_specified), bool)
        for name in ("id", "is_default", "is_shared", "created_by", "user_role", "created_date_time", "self"):
            with self.subTest(name=name), self.assertRaises(AttributeError):
                setattr(nb, name, None)
        for name in ("id", "error", "status", "percent_complete", "is_created_date_time_specified"):
            with self.subTest(name=name), self.assertRaises(AttributeError):
                setattr(graph.OnenoteOperation(), name, None)
        self.neutral("get_UserRole")  # read-only, written by no model: the enumeration result alone
        self.assertIs(type(nb.user_role), graph.UserRole)
        self.neutral("get_CreatedBy", "get_CreatedBy", "get_CreatedBy")  # no model wrote it: refused unless scripted
        self.assertIs(type(nb.created_by), graph.IdentitySet)
        self.assertIsNot(nb.created_by, nb.created_by)

    def test_offset_dates_are_aware(self):
        for obj, name, getter in ((graph.Notebook(), "created_date_time", "get_CreatedDateTime"),
                                  (graph.Notebook(), "last_modified_date_time", "get_LastModifiedDateTime"),
                                  (graph.OnenoteOperation(), "last_action_date_time", "get_LastActionDateTime")):
            with self.subTest(name=name):
                self.neutral(getter)  # read-only and written by no model: the conversion alone
                value = getattr(obj, name)
                self.assertIsInstance(value, datetime.datetime)
                self.assertEqual(value.utcoffset(), datetime.timedelta(0))

    def test_links_and_wellknown_name(self):
        nb = graph.Notebook()
        links = graph.NotebookLinks()
        links.one_note_web_url = "https://x"
        self.ref.reset()
        nb.links = None
        nb.links = links
        self.assertEqual(self.ref.calls(), ["set_Links %s null" % oid(nb), "set_Links %s %s" % (oid(nb), oid(links))])
        self.assertEqual(nb.links.one_note_web_url, "https://x")
        with self.assertRaises(TypeError) as cm:
            nb.links = "x"
        self.assertEqual(str(cm.exception), "can't build NotebookLinks value from 'str'")
        t = graph.TaskListInfo()
        t.wellknown_name = graph.WellknownTaskListName.FLAGGED_EMAILS
        self.assertIs(t.wellknown_name, graph.WellknownTaskListName.FLAGGED_EMAILS)
        with self.assertRaises(TypeError) as cm:
            t.wellknown_name = 1
        self.assertEqual(str(cm.exception), "can't build WellknownTaskListName value from 'int'")
        self.assertIsInstance(t.properties, mapi.MapiPropertyCollection)
        with self.assertRaises(AttributeError):
            t.item_id = "x"


class IdentityTest(Oracle):
    def test_class_properties(self):
        ident = graph.Identity()
        ident.thumbnails = None
        self.assertIsNone(ident.thumbnails)
        s = graph.ThumbnailSet()
        ident.thumbnails = s
        self.assertIs(type(ident.thumbnails), graph.ThumbnailSet)
        ids = graph.IdentitySet()
        ids.application = None
        self.assertIsNone(ids.application)
        ids.user = ident
        self.assertIs(type(ids.user), graph.Identity)
        s.large = graph.Thumbnail()
        self.assertIsNot(s.large, s.large)
        cases = [(ident, "thumbnails", graph.Thumbnail(), "ThumbnailSet"), (ids, "device", s, "Identity"),
                 (s, "small", ident, "Thumbnail"), (ids, "application", 1, "Identity")]
        for obj, prop, value, cls in cases:
            with self.subTest(prop=prop), self.assertRaises(TypeError) as cm:
                setattr(obj, prop, value)
            self.assertEqual(str(cm.exception), "can't build %s value from '%s'" % (cls, type_name(value)))

    def test_scalar_properties(self):
        th = graph.Thumbnail()
        th.height, th.width, th.is_height_specified, th.url = 48, 64, True, "u"
        self.assertEqual((th.height, th.width, th.is_height_specified, th.url), (48, 64, True, "u"))
        b = graph.Bucket()
        b.plan_id = "p"
        self.assertEqual((b.plan_id, b.name), ("p", None))
        u = graph.UpdateSettings()
        u.skip_attachments = True
        self.assertIs(u.skip_attachments, True)
        cases = [(th, "height", "1", "integer argument expected, got 'str'"),
                 (th, "is_height_specified", 1, "can't build bool from 'int'"),
                 (b, "name", 1, "can't build String from 'int'")]
        for obj, prop, value, message in cases:
            with self.subTest(prop=prop), self.assertRaises(TypeError) as cm:
                setattr(obj, prop, value)
            self.assertEqual(str(cm.exception), message)


class BalanceTest(Oracle):
    def test_calls_keep_handles_balanced(self):
        multi = self.retyped("Tarvex.Email.Clients.IMultipleServicesTokenProvider",
                             clients.IMultipleServicesTokenProvider)

        cal = graph.CalendarInfo._cast_to(self.retyped("Tarvex.Email.Clients.Graph.CalendarInfo")).value
        tenant = support.new_user("tenant")
        filler = graph.GraphClient.get_client(multi, tenant)
        filler.end_point = END_POINT
        filler.create_message(filler.create_folder("Inbox").item_id, email.MailMessage())

        def one_round():
            c = graph.GraphClient.get_client(multi, tenant)
            c.end_point = END_POINT
            for f in c.list_folders():
                list(c.list_messages(f.item_id))
            c.create_category("Work", graph.CategoryPreset.PRESET1)
            [k.preset for k in c.list_categories()]
            c.list_calendars()
            cal.owner = email.MailAddress("a@b.c")
            nb = graph.Notebook()
            nb.links = graph.NotebookLinks()
            self.neutral("get_CreatedBy", "get_CreatedDateTime", "get_IsShared")  # read-only, written by no model
            nb.created_by, nb.created_date_time, nb.is_shared
            for call in (lambda: c.send(mapi.MapiMessage(), 1), lambda: c.list_messages("nowhere"),
                         lambda: setattr(nb, "links", "x"), lambda: graph.OutlookCategory("n", 3)):
                try:
                    call()
                except (TypeError, RuntimeError, AttributeError):
                    pass
            with c:
                pass

        one_round()
        gc.collect()
        live, tracked = self.ref.counter("live"), len(gc.get_objects())
        for _ in range(25):
            one_round()
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)
        self.assertLess(len(gc.get_objects()) - tracked, 25)


class BindingFailureTest(unittest.TestCase):
    def test_failed_tables(self):
        code = """
import json, tarvex.email.clients.graph as graph
out = {}
for name in ("NotebookCollection", "TaskListInfo", "FolderInfo"):
    try:
        getattr(graph, name)(*(() if name != "FolderInfo" else (None,)))
        out[name] = None
    except TypeError as e:
        out[name] = [str(e), type(e.__cause__).__name__, str(e.__cause__)]
print("OUT " + json.dumps(out))
"""
        cnt = ("Tarvex.Glimmex.Generic.SiApiCntCollection_ED84393C", "SqLength")
        base = (PREFIX + "VekCs_BaseRest_94BD1438", "get_Properties")
        out = missing_entries_child(code, [cnt, base])
        self.assertEqual(out["NotebookCollection"][0], REFERENCED[1])
        for name in ("TaskListInfo", "FolderInfo"):
            self.assertEqual(out[name], [REFERENCED[1], "TypeError", binding_text(*base)], name)


if __name__ == "__main__":
    unittest.main()
