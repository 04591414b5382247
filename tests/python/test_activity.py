"""The activity client namespace tarvex.email.clients.activity: the module and its
enumerations, get_client and list_content overload routing, property conversions of
the records, inherited Content and ContentInfo members, binding failures, and an
activity query against the reference side's activity service; the call log is the oracle."""
import datetime
import os
import sys
import unittest
import uuid

import tarvex.email.clients as clients
import tarvex.email.clients.activity as act
import tarvex.email._glimmex._generic as generic
import tarvex.email._glimmex._interop as _interop
from oracle import Oracle, binding_text, oid, ticks
import support
from support import missing_entries_child

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Clients.VekNs_Activity.VekCs_"
CONTENT = NS + "Content_0CE54B68"
CONTENT_INFO = NS + "ContentI_7A61B2BF"
RECORD_TYPE = NS + "RecordTy_98AA3CE7"
FLAG_BASE = "IntFlag" if sys.version_info >= (3, 6) else "IntEnum"
ENUM_NAMES = (
    "ActivityAzureActiveDirectoryEventType", "AddOnType", "AuthenticationMethod", "CredentialType",
    "DataCenterSecurityEventType", "DetectionType", "DeviceType", "Endpoint", "EventSource", "FileVerdict",
    "IdentityType", "ItemType", "LoginType", "LogonType", "MemberRoleType", "NotificationStatus",
    "OperationResult", "ProjectAction", "ProjectEntity", "RecordType", "ResultStatus", "Scope",
    "SharePointAuditOperation", "SubscriptionStatus", "SwayAuditOperation", "UserType", "WebhookStatus", "Workload")
CLASS_NAMES = (
    "ActivityClient", "AttachmentData", "Content", "ContentInfo", "ExchangeAdminActivity", "ExchangeFolder",
    "ExchangeItem", "ExchangeMailboxActivity", "ExchangeMailboxAuditActivity", "ExchangeMailboxAuditGroupActivity",
    "ExchangeMetadata", "ExtendedProperty", "IActivityClient", "ModifiedProperty", "Notification",
    "O365EmailMessageActivity", "O365URLTimeOfClickActivity", "ObjectName", "Record", "SharePointMetadata",
    "Subscription", "Webhook")
CONTENT_CHILDREN = ("ExchangeAdminActivity", "ExchangeMailboxActivity", "ExchangeMailboxAuditActivity",
                    "ExchangeMailboxAuditGroupActivity", "O365EmailMessageActivity", "O365URLTimeOfClickActivity")
MOD = "tarvex.email.clients.activity."  # wrapped types print their full name
WHEN = datetime.datetime(2024, 3, 1, 9, 30)

# Every member of each enumeration in definition order; "NAME=value", or the
# bare name when the values run 0, 1, 2, ... in that order.
MEMBER_ORDERS = [
    ("ActivityAzureActiveDirectoryEventType", "ACCOUNT_LOGON AZURE_APPLICATION_AUDIT_EVENT"),
    ("AddOnType", "BOT=1 CONNECTOR=2 TAB=3"),
    ("AuthenticationMethod",
     "MIN PASSWORD DIGEST PROXY_AUTH INFO_CARD DA_TOKEN SHA_1_REMEMBER_MY_PASSWORD "
     "LM_PASSWORD_HASH ADFS_FEDERATED_TOKEN EID DEVICE_ID MD5 ENC_PROXY_PASSWORD_HASH "
     "LWA_FEDERATION SHA_1_HASHED_PASSWORD SECURE_PIN SECURE_PIN_RESET SAML20_POST_SIMPLE_SIGN "
     "SAML20_POST ONE_TIME_CODE"),
    ("CredentialType",
     "OTHER=-1 PASSWORD=0 MOBILE_PHONE=1 SECRET_QUESTION=2 SECURE_PIN=3 SECURE_PIN_RESET=4 "
     "EASY_ID=11 PASSWORD_INDEX_CREDENTIAL_TYPE=14 DEVICE=16 FOREIGN_REALM_INDEX=17"),
    ("DataCenterSecurityEventType", "DATA_CENTER_SECURITY_CMDLET_AUDIT_EVENT"),
    ("DetectionType", "INLINE DELAYED ZAP"),
    ("DeviceType", "DESKTOP MOBILE TABLET"),
    ("Endpoint", "SWAY_WEB SWAY_IOS SWAY_WINDOWS SWAY_ANDROID"),
    ("EventSource", "SHARE_POINT OBJECT_MODEL"),
    ("FileVerdict", "GOOD=0 BAD=1 ERROR=-1 TIMEOUT=-2 PENDING=-3"),
    ("IdentityType", "CLAIM NAME OTHER PUID SPN UPN"),
    ("ItemType", "INVALID=0 FILE=1 FOLDER=5 WEB=6 SITE=7 TENANT=8 DOCUMENT_LIBRARY=9 PAGE=11"),
    ("LoginType", "OTHER=-1 INITIAL_AUTH=1 COOKIE_COPY=2 SILENT_RE_AUTH=3"),
    ("LogonType",
     "NOT_DEFINED=-1 OWNER=0 ADMIN=1 DELEGATED=2 TRANSPORT=3 SYSTEM_SERVICE=4 BEST_ACCESS=5 "
     "DELEGATED_ADMIN=6"),
    ("MemberRoleType", "MEMBER OWNER GUEST"),
    ("NotificationStatus", "NOT_DEFINED SUCCESS FAILURE"),
    ("OperationResult", "SUCCEEDED FAILED"),
    ("ProjectAction",
     "ACCEPTED ACCESSED ACTIVATED CANCELLED CHECKED_IN CHECKED_OUT COPIED CREATED DEACTIVATED "
     "DELETED EXPORTED FORCE_CHECKED_IN MODIFIED PUBLISHED REDACTED REJECTED RESTARTED SAVED SENT "
     "SUBMITTED"),
    ("ProjectEntity",
     "CUSTOM_FIELD DRIVER DRIVER_PRIORITIZATION ENGAGEMENT ENTERPRISE_CALENDAR "
     "ENTERPRISE_PROJECT_TYPE FISCAL_PERIOD GANTT_CHART_FORMAT GROUPING_FORMAT LINE_CLASSIFICATION "
     "LOOKUP_TABLE PERMISSION_TEMPLATE PORTFOLIO_ANALYSIS PROJECT QUEUE_JOB QUICK_LAUNCH REPORTING "
     "RESOURCE RESOURCE_PLAN SECURITY_CATEGORY SECURITY_GROUP SETTING STATUSING STATUS_REPORT "
     "TIME_REPORTING_PERIOD TIMESHEET TIMESHEET_AUDIT_LOG TIMESHEET_MANAGER USER_DELEGATE VIEW "
     "WORKFLOW_PHASE WORKFLOW_STAGE"),
    ("RecordType",
     "EXCHANGE_ADMIN=1 EXCHANGE_ITEM=2 EXCHANGE_ITEM_GROUP=3 SHARE_POINT=4 "
     "SHARE_POINT_FILE_OPERATION=6 AZURE_ACTIVE_DIRECTORY=8 AZURE_ACTIVE_DIRECTORY_ACCOUNT_LOGON=9 "
     "DATA_CENTER_SECURITY_CMDLET=10 COMPLIANCE_DLP_SHARE_POINT=11 SWAY=12 "
     "COMPLIANCE_DLP_EXCHANGE=13 SHARE_POINT_SHARING_OPERATION=14 "
     "AZURE_ACTIVE_DIRECTORY_STS_LOGON=15 SECURITY_COMPLIANCE_CENTER_EOP_CMDLET=18 "
     "POWER_BI_AUDIT=20 CRM=21 YAMMER=22 SKYPE_FOR_BUSINESS_CMDLETS=23 DISCOVERY=24 "
     "MICROSOFT_TEAMS=25 MICROSOFT_TEAMS_ADD_ONS=26 MICROSOFT_TEAMS_SETTINGS_OPERATION=27 "
     "THREAT_INTELLIGENCE=28 MICROSOFT_FLOW=30 MICROSOFT_STREAM=32 PROJECT=35 "
     "SHAREPOINT_LIST_OPERATION=36 SECURITY_COMPLIANCE_ALERTS=40 THREAT_INTELLIGENCE_URL=41 "
     "THREAT_INTELLIGENCE_ATP_CONTENT=47"),
    ("ResultStatus", "NOT_DEFINED SUCCEEDED PARTIALLY_SUCCEDED FAILED"),
    ("Scope", "NOT_DEFINED=-1 ONLINE=0 ONPREM=1"),
    ("SharePointAuditOperation",
     "ACCESS_INVITATION_ACCEPTED ACCESS_INVITATION_CREATED ACCESS_INVITATION_EXPIRED "
     "ACCESS_INVITATION_REVOKED ACCESS_INVITATION_UPDATED ACCESS_REQUEST_APPROVED "
     "ACCESS_REQUEST_CREATED ACCESS_REQUEST_REJECTED ACTIVATION_ENABLED "
     "ADMINISTRATOR_ADDED_TO_TERM_STORE ADMINISTRATOR_DELETED_FROM_TERM_STORE "
     "ALLOW_GROUP_CREATION_SET APP_CATALOG_CREATED AUDIT_POLICY_REMOVED AUDIT_POLICY_UPDATE "
     "AZURE_STREAMING_ENABLED_SET COLLABORATION_TYPE_MODIFIED CONNECTED_SITE_SETTING_MODIFIED "
     "CREATE_SSO_APPLICATION CUSTOM_FIELD_OR_LOOKUP_TABLE_CREATED "
     "CUSTOM_FIELD_OR_LOOKUP_TABLE_DELETED CUSTOM_FIELD_OR_LOOKUP_TABLE_MODIFIED "
     "CUSTOMIZE_EXEMPT_USERS DEFAULT_LANGUAGE_CHANGED_IN_TERM_STORE DELEGATE_MODIFIED "
     "DELEGATE_REMOVED DELETE_SSO_APPLICATION E_DISCOVERY_HOLD_APPLIED E_DISCOVERY_HOLD_REMOVED "
     "E_DISCOVERY_SEARCH_PERFORMED ENGAGEMENT_ACCEPTED ENGAGEMENT_MODIFIED ENGAGEMENT_REJECTED "
     "ENTERPRISE_CALENDAR_MODIFIED ENTITY_DELETED ENTITY_FORCE_CHECKED_IN EXEMPT_USER_AGENT_SET "
     "FILE_ACCESSED FILE_CHECK_OUT_DISCARDED FILE_CHECKED_IN FILE_CHECKED_OUT FILE_COPIED "
     "FILE_DELETED FILE_DELETED_FIRST_STAGE_RECYCLE_BIN FILE_DELETED_SECOND_STAGE_RECYCLE_BIN "
     "FILE_DOWNLOADED FILE_FETCHED FILE_MODIFIED FILE_MOVED FILE_PREVIEWED FILE_RENAMED "
     "FILE_RESTORED FILE_SYNC_DOWNLOADED_FULL FILE_SYNC_DOWNLOADED_PARTIAL FILE_SYNC_UPLOADED_FULL "
     "FILE_SYNC_UPLOADED_PARTIAL FILE_UPLOADED FILE_VIEWED FOLDER_COPIED FOLDER_CREATED "
     "FOLDER_DELETED FOLDER_DELETED_FIRST_STAGE_RECYCLE_BIN "
     "FOLDER_DELETED_SECOND_STAGE_RECYCLE_BIN FOLDER_MODIFIED FOLDER_MOVED FOLDER_RENAMED "
     "FOLDER_RESTORED GROUP_ADDED GROUP_REMOVED GROUP_UPDATED LANGUAGE_ADDED_TO_TERM_STORE "
     "LANGUAGE_REMOVED_FROM_TERM_STORE LEGACY_WORKFLOW_ENABLED_SET LOOK_AND_FEEL_MODIFIED "
     "MANAGED_SYNC_CLIENT_ALLOWED MAX_QUOTA_MODIFIED MAX_RESOURCE_USAGE_MODIFIED "
     "MY_SITE_PUBLIC_ENABLED_SET NEWS_FEED_ENABLED_SET ODB_NEXT_UX_SETTINGS OFFICE_ON_DEMAND_SET "
     "PAGE_VIEWED PEOPLE_RESULTS_SCOPE_SET PERMISSION_SYNC_SETTING_MODIFIED "
     "PERMISSION_TEMPLATE_MODIFIED PORTFOLIO_DATA_ACCESSED PORTFOLIO_DATA_MODIFIED "
     "PREVIEW_MODE_ENABLED_SET PROJECT_ACCESSED PROJECT_CHECKED_IN PROJECT_CHECKED_OUT "
     "PROJECT_CREATED PROJECT_DELETED PROJECT_FORCE_CHECKED_IN PROJECT_MODIFIED PROJECT_PUBLISHED "
     "PROJECT_WORKFLOW_RESTARTED PWA_SETTINGS_ACCESSED PWA_SETTINGS_MODIFIED "
     "QUEUE_JOB_STATE_MODIFIED QUOTA_WARNING_ENABLED_MODIFIED RENDERING_ENABLED REPORTING_ACCESSED "
     "REPORTING_SETTING_MODIFIED RESOURCE_ACCESSED RESOURCE_CHECKED_IN RESOURCE_CHECKED_OUT "
     "RESOURCE_CREATED RESOURCE_DELETED RESOURCE_FORCE_CHECKED_IN RESOURCE_MODIFIED "
     "RESOURCE_PLAN_CHECKED_IN_OR_OUT RESOURCE_PLAN_MODIFIED RESOURCE_PLAN_PUBLISHED "
     "RESOURCE_REDACTED RESOURCE_WARNING_ENABLED_MODIFIED SSO_GROUP_CREDENTIALS_SET "
     "SSO_USER_CREDENTIALS_SET SEARCH_CENTER_URL_SET SECONDARY_MY_SITE_OWNER_SET "
     "SECURITY_CATEGORY_MODIFIED SECURITY_GROUP_MODIFIED SEND_TO_CONNECTION_ADDED "
     "SEND_TO_CONNECTION_REMOVED SHARED_LINK_CREATED SHARED_LINK_DISABLED "
     "SHARING_INVITATION_ACCEPTED SHARING_REVOKED SHARING_SET SITE_ADMIN_CHANGE_REQUEST "
     "SITE_COLLECTION_ADMIN_ADDED SITE_COLLECTION_CREATED SITE_RENAMED STATUS_REPORT_MODIFIED "
     "SYNC_GET_CHANGES TASK_STATUS_ACCESSED TASK_STATUS_APPROVED TASK_STATUS_REJECTED "
     "TASK_STATUS_SAVED TASK_STATUS_SUBMITTED TIMESHEET_ACCESSED TIMESHEET_APPROVED "
     "TIMESHEET_REJECTED TIMESHEET_SAVED TIMESHEET_SUBMITTED UNMANAGED_SYNC_CLIENT_BLOCKED "
     "UPDATE_SSO_APPLICATION USER_ADDED_TO_GROUP USER_REMOVED_FROM_GROUP WORKFLOW_MODIFIED"),
    ("SubscriptionStatus", "NOT_DEFINED DISABLED ENABLED"),
    ("SwayAuditOperation",
     "CREATE=1 DELETE=2 VIEW=3 EDIT=4 DUPLICATE=5 SHARE=7 CHANGE_SHARE_LEVEL=8 REVOKE_SHARE=9 "
     "ENABLE_DUPLICATION=10 DISABLE_DUPLICATION=11 SERVICE_ON=12 SERVICE_OFF=13 "
     "EXTERNAL_SHARING_ON=14 EXTERNAL_SHARING_OFF=15"),
    ("UserType",
     "NOT_DEFINED=-1 REGULAR=0 RESERVED=1 ADMIN=2 DC_ADMIN=3 SYSTEM=4 APPLICATION=5 "
     "SERVICE_PRINCIPAL=6"),
    ("WebhookStatus", "NOT_DEFINED DISABLED ENABLED EXPIRED"),
    ("Workload",
     "NOT_DEFINED EXCHANGE SHARE_POINT ONE_DRIVE AZURE_ACTIVE_DIRECTORY SECURITY_COMPLIANCE_CENTER "
     "SWAY THREAT_INTELLIGENCE"),
]


class ModuleTest(unittest.TestCase):
    def test_attributes_in_build_order(self):
        own = [k for k in vars(act) if not k.startswith("__")]
        self.assertEqual(own, list(ENUM_NAMES + CLASS_NAMES))
        self.assertEqual(act.__package__, "tarvex.email.clients")
        self.assertFalse(hasattr(act, "__path__"))
        self.assertIs(sys.modules["tarvex.email.clients.activity"], act)

    def test_bases_and_interface_sets(self):
        for name in CLASS_NAMES:
            cls = getattr(act, name)
            with self.subTest(cls=name):
                expected = act.Content if name in CONTENT_CHILDREN else \
                    act.ContentInfo if name == "Notification" else object
                self.assertIs(cls.__base__, expected)
                self.assertEqual(cls.__module__, "tarvex.email.clients.activity")
        disposable = _interop._IDisposableWrapper
        self.assertEqual(act.ActivityClient._additional_interfaces, {act.IActivityClient, disposable})
        self.assertEqual(act.ActivityClient._implicit_interfaces, {act.IActivityClient, disposable})
        self.assertEqual(act.IActivityClient._implicit_interfaces, {disposable})
        self.assertNotIn("_additional_interfaces", vars(act.Record))
        self.assertFalse(issubclass(act.Record, act.Content))

    def test_construction(self):
        for cls in (act.ActivityClient, act.IActivityClient):
            with self.subTest(cls=cls.__name__), self.assertRaises(TypeError) as cm:
                cls()
            self.assertEqual(str(cm.exception), "type has no available constructor")
        with self.assertRaises(TypeError):
            act.Record(1)
        with self.assertRaises(TypeError):
            act.Record(x=1)
        with self.assertRaises(TypeError):
            class Derived(act.Record):
                pass
        self.assertEqual([m for m in vars(act.ActivityClient) if not m.startswith("__") or m in ("__enter__", "__exit__")][:9],
                         ["__enter__", "__exit__", "get_client", "list_content", "list_friendly_names",
                          "list_subscriptions", "start_subscription", "stop_subscription", "fetch_content"])


class EnumerationTest(unittest.TestCase):
    def test_bases_orders_and_markers(self):
        flags = ("ResultStatus", "WebhookStatus", "Workload")
        for name in ENUM_NAMES:
            e = getattr(act, name)
            with self.subTest(enum=name):
                self.assertEqual(e.__bases__[0].__name__, FLAG_BASE if name in flags else "IntEnum")
                self.assertIs(vars(e)["_tarvex_clr_castable_obj"], Ellipsis)
                self.assertNotIn("_tarvex_clr_host", vars(e))
        counts = {"AuthenticationMethod": 20, "CredentialType": 10, "ProjectEntity": 32, "RecordType": 30,
                  "SharePointAuditOperation": 150, "SwayAuditOperation": 14}
        for name, n in counts.items():
            self.assertEqual(len(getattr(act, name)), n, name)
        orders = [(act.FileVerdict, ["GOOD", "BAD", "ERROR", "TIMEOUT", "PENDING"], [0, 1, -1, -2, -3]),
                  (act.LoginType, ["OTHER", "INITIAL_AUTH", "COOKIE_COPY", "SILENT_RE_AUTH"], [-1, 1, 2, 3]),
                  (act.Scope, ["NOT_DEFINED", "ONLINE", "ONPREM"], [-1, 0, 1]),
                  (act.ResultStatus, ["NOT_DEFINED", "SUCCEEDED", "PARTIALLY_SUCCEDED", "FAILED"], [0, 1, 2, 3])]
        for e, names, values in orders:
            self.assertEqual(list(e.__members__), names)
            self.assertEqual([m.value for m in e.__members__.values()], values)
        self.assertEqual(list(act.CredentialType)[0], act.CredentialType.OTHER)

    def test_every_member_in_definition_order(self):
        self.assertEqual([name for name, _ in MEMBER_ORDERS], list(ENUM_NAMES))
        for name, text in MEMBER_ORDERS:
            with self.subTest(enum=name):
                expected = []
                for i, word in enumerate(text.split()):
                    member, _, value = word.partition("=")
                    expected.append((member, int(value) if value else i))
                e = getattr(act, name)
                self.assertEqual([(k, m.value) for k, m in e.__members__.items()], expected)
                if e.__bases__[0].__name__ == "IntEnum":  # flag iteration skips composite values
                    self.assertEqual([m.name for m in e], [k for k, _ in expected])  # no aliases
                for member, value in expected:
                    self.assertIs(e(value), e[member])

    def test_values_and_gaps(self):
        spo = act.SharePointAuditOperation
        self.assertIs(spo(149), spo.WORKFLOW_MODIFIED)
        self.assertEqual((spo.CUSTOMIZE_EXEMPT_USERS, spo.SSO_GROUP_CREDENTIALS_SET, spo.SEARCH_CENTER_URL_SET),
                         (22, 116, 118))
        self.assertEqual(act.RecordType.SHAREPOINT_LIST_OPERATION, 36)
        self.assertEqual((act.RecordType.SWAY, act.Workload.SWAY, act.ProjectEntity.PROJECT), (12, 6, 13))
        for e, v in ((spo, 150), (act.RecordType, 0), (act.RecordType, 5), (act.SwayAuditOperation, 6),
                     (act.LoginType, 0), (act.AddOnType, 0), (act.ItemType, 10)):
            with self.subTest(enum=e.__name__, value=v), self.assertRaises(ValueError):
                e(v)
        if FLAG_BASE == "IntFlag":
            self.assertIs(act.Workload.EXCHANGE | act.Workload.SHARE_POINT, act.Workload.ONE_DRIVE)
            self.assertIs(act.ResultStatus.SUCCEEDED | act.ResultStatus.PARTIALLY_SUCCEDED, act.ResultStatus.FAILED)
            self.assertIsInstance(act.Workload(8), act.Workload)


class ClientTest(Oracle):
    def providers(self):
        multi = self.retyped("Tarvex.Email.Clients.IMultipleServicesTokenProvider",
                             clients.IMultipleServicesTokenProvider)
        single = self.retyped("Tarvex.Email.Clients.TokenProvider", clients.TokenProvider)
        return multi, single

    def test_get_client_overload_choice(self):
        multi, single = self.providers()
        cases = [((multi, "t"), {}, "call_000_GetClient"),
                 ((None, "t"), {}, "call_000_GetClient"),
                 ((), {"token_provider": multi, "tenant_id": None}, "call_000_GetClient"),
                 ((single, "t"), {}, "call_001_GetClient")]
        for args, kwargs, entry in cases:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                c = act.ActivityClient.get_client(*args, **kwargs) if kwargs.get("tenant_id", "t") else None
                if c is None:
                    with self.assertRaises(RuntimeError) as cm:
                        act.ActivityClient.get_client(*args, **kwargs)
                    self.assertIn("ArgumentNullException", str(cm.exception))
                else:
                    self.assertIs(type(c), act.ActivityClient)
                self.assertEqual([e for e in self.ref.entries() if e.startswith("call_")], [entry])
        with self.assertRaises(TypeError) as cm:
            act.ActivityClient.get_client(1, "t")
        self.assertEqual(self.assertErrorList(cm, 2),
                         ["can't build IMultipleServicesTokenProvider value from 'int'",
                          "can't build ITokenProvider value from 'int'"])
        self.assertFalse(hasattr(act.IActivityClient, "get_client"))

    def test_interface_result_and_context_manager(self):
        multi, single = self.providers()
        self.ref.script("call_000_GetClient", "type", text="Tarvex.Email.Clients.Activity.IActivityClient")
        self.assertIs(type(act.ActivityClient.get_client(multi, "t")), act.IActivityClient)
        c = act.ActivityClient.get_client(multi, "t")
        self.ref.reset()
        with c as entered:
            self.assertIs(entered, c)
        self.assertEqual(self.ref.counter("Dispose"), 1)
        self.assertEqual(c.tenant_id, "t")
        self.assertEqual(type(c.multiple_services_token_provider), clients.IMultipleServicesTokenProvider)
        self.assertIsNone(act.ActivityClient.get_client(single, "t").multiple_services_token_provider)
        with self.assertRaises(TypeError) as cm:
            act.IActivityClient._reinterpret_obj(c)
        self.assertEqual(str(cm.exception), "cannot convert from  'tarvex.email.clients.activity.ActivityClient' "
                         "to 'tarvex.email.clients.activity.IActivityClient'")

    def test_list_content_routing(self):
        c = act.ActivityClient.get_client(None, "t")
        start, end = datetime.datetime(2024, 1, 1), datetime.date(2024, 2, 1)
        cases = [(("A",), {}, 'call_000_ListContent %s "A"'),
                 (("A", None, None), {}, 'call_001_ListContent %s "A" 0 dt:0 0 dt:0'),
                 (("A", start, end), {}, 'call_001_ListContent %%s "A" 1 dt:%d 1 dt:%d' % (ticks(start), ticks(end))),
                 ((), {"content_type": None, "end_time": end, "start_time": None},
                  'call_001_ListContent %%s null 0 dt:0 1 dt:%d' % ticks(end))]
        for iface in (False, True):
            target = act.IActivityClient._cast_to(c).value if iface else c
            for args, kwargs, line in cases:
                with self.subTest(iface=iface, args=args, kwargs=kwargs):
                    self.ref.reset()
                    self.neutral(line.split(" ")[0])
                    self.assertIs(type(target.list_content(*args, **kwargs)), generic._ArrayWrapper_7A61B2BF)
                    self.assertCalls(line % oid(target))
        for bad in ({"start_time": start}, {"start_time": 1, "end_time": None}):
            with self.subTest(bad=bad), self.assertRaises(TypeError) as cm:
                c.list_content("A", **bad)
            self.assertErrorList(cm, 2)

    def test_single_overload_members(self):
        c = act.ActivityClient.get_client(None, "t")
        self.ref.reset()
        self.neutral("call_000_StartSubscription", "call_000_StopSubscription")
        self.assertIsInstance(c.start_subscription("A", None), act.Subscription)
        self.assertIsNone(c.stop_subscription("A"))
        self.assertCalls('call_000_StartSubscription %s "A" null' % oid(c), 'call_000_StopSubscription %s "A"' % oid(c))
        with self.assertRaises(TypeError) as cm:
            c.start_subscription("A", act.Subscription())
        self.assertEqual(str(cm.exception), "can't build Webhook value from '%sSubscription'" % MOD)
        with self.assertRaises(TypeError):
            c.list_subscriptions(1)
        with self.assertRaises(TypeError) as cm:
            c.timeout = None
        self.assertEqual(str(cm.exception), "integer argument expected, got 'NoneType'")
        c.timeout = 5
        self.assertEqual(c.timeout, 5)


class RecordPropertyTest(Oracle):
    def test_class_setters_take_what_the_managed_side_accepts(self):
        # a wrapper of another class that the element class's table calls assignable: its handle is passed
        cases = [(act.ExchangeMailboxAuditActivity, "item", act.ExchangeFolder, "set_Item"),
                 (act.ExchangeMailboxAuditGroupActivity, "folder", act.ExchangeItem, "set_Folder"),
                 (act.ExchangeMailboxAuditGroupActivity, "dest_folder", act.ExchangeItem, "set_DestFolder"),
                 (act.ExchangeItem, "parent_folder", act.ExchangeItem, "set_ParentFolder"),
                 (act.O365EmailMessageActivity, "attachment_data", act.ExchangeItem, "set_AttachmentData"),
                 (act.Subscription, "webhook", act.Subscription, "set_Webhook")]
        for cls, prop, other_cls, entry in cases:
            obj, other = cls(), other_cls()
            with self.subTest(cls=cls.__name__, prop=prop):
                self.ref.reset()
                self.ref.script("btp_IsAssignable", "assignable", 1)
                setattr(obj, prop, other)
                self.assertEqual(self.ref.calls(), ["btp_IsAssignable %s" % oid(other),
                                                    "%s %s %s" % (entry, oid(obj), oid(other))])

    def test_refused_values(self):
        cases = [
            (act.Record, "record_type", 1, "can't build RecordType value from 'int'"),
            (act.Record, "record_type", act.Workload.SWAY, "can't build RecordType value from 'Workload'"),
            (act.Record, "workload", 2, "can't build Workload value from 'int'"),
            (act.Record, "id", None, "can't build Guid from 'NoneType'"),
            (act.Content, "scope", -1, "can't build Scope value from 'int'"),
            (act.Content, "scope", None, "can't build Scope value from 'NoneType'"),
            (act.Content, "organization_id", "x", "can't build Guid from 'str'"),
            (act.Subscription, "status", act.WebhookStatus.ENABLED,
             "can't build SubscriptionStatus value from 'WebhookStatus'"),
            (act.Subscription, "webhook", act.Subscription(), "can't build Webhook value from '%sSubscription'" % MOD),
            (act.ExchangeMailboxActivity, "internal_logon_type", 0, "can't build LogonType value from 'int'"),
            (act.ExchangeAdminActivity, "external_access", 1, "can't build bool from 'int'"),
            (act.ExchangeMailboxAuditActivity, "item", act.ExchangeFolder(),
             "can't build ExchangeItem value from '%sExchangeFolder'" % MOD),
            (act.ExchangeItem, "parent_folder", act.ExchangeItem(),
             "can't build ExchangeFolder value from '%sExchangeItem'" % MOD),
            (act.ExchangeItem, "attachments", [], "can't build String from 'list'"),
            (act.ExchangeMetadata, "recipient_count", True, "integer argument expected, got 'bool'"),
            (act.O365EmailMessageActivity, "detection_type", act.FileVerdict.BAD,
             "can't build DetectionType value from 'FileVerdict'"),
            (act.O365EmailMessageActivity, "attachment_data", "a", "can't build AttachmentData value from 'str'"),
            (act.O365URLTimeOfClickActivity, "blocked", 1, "can't build bool from 'int'"),
            (act.ExchangeMailboxAuditGroupActivity, "folders", 5, "can't build Array value from 'int'"),
        ]
        for cls, prop, value, message in cases:
            obj = cls()
            with self.subTest(cls=cls.__name__, prop=prop, value=value):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    setattr(obj, prop, value)
                self.assertEqual(str(cm.exception), message)
                self.assertEqual([e for e in self.ref.entries() if e.startswith("set_")], [])
        with self.assertRaises(OverflowError):
            act.ExchangeMetadata().recipient_count = 2 ** 31
        with self.assertRaises((TypeError, ValueError)):
            act.SharePointMetadata().item_creation_time = None

    def test_round_trips(self):
        guid = uuid.UUID("00112233-4455-6677-8899-aabbccddeeff")
        cases = [
            (act.Record, "record_type", act.RecordType.SWAY),
            (act.Record, "workload", act.Workload.SHARE_POINT),
            (act.Record, "id", guid), (act.Record, "operation", None), (act.Record, "login_status", -3),
            (act.Content, "scope", act.Scope.NOT_DEFINED), (act.Content, "creation_time", WHEN),
            (act.ExchangeMailboxActivity, "internal_logon_type", act.LogonType.DELEGATED_ADMIN),
            (act.ExchangeAdminActivity, "external_access", True),
            (act.O365URLTimeOfClickActivity, "blocked", None), (act.O365URLTimeOfClickActivity, "blocked", False),
            (act.O365URLTimeOfClickActivity, "clicked_through", True),
            (act.O365URLTimeOfClickActivity, "time_of_click", None),
            (act.O365URLTimeOfClickActivity, "time_of_click", WHEN),
            (act.Webhook, "expiration", None), (act.Webhook, "expiration", WHEN),
            (act.Webhook, "status", act.WebhookStatus.EXPIRED),
            (act.SharePointMetadata, "site_collection_guid", guid),
            (act.AttachmentData, "file_verdict", act.FileVerdict.PENDING),
            (act.Notification, "status", act.NotificationStatus.FAILURE),
            (act.ExtendedProperty, "value", "v"),
        ]
        for cls, prop, value in cases:
            with self.subTest(cls=cls.__name__, prop=prop, value=value):
                obj = cls()
                setattr(obj, prop, value)
                got = getattr(obj, prop)
                self.assertEqual(got, value)
                self.assertIs(type(got), type(value))
        self.assertIs(act.O365URLTimeOfClickActivity().blocked, None)

    def test_entries_and_null_values(self):
        r = act.ExchangeAdminActivity()
        t = act.O365URLTimeOfClickActivity()
        s = act.SharePointMetadata()
        self.ref.reset()
        r.scope = act.Scope.NOT_DEFINED
        r.scope
        t.blocked = None
        t.time_of_click = None
        s.site_collection_guid = uuid.UUID(int=1)
        s.from_address = None
        self.assertCalls("set_Scope %s -1" % oid(r), "get_Scope %s" % oid(r),
                         "set_Blocked %s 0 false" % oid(t), "set_TimeOfClick %s 0 dt:0" % oid(t),
                         "set_SiteCollectionGuid %s 00000000-0000-0000-0000-000000000001" % oid(s),
                         "set_From %s null" % oid(s))

    def test_class_and_array_properties(self):
        item = act.ExchangeItem()
        folder = act.ExchangeFolder()
        item.parent_folder = folder
        self.assertIs(type(item.parent_folder), act.ExchangeFolder)
        self.assertIsNot(item.parent_folder, item.parent_folder)
        item.parent_folder = None
        self.assertIsNone(item.parent_folder)
        group = act.ExchangeMailboxAuditGroupActivity()
        meta = act.ExchangeMetadata()
        email = act.O365EmailMessageActivity()
        self.ref.reset()
        group.folders = [folder, folder]
        meta.to = ["a@example.com"]
        email.recipients = ("x",)
        email.attachment_data = None
        self.assertCalls("set_Folders %s generic{2}" % oid(group), "set_To %s generic{2}" % oid(meta),
                         "set_Recipients %s generic{3}" % oid(email), "set_AttachmentData %s null" % oid(email))
        self.assertIs(type(group.folders), generic._ArrayWrapper_10AF5067)
        self.assertIs(type(meta.cc), generic._ArrayWrapper_CBE911FC)
        self.assertIs(type(act.Record().extended_properties), generic._ArrayWrapper_1D8DF683)

    def test_inherited_members_use_the_base_table(self):
        for name in CONTENT_CHILDREN:
            obj = getattr(act, name)()
            with self.subTest(cls=name):
                self.assertIsInstance(obj, act.Content)
                self.ref.reset()
                obj.record_type = act.RecordType.EXCHANGE_ADMIN
                self.assertIs(obj.record_type, act.RecordType.EXCHANGE_ADMIN)
                self.assertCalls("set_RecordType %s 1" % oid(obj), "get_RecordType %s" % oid(obj))
                cast = getattr(act, name)._cast_to(obj)
                self.assertIs(type(cast.value), getattr(act, name))
        n = act.Notification()
        n.content_uri = "u"
        self.assertEqual(n.content_uri, "u")
        self.assertIs(type(act.Notification._cast_to(n).value), act.Notification)
        self.assertIsNone(act.Notification._cast_to(act.ContentInfo()).value)

    def test_cast_family(self):
        self.assertEqual(act.Record._cast_as(None).status, 0)
        self.assertIs(act.Record._is_assignable(1), False)
        with self.assertRaises(TypeError) as cm:
            act.Record._reinterpret_obj(1)
        self.assertEqual(str(cm.exception), "_reinterpret_obj() expects a .Net Object argument, got a int object")
        self.ref.reset()
        self.assertEqual(act.RecordType._cast_as(None).status, 0)
        self.assertIs(act.RecordType._is_assignable(act.RecordType.SWAY), False)
        self.assertNoCalls()


CHILD = r'''
import json, sys
sys.path.insert(0, %r)
import tarvex.email.clients.activity as act
CASES = {
    "content": lambda: act.Content(),
    "admin": lambda: act.ExchangeAdminActivity(),
    "click": lambda: act.O365URLTimeOfClickActivity(),
    "notification": lambda: act.Notification(),
    "content info": lambda: act.ContentInfo(),
    "record": lambda: act.Record(),
    "record type": lambda: act.RecordType(1),
    "record type type_of": lambda: act.RecordType._type_of(),
    "content getter": lambda: act.Record().workload,
}
print("OUT " + json.dumps({k: run(f) for k, f in CASES.items()}))
''' % os.path.dirname(os.path.abspath(__file__))


class BindingFailureTest(unittest.TestCase):
    def test_own_and_referenced_failures(self):
        results = missing_entries_child(CHILD, [(CONTENT, "get_Scope"), (CONTENT_INFO, "btp_IsAssignable"),
                                                (RECORD_TYPE, "btp_GetType")])
        content = binding_text(CONTENT, "get_Scope")
        info = binding_text(CONTENT_INFO, "btp_IsAssignable")
        referenced = ["TypeError", "one or more refereced type is not initialized"]
        self.assertEqual(results, {
            "content": [["TypeError", content]],
            "admin": [referenced, ["TypeError", content]],
            "click": [referenced, ["TypeError", content]],
            "notification": [referenced, ["TypeError", info]],
            "content info": [["TypeError", info]],
            "record": ["ok", "Record"],
            "record type": ["ok", "RecordType"],
            "record type type_of": [["TypeError", binding_text(RECORD_TYPE, "btp_GetType")]],
            "content getter": ["ok", "Workload"],
        })


class ActivityScenarioTest(Oracle):
    """A client of a reference tenant subscribes to audit content, lists its subscriptions,
    finds no published content (none is made in a reference tenant) and stops a subscription;
    a resource outside the reserved test names is refused by name; no handle is left behind."""

    RESOURCE = "https://activity.example.com"

    def test_activity_query(self):
        live = self.ref.counter("live")
        provider = self.retyped("Tarvex.Email.Clients.IMultipleServicesTokenProvider",
                                clients.IMultipleServicesTokenProvider)
        tenant = support.new_user("tenant")
        with act.ActivityClient.get_client(provider, tenant) as client:
            self.assertEqual(client.tenant_id, tenant)
            client.resource_id = self.RESOURCE
            hook = act.Webhook()
            hook.address = "https://hooks.example.com/audit"
            sub = client.start_subscription("Audit.Exchange", hook)
            self.assertEqual((sub.content_type, sub.status), ("Audit.Exchange", act.SubscriptionStatus.ENABLED))
            self.assertEqual(sub.webhook.address, "https://hooks.example.com/audit")
            client.start_subscription("Audit.SharePoint", None)
            self.assertEqual([(s.content_type, s.status) for s in client.list_subscriptions()],
                             [("Audit.Exchange", act.SubscriptionStatus.ENABLED),
                              ("Audit.SharePoint", act.SubscriptionStatus.ENABLED)])
            # another client of the tenant at that resource reaches the same account
            other = act.ActivityClient.get_client(provider, tenant)
            other.resource_id = self.RESOURCE
            self.assertEqual([s.content_type for s in other.list_subscriptions()], ["Audit.Exchange", "Audit.SharePoint"])

            blobs = client.list_content("Audit.Exchange")
            self.assertIs(type(blobs), generic._ArrayWrapper_7A61B2BF)
            self.assertEqual(len(blobs), 0)  # nothing was published
            day = datetime.timedelta(days=1)
            for start, end in ((None, None), (WHEN - day, WHEN + day), (WHEN, None)):
                with self.subTest(start=start, end=end):
                    self.assertEqual(len(client.list_content("Audit.Exchange", start, end)), 0)

            client.stop_subscription("Audit.Exchange")
            self.assertEqual(client.list_subscriptions()[0].status, act.SubscriptionStatus.DISABLED)
            failures = [(lambda: client.list_content("Audit.Exchange"), "InvalidOperationException"),
                        (lambda: client.fetch_content("Audit.SharePoint$1"), "ArgumentException"),
                        (lambda: client.stop_subscription("Audit.General"), "InvalidOperationException"),
                        (lambda: client.start_subscription(None, None), "ArgumentNullException")]
            for call, exc in failures:
                with self.subTest(exc=exc), self.assertRaises(RuntimeError) as cm:
                    call()
                self.assertTrue(str(cm.exception).startswith("Proxy error(%s)" % exc), str(cm.exception))
            with self.assertRaises(RuntimeError) as cm:
                client.list_friendly_names()
            self.assertEqual(str(cm.exception), support.refusal("ActivityClient", "ListFriendlyNames"))
            del blobs, sub, hook, other
        self.assertEqual(self.ref.counter("Dispose"), 1)
        del client, provider
        self.assertEqual(self.ref.counter("live"), live)

    def test_a_resource_outside_the_reserved_names_is_refused_by_name(self):
        c = act.ActivityClient.get_client(None, "tenant")
        default = c.resource_id
        for resource in (default, "https://activity.mycompany.com/api"):
            c.resource_id = resource
            calls = [("start_subscription", lambda: c.start_subscription("Audit.General", None)),
                     ("stop_subscription", lambda: c.stop_subscription("Audit.General")),
                     ("list_subscriptions", lambda: c.list_subscriptions()),
                     ("list_content", lambda: c.list_content("Audit.General")),
                     ("list_content(window)", lambda: c.list_content("Audit.General", None, None)),
                     ("fetch_content", lambda: c.fetch_content("x"))]
            for name, call in calls:
                with self.subTest(resource=resource, call=name):
                    with self.assertRaises(RuntimeError) as cm:
                        call()
                    self.assertEqual(str(cm.exception), "Proxy error(NotSupportedException): The reference managed "
                                     "side does not model the activity service at '%s': its reference servers answer "
                                     "only for hosts of the reserved test names (.example, .test, .invalid, "
                                     "localhost; example.com, example.net, example.org)." % resource)


if __name__ == "__main__":
    unittest.main()
