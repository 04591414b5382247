"""Scenarios over the reference Google accounts behind the Gmail client: calendars created and
their appointments, messages appended, contacts created, all read back; an account outside the
reserved test names refused by name; and a free/busy query whose calendar ids are read from the
iterable during the call."""
import datetime
import gc
import unittest

import tarvex.email as email
import tarvex.email.calendar as calendar
import tarvex.email.clients.google as google
import tarvex.email.personalinfo as personalinfo
from oracle import Oracle
import support

T0 = datetime.datetime(2024, 5, 6, 8, 0)
T1 = datetime.datetime(2024, 5, 8, 18, 0)


def appointment(summary, location, start, end):
    return calendar.Appointment(location, summary, "", start, end, email.MailAddress("org@example.com"),
                                email.MailAddressCollection())


def contact(name):
    c = personalinfo.Contact()
    c.display_name = name
    return c


class AccountTest(Oracle):
    def setUp(self):
        super(AccountTest, self).setUp()
        self.address = support.new_user("me")
        self.client = google.GmailClient.get_instance("token", self.address)

    def test_client_keeps_its_credentials(self):
        self.assertIs(type(self.client), google.IGmailClient)
        self.assertEqual((self.client.access_token, self.client.default_email), ("token", self.address))
        self.client.create_calendar(google.Calendar("Team"))
        other = google.GmailClient.get_instance("id", "secret", "refresh", self.address)
        self.assertEqual((other.access_token, other.default_email), (None, self.address))
        self.assertEqual(len(other.list_calendars()), 1)  # one account per address
        self.assertEqual(len(google.GmailClient.get_instance("t", support.new_user()).list_calendars()), 0)

    def test_a_new_account_holds_nothing(self):
        c = self.client
        self.assertEqual([len(c.list_calendars()), len(c.list_messages()), len(c.get_all_groups()),
                          len(c.get_all_contacts())], [0, 0, 0, 0])

    def test_calendars_and_events(self):
        c = self.client
        ids = [c.create_calendar(google.Calendar("primary", "Primary")), c.create_calendar(google.Calendar("Team"))]
        self.assertEqual(ids, ["primary", "calendar-1"])  # the calendar's own id, else a new one
        calendars = c.list_calendars()
        self.assertEqual([(type(k), k.id, k.summary) for k in calendars],
                         [(google.ExtendedCalendar, "primary", "Primary"), (google.ExtendedCalendar, "calendar-1", "Team")])
        cases = [("primary", ("Standup", "Room 1", datetime.datetime(2024, 5, 6, 9, 0), datetime.datetime(2024, 5, 6, 9, 30))),
                 ("calendar-1", ("Review", "Room 2", datetime.datetime(2024, 5, 7, 14, 0),
                                 datetime.datetime(2024, 5, 7, 15, 0)))]
        for calendar_id, expected in cases:
            with self.subTest(calendar=calendar_id):
                made = c.create_appointment(calendar_id, appointment(*expected))
                self.assertEqual((made.summary, made.location), expected[:2])
                events = c.list_appointments(calendar_id)
                self.assertTrue(all(type(e) is calendar.Appointment for e in events))
                self.assertEqual([(e.summary, e.location, e.start_date, e.end_date) for e in events], [expected])
        for bad, text in (("nowhere", "Proxy error(ArgumentException): Unknown calendar id."),
                          (None, "Proxy error(ArgumentNullException): Value cannot be null. (Parameter 'calendarId')")):
            for call in (lambda: c.list_appointments(bad), lambda: c.create_appointment(bad, appointment(*cases[0][1]))):
                with self.subTest(bad=bad), self.assertRaises(RuntimeError) as cm:
                    call()
                self.assertEqual(str(cm.exception), text)
        with self.assertRaises(RuntimeError) as cm:
            c.create_calendar(google.Calendar("primary", "Again"))
        self.assertEqual(str(cm.exception), "Proxy error(ArgumentException): A calendar of id 'primary' exists.")

    def test_messages(self):
        c = self.client
        ids = [c.append_message(email.MailMessage("a@example.com", self.address, s, "b")) for s in ("Welcome", "Re: Welcome")]
        self.assertEqual(ids, ["message-1", "message-2"])
        infos = c.list_messages()
        self.assertEqual(type(infos).__name__, "_ListWrapper_C2D5580F")
        self.assertEqual([(type(m), m.id) for m in infos], [(google.GmailMessageInfo, i) for i in ids])
        fetched = [c.fetch_message(m.id) for m in infos]
        self.assertEqual([(type(m), m.subject, m.from_address.address) for m in fetched],
                         [(email.MailMessage, "Welcome", "a@example.com"), (email.MailMessage, "Re: Welcome", "a@example.com")])
        # "\u016d" shares its low byte with "m": another id all the same
        for bad in ("message-9", "\u016dessage-1"):
            with self.subTest(bad=bad), self.assertRaises(RuntimeError) as cm:
                c.fetch_message(bad)
            self.assertEqual(str(cm.exception), "Proxy error(ArgumentException): Unknown message id.")

    def test_contact_groups_and_contacts(self):
        c = self.client
        self.assertEqual([c.create_contact(contact(n)) for n in ("Ann Lee", "Bo Chan")], ["contact-1", "contact-2"])
        groups = c.get_all_groups()
        self.assertIs(type(groups), google.ContactGroupCollection)
        self.assertEqual(len(groups), 0)  # no group was made
        contacts = c.get_all_contacts()
        self.assertEqual([(type(p), p.display_name) for p in contacts],
                         [(personalinfo.Contact, "Ann Lee"), (personalinfo.Contact, "Bo Chan")])

    def test_an_account_outside_the_reserved_names_is_refused_by_name(self):
        q = google.FreebusyQuery(T0, T1, ["primary"])
        for address, what in (("me@mycompany.com", "the Gmail account 'me@mycompany.com'"),
                              ("me", "the Gmail account 'me'")):
            c = google.GmailClient.get_instance("token", address)
            calls = [("list_calendars", lambda: c.list_calendars()), ("list_appointments", lambda: c.list_appointments("p")),
                     ("create_calendar", lambda: c.create_calendar(google.Calendar("x"))),
                     ("create_appointment", lambda: c.create_appointment("p", appointment("s", "l", T0, T1))),
                     ("list_messages", lambda: c.list_messages()), ("fetch_message", lambda: c.fetch_message("m")),
                     ("append_message", lambda: c.append_message(email.MailMessage())),
                     ("get_all_groups", lambda: c.get_all_groups()), ("get_all_contacts", lambda: c.get_all_contacts()),
                     ("create_contact", lambda: c.create_contact(contact("x"))),
                     ("get_freebusy_info", lambda: c.get_freebusy_info(q))]
            for name, call in calls:
                with self.subTest(address=address, call=name):
                    with self.assertRaises(RuntimeError) as cm:
                        call()
                    self.assertEqual(str(cm.exception), "Proxy error(NotSupportedException): The reference managed "
                                     "side does not model %s: its reference servers answer only for addresses of the "
                                     "reserved test names (.example, .test, .invalid, localhost; example.com, "
                                     "example.net, example.org)." % what)
        with self.assertRaises(RuntimeError) as cm:
            google.GmailClient.get_instance("token", None).list_calendars()
        self.assertEqual(str(cm.exception), "Proxy error(InvalidOperationException): "
                         "The client has no default email address to name its account.")


class FreebusyTest(Oracle):
    def test_query_reads_its_items_during_the_call(self):
        cases = [((T0, T1), "ctor_001_FreebusyQuery", None, (None, None)),
                 ((T0, T1, "Europe/Berlin"), "ctor_002_FreebusyQuery", "Europe/Berlin", (None, None)),
                 ((T0, T1, "UTC", None, 5), "ctor_003_FreebusyQuery", "UTC", (None, 5)),
                 ((T0, T1, "UTC", 0, None), "ctor_003_FreebusyQuery", "UTC", (0, None))]
        for args, entry, zone, limits in cases:
            with self.subTest(entry=entry, limits=limits):
                source = (i for i in ["primary", "team"])
                self.ref.reset()
                q = google.FreebusyQuery(*args, items=source)
                self.assertEqual(self.ref.entries()[0], entry)
                self.assertEqual(list(source), [])  # consumed by the constructor
                self.assertEqual(list(q.items), ["primary", "team"])
                self.assertEqual((q.time_min, q.time_max, q.time_zone), (T0, T1, zone))
                self.assertEqual((q.group_expansion_max, q.calendar_expansion_max), limits)

    def test_managed_items_are_read_from_their_list(self):
        first = google.FreebusyQuery(T0, T1, ["primary", "team"])
        second = google.FreebusyQuery(T0, T1, first.items)
        self.assertEqual(self.ref.calls("ctor_001_FreebusyQuery")[-1].split()[-1][:10], "generic{0:")
        self.assertEqual(list(second.items), ["primary", "team"])
        first.items.append("later")  # a copy was taken: the second query keeps what it read
        self.assertEqual((list(first.items), list(second.items)), (["primary", "team", "later"], ["primary", "team"]))

    def test_query_answered(self):
        c = google.GmailClient.get_instance("token", support.new_user("me"))
        q = google.FreebusyQuery(T0, T1, iter(["primary"]))
        answer = c.get_freebusy_info(q)
        self.assertIs(type(answer), google.FreebusyResponse)
        self.assertEqual((answer.time_min, answer.time_max), (T0, T1))
        empty = c.get_freebusy_info(None)
        self.assertEqual(empty.time_min, datetime.datetime(1, 1, 1))

    def test_refused_items(self):
        def failing():
            yield "primary"
            raise KeyError("lost")

        with self.assertRaises(KeyError):
            google.FreebusyQuery(T0, T1, failing())
        # each id is converted as a String argument is: another type refused with its name, None a
        # null id kept as given
        cases = [(["a", 1], "can't build String from 'int'"), ([email.MailMessage()], "can't build String from "
                 "'tarvex.email.MailMessage'"), ((i for i in ["a", b"b"]), "can't build String from 'bytes'")]
        for items, text in cases:
            with self.subTest(items=items), self.assertRaises(TypeError) as cm:
                google.FreebusyQuery(T0, T1, items)
            self.assertEqual(str(cm.exception), text)
        for items, kept in ((["a", None], ["a", None]), ((None,), [None]), (iter([None, "b"]), [None, "b"])):
            with self.subTest(kept=kept):
                self.assertEqual(list(google.FreebusyQuery(T0, T1, items).items), kept)

    def test_no_handle_is_kept(self):
        address = support.new_user("me")
        filler = google.GmailClient.get_instance("token", address)
        team = filler.create_calendar(google.Calendar("Team"))
        filler.create_appointment(team, appointment("Review", "Room 2", T0, T1))
        message = filler.append_message(email.MailMessage("a@example.com", address, "Welcome", "b"))
        filler.create_contact(contact("Ann Lee"))
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(10):
            c = google.GmailClient.get_instance("token", address)
            q = google.FreebusyQuery(T0, T1, (i for i in ["a", "b"]))
            results = (c.list_calendars(), c.list_appointments(team), c.list_messages(), c.fetch_message(message),
                       c.get_all_groups(), c.get_all_contacts(), c.get_freebusy_info(q), list(q.items))
            try:
                google.FreebusyQuery(T0, T1, [1])
            except TypeError:
                pass
            del c, q, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


if __name__ == "__main__":
    unittest.main()
