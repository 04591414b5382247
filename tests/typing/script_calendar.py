"""A user's script: an appointment with a weekly recurrence, saved as ICS and loaded back."""
import datetime
import io

import tarvex.email as email
from tarvex.email import calendar
from tarvex.email.calendar import recurrences

start = datetime.datetime(2027, 1, 4, 9, 0)
attendees = email.MailAddressCollection()
attendees.append(email.MailAddress("team@example.com"))
meeting = calendar.Appointment("Room 1", "Weekly sync", "Status round", start, start + datetime.timedelta(hours=1),
                               email.MailAddress("lead@example.com"), attendees,
                               recurrences.WeeklyRecurrencePattern(4))
stream = io.BytesIO()
meeting.save(stream, calendar.AppointmentSaveFormat.ICS)
stream.seek(0)

loaded = calendar.Appointment.load(stream)
print("summary:", loaded.summary, "at", loaded.location)
print("attendees:", [a.address for a in loaded.attendees])
pattern = loaded.recurrence  # a property one can set: None is one of its answers
if pattern is not None:
    print("repeats every", pattern.interval, "week(s),", pattern.occurs, "times")
