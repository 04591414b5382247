"""A road that only reads a loaded message leaves it as read: after every property of every
object reached from it is read, and after each member of the description that takes a mail
message is called with it (found at run time), the message's unchanged save gives back the
bytes it was read from. A read that counted as a change would make the save write a part anew
(its header lines as the writer makes them, not as read)."""
import shutil
import tempfile
import unittest

import tarvex.email as email
from test_unmodelled_sweep import arguments, description, fixture, method_forms, resolve
from mail_roads import load, saved

MIXED = (b"From: Ann <a@x.org>\nTo: b@y.org, Team: c@x.org;\nSubject: the subject\n"
         b"Date: Thu, 31 Dec 2026 10:00:00 +0545\nMessage-ID: <1@x.org>\nX-Seq: 2\nX-Seq: 1\n"
         b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n"
         b"Preamble text\n--M\nContent-Type: text/plain; charset=utf-8\n\nHallo \nWelt\n"
         b"--M\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"r.pdf\"\n"
         b"Content-Transfer-Encoding: base64\nMIME-Version: 1.0\nX-Part: kept\n\nJVBERi0=\n\n"
         b"--M\nContent-Type: text/calendar; method=REQUEST\nContent-Disposition: inline; filename=i.ics\n"
         b"Content-Transfer-Encoding: base64\n\nQkVHSU46VkNBTEVOREFSDQo=\n--M--\nEpilogue text\n")
RELATED = (b"From: a@x.org\nTo: b@y.org\nSubject: views\nMIME-Version: 1.0\n"
           b"Content-Type: multipart/alternative; boundary=A\n\n--A\nContent-Type: text/plain\n\nplain\n"
           b"--A\nContent-Type: multipart/related; boundary=R\n\n--R\nContent-Type: text/html\n\n"
           b"<img src=\"cid:logo@x.org\">\n--R\nContent-Type: image/gif\nContent-ID: <logo@x.org>\n"
           b"X-Resource: kept\nContent-Transfer-Encoding: base64\n\nR0lGODlh\n--R--\n"
           b"--A\nContent-Type: text/enriched\nX-View: kept\n\n<bold>view</bold>\n--A--\n")
# fields read leniently: a group without its ";", an unclosed comment, a field given on two
# lines (a join of whose lines reads otherwise than the lines did)
LENIENT = (b"From: a@x.org\nTo: g: a@x.org\nTo: c@x.org\nCc: d@x.org (unclosed\nCc: e@x.org\n"
           b"Reply-To: h: r@x.org\nSubject: lenient\nContent-Type: text/plain; charset=utf-8\n"
           b"Content-Transfer-Encoding: base64\n\naGVsbG8K\n")
TWO_TO_8BIT = (b"From: a@x.org\nTo: b@y.org\nSubject: s\nTo: c@y.org\nCc: d@y.org\n"
               b"Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: 8bit\n\ncaf\xe9\n")
# two To lines whose values joined make an encoded word "=??b?, ?=" the reader refuses
JOINED = b"From: a@x.org\nTo: \"\"=??b?\nTo: ?=\nCc: d@y.org\nSubject: s\n\nbody\n"
MESSAGES = (("mixed", MIXED), ("related", RELATED), ("fields read leniently", LENIENT))


def read_everything(o, seen, depth=0):
    """Every property of o and of what it reaches (collections' elements too), read once."""
    if depth > 5 or id(o) in seen or not type(o).__module__.startswith("tarvex.email"):
        return
    seen[id(o)] = o  # kept alive, so that an id is not taken again by a new object
    for cls in type(o).__mro__:
        for name, attr in list(vars(cls).items()):
            if name.startswith("_") or not hasattr(attr, "__get__") or callable(attr) or not hasattr(attr, "__set__"):
                continue
            try:
                value = getattr(o, name)
            except (RuntimeError, TypeError, ValueError, AttributeError):
                continue
            read_everything(value, seen, depth + 1)
    if hasattr(type(o), "__len__") and hasattr(type(o), "__getitem__"):
        try:
            items = [o[i] for i in range(len(o))]
        except (RuntimeError, TypeError, ValueError, IndexError, KeyError):
            items = []
        for item in items:
            read_everything(item, seen, depth + 1)


def message_members():
    """(label, module, overload, static, the class, the keyword of its mail message parameter) of
    every method overload of the description taking a MailMessage."""
    _, namespaces = description()
    for ns in namespaces:
        for c in ns.classes:
            for m, o, _, static in method_forms(c):
                for p in o.params:
                    if p.kind == "MailMessage":
                        yield "%s.%s.%s %s" % (ns.module, c.name, m.pyname, o.entry), ns.module, c, m, o, static, p.keyword


class ReadsLeaveAsReadTest(unittest.TestCase):
    def test_reading_every_property_reached_is_no_change(self):
        for label, data in MESSAGES:
            with self.subTest(label):
                m = load(data)
                seen = {}
                read_everything(m, seen)
                self.assertGreater(len(seen), 20)  # the walk reached the parts, their types and headers
                self.assertEqual(saved(m), data)

    def test_every_member_given_a_message_leaves_it_as_read(self):
        folder = tempfile.mkdtemp()
        called, changed = 0, []
        try:
            for label, module, c, m, o, static, keyword in message_members():
                for name, data in MESSAGES:
                    cls = resolve(module, c.name)
                    target = cls if static else fixture(module, c, folder)
                    if target is None:
                        continue
                    message = load(data)
                    kwargs = arguments(module, o, folder)
                    kwargs[keyword] = message
                    try:
                        getattr(target, m.pyname)(**kwargs)
                    except (RuntimeError, TypeError, ValueError, OverflowError):
                        pass
                    called += 1
                    if saved(message) != data:
                        changed.append("%s (%s)" % (label, name))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        self.assertGreater(called, 20)
        self.assertEqual(changed, [])

    def test_a_read_after_an_edit_changes_nothing_the_edit_did_not(self):
        # reading the header collection after a field read from two lines changed brings the
        # collection's values in step with the field: the save is still the edit's alone, not
        # the whole message written anew (its header order and body encoding as the writer's),
        # and the read raises nothing where the lines' values joined read as no field
        edits = (("an address added", lambda m: m.to.append(email.MailAddress("n@z.org"))),
                 ("an address removed", lambda m: m.cc.remove(m.cc[0])),
                 ("the subject", lambda m: setattr(m, "subject", "a new subject")))
        for name, data in MESSAGES + (("two To lines, 8-bit text", TWO_TO_8BIT), ("a To of two lines that join", JOINED)):
            for label, edit in edits:
                with self.subTest(message=name, edit=label):
                    alone = load(data)
                    if label == "an address removed" and not len(alone.cc):
                        continue
                    edit(alone)
                    m = load(data)
                    edit(m)
                    list(m.headers)  # raises nothing (the walk below passes over a read that raises)
                    read_everything(m, {})
                    self.assertEqual(saved(m), saved(alone))

    def test_the_sweep_sees_a_read_that_counts_as_a_change(self):
        # an edit that gives back the value read is still an edit of the part: the walk's check
        # would see a read that did the same
        m = load(MIXED)
        a = m.attachments[0]
        a.headers.add("X-New", "1")
        a.headers.remove("X-New")
        self.assertNotEqual(saved(m), MIXED)


if __name__ == "__main__":
    unittest.main()
