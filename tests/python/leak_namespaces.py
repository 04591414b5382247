"""The balance test's calls of the namespaces and of the per-element callback record (test_leaks)."""
import datetime
import gc
import io
import sys
import unittest
import uuid

import _tarvex_probe as probe
import support
import tarvex.email as email
import tarvex.email.calendar as cal
import tarvex.email.calendar.recurrences as rec
import tarvex.email.clients as clients
import tarvex.email.clients.deliveryservice as ds
import tarvex.email.clients.deliveryservice.mailgun as mailgun
import tarvex.email.clients.imap as imap
import tarvex.email.clients.imap.models as models
import tarvex.email.mapi as mapi
import tarvex.email.mime as mime
import tarvex.email.personalinfo as pi
import tarvex.email.personalinfo.vcard as vc
import tarvex.email.amp as amp
import tarvex.email.antispam as antispam
import tarvex.email.clients.activity as act
import tarvex.email.clients.google as google
import tarvex.email.clients.graph as graph
import tarvex.email.clients.pop3 as pop3
import tarvex.email.clients.smtp as smtp
import tarvex.email.bounce as bounce
import tarvex.email.exceptions as exceptions
import tarvex.email.common.delegate as delegate
import tarvex.email.storage as storage
import tarvex.email.storage.mbox as mbox
import tarvex.email.storage.pst as pst
from tarvex.email.tools import logging, search, verifications
from oracle import handle_of
from support import reference, touch
from tarvex.email._glimmex import _generic
from test_generic_callbacks import (ENTRIES, LIST_SLOT, SEQ_SLOT, SEQUENCES, STEP, RaisingEq, generic, new_handle,
                                    pending, twin, wrapper)
from leak_calls import *  # noqa: F401,F403


# ---- calendar, personal information, clients and the MAPI message ---------------------------

class NamespaceArgs(Args):
    """Args and objects of the calendar, personal-information, client and MAPI
    message classes. The file objects given to the readers are ours, so their
    counts show that a reader's kept reference is given back with the reader."""

    def __init__(self):
        Args.__init__(self)
        self.later = datetime.datetime(2024, 3, 1, 8, 30)
        self.ics = io.BytesIO(b"BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n")
        self.ics_out = io.BytesIO()
        self.appointment = cal.Appointment(unique("room"), self.when, self.later, self.address, self.collection)
        self.appointments = cal.AppointmentCollection()
        self.task = cal.Task()
        self.load_options = cal.AppointmentLoadOptions()
        self.msg_save_options = cal.AppointmentMsgSaveOptions()
        self.reminder = cal.AppointmentReminder()
        self.trigger = cal.ReminderTrigger(self.when)
        self.pattern = rec.WeeklyRecurrencePattern(4)
        self.days = [rec.CalendarDay.MONDAY, rec.CalendarDay.FRIDAY]
        self.rule = rec.RecurrenceRule()
        self.numbers = [1, 2, a_heap_int()]
        self.recurrence = rec.CalendarRecurrence(unique("FREQ=DAILY;COUNT=3"))
        self.contact = pi.Contact()
        self.person = pi.EmailAddress(unique("ann@x"), unique("Ann"))
        self.events = self.contact.events
        self.card = vc.VCardContact()
        self.card_stream = io.BytesIO()
        self.http = clients.HttpProxy(unique("proxy"), 3128)
        self.socks = clients.SocksProxy(unique("socks"), 1080)
        self.mailgun_options = mailgun.MailgunClientOptions()
        self.flags_model = models.ImapChangeMessageFlags.create()
        self.mapi_message = mapi.MapiMessage(self.text, self.text, self.astral, self.text)
        self.mapi_stream = io.BytesIO()
        self.recipients = self.mapi_message.recipients
        self.recipients.add(unique("r@x"), unique("R"), mapi.MapiRecipientType.TO)  # an item to read
        self.mapi_attachments = self.mapi_message.attachments
        self.message_flags = mapi.MapiMessageFlags.READ | mapi.MapiMessageFlags(2 ** 40)
        # MAPI personal-information items
        self.mapi_contact = mapi.MapiContact(self.text, self.astral, self.text, self.text)
        self.physical = mapi.MapiContactPhysicalAddress()
        self.electronic = mapi.MapiContactElectronicAddress(unique("e@x"))
        self.contact_list = [self.mapi_contact, None]
        self.mapi_recipients = mapi.MapiRecipientCollection()
        self.mapi_calendar = mapi.MapiCalendar(self.text, self.text, self.text, self.when, self.later, self.text,
                                               self.mapi_recipients)
        self.mapi_attendees = mapi.MapiCalendarAttendees()
        self.zone = mapi.MapiCalendarTimeZone()
        self.weekly = mapi.MapiCalendarWeeklyRecurrencePattern()
        self.event_recurrence = mapi.MapiCalendarEventRecurrence()
        self.exceptions = self.weekly.exceptions
        self.exception = mapi.MapiCalendarExceptionInfo()
        self.ics_options = mapi.MapiCalendarIcsSaveOptions()
        self.zone_info = mapi.MapiCalendarTimeZoneInfo()
        self.zone_rule = mapi.MapiCalendarTimeZoneRule()
        self.calendar_list = [self.mapi_calendar, None]
        self.note = mapi.MapiNote()
        self.journal = mapi.MapiJournal(self.text, self.text, self.astral, self.text)
        self.list_members = mapi.MapiDistributionListMemberCollection()
        self.distribution_list = mapi.MapiDistributionList(self.text, self.list_members)
        self.pim_stream = io.BytesIO()
        # tools
        self.appender = logging.FileAppender(unique("run.log"), True)
        self.appender_list = [self.appender]
        self.appenders = logging.AppenderCollection()
        self.logger = logging.LoggerManager.create_logger(self.text, logging.LogLevel.DEBUG, self.appender_list)
        self.format_args = (self.text, a_heap_int())
        self.query_builder = search.MailQueryBuilder()
        self.validator = verifications.EmailValidator()
        self.validation = verifications.ValidationResult()
        self.validation_out = [self.validation]
        # storage
        self.pst_stream = io.BytesIO()
        # read-only: a writable store holds its stream, and the rows open it again
        self.personal_storage = pst.PersonalStorage.from_stream(self.pst_stream, False)
        self.root_folder = self.personal_storage.root_folder
        self.folder_out = [self.root_folder]
        self.mbox_reader = mbox.MboxrdStorageReader(io.BytesIO(), None)
        self.mbox_writer = mbox.MboxrdStorageWriter(io.BytesIO(), True)
        self.marker_out = [unique("From me")]
        self.mbox_data = b"From a@example.com\nSubject: s\n\n>From body\n"
        self.move_storage = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        self.move_root = self.move_storage.root_folder
        self.move_target = self.move_root.add_sub_folder(unique("target"))
        self.moved_folder = self.move_root.add_sub_folder(unique("moved"))
        # clients
        # the Graph and Gmail clients reach reference servers of reserved names, filled here
        self.graph_client = graph.GraphClient.get_client(None, self.text)
        self.graph_client.end_point = "https://graph.example.com/v1.0"
        self.category = self.graph_client.create_category(unique("Work"), graph.CategoryPreset.PRESET1)
        self.graph_client.create_message(self.graph_client.create_folder(self.text).item_id, self.message)
        self.calendar_info = retyped("Tarvex.Email.Clients.Graph.CalendarInfo", graph.CalendarInfo)
        self.gmail = google.GmailClient.get_instance(self.text, support.new_user(self.text))
        self.gmail_message = self.gmail.append_message(self.message)
        self.freebusy = google.FreebusyQuery()
        self.activity = act.ActivityClient.get_client(None, self.text)
        self.activity.resource_id = "https://activity.example.com"
        self.activity.start_subscription(self.text, None)  # list_content needs an enabled subscription
        # amp and antispam
        self.amp_message = amp.AmpMessage()
        self.amp_image = amp.AmpImage(10, 20)
        self.analyzer = antispam.SpamAnalyzer()
        # pop3, smtp, exceptions, bounce
        user = support.new_user(self.text)
        imap.ImapClient("pop.example.com", 993, user, "p").append_message("INBOX", email.MailMessage())
        self.pop3 = pop3.Pop3Client("pop.example.com", 995, user, self.astral)
        self.imap = filled_imap(self.text, self.sender, self.astral)
        self.smtp = smtp.SmtpClient(self.text, 587, self.text, self.astral)
        self.numbers = [1, a_heap_int()]
        self.uids = [self.text, self.astral]
        self.smtp_exception = email.SmtpException(smtp.SmtpStatusCode.OK, self.text)
        self.message_list = [self.message]
        self.message_tuple = (self.message,)


def filled_imap(text, sender, to):
    """An IMAP client of a new mailbox (its user name made of the text), filled through the
    client: three messages in INBOX and an empty folder Archive."""
    c = imap.ImapClient("imap.example.com", 993, support.new_user(text), text)
    c.create_folder("Archive")
    for _ in range(3):
        c.append_message("INBOX", email.MailMessage(sender, to))
    return c


def a_heap_int():
    return 2 ** 33 + 5


def namespace_calls(a):
    """(label, call, expected exception or None): the argument and result kinds
    the calendar, personal-information, client and MAPI message classes bring."""
    ap, c, m = a.appointment, a.contact, a.mapi_message
    R, F = mapi.MapiRecipientType, mapi.MapiMessageFlags
    return [
        # calendar: dates, class and collection arguments, 32-bit enumeration arguments, streams
        ("Appointment ctor", lambda: cal.Appointment(a.text, a.when, a.later, a.address, a.collection), None),
        ("Appointment ctor with a pattern", lambda: cal.Appointment(a.text, a.text, a.astral, a.when, a.later, None,
                                                                    None, a.text, a.pattern), None),
        ("DateTime setter and getter", lambda: (setattr(ap, "start_date", a.later), ap.start_date), None),
        ("enumeration setter and getter", lambda: (setattr(ap, "microsoft_importance", cal.MSImportance.HIGH),
                                                   ap.microsoft_importance), None),
        ("enumeration argument", lambda: ap.request_apointment(cal.AppointmentMethodType.REQUEST), None),
        ("enumeration, Int32", lambda: ap.to_mail_message(cal.AppointmentAction.UPDATE, a.timeout), None),
        ("class result of another namespace", lambda: ap.to_mapi_message(), None),
        ("collection results", lambda: (ap.reminders, ap.attachments, ap.attendees), None),
        ("Stream save and static load", lambda: (ap.save(a.ics_out, cal.AppointmentSaveFormat.ICS),
                                                 cal.Appointment.load(a.ics_out, a.load_options)), None),
        ("pattern setter, declared class result", lambda: (setattr(ap, "recurrence", a.pattern), ap.recurrence),
         None),
        ("Task Stream save", lambda: a.task.save(a.ics_out), None),
        ("Task float and enumeration", lambda: (setattr(a.task, "percent_complete", 50), a.task.percent_complete,
                                                setattr(a.task, "method", cal.TIPMethod.REPLY), a.task.method), None),
        ("reader keeps the file object", lambda: cal.CalendarReader(a.ics), None),
        ("reader with options keeps the file object", lambda: cal.CalendarReader(a.ics, a.load_options), None),
        ("reader members", lambda: [(r.load_as_multiple(), r.next_event(), r.current, r.method)
                                    for r in [cal.CalendarReader(io.BytesIO())]], None),
        # data this side did not save is refused at the reader's first use
        ("reader members of foreign data", lambda: cal.CalendarReader(io.BytesIO(a.ics.getvalue())).count,
         RuntimeError),
        ("writer refuses the file object it would not write", lambda: cal.CalendarWriter(a.ics_out), RuntimeError),
        ("reminder class setter and static attribute", lambda: (setattr(a.reminder, "trigger", a.trigger),
                                                                cal.AppointmentReminder.default_15_min_reminder),
         None),
        ("reminder Bytes and TimeSpan ctors", lambda: (cal.ReminderAttachment(a.cert_array),
                                                       cal.ReminderDuration(a.offset)), None),
        ("collection ctor from a list", lambda: cal.AppointmentCollection([ap, None]), None),
        ("handle collection append, read and pop", lambda: (a.appointments.append(ap), a.appointments[0],
                                                            list(a.appointments), a.appointments.pop()), None),
        # recurrences: enumeration lists, an array result, int lists, optional counts
        ("enumeration list setter", set_attr(a.pattern, "start_days", a.days), None),
        ("enumeration array result", lambda: list(a.pattern.start_days), None),
        ("Int32 list argument", lambda: a.rule.by_month.add(a.numbers[:2]), None),
        ("rule collection add", lambda: a.recurrence.r_rules.add(a.rule), None),
        ("occurrences between dates", lambda: list(a.recurrence.generate_occurrences(a.when, a.later, 2)), None),
        # personal information: a 64-bit enumeration, optional dates, list-protocol entries
        ("Int64 enumeration setter and getter", lambda: (setattr(c, "file_as_mapping", pi.FileAsMapping.NONE),
                                                         c.file_as_mapping), None),
        ("optional date set", set_attr(a.events, "birthday", a.when), None),
        ("optional date None", set_attr(a.events, "anniversary", None), None),
        ("optional date results", lambda: (a.events.birthday, a.events.anniversary), None),
        ("entry list append, read, pop", lambda: (c.email_addresses.append(a.person), c.email_addresses[0],
                                                  c.email_addresses.pop()), None),
        ("entry list class setter", set_attr(c.email_addresses, "home", a.person), None),
        ("Contact Stream save and load", lambda: (c.save(a.card_stream, mapi.ContactSaveFormat.V_CARD),
                                                  pi.Contact.load(a.card_stream)), None),
        ("vCard Stream save and load", lambda: (a.card.save(a.card_stream),
                                                vc.VCardContact.load(a.card_stream)), None),
        ("vCard options ctor, component results", lambda: (vc.VCardSaveOptions(vc.VCardVersion.V30, False),
                                                           a.card.emails, a.card.geo), None),
        # clients: 8-bit enumerations, a Stream result, nested classes, a dynamic result type
        ("8-bit flag setter and getter", lambda: (setattr(a.http, "supported_authentication_methods",
                                                          clients.HttpAuthenticationMethods.BASIC),
                                                  a.http.supported_authentication_methods), None),
        ("8-bit enumeration overload", lambda: clients.SocksProxy(a.text, 1080, clients.SocksVersion.SOCKS_V5),
         None),
        ("8-bit enumeration setter and getter", lambda: (setattr(a.socks, "version", clients.SocksVersion.SOCKS_V4),
                                                         a.socks.version), None),
        ("String overload after the enumeration one", lambda: clients.SocksProxy(a.text, 1080, a.astral), None),
        ("Stream result", lambda: a.http.get_stream(a.text, a.timeout), None),
        ("nested class static method", lambda: clients.TokenProvider.Google.get_instance(a.text, a.text, a.text),
         None),
        ("nested static class cast", lambda: clients.TokenProvider.Outlook._cast_to(None), None),
        ("interface result of its managed type", lambda: ds.DeliveryServiceClientFactory.get(a.mailgun_options),
         None),
        ("delivery client ctor", lambda: mailgun.MailgunClient(a.text, a.astral, mailgun.MailgunRegion.EU), None),
        # fluent models: each call gives a new wrapper
        ("fluent model chain", lambda: a.flags_model.set_message(a.timeout).set_messages(a.name_list)
         .set_modification_sequence(a.big), None),
        ("fluent model keywords", lambda: models.ImapCopyMessages.create().set_messages(unique_ids=a.name_tuple)
         .set_folder(folder=a.text), None),
        # the IMAP client against the reference server: listed, searched, fetched and moved messages
        ("IMAP session", lambda: (lambda c, q: (
            c.select_folder("INBOX"), list(c.list_folders()), list(c.list_messages(q.subject.contains(a.text))),
            list(c.list_messages(q.has_flags(imap.ImapMessageFlags.bitwise_or(imap.ImapMessageFlags.is_read,
                                                                               imap.ImapMessageFlags.flagged)))),
            c.fetch_message(1), list(c.list_messages_by_page(2, 0, None).items), c.list_messages_by_page(2, 0, None)
            .next_page, (lambda uid: (c.copy_message(uid, "Archive"), c.move_message(uid, "Archive")))(
                c.append_message("INBOX", email.MailMessage(a.sender, a.astral))),
            # the mailbox as it was: Archive emptied again
            c.select_folder("Archive"), c.add_message_flags(1, imap.ImapMessageFlags.deleted), c.delete_message(2),
            c.commit_deletes(), [m.flags for m in c.list_messages(folder_name="Archive")]))(
            a.imap, imap.ImapQueryBuilder()), None),
        ("IMAP folder test out list", lambda: (lambda c, out: (c.exist_folder("Archive", out), c.exist_folder(
            a.text, out), out))(a.imap, [None, a.text]), None),
        # MAPI message: 64-bit flags, recipients and attachments, streams
        ("MapiMessage ctor with a format", lambda: mapi.MapiMessage(a.text, a.text, a.text, a.text,
                                                                    mapi.OutlookMessageFormat.UNICODE), None),
        ("Int64 flag argument and result", lambda: (m.set_message_flags(a.message_flags), m.flags), None),
        ("DateTime setter", set_attr(m, "client_submit_time", a.when), None),
        ("recipient add overloads, cut back", restoring(a.recipients, lambda: (
            a.recipients.add(a.text, a.astral, R.CC), a.recipients.add(a.text, a.text, a.text, R.TO | R.P1))), None),
        ("recipient list protocol", lambda: (len(a.recipients), a.recipients[0], list(a.recipients),
                                             a.recipients[-1:]), None),
        ("attachment add, read, remove", lambda: (a.mapi_attachments.add(a.text, a.cert), a.mapi_attachments[-1],
                                                  a.mapi_attachments.pop()), None),
        ("MapiMessage Stream save and load", lambda: (m.save(a.mapi_stream), mapi.MapiMessage.load(a.mapi_stream)),
         None),
        ("property collection result and custom property", lambda: (m.get_custom_properties(),
                                                                    m.add_custom_property(a.prop, a.text)), None),
        ("static from properties", lambda: mapi.MapiMessage.from_properties(a.props), None),
    ] + personal_items_and_services(a)


def personal_items_and_services(a):
    """Rows of the MAPI personal-information items, tools, storage, the Graph,
    Gmail and activity clients, amp and antispam."""
    mc, k, d, g = a.mapi_contact, a.mapi_calendar, a.distribution_list, a.graph_client
    b, DLM = a.query_builder, mapi.MapiDistributionListMember
    return [
        # MapiContact and its property sets
        ("MapiContact four-String ctor", lambda: mapi.MapiContact(a.text, a.astral, a.surrogate, a.text), None),
        ("property set class setter and getter", lambda: (setattr(mc.physical_addresses, "work_address", a.physical),
                                                          mc.physical_addresses.work_address), None),
        ("property set class setter None", set_attr(mc.electronic_addresses, "email2", None), None),
        ("electronic address setter and getter", lambda: (setattr(mc.electronic_addresses, "email1", a.electronic),
                                                          mc.electronic_addresses.email1), None),
        ("String array setter", lambda: setattr(mc.personal_info, "children", a.name_list), None),
        ("event date setter and getter", lambda: (setattr(mc.events, "birthday", a.when), mc.events.birthday), None),
        ("photo Bytes and enumeration ctor", lambda: setattr(mc, "photo", mapi.MapiContactPhoto(
            a.cert_array, mapi.MapiContactPhotoImageFormat.GIF)), None),
        ("MapiContact Stream save", lambda: mc.save(a.pim_stream, mapi.ContactSaveFormat.V_CARD), None),
        ("MapiContactCollection ctor from a list", lambda: mapi.MapiContactCollection(a.contact_list), None),
        ("MapiContact Stream save and vCard load", lambda: (mc.save(a.pim_stream),
                                                            mapi.MapiContact.from_v_card(a.pim_stream)), None),
        ("set_body_content overload of the base class", lambda: mc.set_body_content(
            a.astral, mapi.BodyContentType.HTML, True), None),
        # MapiCalendar: attendees, time zones, recurrence
        ("MapiCalendar ctor with recipients", lambda: mapi.MapiCalendar(a.text, a.text, a.text, a.when, a.later,
                                                                        a.text, a.mapi_recipients), None),
        ("attendees setters and getters", lambda: (setattr(a.mapi_attendees, "appointment_recipients",
                                                           a.mapi_recipients),
                                                   setattr(k, "attendees", a.mapi_attendees),
                                                   k.attendees.appointment_recipients), None),
        ("time zone setter and getter", lambda: (setattr(k, "start_date_time_zone", a.zone),
                                                 k.start_date_time_zone.key_name), None),
        ("recurrence pattern through its base and cast", lambda: (
            setattr(a.weekly, "day_of_week", mapi.MapiCalendarDayOfWeek.MONDAY | mapi.MapiCalendarDayOfWeek.FRIDAY),
            setattr(a.event_recurrence, "recurrence_pattern", a.weekly), setattr(k, "recurrence", a.event_recurrence),
            mapi.MapiCalendarWeeklyRecurrencePattern._cast_to(k.recurrence.recurrence_pattern)), None),
        ("exception list append, read, pop", lambda: (a.exceptions.append(a.exception), a.exceptions[0],
                                                      a.exceptions.pop()), None),
        ("time zone info ctor", lambda: mapi.MapiCalendarTimeZoneInfo(), None),
        ("time zone uint16 fields and rule", lambda: (
            setattr(a.zone_info, "year", 65535), a.zone_info.year, setattr(a.zone_rule, "minute", 59),
            setattr(a.zone_info, "standard_date", a.zone_rule), a.zone_info.standard_date.minute), None),
        ("date list append, read, pop", lambda: (a.weekly.deleted_instance_dates.append(a.when),
                                                 a.weekly.deleted_instance_dates[0],
                                                 a.weekly.deleted_instance_dates.pop()), None),
        ("pattern factory from a String", generated_body(
            "call_000_FromString", lambda: mapi.MapiCalendarRecurrencePatternFactory.from_string(a.astral)),
         None),
        ("MapiCalendar Stream save with options", lambda: k.save(a.pim_stream, a.ics_options), None),
        ("MapiCalendarCollection ctor from a list", lambda: mapi.MapiCalendarCollection(a.calendar_list), None),
        # MapiTask with users, MapiNote, MapiJournal
        ("MapiTask ctor with dates", lambda: mapi.MapiTask(a.text, a.astral, a.when, a.later), None),
        ("MapiTask Stream save and VTODO load", lambda: (a.mapi_task.save(a.pim_stream, mapi.TaskSaveFormat.MSG),
                                                         mapi.MapiTask.from_v_todo(a.pim_stream, False)), None),
        ("task users String and enumeration", lambda: (
            setattr(a.task_users, "owner", a.astral), setattr(a.task_users, "owner", None),
            setattr(a.task_users, "ownership", mapi.MapiTaskOwnership.ASSIGNERS_COPY),
            setattr(a.mapi_task, "users", a.task_users), a.mapi_task.users.ownership), None),
        ("MapiNote enumeration and Stream save", lambda: (setattr(a.note, "color", mapi.NoteColor.PINK), a.note.color,
                                                          a.note.save(a.pim_stream, mapi.NoteSaveFormat.MSG)), None),
        ("MapiJournal ctor, flags, Stream save", lambda: (
            mapi.MapiJournal(a.text, None, a.surrogate, a.text),
            setattr(a.journal, "flags", mapi.MapiJournalFlags.HAS_ATTACHMENT), a.journal.flags,
            a.journal.save(a.pim_stream)), None),
        # MapiDistributionList with members
        ("MapiDistributionList ctor with members", lambda: mapi.MapiDistributionList(a.text, a.list_members), None),
        ("member list append, read, pop", lambda: (d.members.append(DLM(a.text, a.astral)), d.members[0],
                                                   d.members.pop()), None),
        ("MapiDistributionList Stream save and load", lambda: (d.save(a.pim_stream),
                                                               mapi.MapiDistributionList.from_vcf(a.pim_stream)), None),
        # tools: logging appenders, the query builder, the validator's out list
        ("appender collection append, read, pop", lambda: (a.appenders.append(a.appender), a.appenders[0],
                                                           a.appenders.pop()), None),
        ("logger from an appender list", lambda: logging.LoggerManager.create_logger(a.text, logging.LogLevel.DEBUG,
                                                                                     a.appender_list), None),
        ("logger writes and collection setter", lambda: (a.logger.write(a.astral),
                                                         a.logger.write_format(a.text, a.format_args),
                                                         setattr(a.logger, "appenders", a.appenders)), None),
        ("query builder fields and conditions", lambda: b.either(
            b.subject.contains(a.text, True), b.internal_date.since(a.when, search.DateComparisonType.BY_DATE)),
         None),
        ("query builder result", lambda: b.get_query(), None),
        ("validator out list, empty", lambda: a.validator.validate(a.text, []), None),
        ("validator out list with a default", lambda: a.validator.validate(
            a.text, verifications.ValidationPolicy.SYNTAX_AND_DOMAIN, a.validation_out), None),
        # storage: the out-handle road and the marker out lists
        ("PersonalStorage from a Stream", lambda: pst.PersonalStorage.from_stream(a.pst_stream), None),
        ("folder out-handle, empty", lambda: a.personal_storage.try_to_get_folder_by_id(a.text, []), None),
        ("folder out-handle with a default", lambda: a.personal_storage.try_to_get_folder_by_id(
            a.astral, a.folder_out), None),
        ("mbox marker out lists", lambda: (a.mbox_reader.read_next_message(a.marker_out),
                                           a.mbox_writer.write_message(a.message, a.marker_out)), None),
        ("mbox to pst with Streams", lambda: storage.MailStorageConverter.mbox_to_pst(a.pst_stream, a.pst_stream),
         None),
        ("mboxo reader and create_reader", lambda: (
            mbox.MboxoStorageReader(io.BytesIO(a.mbox_data), None).read_next_message(a.marker_out),
            mbox.MboxStorageReader.create_reader(io.BytesIO(a.mbox_data), None).read_next_message()), None),
        ("folder moved there and back", lambda: (a.move_storage.move_item(a.moved_folder, a.move_target),
                                                 a.move_storage.move_item(a.moved_folder, a.move_root)), None),
        ("logger writes objects and formats", lambda: (a.logger.write_line(a.format_args[1]),
                                                       a.logger.write_if(True, a.format_args[1]),
                                                       a.logger.write_format("{0} {1}", a.format_args)), None),
        ("logger refuses a bad appender array", lambda: logging.LoggerManager.create_logger(a.text, [a.appender, 1]),
         RuntimeError),
        # clients.graph
        ("Graph client interface result", lambda: graph.GraphClient.get_client(None, a.text), None),
        ("Graph folder and message enumeration", lambda: [list(g.list_messages(f.item_id)) for f in g.list_folders()],
         None),
        # (each created category stays with the client: the row updates the one made beforehand)
        ("Graph category update and enumeration results", lambda: (g.update_category(a.category),
                                                                  [c.preset for c in g.list_categories()]), None),
        ("Graph send of a MAPI message", lambda: g.send(a.mapi_message), None),
        ("Graph calendar class setter", lambda: setattr(a.calendar_info, "owner", a.address), None),
        ("Graph category ctor", lambda: graph.OutlookCategory(a.text, graph.CategoryPreset.PRESET1), None),
        # clients.google
        ("Gmail client interface result", lambda: google.GmailClient.get_instance(a.text, a.astral), None),
        # (the account's messages are "msg-1" and "msg-2")
        ("Gmail results of other namespaces", lambda: (a.gmail.fetch_message(a.gmail_message),
                                                       a.gmail.fetch_appointment(a.text, a.text),
                                                       a.gmail.create_contact_photo(a.contact, a.cert)), None),
        ("Gmail collection results", lambda: (a.gmail.get_freebusy_info(a.freebusy), a.gmail.list_calendars(),
                                              a.gmail.get_all_groups()), None),
        ("Gmail enumeration setter, list ctor", lambda: (
            setattr(google.Criteria(), "size_comparison", google.SizeComparison.LARGER),
            google.FreebusyCalendarInfo(a.text, [google.ErrorDetails()])), None),
        # clients.activity
        ("activity client", lambda: act.ActivityClient.get_client(None, a.text), None),
        ("activity optional dates and array result", lambda: (a.activity.list_content(a.text, a.when, a.day),
                                                              a.activity.list_content(a.text, None, None)), None),
        ("activity subscriptions", lambda: (a.activity.start_subscription(a.text, None),
                                            a.activity.stop_subscription(a.text),
                                            a.activity.start_subscription(a.text, None)), None),
        ("activity records", lambda: (act.Record().extended_properties,
                                      setattr(act.ExchangeMailboxAuditActivity(), "item", act.ExchangeItem())), None),
        # amp and antispam
        ("amp component argument and ctors", lambda: (a.amp_message.add_amp_component(a.amp_image),
                                                      amp.AmpTimeago(a.when, 1, 2), amp.FormField(a.text, a.astral),
                                                      amp.SectionHeader(amp.SectionHeaderType.H2, a.text)), None),
        ("amp enumeration setter and Stream save", lambda: (setattr(amp.AmpAttributes(), "layout", amp.LayoutType.FILL),
                                                            a.amp_message.save(a.pim_stream,
                                                                               email.SaveOptions.default_msg)), None),
        ("amp AMP HTML, script, validity and the message's document",
         lambda: (a.amp_image.to_amp_html(), a.amp_image.required_script, a.amp_image.is_valid,
                  amp.AmpFitText(a.text).to_amp_html(), a.amp_message.amp_html_body), None),
        ("amp section data of each kind", lambda: (amp.SectionValue(a.text).data, amp.SectionValue(a.big).to_amp_html(),
                                                   amp.SectionValue(a.message).data, amp.SectionValue(a.cert).data,
                                                   setattr(amp.SectionValue(None), "data", a.astral)), None),
        ("antispam training overloads", lambda: (a.analyzer.train_filter(a.text, False),
                                                 a.analyzer.train_filter(a.message, True),
                                                 a.analyzer.train_filter(a.message_list, a.message_tuple)), None),
        ("antispam test result", lambda: a.analyzer.test(a.message), None),
        # pop3, smtp, exceptions, delegate, bounce
        ("POP3 results of their declared types", lambda: (a.pop3.get_mailbox_info(True), a.pop3.get_message_count(),
                                                          a.pop3.list_messages(), a.pop3.fetch_message(1)), None),
        ("POP3 enumerable arguments", lambda: (a.pop3.fetch_messages(a.uids), a.pop3.list_messages(a.numbers)), None),
        ("POP3 fluent model reading its iterable", lambda: pop3.models.Pop3LoadMessageInfoList.create()
         .add_sequence_numbers(iter(a.numbers)), None),
        ("POP3 Stream save", lambda: a.pop3.save_message(1, a.pim_stream), None),
        ("POP3 save of an unknown id refused", lambda: a.pop3.save_message(a.text, a.pim_stream), RuntimeError),
        ("SMTP send forms", lambda: (a.smtp.send(a.message_list), a.smtp.send(a.message_tuple),
                                     a.smtp.send(a.text, a.text, a.astral, a.text)), None),
        ("SMTP enumeration properties", lambda: (setattr(a.smtp, "allowed_authentication",
                                                         smtp.SmtpKnownAuthenticationType.LOGIN),
                                                 a.smtp.allowed_authentication, a.smtp.delivery_method), None),
        ("SMTP recipient exceptions with an array", lambda: smtp.SmtpFailedRecipientsException(
            a.text, [smtp.SmtpFailedRecipientException(smtp.SmtpStatusCode.MAILBOX_BUSY, a.text)]).inner_exceptions,
         None),
        ("root SmtpException status forms", lambda: (email.SmtpException(smtp.SmtpStatusCode.GENERAL_FAILURE),
                                                     setattr(a.smtp_exception, "status_code",
                                                             smtp.SmtpStatusCode.SYNTAX_ERROR),
                                                     a.smtp_exception.status_code), None),
        ("static ExceptionManager", lambda: (exceptions.ExceptionManager.ignore_list,
                                             exceptions.ExceptionManager._cast_to(a.message),
                                             exceptions.ExceptionManager._type_of()), None),
        ("exception ctor with a parameter list", lambda: exceptions.ObjectDisposedException(a.text, a.uids), None),
        ("delegate item argument", lambda: setattr(delegate.ItemCallbackArgs(a.message), "item", a.text), None),
        ("bounce result of a message", lambda: (a.message.check_bounced().action,
                                                a.message.check_bounced().recipient), None),
    ]


def namespace_refusals(a):
    ap, c, m = a.appointment, a.contact, a.mapi_message
    return [
        ("Appointment, every overload fails", lambda: cal.Appointment(a.text, a.big), TypeError),
        ("IMAP deletion, every one of 32 overloads fails",
         lambda: imap.ImapClient(a.text, 993, a.text, a.text).delete_messages(a.appointment, a.text, a.big), TypeError),
        ("IMAP server refusal", lambda: imap.ImapClient(a.text, 993, a.text, a.text).select_folder(a.text),
         RuntimeError),
        ("enumeration of another class", lambda: ap.to_mail_message(cal.AppointmentMethodType.CANCEL), TypeError),
        ("enumeration setter int", set_attr(ap, "microsoft_importance", 1), TypeError),
        ("class setter", set_attr(ap, "organizer", a.text), TypeError),
        ("Stream after a refused option", lambda: ap.save(a.ics_out, a.text), TypeError),
        ("reader, every overload fails with a Stream held", lambda: cal.CalendarReader(a.ics, a.text), TypeError),
        ("writer refuses a msg option with a Stream held", lambda: cal.CalendarWriter(a.ics_out,
                                                                                       a.msg_save_options), TypeError),
        ("Bytes held, every overload fails", lambda: cal.ReminderAttachment(a.cert_array, 5), TypeError),
        ("list ctor refusal", lambda: cal.AppointmentCollection(a.big), TypeError),
        ("handle collection refusal", lambda: a.appointments.append(a.task), TypeError),
        ("enumeration list refusal", set_attr(a.pattern, "start_days", a.timeout), TypeError),
        ("Int32 list add refusal", lambda: a.rule.by_month.add(1.5), TypeError),
        ("occurrences, every overload fails", lambda: a.recurrence.generate_occurrences(a.when), TypeError),
        ("Int64 enumeration setter int", set_attr(c, "file_as_mapping", a.big), TypeError),
        ("optional date refusal", set_attr(a.events, "birthday", a.text), TypeError),
        ("static load, every overload fails", lambda: pi.Contact.load(a.text, format=1), TypeError),
        ("vCard save, every overload fails", lambda: a.card.save(a.text, 1), TypeError),
        ("8-bit enumeration refusal", lambda: clients.SocksProxy(a.text, 1, 5), TypeError),
        ("8-bit flag setter int", set_attr(a.http, "supported_authentication_methods", 2), TypeError),
        ("factory refusal", lambda: ds.DeliveryServiceClientFactory.get(a.big), TypeError),
        ("fluent model, every overload fails", lambda: a.flags_model.set_messages(1, a.text), TypeError),
        ("Int64 flag refusal", lambda: m.set_message_flags(9), TypeError),
        ("recipient add refusal", lambda: a.recipients.add(a.text, a.text, 1), TypeError),
        ("recipient converter refusal", lambda: a.recipients.append(a.text), TypeError),
        ("recipient item out of range", lambda: a.recipients[a.timeout], IndexError),
        ("read-only 64-bit flags", set_attr(m, "flags", a.message_flags), AttributeError),
        # MAPI personal-information items
        ("property set class setter refusal", set_attr(a.mapi_contact.physical_addresses, "home_address", a.text),
         TypeError),
        ("electronic address of another class", set_attr(a.mapi_contact.electronic_addresses, "email2", a.physical),
         TypeError),
        ("String array setter refusal", set_attr(a.mapi_contact.personal_info, "children", a.big), TypeError),
        ("event date None refused", set_attr(a.mapi_contact.events, "birthday", None), TypeError),
        ("photo, Bytes held, every overload fails", lambda: mapi.MapiContactPhoto(a.cert_array, a.text), TypeError),
        ("contact collection ctor refusal", lambda: mapi.MapiContactCollection(a.big), TypeError),
        ("attendees collection setter given a list", set_attr(a.mapi_attendees, "appointment_recipients",
                                                              a.name_list), TypeError),
        ("time zone setter refusal", set_attr(a.mapi_calendar, "start_date_time_zone", a.exception), TypeError),
        ("exception list converter refusal", lambda: a.exceptions.append(a.zone), TypeError),
        ("task users enumeration setter int", set_attr(a.task_users, "ownership", 1), TypeError),
        ("note Stream save, format refused", lambda: a.note.save(a.pim_stream, 0), TypeError),
        ("journal, every overload fails", lambda: mapi.MapiJournal(a.text, a.text), TypeError),
        ("distribution list given a list of members", lambda: mapi.MapiDistributionList(
            a.text, [a.member]), TypeError),
        ("distribution list, every overload fails", lambda: mapi.MapiDistributionList(a.text), TypeError),
        # tools
        ("logger collection setter refusal", set_attr(a.logger, "appenders", a.appender_list), TypeError),
        ("logger, every overload fails", lambda: logging.LoggerManager.create_logger(
            a.text, logging.LogLevel.DEBUG, a.big), TypeError),
        ("query condition refusal", lambda: a.query_builder.subject.contains(a.text, a.text), TypeError),
        ("validator out list, not a list", lambda: a.validator.validate(a.text, tuple(a.validation_out)), TypeError),
        ("validator out list, default refused", lambda: a.validator.validate(a.text, [a.text]), TypeError),
        ("validator, every overload fails with an out list", lambda: a.validator.validate(a.text, 1, []), TypeError),
        # storage
        ("folder out-handle, not a list", lambda: a.personal_storage.try_to_get_folder_by_id(
            a.text, tuple(a.folder_out)), TypeError),
        ("folder out-handle, default refused", lambda: a.personal_storage.try_to_get_folder_by_id(
            a.text, [a.text]), TypeError),
        ("marker out list, not a list", lambda: a.mbox_reader.read_next_message(tuple(a.marker_out)), TypeError),
        ("marker out list, default refused", lambda: a.mbox_writer.write_message(a.message, [a.big]), TypeError),
        # clients
        ("Graph client provider refusal", lambda: graph.GraphClient.get_client(a.big, a.text), TypeError),
        ("Graph category enumeration refusal", lambda: graph.OutlookCategory(a.text, 3), TypeError),
        ("Graph send refusal", lambda: a.graph_client.send(a.message_list), TypeError),
        ("Gmail contact photo refusal with Bytes held", lambda: a.gmail.create_contact_photo(a.big, a.cert),
         TypeError),
        ("Gmail Int32 setter overflow", set_attr(google.Gadget(), "width", a.big), OverflowError),
        ("Gmail enumeration setter int", set_attr(google.AccessControlRule(), "role", 2), TypeError),
        ("activity provider refusal", lambda: act.ActivityClient.get_client(a.big, a.text), TypeError),
        ("activity optional date refusal", lambda: a.activity.list_content(a.text, start_time=a.when), TypeError),
        ("activity class argument of another class", lambda: a.activity.start_subscription(a.text, a.freebusy),
         TypeError),
        # amp and antispam
        ("amp component of another class", lambda: a.amp_message.add_amp_component(amp.AmpAttributes()), TypeError),
        ("amp enumeration argument int", lambda: amp.SectionHeader(1, a.text), TypeError),
        ("amp null component", lambda: a.amp_message.add_amp_component(None), RuntimeError),
        ("amp section data of no variant kind", lambda: amp.SectionValue(a.stream), TypeError),
        ("amp, every overload fails", lambda: amp.AmpTimeago(a.when, 1), TypeError),
        ("antispam, every overload fails", lambda: a.analyzer.train_filter(a.message, 1), TypeError),
        ("antispam list refused", lambda: a.analyzer.train_filter(a.message_list, a.big), TypeError),
        # pop3, smtp, exceptions
        ("POP3, every overload fails", lambda: a.pop3.list_messages(a.big), TypeError),
        ("POP3 enumerable refused", lambda: a.pop3.fetch_messages(a.big), TypeError),
        ("POP3 fluent model with a failing iterable", lambda: pop3.models.Pop3LoadMessageInfoList.create()
         .add_sequence_numbers([a.text]), RuntimeError),
        ("SMTP, every send overload fails", lambda: a.smtp.send(a.big), TypeError),
        ("SMTP enumeration setter int", set_attr(a.smtp, "delivery_method", a.big), TypeError),
        ("root SmtpException int status refused", lambda: email.SmtpException(a.big, a.text), TypeError),
        ("recipient exception int status refused", lambda: smtp.SmtpFailedRecipientException(a.big, a.text),
         TypeError),
        ("static ExceptionManager reinterpret refused", lambda: exceptions.ExceptionManager._reinterpret_obj(a.message),
         TypeError),
        ("bounce result ctor refused", lambda: bounce.BounceResult(a.text), TypeError),
    ]


def namespace_raises(a, ref):
    ap, c, m = a.appointment, a.contact, a.mapi_message
    cases = [
        ("ctor with dates", "ctor_000_Appointment",
         lambda: cal.Appointment(a.text, a.when, a.later, a.address, a.collection)),
        ("keeping ctor", "ctor_002_CalendarReader", lambda: cal.CalendarReader(a.ics)),
        ("keeping ctor with options", "ctor_003_CalendarReader", lambda: cal.CalendarReader(a.ics, a.load_options)),
        ("enumeration argument", "call_000_RequestApointment",
         lambda: ap.request_apointment(cal.AppointmentMethodType.REQUEST)),
        ("Stream save", "call_003_Save", lambda: ap.save(a.ics_out)),
        ("enumeration list setter", "set_StartDays", set_attr(a.pattern, "start_days", a.days)),
        ("Int64 enumeration getter", "get_FileAsMapping", get_attr(c, "file_as_mapping")),
        ("optional date setter", "set_Birthday", set_attr(a.events, "birthday", a.when)),
        ("8-bit enumeration ctor", "ctor_001_SocksProxy",
         lambda: clients.SocksProxy(a.text, 1, clients.SocksVersion.SOCKS_V5)),
        ("factory", "call_000_Get", lambda: ds.DeliveryServiceClientFactory.get(a.mailgun_options)),
        ("fluent model", "call_002_SetMessages", lambda: a.flags_model.set_messages(a.name_list)),
        ("Int64 flag argument", "call_000_SetMessageFlags", lambda: m.set_message_flags(a.message_flags)),
        ("recipient add", "call_000_Add", lambda: a.recipients.add(a.text, a.text, mapi.MapiRecipientType.TO)),
        ("recipient item", "SqGetItem", lambda: a.recipients[0]),
        # MAPI personal-information items
        ("MapiContact ctor", "ctor_003_MapiContact", lambda: mapi.MapiContact(a.text, a.astral, a.text, a.text)),
        ("property set class setter", "set_WorkAddress",
         set_attr(a.mapi_contact.physical_addresses, "work_address", a.physical)),
        ("MapiContact Stream save", "call_004_Save",
         lambda: a.mapi_contact.save(a.pim_stream, mapi.ContactSaveFormat.V_CARD)),
        ("MapiCalendar ctor", "ctor_002_MapiCalendar", lambda: mapi.MapiCalendar(
            a.text, a.text, a.text, a.when, a.later, a.text, a.mapi_recipients)),
        ("attendees setter", "set_Attendees", set_attr(a.mapi_calendar, "attendees", a.mapi_attendees)),
        ("time zone getter", "get_StartDateTimeZone", get_attr(a.mapi_calendar, "start_date_time_zone")),
        ("MapiTask ctor with dates", "ctor_001_MapiTask", lambda: mapi.MapiTask(a.text, a.text, a.when, a.later)),
        ("task users setter", "set_Users", set_attr(a.mapi_task, "users", a.task_users)),
        ("MapiNote Stream save", "call_000_Save", lambda: a.note.save(a.pim_stream, mapi.NoteSaveFormat.MSG)),
        ("distribution list ctor", "ctor_001_MapiDistributionList",
         lambda: mapi.MapiDistributionList(a.text, a.list_members)),
        ("distribution list Stream load", "call_001_FromVCF", lambda: mapi.MapiDistributionList.from_vcf(a.pim_stream)),
        # tools, storage
        ("logger from an appender list", "call_003_CreateLogger",
         lambda: logging.LoggerManager.create_logger(a.text, logging.LogLevel.DEBUG, a.appender_list)),
        ("query condition", "call_001_Contains", lambda: a.query_builder.subject.contains(a.text, True)),
        ("validator with a filled out list", "call_000_Validate", lambda: a.validator.validate(
            a.text, verifications.ValidationPolicy.SYNTAX_AND_DOMAIN, a.validation_out)),
        ("PersonalStorage from a Stream", "call_002_FromStream", lambda: pst.PersonalStorage.from_stream(a.pst_stream)),
        ("folder out-handle", "call_000_TryToGetFolderById",
         lambda: a.personal_storage.try_to_get_folder_by_id(a.text, a.folder_out)),
        ("marker out list read", "call_000_ReadNextMessage", lambda: a.mbox_reader.read_next_message(a.marker_out)),
        ("marker out list write", "call_000_WriteMessage",
         lambda: a.mbox_writer.write_message(a.message, a.marker_out)),
        # clients, amp, antispam
        ("Graph client", "call_000_GetClient", lambda: graph.GraphClient.get_client(None, a.text)),
        ("Graph send", "call_001_Send", lambda: a.graph_client.send(a.mapi_message)),
        ("Gmail client", "call_000_GetInstance", lambda: google.GmailClient.get_instance(a.text, a.text)),
        ("Gmail contact photo", "call_000_CreateContactPhoto",
         lambda: a.gmail.create_contact_photo(a.contact, a.cert)),
        ("activity optional dates", "call_001_ListContent", lambda: a.activity.list_content(a.text, a.when, a.day)),
        ("amp component argument", "call_000_AddAmpComponent", lambda: a.amp_message.add_amp_component(a.amp_image)),
        ("amp document", "get_AmpHtmlBody", lambda: a.amp_message.amp_html_body),
        ("amp ctor keeping its argument", "ctor_000_SectionValue", lambda: amp.SectionValue(a.text)),
        ("antispam lists", "call_000_TrainFilter", lambda: a.analyzer.train_filter(a.message_list, a.message_tuple)),
        ("antispam message", "call_001_TrainFilter", lambda: a.analyzer.train_filter(a.message, True)),
        ("POP3 fetch", "call_003_FetchMessage", lambda: a.pop3.fetch_message(1)),
        ("POP3 enumerable argument", "call_000_FetchMessages", lambda: a.pop3.fetch_messages(a.numbers)),
        ("SMTP collection send", "call_002_Send", lambda: a.smtp.send(a.message_list)),
        ("SMTP forward", "call_002_Forward", lambda: a.smtp.forward(a.text, a.text, a.message)),
        ("root SmtpException status getter", "get_StatusCode", get_attr(a.smtp_exception, "status_code")),
        ("bounce detection", "call_000_CheckBounced", lambda: a.message.check_bounced()),
    ]
    return [(label, managed_raise(ref, entry, call), RuntimeError) for label, entry, call in cases]


# ---- the per-element callback record ---------------------------------------------------------

class Tracked(object):
    """A Python element whose reference count the balance follows."""


class Answering(list):
    """A list whose own index (which the list searches call by name) answers 1."""

    def index(self, value):
        return 1


class Made(object):
    """A sequence of two items made on demand: [marker] lists (tracked by gc,
    holding a counted object), handed out and given back by each read."""

    def __init__(self, marker):
        self.marker = marker

    def __len__(self):
        return 2

    def __getitem__(self, i):
        if not 0 <= i < 2:
            raise IndexError(i)
        return [self.marker]


def failing_iterator():
    raise KeyError("step")
    yield None


class CallbackArgs(object):
    """The containers the callback slots read, change and search, and their
    items: wrappers of the element classes and Python objects of this class
    (the Object lists hold them), so that their counts check every call."""

    def __init__(self):
        self.folder = wrapper("ImapFolderInfo")
        self.other_folder = wrapper("ImapFolderInfo")
        self.message_info = wrapper("ImapMessageInfo")
        self.query = wrapper("MailQuery")
        self.message = wrapper("MailMessage")
        self.text = unique("text \u4e2d")
        self.big = 2 ** 40 + 7
        self.data = bytearray(b"element bytes")
        self.strided = memoryview(bytearray(b"0123456789"))[::2]
        self.stream = io.BytesIO(b"element stream")
        self.guid = uuid.UUID(int=2 ** 100 + 5)
        self.marker = Tracked()
        self.other = Tracked()
        self.refused = Tracked()  # no element converter but Object's accepts it
        self.folders = [self.folder, None, self.other_folder]
        self.folder_tuple = tuple(self.folders)
        self.infos = (self.message_info, None)
        self.queries = [self.query]
        self.messages = [self.message, self.refused]
        self.texts = [self.text, None, self.refused]
        self.text_tuple = tuple(self.texts)
        self.blobs = [self.data, self.strided]
        self.values = [self.guid, self.stream, self.big]
        self.objects = [self.text, self.marker, self.big, None]
        self.object_tuple = tuple(self.objects)
        self.comparing = [RaisingEq()]
        self.answering = Answering([self.folder])
        self.set_target = [None, None]
        self.growing = [self.folder]
        self.object_target = [self.other]
        self.object_removal = [self.text, self.marker]

    def checked(self):
        return [(name, value) for name, value in sorted(vars(self).items())]


class New(object):
    """An argument made anew for every call (a handle, which the slot takes)."""

    def __init__(self, make):
        self.make = make


def slot_call(entry, name, kind, code, *args):
    """A call of slot `name` of entry `entry` of the callback record (a reader's
    name is "next" or "get") that must answer `code`."""
    layout = ENTRIES[entry][1]
    sequence = layout in SEQUENCES
    index = 0 if layout == STEP else (SEQ_SLOT if sequence else LIST_SLOT)[name]
    form = {"next": "next", "get": "seq_get" if sequence else "list_get"}.get(name, name)

    def op():
        values = [a.make() if isinstance(a, New) else a for a in args]
        got, out, error = generic(entry, index, form, kind, *values)
        if got != code:
            raise AssertionError("code %d, not %d (%r)" % (got, code, error))
        return out
    return op


def with_twin(entry, name, element, code, make):
    """A search for a new handle of an object that `make(wrapper)` puts into the
    container as another wrapper."""
    def op():
        target = new_handle(element)
        return slot_call(entry, name, "handle", code, make(twin(element, target)), target)()
    return op


def new(element):
    return New(lambda: new_handle(element))


def callback_calls(a):
    """(label, call, expected exception or None): a representative set of
    calls of each layout of the callback record."""
    folder, info = new("ImapFolderInfo"), new("ImapMessageInfo")

    def cut(target, n):
        return lambda: target.__delitem__(slice(n, None))

    def put_back(target, value):
        return lambda: target.append(value)

    return [
        # iteration steps: an item handed out and given back, the end, refusals
        ("next, a wrapper", slot_call(8, "next", "handle", 0, New(lambda: iter(a.folders))), None),
        ("next, an Object", slot_call(31, "next", "variant", 0, New(lambda: iter(a.objects))), None),
        ("next, the end", slot_call(34, "next", "string", 1, New(lambda: iter(()))), None),
        ("next, a refused item", slot_call(34, "next", "string", 2, New(lambda: iter([a.refused]))), None),
        ("next, a failing iterator", slot_call(31, "next", "variant", 2, New(failing_iterator)), None),
        ("next, not an iterator", slot_call(28, "next", "int32", 2, a.objects), None),
        # list gets: the record borrows the list's item
        ("list get, a wrapper", slot_call(9, "get", "handle", 0, a.folders, 0), None),
        ("list get, a String", slot_call(35, "get", "string", 0, a.texts, 0), None),
        ("list get, a byte[] view", slot_call(33, "get", "bytes", 0, a.blobs, 0), None),
        ("list get, a refused byte[] view", slot_call(33, "get", "bytes", -1, a.blobs, 1), None),
        ("list get, Guid, Stream and Object", lambda: (slot_call(27, "get", "guid", 0, a.values, 0)(),
                                                       slot_call(30, "get", "stream", 0, a.values, 1)(),
                                                       slot_call(32, "get", "variant", 0, a.objects, 0)()), None),
        ("list get, a refused item", slot_call(16, "get", "handle", -1, a.messages, 1), None),
        ("list get, out of range", slot_call(16, "get", "handle", -2, a.messages, -1), None),
        ("list get, not a list", slot_call(2, "get", "handle", -1, a.folder_tuple, 0), None),
        # sequence gets: an item handed out and given back
        ("sequence get, a wrapper", slot_call(41, "get", "handle", 0, a.folder_tuple, 0), None),
        ("sequence get, from the end", slot_call(41, "get", "handle", 0, a.folder_tuple, -1), None),
        ("sequence get, a String", slot_call(54, "get", "string", 0, a.text_tuple, 0), None),
        ("sequence get, a byte[] view", slot_call(53, "get", "bytes", 0, a.blobs, 0), None),
        ("sequence get, an Object", slot_call(52, "get", "variant", 0, a.object_tuple, 0), None),
        ("sequence get, items made on demand", slot_call(52, "get", "variant", 0, New(lambda: Made(a.marker)), 1),
         None),
        ("sequence get, a refused item", slot_call(45, "get", "handle", -1, a.messages, 1), None),
        ("sequence get, out of range", slot_call(41, "get", "handle", -2, a.folder_tuple, 3), None),
        # changing a list with handles: the new wrapper belongs to the list, or is released with its handle
        ("set", slot_call(9, "set", "handle", 0, a.set_target, 1, folder), None),
        ("set of a null handle", slot_call(10, "set", "handle", 0, a.set_target, 0, 0), None),
        ("set out of range", slot_call(9, "set", "handle", -2, a.folders, 3, folder), None),
        ("set, not a list", slot_call(9, "set", "handle", -1, a.folder_tuple, 0, folder), None),
        ("append, then cut back", then(slot_call(25, "append", "handle", 0, a.growing, new("MailQuery")),
                                       cut(a.growing, 1)), None),
        ("insert, then cut back", then(slot_call(10, "insert", "handle", 0, a.growing, -1000, info),
                                       lambda: a.growing.__delitem__(0)), None),
        ("append to no list", slot_call(9, "append", "handle", -1, probe.null, folder), None),
        ("null list with an error pending",
         lambda: pending(KeyError("pending"), 9, LIST_SLOT["insert"], "insert", "handle", probe.null, 0,
                         new_handle("ImapFolderInfo")), None),
        # searching with handles: the temporary wrapper is released with its handle
        ("remove, found, then put back", with_twin(9, "remove", "ImapFolderInfo", 1, lambda t: [a.folder, t]),
         None),
        ("remove, absent", slot_call(25, "remove", "handle", 0, a.queries, new("MailQuery")), None),
        ("contains, found", with_twin(9, "contains", "ImapFolderInfo", 1, lambda t: [None, t]), None),
        ("contains, absent", slot_call(9, "contains", "handle", 0, a.folders, folder), None),
        ("index, found", with_twin(10, "index", "ImapMessageInfo", 2, lambda t: [a.message_info, None, t]), None),
        ("index, absent", slot_call(10, "index", "handle", -1, a.folders, info), None),
        ("index of None", slot_call(9, "index", "handle", 1, a.folders, 0), None),
        ("index by the list's own method", slot_call(9, "index", "handle", 1, a.answering, folder), None),
        ("search with a failing comparison", slot_call(25, "remove", "handle", -1, a.comparing, new("MailQuery")),
         None),
        ("search of a tuple", slot_call(9, "remove", "handle", -1, a.folder_tuple, folder), None),
        ("sequence contains, found", with_twin(41, "contains", "ImapFolderInfo", 1, lambda t: (None, t)), None),
        ("sequence index, found", with_twin(42, "index", "ImapMessageInfo", 1, lambda t: [None, t]), None),
        ("sequence searches, absent", lambda: (slot_call(48, "contains", "handle", 0, a.queries, new("MailQuery"))(),
                                               slot_call(42, "index", "handle", -1, a.infos, info)()), None),
        ("sequence search with a failing comparison",
         slot_call(41, "index", "handle", -2, a.comparing, folder), None),
        # the Object operations take the reference they are given
        ("Object set", slot_call(32, "set", "object", 0, a.object_target, 0, a.marker), None),
        ("Object set out of range", slot_call(32, "set", "object", -2, a.objects, 4, a.marker), None),
        ("Object append, then cut back", then(slot_call(32, "append", "object", 0, a.object_target, a.other),
                                              cut(a.object_target, 1)), None),
        ("Object insert, then cut back", then(slot_call(32, "insert", "object", 0, a.object_target, 1, a.text),
                                              cut(a.object_target, 1)), None),
        ("Object insert at 1000, then cut back", then(slot_call(32, "insert", "object", 0, a.object_target, 1000,
                                                                a.text),
                                                      cut(a.object_target, 1)), None),
        ("Object insert to a tuple", slot_call(32, "insert", "object", -1, a.object_tuple, 0, a.text), None),
        ("Object append to a tuple", slot_call(32, "append", "object", -1, a.object_tuple, a.marker), None),
        ("Object remove, found, then put back", then(slot_call(32, "remove", "object", 1, a.object_removal,
                                                               a.marker),
                                                     put_back(a.object_removal, a.marker)), None),
        ("Object remove, absent", slot_call(32, "remove", "object", 0, a.objects, a.other), None),
        ("Object contains and index", lambda: (slot_call(32, "contains", "object", 1, a.objects, a.big)(),
                                               slot_call(32, "index", "object", 2, a.objects, a.big)(),
                                               slot_call(32, "index", "object", -1, a.objects, a.other)()), None),
        ("Object search with a failing comparison", slot_call(32, "index", "object", -2, a.comparing, a.other), None),
        ("Object of no value", slot_call(32, "append", "object", -1, a.object_target, probe.null), None),
        ("Object sequence searches", lambda: (slot_call(52, "contains", "object", 1, a.object_tuple, a.text)(),
                                              slot_call(52, "index", "object", 1, a.object_tuple, a.marker)(),
                                              slot_call(52, "index", "object", -1, a.object_tuple, a.other)()), None),
        ("Object sequence search with a failing comparison",
         slot_call(52, "contains", "object", -1, a.comparing, a.marker), None),
    ]
