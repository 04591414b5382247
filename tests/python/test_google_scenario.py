"""Scenarios over the reference Google account behind the Gmail client: calendars and
their events, messages, contact groups and contacts, and a free/busy query whose calendar
ids are read from the iterable during the call."""
import datetime
import gc
import unittest

import tarvex.email as email
import tarvex.email.calendar as calendar
import tarvex.email.clients.google as google
import tarvex.email.personalinfo as personalinfo
from oracle import Oracle

T0 = datetime.datetime(2024, 5, 6, 8, 0)
T1 = datetime.datetime(2024, 5, 8, 18, 0)


class AccountTest(Oracle):
    def setUp(self):
        super(AccountTest, self).setUp()
        self.client = google.GmailClient.get_instance("token", "me@example.com")

    def test_client_keeps_its_credentials(self):
        self.assertIs(type(self.client), google.IGmailClient)
        self.assertEqual((self.client.access_token, self.client.default_email), ("token", "me@example.com"))
        other = google.GmailClient.get_instance("id", "secret", "refresh", "you@example.com")
        self.assertEqual((other.access_token, other.default_email), (None, "you@example.com"))
        self.assertEqual(len(other.list_calendars()), 2)  # every client gets its own account

    def test_calendars_and_events(self):
        c = self.client
        calendars = c.list_calendars()
        self.assertEqual([(type(k), k.id, k.summary, k.primary) for k in calendars],
                         [(google.ExtendedCalendar, "primary", "Primary", True),
                          (google.ExtendedCalendar, "team", "Team", False)])
        cases = [("primary", [("Standup", "Room 1", datetime.datetime(2024, 5, 6, 9, 0),
                               datetime.datetime(2024, 5, 6, 9, 30))]),
                 ("team", [("Review", "Room 2", datetime.datetime(2024, 5, 7, 14, 0),
                            datetime.datetime(2024, 5, 7, 15, 0))])]
        for calendar_id, expected in cases:
            with self.subTest(calendar=calendar_id):
                events = c.list_appointments(calendar_id)
                self.assertTrue(all(type(e) is calendar.Appointment for e in events))
                self.assertEqual([(e.summary, e.location, e.start_date, e.end_date) for e in events], expected)
        for bad, text in (("nowhere", "Proxy error(ArgumentException): Unknown calendar id."),
                          (None, "Proxy error(ArgumentNullException): Value cannot be null. (Parameter 'calendarId')")):
            with self.subTest(bad=bad), self.assertRaises(RuntimeError) as cm:
                c.list_appointments(bad)
            self.assertEqual(str(cm.exception), text)

    def test_messages(self):
        c = self.client
        infos = c.list_messages()
        self.assertEqual(type(infos).__name__, "_ListWrapper_C2D5580F")
        self.assertEqual([(type(m), m.id, m.thread_id) for m in infos],
                         [(google.GmailMessageInfo, "msg-1", "thread-1"), (google.GmailMessageInfo, "msg-2", "thread-1")])
        fetched = [c.fetch_message(m.id) for m in infos]
        self.assertEqual([(type(m), m.subject) for m in fetched],
                         [(email.MailMessage, "Welcome"), (email.MailMessage, "Re: Welcome")])
        # "\u016d" shares its low byte with "m": another id all the same
        for bad in ("msg-9", "\u016dsg-1"):
            with self.subTest(bad=bad), self.assertRaises(RuntimeError) as cm:
                c.fetch_message(bad)
            self.assertEqual(str(cm.exception), "Proxy error(ArgumentException): Unknown message id.")

    def test_contact_groups_and_contacts(self):
        c = self.client
        groups = c.get_all_groups()
        self.assertIs(type(groups), google.ContactGroupCollection)
        self.assertEqual([(type(g), g.id, g.title) for g in groups],
                         [(google.GoogleContactGroup, "group-friends", "Friends"),
                          (google.GoogleContactGroup, "group-family", "Family")])
        contacts = c.get_all_contacts()
        self.assertEqual([(type(p), p.display_name) for p in contacts],
                         [(personalinfo.Contact, "Ann Lee"), (personalinfo.Contact, "Bo Chan")])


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
        c = google.GmailClient.get_instance("token", "me@example.com")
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
        cases = [([1], "InvalidCastException"), ([None], "InvalidCastException"),
                 ([email.MailMessage()], "InvalidCastException")]
        for items, exc in cases:
            with self.subTest(items=items), self.assertRaises(RuntimeError) as cm:
                google.FreebusyQuery(T0, T1, items)
            self.assertTrue(str(cm.exception).startswith("Proxy error(%s)" % exc), str(cm.exception))

    def test_no_handle_is_kept(self):
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(10):
            c = google.GmailClient.get_instance("token", "me@example.com")
            q = google.FreebusyQuery(T0, T1, (i for i in ["a", "b"]))
            results = (c.list_calendars(), c.list_appointments("team"), c.list_messages(), c.fetch_message("msg-1"),
                       c.get_all_groups(), c.get_all_contacts(), c.get_freebusy_info(q), list(q.items))
            try:
                google.FreebusyQuery(T0, T1, [1])
            except RuntimeError:
                pass
            del c, q, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


if __name__ == "__main__":
    unittest.main()
