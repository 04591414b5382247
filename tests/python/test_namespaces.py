"""The namespace modules that hold the element classes of the generic
wrappers: their place in the module tree, their package attributes, and the
classes (without members yet) and the enumeration each of them holds."""
import enum
import importlib
import sys
import types
import unittest

import tarvex.email as email
from oracle import Oracle

# module (relative to tarvex.email), managed namespace, __package__, has __path__, classes
PERSONALINFO_CLASSES = (
    "AssociatedPerson", "AssociatedPersonCategory", "AssociatedPersonsList", "Contact", "ContactPhoto", "CustomerEvent",
    "EmailAddress", "EmailAddressCategory", "EmailAddressList", "EventCategory", "EventList", "InstantMessengerAddress",
    "InstantMessengerCategory", "InstantMessengerList", "PhoneNumber", "PhoneNumberCategory", "PhoneNumberList",
    "PostalAddress", "PostalAddressCategory", "PostalAddressList", "Url", "UrlCategory", "UrlList")
VCARD_CLASSES = (
    "VCardAgent", "VCardContact", "VCardDeliveryAddress", "VCardDeliveryAddressCollection", "VCardEmail",
    "VCardEmailCollection", "VCardExplanatoryInfo", "VCardFullName", "VCardGeo", "VCardIdentificationInfo", "VCardLabel",
    "VCardLabelCollection", "VCardLoadOptions", "VCardOrganization", "VCardPhoto", "VCardSaveOptions", "VCardSecurity",
    "VCardSound", "VCardTelephoneNumber", "VCardTelephoneNumberCollection", "VCardUrl", "VCardUrlCollection")

NAMESPACES = (
    ("amp", "Tarvex.Email.Amp", "tarvex.email", False, ("AmpImage", "FormField", "Section")),
    ("calendar", "Tarvex.Email.Calendar", "tarvex.email.calendar", True,
     "CALENDAR_CLASSES"),
    ("calendar.recurrences", "Tarvex.Email.Calendar.Recurrences", "tarvex.email.calendar", False,
     "RECURRENCE_CLASSES"),
    ("clients", "Tarvex.Email.Clients", "tarvex.email.clients", True,
     ("AsyncCommandResultEventArgs", "CommandStatus", "EmailClient", "HttpProxy", "IAsyncResultExt",
      "IAsyncTokenProvider", "ICommand", "IConnection", "IMultipleServicesTokenProvider", "ITokenProvider",
      "MessageInfoBase", "NameValuePair", "NetworkException", "OAuthNetworkCredential", "OAuthToken", "PageInfo",
      "PipeliningStatus", "Proxy", "SocksProxy", "TokenProvider")),
    ("clients.base", "Tarvex.Email.Clients.Base", "tarvex.email.clients", False, ()),
    ("clients.deliveryservice", "Tarvex.Email.Clients.DeliveryService", "tarvex.email.clients.deliveryservice", True,
     ("DeliveryServiceClientFactory", "DeliveryServiceOptions", "IDeliveryServiceClient")),
    ("clients.deliveryservice.mailgun", "Tarvex.Email.Clients.DeliveryService.Mailgun",
     "tarvex.email.clients.deliveryservice", False, ("MailgunClient", "MailgunClientOptions")),
    ("clients.deliveryservice.sendgrid", "Tarvex.Email.Clients.DeliveryService.SendGrid",
     "tarvex.email.clients.deliveryservice", False, ("SendGridClient", "SendGridClientOptions")),
    ("clients.activity", "Tarvex.Email.Clients.Activity", "tarvex.email.clients", False,
     ("ActivityClient", "AttachmentData", "Content", "ContentInfo", "ExchangeAdminActivity", "ExchangeFolder",
      "ExchangeItem", "ExchangeMailboxActivity", "ExchangeMailboxAuditActivity", "ExchangeMailboxAuditGroupActivity",
      "ExchangeMetadata", "ExtendedProperty", "IActivityClient", "ModifiedProperty", "Notification",
      "O365EmailMessageActivity", "O365URLTimeOfClickActivity", "ObjectName", "Record", "SharePointMetadata",
      "Subscription", "Webhook")),
    ("clients.google", "Tarvex.Email.Clients.Google", "tarvex.email.clients", False,
     ("AccessControlRule", "AclScope", "Action", "BaseDataObject", "Calendar", "Colors", "ColorsInfo",
      "ConferenceProperties", "ContactGroupCollection", "Criteria", "ErrorDetails", "ExtendedCalendar", "Filter",
      "FreebusyCalendarInfo", "FreebusyGroupInfo", "FreebusyQuery", "FreebusyResponse", "Gadget", "GmailClient",
      "GmailMessageInfo", "GoogleContactGroup", "IBaseGmailClient", "IGmailClient", "Range", "Reminders")),
    ("clients.graph", "Tarvex.Email.Clients.Graph", "tarvex.email.clients", False,
     ("BaseRestObject", "Bucket", "CalendarInfo", "CalendarInfoCollection", "ClassificationOverride", "FolderInfo",
      "FolderInfoCollection", "GraphClient", "GraphMessagePageInfo", "GraphQueryBuilder", "IGraphClient", "Identity",
      "IdentitySet", "KnownFolders", "MessageInfo", "MessageInfoCollection", "Notebook", "NotebookCollection",
      "NotebookLinks", "OnenoteOperation", "OutlookCategory", "TaskListInfo", "TaskListInfoCollection", "Thumbnail",
      "ThumbnailSet", "UpdateSettings")),
    ("clients.imap", "Tarvex.Email.Clients.Imap", "tarvex.email.clients.imap", True,
     ("ImapAttachmentInfo", "ImapFolderInfo", "ImapMessageFlags", "ImapMessageInfo", "ImapNamespace", "ImapQuota",
      "ImapQuotaRoot", "MessageThreadResult", "SequenceSetBaseValue")),
    ("clients.imap.models", "Tarvex.Email.Clients.Imap.Models", "tarvex.email.clients.imap", False,
     ("ImapChangeMessageFlags", "ImapCopyMessages", "ImapDeleteMessages", "ImapFetchMessages", "ImapMoveMessages",
      "ImapUniqueIdParameterSet")),
    ("clients.pop3", "Tarvex.Email.Clients.Pop3", "tarvex.email.clients.pop3", True,
     ("IAsyncPop3Client", "Pop3Client", "Pop3MailboxInfo", "Pop3MessageInfo", "Pop3MessageInfoCollection")),
    ("clients.pop3.models", "Tarvex.Email.Clients.Pop3.Models", "tarvex.email.clients.pop3", False,
     ("Pop3LoadMessageInfoList", "Pop3SaveMessage")),
    ("clients.smtp", "Tarvex.Email.Clients.Smtp", "tarvex.email.clients.smtp", True,
     ("FailedMailMessageEventArgs", "IAsyncSmtpClient", "IMailTransferAgent", "MailMessageEventArgs",
      "SendMessagesResult", "SmtpClient", "SmtpFailedRecipientException", "SmtpFailedRecipientsException")),
    ("clients.smtp.models", "Tarvex.Email.Clients.Smtp.Models", "tarvex.email.clients.smtp", False,
     ("SmtpForward", "SmtpSend")),
    ("common", None, "tarvex.email.common", True, ()),
    ("common.delegate", "Tarvex.Email.Common.Delegate", "tarvex.email.common", False, ("ItemCallbackArgs",)),
    ("exceptions", "Tarvex.Email.Exceptions", "tarvex.email", False,
     ("ExceptionManager", "ObjectDisposedException", "OperationCanceledException", "TraversalTarvexException",
      "TraversalFailureKind")),
    ("mapi", "Tarvex.Email.Mapi", "tarvex.email.mapi", True, "MAPI_CLASSES"),
    ("personalinfo", "Tarvex.Email.PersonalInfo", "tarvex.email.personalinfo", True, PERSONALINFO_CLASSES),
    ("personalinfo.vcard", "Tarvex.Email.PersonalInfo.VCard", "tarvex.email.personalinfo", False, VCARD_CLASSES),
    ("storage", "Tarvex.Email.Storage", "tarvex.email.storage", True,
     ("MailStorageConverter", "MailboxConverter", "MboxToPstConversionOptions", "MimeItemCopyEventArgs",
      "NewStorageEventArgs")),
    ("storage.mbox", "Tarvex.Email.Storage.Mbox", "tarvex.email.storage", False,
     ("MboxLoadOptions", "MboxMessageInfo", "MboxSaveOptions", "MboxStorageReader", "MboxStorageWriter",
      "MboxoStorageReader", "MboxrdStorageReader", "MboxrdStorageWriter")),
    ("storage.nsf", "Tarvex.Email.Storage.Nsf", "tarvex.email.storage", False,
     ("NotesStorageFacility", "NsfLoadOptions")),
    ("storage.olm", "Tarvex.Email.Storage.Olm", "tarvex.email.storage", False,
     ("OlmFolder", "OlmItemCategory", "OlmMessageInfo", "OlmStorage")),
    ("storage.pst", "Tarvex.Email.Storage.Pst", "tarvex.email.storage", False,
     ("FolderCreationOptions", "FolderInfo", "FolderInfoCollection", "ItemMovedEventArgs", "MessageAddedEventArgs",
      "MessageInfo", "MessageInfoCollection", "MessageStore", "PersonalStorage", "PersonalStorageLoadOptions",
      "PersonalStorageQueryBuilder", "PstItemCategory", "RestoredItemEntry", "SaveResult",
      "StorageProcessedEventArgs", "StorageProcessingEventArgs")),
    ("storage.zimbra", "Tarvex.Email.Storage.Zimbra", "tarvex.email.storage", False, ("TgzReader",)),
    ("tools", "Tarvex.Email.Tools", "tarvex.email.tools", True,
     ("FileFormatUtil", "ForwardMessageBuilder", "ReplyMessageBuilder", "ResponseMessageBuilder")),
    ("tools.logging", "Tarvex.Email.Tools.Logging", "tarvex.email.tools", False,
     ("Appender", "AppenderCollection", "ConsoleAppender", "DebugAppender", "DebugFormatter", "FileAppender",
      "Formatter", "IAppender", "IFormatter", "LogEntry", "LogLevel", "Logger", "LoggerManager", "LoggingException",
      "NullAppender", "SimpleFormatter", "StandardFormatter")),
    ("tools.merging", "Tarvex.Email.Tools.Merging", "tarvex.email.tools", False, ("TemplateEngine",)),
    ("tools.search", "Tarvex.Email.Tools.Search", "tarvex.email.tools", False,
     ("BinaryComparisonField", "BoolComparisonField", "ComparisonField", "DateComparisonField",
      "DoubleComparisonField", "EnumComparisonField", "IntComparisonField", "LongComparisonField", "MailQuery",
      "MailQueryBuilder", "QueryField", "StringComparisonField")),
    ("tools.verifications", "Tarvex.Email.Tools.Verifications", "tarvex.email.tools", False,
     ("DomainValidatingEventArgs", "EmailValidator", "MailServerValidatingEventArgs", "MessageValidationError",
      "MessageValidationResult", "MessageValidator", "SyntaxValidatingEventArgs", "ValidationResult")),
)

# The order in which a package adds its sub-modules (only the described ones exist so far).
SUBMODULE_ORDER = (
    ("", ("amp", "antispam", "bounce", "calendar", "clients", "common", "exceptions", "mapi", "mime", "personalinfo", "storage",
          "tools")),
    ("calendar", ("recurrences",)),
    ("clients", ("activity", "base", "deliveryservice", "google", "graph", "imap", "pop3", "smtp")),
    ("clients.deliveryservice", ("mailgun", "sendgrid")),
    ("clients.imap", ("models",)),
    ("clients.pop3", ("models",)),
    ("clients.smtp", ("models",)),
    ("common", ("delegate",)),
    ("personalinfo", ("vcard",)),
    ("storage", ("mbox", "nsf", "olm", "pst", "zimbra")),
    ("tools", ("logging", "merging", "search", "verifications")),
)

# tarvex.email.mapi: classes and enumerations in builder order
MAPI_CLASSES = (
    "ContactSaveOptions", "FileAccessViolationException", "FollowUpManager", "FollowUpOptions",
    "IMapiMessageItem", "INamedPropertyTagProvider", "InlineAttachmentExtractor", "KnownPropertyList",
    "KnownPropertySets", "MailConversionOptions", "MapiAttachment", "MapiAttachmentCollection",
    "MapiAttachmentPropertyStream", "MapiCalendar", "MapiCalendarAttendees", "MapiCalendarCollection",
    "MapiCalendarDailyRecurrencePattern", "MapiCalendarEventRecurrence", "MapiCalendarExceptionInfo",
    "MapiCalendarIcsSaveOptions", "MapiCalendarMonthlyNthRecurrencePattern",
    "MapiCalendarMonthlyRecurrencePattern", "MapiCalendarMsgSaveOptions", "MapiCalendarRecurrencePattern",
    "MapiCalendarRecurrencePatternFactory", "MapiCalendarSaveOptions", "MapiCalendarTimeZone",
    "MapiCalendarTimeZoneInfo", "MapiCalendarTimeZoneInfoCollection", "MapiCalendarTimeZoneRule",
    "MapiCalendarWeeklyRecurrencePattern", "MapiCalendarYearlyAndMonthlyRecurrencePattern", "MapiContact",
    "MapiContactAddress", "MapiContactCollection", "MapiContactElectronicAddress",
    "MapiContactElectronicAddressPropertySet", "MapiContactEventPropertySet", "MapiContactNamePropertySet",
    "MapiContactOtherPropertySet", "MapiContactPersonalInfoPropertySet", "MapiContactPhoto",
    "MapiContactPhysicalAddress", "MapiContactPhysicalAddressPropertySet", "MapiContactProfessionalPropertySet",
    "MapiContactPropertySet", "MapiContactSaveOptions", "MapiContactTelephonePropertySet",
    "MapiConversionOptions", "MapiDistributionList", "MapiDistributionListMember",
    "MapiDistributionListMemberCollection", "MapiDistributionListSaveOptions", "MapiElectronicAddress",
    "MapiJournal", "MapiMessage", "MapiMessageItemBase", "MapiMessageParseException",
    "MapiMessagePropertyStream", "MapiMessageReader", "MapiNamedProperty", "MapiNamedPropertyMappingStorage",
    "MapiNote", "MapiObjectProperty", "MapiProperty", "MapiPropertyCollection", "MapiPropertyContainer",
    "MapiPropertyStream", "MapiPropertyTag", "MapiRecipient", "MapiRecipientCollection",
    "MapiRecipientPropertyStream", "MapiTask", "MapiTaskCollection", "MapiTaskUsers", "OleDocumentFormat",
    "PidLidPropertyDescriptor", "PidNamePropertyDescriptor", "PidTagPropertyDescriptor", "PropertyDescriptor",
    "ReferenceAttachmentOptions", "UserReaction", "WebDavContactSaveOptions")
MAPI_ENUMS = (
    "BodyContentType", "ContactSaveFormat", "MapiCalendarBusyStatus", "MapiCalendarClientIntent",
    "MapiCalendarDayOfWeek", "MapiCalendarOverrideFlags", "MapiCalendarRecurrenceCalendarType",
    "MapiCalendarRecurrenceEndType", "MapiCalendarRecurrenceFrequency", "MapiCalendarRecurrencePatternType",
    "MapiCalendarState", "MapiCalendarTimeZoneFlags", "MapiContactGender", "MapiContactPhotoImageFormat",
    "MapiDistributionListContactAddressType", "MapiDistributionListEntryIdType", "MapiItemType",
    "MapiJournalDocumentStatus", "MapiJournalFlags", "MapiMessageFlags", "MapiObjectType", "MapiPropertyType",
    "MapiRecipientTrackStatus", "MapiRecipientType", "MapiTaskAcceptanceState", "MapiTaskFlags",
    "MapiTaskHistory", "MapiTaskMode", "MapiTaskOwnership", "MapiTaskPriority", "MapiTaskState",
    "MapiTaskStatus", "NoteColor", "NoteSaveFormat", "OutlookMessageFormat", "PropertyDataType", "ReactionType",
    "TaskSaveFormat")
# the enumerations built on IntEnum (all others on IntFlag)
MAPI_INT_ENUMS = (
    "ContactSaveFormat", "MapiCalendarBusyStatus", "MapiCalendarRecurrenceCalendarType", "MapiItemType",
    "MapiObjectType", "MapiPropertyType", "NoteColor", "NoteSaveFormat", "ReactionType", "TaskSaveFormat")
# base: the classes deriving from it directly (every other class derives from object)
MAPI_BASES = {
    "MapiPropertyContainer": ("MapiAttachment", "MapiMessageItemBase", "MapiNamedPropertyMappingStorage",
        "MapiPropertyStream", "MapiRecipient"),
    "MapiPropertyStream": ("MapiAttachmentPropertyStream", "MapiMessagePropertyStream",
        "MapiRecipientPropertyStream"),
    "MapiMessageItemBase": ("MapiCalendar", "MapiContact", "MapiDistributionList", "MapiJournal", "MapiMessage",
        "MapiNote", "MapiTask"),
    "MapiCalendarRecurrencePattern": ("MapiCalendarDailyRecurrencePattern",
        "MapiCalendarWeeklyRecurrencePattern", "MapiCalendarYearlyAndMonthlyRecurrencePattern"),
    "MapiCalendarSaveOptions": ("MapiCalendarIcsSaveOptions", "MapiCalendarMsgSaveOptions"),
    "MapiCalendarYearlyAndMonthlyRecurrencePattern": ("MapiCalendarMonthlyNthRecurrencePattern",
        "MapiCalendarMonthlyRecurrencePattern"),
    "MapiContactAddress": ("MapiContactElectronicAddress", "MapiContactPhysicalAddress"),
    "MapiContactPropertySet": ("MapiContactElectronicAddressPropertySet", "MapiContactEventPropertySet",
        "MapiContactNamePropertySet", "MapiContactOtherPropertySet", "MapiContactPersonalInfoPropertySet",
        "MapiContactPhysicalAddressPropertySet", "MapiContactProfessionalPropertySet",
        "MapiContactTelephonePropertySet"),
    "personalinfo.ContactPhoto": ("MapiContactPhoto",),
    "ContactSaveOptions": ("MapiContactSaveOptions", "MapiDistributionListSaveOptions",
        "WebDavContactSaveOptions"),
    "MapiProperty": ("MapiNamedProperty", "MapiObjectProperty"),
    "PropertyDescriptor": ("PidLidPropertyDescriptor", "PidNamePropertyDescriptor", "PidTagPropertyDescriptor"),
}
# class: the members of both of its interface sets (every other class has neither set)
MAPI_INTERFACES = {
    "KnownPropertyList": ("_IterableWrapper",),
    "MapiAttachmentCollection": ("_IterableWrapper", "_IListWrapper", "_IColWrapper"),
    "MapiCalendar": ("IMapiMessageItem", "_IDisposableWrapper"),
    "MapiCalendarCollection": ("_IterableWrapper", "_IListWrapper", "_IColWrapper"),
    "MapiCalendarTimeZoneInfoCollection": ("_IterableWrapper", "_IListWrapper", "_IColWrapper"),
    "MapiContact": ("IMapiMessageItem", "_IDisposableWrapper"),
    "MapiContactCollection": ("_IterableWrapper", "_IListWrapper", "_IColWrapper"),
    "MapiDistributionList": ("IMapiMessageItem", "_IDisposableWrapper"),
    "MapiDistributionListMemberCollection": ("_IterableWrapper", "_IListWrapper", "_IColWrapper"),
    "MapiJournal": ("IMapiMessageItem", "_IDisposableWrapper"),
    "MapiMessage": ("IMapiMessageItem", "_IDisposableWrapper"),
    "MapiMessageItemBase": ("IMapiMessageItem", "_IDisposableWrapper"),
    "MapiMessageReader": ("_IDisposableWrapper",),
    "MapiNote": ("IMapiMessageItem", "_IDisposableWrapper"),
    "MapiPropertyCollection": ("INamedPropertyTagProvider", "_IterableWrapper"),
    "MapiRecipientCollection": ("_IterableWrapper", "_IListWrapper", "_IColWrapper"),
    "MapiTask": ("IMapiMessageItem", "_IDisposableWrapper"),
    "MapiTaskCollection": ("_IterableWrapper", "_IListWrapper", "_IColWrapper"),
}

CALENDAR_DAY = [("NONE", 0), ("MONDAY", 1), ("TUESDAY", 2), ("WEDNESDAY", 3), ("THURSDAY", 4), ("FRIDAY", 5),
                ("SATURDAY", 6), ("SUNDAY", 7), ("DAY", 8), ("WEEK_DAY", 9), ("WEEKEND_DAY", 10)]


def module(name):
    return importlib.import_module("tarvex.email." + name) if name else email


# Classes of the lists above whose members are built: skipped by the
# no-constructor test, those whose every constructor requires arguments
# checked for the list of parse errors instead, and static classes.
CALENDAR_CLASSES = (
    "Appointment", "AppointmentCollection", "AppointmentFormattingOptions", "AppointmentIcsSaveOptions",
    "AppointmentLoadOptions", "AppointmentMsgSaveOptions", "AppointmentReminder", "AppointmentReminderCollection",
    "AppointmentSaveOptions", "CalendarReader", "CalendarWriter", "ReminderAttachment",
    "ReminderAttachmentCollection", "ReminderAttendee", "ReminderAttendeeCollection", "ReminderDuration",
    "ReminderTrigger", "Task", "TaskCollection")
CALENDAR_ENUMS = (
    "AppointmentAction", "AppointmentClass", "AppointmentFlags", "AppointmentMethodType", "AppointmentSaveFormat",
    "AppointmentStatus", "AppointmentTransparency", "MSBusyStatus", "MSImportance", "MSIntendedStatus",
    "ReminderAction", "ReminderRelated", "TIPMethod")
RECURRENCE_CLASSES = (
    "ByDay", "ByDayCollection", "ByNumberCollection", "CalendarRecurrence", "DailyRecurrencePattern",
    "DateCollection", "MonthlyRecurrencePattern", "RecurrencePattern", "RecurrenceRule", "RecurrenceRuleCollection",
    "WeeklyRecurrencePattern", "YearlyRecurrencePattern")
RECURRENCE_ENUMS = ("CalendarDay", "CalendarMonth", "DayPosition", "EndType", "Frequency")
CONSTRUCTED = frozenset(("mapi", n) for n in (
    "FollowUpOptions", "MailConversionOptions", "MapiConversionOptions", "OleDocumentFormat", "UserReaction",
    "MapiMessageParseException", "FileAccessViolationException", "MapiMessage", "MapiAttachmentCollection",
    "ReferenceAttachmentOptions", "MapiRecipientCollection", "MapiNamedProperty", "MapiPropertyCollection",
    "MapiNamedPropertyMappingStorage", "MapiAttachmentPropertyStream", "MapiMessagePropertyStream",
    "MapiContact", "MapiContactCollection", "MapiContactElectronicAddress", "MapiContactElectronicAddressPropertySet",
    "MapiContactEventPropertySet", "MapiContactNamePropertySet", "MapiContactOtherPropertySet",
    "MapiContactPersonalInfoPropertySet", "MapiContactPhysicalAddress", "MapiContactPhysicalAddressPropertySet",
    "MapiContactProfessionalPropertySet", "MapiContactSaveOptions", "MapiContactTelephonePropertySet",
    "MapiElectronicAddress", "WebDavContactSaveOptions")) | frozenset(
    [("personalinfo", n) for n in PERSONALINFO_CLASSES]
    + [("personalinfo.vcard", n) for n in VCARD_CLASSES if n != "VCardLabel"]) | frozenset((
    ("clients", "AsyncCommandResultEventArgs"), ("clients", "CommandStatus"), ("clients", "NameValuePair"),
    ("clients", "NetworkException"), ("clients.deliveryservice", "DeliveryServiceClientFactory"),
    ("clients.deliveryservice.mailgun", "MailgunClient"), ("clients.deliveryservice.mailgun", "MailgunClientOptions"),
    ("clients.deliveryservice.sendgrid", "SendGridClient"),
    ("clients.deliveryservice.sendgrid", "SendGridClientOptions"))) | frozenset([("clients.imap", "MessageThreadResult")]) | frozenset(
    ("clients.activity", n) for n in (
        "AttachmentData", "Content", "ContentInfo", "ExchangeAdminActivity", "ExchangeFolder", "ExchangeItem",
        "ExchangeMailboxActivity", "ExchangeMailboxAuditActivity", "ExchangeMailboxAuditGroupActivity",
        "ExchangeMetadata", "ExtendedProperty", "ModifiedProperty", "Notification", "O365EmailMessageActivity",
        "O365URLTimeOfClickActivity", "ObjectName", "Record", "SharePointMetadata", "Subscription", "Webhook"))
CONSTRUCTED |= frozenset(("amp", n) for n in (
    "AmpAccordion", "AmpAnim", "AmpAttributes", "AmpCarousel", "AmpFitText", "AmpForm", "AmpImage", "AmpMessage",
    "AmpTimeago", "FormField", "Section", "SectionHeader", "SectionValue")) | frozenset(
    (("antispam", "SpamAnalyzer"), ("bounce", "BounceResult")))
CONSTRUCTED |= frozenset((
    ("clients.pop3", "Pop3Client"), ("clients.pop3", "Pop3MessageInfoCollection"), ("clients.smtp", "SmtpClient"),
    ("clients.smtp", "SendMessagesResult"), ("clients.smtp", "SmtpFailedRecipientException"),
    ("clients.smtp", "SmtpFailedRecipientsException"), ("exceptions", "ObjectDisposedException"),
    ("exceptions", "OperationCanceledException")))
# the Google types with constructors (their own tests cover them); the three client types and
# the two read-only data types keep "no available constructor"
CONSTRUCTED |= frozenset(("clients.google", n) for n in (
    "AccessControlRule", "AclScope", "Action", "Calendar", "Colors", "ColorsInfo", "ConferenceProperties",
    "ContactGroupCollection", "Criteria", "ErrorDetails", "ExtendedCalendar", "Filter", "FreebusyCalendarInfo",
    "FreebusyGroupInfo", "FreebusyQuery", "FreebusyResponse", "Gadget", "GmailMessageInfo", "Range", "Reminders"))
CONSTRUCTED |= frozenset(("calendar", n) for n in (
    "AppointmentCollection", "AppointmentFormattingOptions", "AppointmentIcsSaveOptions", "AppointmentLoadOptions",
    "AppointmentMsgSaveOptions", "AppointmentReminder", "AppointmentReminderCollection",
    "ReminderAttachmentCollection", "ReminderAttendeeCollection", "Task", "TaskCollection"))
CONSTRUCTED |= frozenset(("mapi", n) for n in (
    "MapiCalendar", "MapiCalendarAttendees", "MapiCalendarCollection", "MapiCalendarDailyRecurrencePattern",
    "MapiCalendarEventRecurrence", "MapiCalendarExceptionInfo", "MapiCalendarIcsSaveOptions",
    "MapiCalendarMonthlyNthRecurrencePattern", "MapiCalendarMonthlyRecurrencePattern", "MapiCalendarMsgSaveOptions",
    "MapiCalendarTimeZone", "MapiCalendarTimeZoneInfo", "MapiCalendarTimeZoneInfoCollection",
    "MapiCalendarTimeZoneRule", "MapiCalendarWeeklyRecurrencePattern", "MapiCalendarYearlyAndMonthlyRecurrencePattern"))
CONSTRUCTED |= frozenset(("calendar.recurrences", n) for n in (
    "CalendarRecurrence", "MonthlyRecurrencePattern", "YearlyRecurrencePattern", "RecurrenceRule"))
REQUIRE_ARGUMENTS = ("mapi.MapiMessageReader", "mapi.PidLidPropertyDescriptor", "mapi.PidNamePropertyDescriptor",
                     "mapi.PidTagPropertyDescriptor", "mapi.MapiProperty", "clients.HttpProxy", "clients.SocksProxy",
                     "clients.PageInfo", "clients.OAuthToken", "clients.OAuthNetworkCredential", "calendar.Appointment",
                     "calendar.CalendarReader", "calendar.CalendarWriter", "calendar.ReminderAttachment",
                     "calendar.ReminderTrigger", "calendar.recurrences.DailyRecurrencePattern",
                     "calendar.recurrences.WeeklyRecurrencePattern")
# A single constructor overload that needs its argument: CPython's own parse error.
REQUIRE_ONE_ARGUMENT = ("calendar.ReminderAttendee", "calendar.ReminderDuration", "clients.pop3.Pop3MailboxInfo",
                        "clients.smtp.MailMessageEventArgs",
                        "common.delegate.ItemCallbackArgs")
# The task, note, journal and distribution-list classes.
CONSTRUCTED |= frozenset(("mapi", n) for n in (
    "MapiTask", "MapiTaskUsers", "MapiTaskCollection", "MapiNote", "MapiJournal", "MapiDistributionList",
    "MapiDistributionListMemberCollection"))
REQUIRE_ONE_ARGUMENT += ("mapi.MapiContactPhoto", "mapi.MapiDistributionListMember", "mapi.MapiDistributionListSaveOptions")
# The Graph data types and collections made without arguments.
CONSTRUCTED |= frozenset(("clients.graph", n) for n in (
    "Bucket", "CalendarInfoCollection", "ClassificationOverride", "FolderInfoCollection", "GraphQueryBuilder",
    "Identity", "IdentitySet", "KnownFolders", "MessageInfoCollection", "Notebook", "NotebookCollection",
    "NotebookLinks", "OnenoteOperation", "OutlookCategory", "TaskListInfo", "TaskListInfoCollection", "Thumbnail",
    "ThumbnailSet", "UpdateSettings"))
REQUIRE_ONE_ARGUMENT += ("clients.graph.FolderInfo",)
# The storage classes.
CONSTRUCTED |= frozenset((
    ("storage", "MboxToPstConversionOptions"), ("storage.mbox", "MboxLoadOptions"), ("storage.mbox", "MboxSaveOptions"),
    ("storage.nsf", "NsfLoadOptions"), ("storage.olm", "OlmItemCategory"))) | frozenset(("storage.pst", n) for n in (
    "FolderCreationOptions", "FolderInfo", "FolderInfoCollection", "MessageInfo", "MessageInfoCollection",
    "PersonalStorageLoadOptions", "PersonalStorageQueryBuilder"))
REQUIRE_ARGUMENTS += ("storage.mbox.MboxoStorageReader", "storage.mbox.MboxrdStorageReader",
                      "storage.mbox.MboxrdStorageWriter", "storage.nsf.NotesStorageFacility", "storage.olm.OlmStorage",
                      "storage.pst.ItemMovedEventArgs", "storage.zimbra.TgzReader")
REQUIRE_ONE_ARGUMENT += ("storage.pst.MessageAddedEventArgs", "storage.pst.PstItemCategory")
# The tools classes with constructors.
CONSTRUCTED |= frozenset((
    ("tools", "ForwardMessageBuilder"), ("tools", "ReplyMessageBuilder"), ("tools.logging", "AppenderCollection"),
    ("tools.logging", "ConsoleAppender"), ("tools.logging", "DebugAppender"), ("tools.logging", "DebugFormatter"),
    ("tools.logging", "FileAppender"), ("tools.logging", "LogEntry"), ("tools.logging", "LoggingException"),
    ("tools.logging", "NullAppender"), ("tools.logging", "SimpleFormatter"), ("tools.logging", "StandardFormatter"),
    ("tools.search", "MailQueryBuilder"), ("tools.verifications", "EmailValidator"),
    ("tools.verifications", "MessageValidator"), ("tools.verifications", "ValidationResult")))
REQUIRE_ARGUMENTS += ("tools.merging.TemplateEngine", "tools.search.MailQuery")
REQUIRE_ONE_ARGUMENT += ("tools.verifications.DomainValidatingEventArgs",
                         "tools.verifications.MailServerValidatingEventArgs",
                         "tools.verifications.SyntaxValidatingEventArgs")
STATIC = ("storage.MailStorageConverter", "storage.MailboxConverter", "tools.FileFormatUtil",
          "tools.logging.LoggerManager", "mapi.FollowUpManager", "mapi.KnownPropertySets",
          "mapi.InlineAttachmentExtractor", "mapi.MapiPropertyTag", "exceptions.ExceptionManager",
          "mapi.MapiCalendarRecurrencePatternFactory")


def classes():
    for name, managed, _, _, class_names in NAMESPACES:
        if isinstance(class_names, str):
            class_names = globals()[class_names]
        for class_name in class_names:
            yield name, managed, class_name, getattr(module(name), class_name)


class ModuleTreeTest(unittest.TestCase):
    def test_importable_by_name_and_attribute(self):
        for name, _, package, has_path, _ in NAMESPACES:
            with self.subTest(module=name):
                full = "tarvex.email." + name
                m = importlib.import_module(full)
                self.assertIsInstance(m, types.ModuleType)
                self.assertEqual(m.__name__, full)
                self.assertIs(sys.modules[full], m)
                parent, _, leaf = full.rpartition(".")
                self.assertIs(getattr(sys.modules[parent], leaf), m)
                self.assertEqual(m.__package__, package)
                if has_path:
                    self.assertEqual(m.__path__, [])
                else:
                    self.assertFalse(hasattr(m, "__path__"))

    def test_submodules_in_build_order(self):
        for parent, expected in SUBMODULE_ORDER:
            with self.subTest(parent=parent or "tarvex.email"):
                p = module(parent)
                found = [k for k, v in vars(p).items()
                         if isinstance(v, types.ModuleType) and v.__name__ == "%s.%s" % (p.__name__, k)
                         and not k.startswith("_")]
                self.assertEqual(found, list(expected))


class PlaceholderClassTest(unittest.TestCase):
    def test_classes_belong_to_their_module(self):
        for name, _, class_name, cls in classes():
            with self.subTest(cls="%s.%s" % (name, class_name)):
                self.assertIsInstance(cls, type)
                self.assertEqual(cls.__module__, "tarvex.email." + name)
                self.assertEqual(cls.__name__, class_name)
                self.assertIsNone(vars(cls)["_tarvex_clr_host"])
                self.assertIsNone(vars(cls)["_tarvex_clr_castable_obj"])

    def test_no_constructor(self):
        for name, _, class_name, cls in classes():
            if (name, class_name) in CONSTRUCTED:
                continue
            with self.subTest(cls="%s.%s" % (name, class_name)):
                with self.assertRaises(TypeError) as cm:
                    cls()
                if "%s.%s" % (name, class_name) in REQUIRE_ONE_ARGUMENT:
                    # the interpreter's wording, which names the argument
                    self.assertIn("required argument", str(cm.exception).lower())
                    self.assertNotEqual(str(cm.exception), "type has no available constructor")
                elif "%s.%s" % (name, class_name) in REQUIRE_ARGUMENTS:
                    # every overload requires its arguments: the list of the parse errors
                    self.assertIsInstance(cm.exception.args[0], list)
                else:
                    self.assertEqual(str(cm.exception), "type has no available constructor")

    def test_bases_among_the_described_classes(self):
        from tarvex.email import mapi
        from tarvex.email.clients import smtp
        from tarvex.email import personalinfo
        cases = ((personalinfo.EmailAddress, email.MailAddress),
                 (mapi.PidTagPropertyDescriptor, mapi.PropertyDescriptor),
                 (smtp.SmtpFailedRecipientException, email.SmtpException))
        for cls, base in cases:
            with self.subTest(cls=cls.__name__):
                self.assertIs(cls.__base__, base)
        self.assertIs(personalinfo.Contact.__base__, object)

    def test_calendar_day_members(self):
        from tarvex.email.calendar.recurrences import CalendarDay
        self.assertTrue(issubclass(CalendarDay, enum.IntFlag))
        self.assertEqual([(k, int(v)) for k, v in CalendarDay.__members__.items()], CALENDAR_DAY)
        self.assertIs(CalendarDay(3), CalendarDay.WEDNESDAY)
        self.assertIs(CalendarDay(10), CalendarDay.WEEKEND_DAY)


class ManagedNameTest(Oracle):
    def test_cast_from_an_object_of_the_registered_managed_type(self):
        # A managed object whose dynamic type is the class's managed name is
        # assignable to the class, and the cast wraps it in that class.
        for name, managed, class_name, cls in classes():
            with self.subTest(cls="%s.%s" % (name, class_name)):
                if "%s.%s" % (name, class_name) in STATIC:
                    # a static class's cast never asks the managed side: code 0, no value
                    r = cls._cast_to(self.retyped("%s.%s" % (managed, class_name)))
                    self.assertEqual((r.status, r.value), (0, None))
                    continue
                self.retyped("%s.%s" % (managed, class_name), cls)


class CalendarModulesTest(unittest.TestCase):
    def test_attributes_in_the_order_the_builders_set_them(self):
        from tarvex.email import calendar
        from tarvex.email.calendar import recurrences
        cases = ((calendar, ["recurrences"] + list(CALENDAR_ENUMS) + list(CALENDAR_CLASSES)),
                 (recurrences, list(RECURRENCE_ENUMS) + list(RECURRENCE_CLASSES)))
        for m, expected in cases:
            with self.subTest(module=m.__name__):
                own = [k for k in vars(m) if not (k.startswith("__") and k.endswith("__"))]
                self.assertEqual(own, expected)
                self.assertIsNone(m.__doc__)
        self.assertIs(calendar.recurrences, sys.modules["tarvex.email.calendar.recurrences"])

    def test_interface_sets_and_bases(self):
        from tarvex.email import calendar
        from tarvex.email.calendar import recurrences as rec
        from tarvex.email._glimmex import _generic, _interop
        collection = {_interop._IterableWrapper, _interop._IListWrapper, _interop._IColWrapper}
        disposable = {_interop._IDisposableWrapper}
        cases = [(calendar.Task, disposable), (calendar.CalendarWriter, disposable),
                 (rec.DateCollection, collection | {_generic._IListWrapper_9F8DCB2C})]
        cases += [(getattr(calendar, n), collection) for n in (
            "AppointmentCollection", "AppointmentReminderCollection", "ReminderAttachmentCollection",
            "ReminderAttendeeCollection", "TaskCollection")]
        cases += [(getattr(rec, n), collection) for n in (
            "ByDayCollection", "ByNumberCollection", "RecurrenceRuleCollection")]
        for cls, expected in cases:
            with self.subTest(cls=cls.__name__):
                d = vars(cls)
                self.assertEqual(set(d["_additional_interfaces"]), expected)
                self.assertEqual(set(d["_implicit_interfaces"]), expected)
        for cls in (calendar.Appointment, calendar.CalendarReader, rec.RecurrenceRule, rec.ByDay):
            with self.subTest(cls=cls.__name__):
                self.assertNotIn("_additional_interfaces", vars(cls))
                self.assertNotIn("_implicit_interfaces", vars(cls))
        bases = [(calendar.AppointmentCollection, _generic._ListWrapper_F1A3EFF1),
                 (calendar.TaskCollection, object),
                 (calendar.AppointmentIcsSaveOptions, calendar.AppointmentSaveOptions),
                 (calendar.AppointmentMsgSaveOptions, calendar.AppointmentSaveOptions)]
        bases += [(getattr(rec, k + "RecurrencePattern"), rec.RecurrencePattern)
                  for k in ("Daily", "Weekly", "Monthly", "Yearly")]
        for cls, base in bases:
            with self.subTest(cls=cls.__name__):
                self.assertIs(cls.__base__, base)
        with self.assertRaises(TypeError):
            type("Derived", (calendar.Appointment,), {})


class MapiModuleTest(unittest.TestCase):
    def setUp(self):
        from tarvex.email import mapi
        self.mapi = mapi

    def test_attributes_in_the_order_the_builder_sets_them(self):
        d = vars(self.mapi)
        own = [k for k in d if not (k.startswith("__") and k.endswith("__"))]
        self.assertEqual(own, ["msg"] + list(MAPI_ENUMS) + list(MAPI_CLASSES))
        self.assertEqual(self.mapi.__package__, "tarvex.email.mapi")
        self.assertEqual(self.mapi.__path__, [])
        self.assertIsNone(self.mapi.__doc__)
        self.assertIs(self.mapi.msg, sys.modules["tarvex.email.mapi.msg"])
        self.assertEqual(self.mapi.msg.__package__, "tarvex.email.mapi")
        self.assertFalse(hasattr(self.mapi.msg, "__path__"))
        for adapter in ("_IterableWrapper", "_IListWrapper", "_IColWrapper", "_IDisposableWrapper"):
            self.assertFalse(hasattr(self.mapi, adapter))

    def test_enumerations_are_not_registered_classes(self):
        for name in MAPI_ENUMS:
            cls = getattr(self.mapi, name)
            with self.subTest(name=name):
                base = enum.IntEnum if name in MAPI_INT_ENUMS else enum.IntFlag
                self.assertTrue(issubclass(cls, base))
                self.assertIs(vars(cls)["_tarvex_clr_castable_obj"], Ellipsis)
                self.assertNotIn("_tarvex_clr_host", vars(cls))

    def test_bases(self):
        from tarvex.email import personalinfo
        expected = {}
        for base, derived in MAPI_BASES.items():
            for name in derived:
                expected[name] = personalinfo.ContactPhoto if base == "personalinfo.ContactPhoto" \
                    else getattr(self.mapi, base)
        for name in MAPI_CLASSES:
            with self.subTest(cls=name):
                self.assertIs(getattr(self.mapi, name).__base__, expected.get(name, object))

    def test_interface_sets_and_markers(self):
        from tarvex.email._glimmex import _interop
        for name in MAPI_CLASSES:
            d = vars(getattr(self.mapi, name))
            with self.subTest(cls=name):
                self.assertIsNone(d["_tarvex_clr_host"])
                self.assertIsNone(d["_tarvex_clr_castable_obj"])
                if name not in MAPI_INTERFACES:
                    self.assertNotIn("_additional_interfaces", d)
                    self.assertNotIn("_implicit_interfaces", d)
                    continue
                members = set(getattr(self.mapi, i, None) or getattr(_interop, i) for i in MAPI_INTERFACES[name])
                self.assertEqual(d["_additional_interfaces"], members)
                self.assertEqual(d["_implicit_interfaces"], members)
                self.assertIsNot(d["_additional_interfaces"], d["_implicit_interfaces"])


if __name__ == "__main__":
    unittest.main()
