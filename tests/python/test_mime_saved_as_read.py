"""A loaded message is saved as it was read: every message of the corpus and every oracle input
that loads, saved unchanged, gives its own bytes back (line ends aside), on the .eml and the
MBOX roads; and a change through the object model rewrites what it touched and nothing else, as
Python's email reads the text before and after the change."""
import io
import re
import unittest
from email import message_from_bytes
from email import policy as email_policy

import tarvex.email as email
import mail_reading
import tarvex.email.storage.mbox as mbox
import test_mail_oracle
import test_mime_corpus
from mail_roads import load, saved

SEEDS = (1, 2, 3)


def same_lines(data):
    """The text with its line ends made LF, ending with one."""
    data = re.sub(rb"\r\n|\r", b"\n", data)
    return data if data.endswith(b"\n") else data + b"\n"


def mbox_saved(m):
    """The message written by the MBOX writer, as its text (the "From " line and the quoting of
    "From " lines undone)."""
    out = io.BytesIO()
    with mbox.MboxrdStorageWriter(out, True) as w:
        w.write_message(m)
    text = out.getvalue().split(b"\n", 1)[1]
    return re.sub(rb"(?m)^>(>*From )", rb"\1", text[:-1] if text.endswith(b"\n\n") else text)


def loadable(items):
    """(label, bytes, message) of the inputs that load."""
    for label, data in items:
        try:
            m = load(data)
        except RuntimeError:
            continue
        yield label, data, m


def corpus():
    return [(label, test_mime_corpus.corpus_bytes(make)) for label, make in test_mime_corpus.CORPUS]


def oracle_inputs(seed, count=800):
    return [("seed %d input %d" % (seed, i), data) for i, data in test_mail_oracle.inputs(seed, count)]


class UnchangedSaveTest(unittest.TestCase):
    def check(self, items, mbox_road=False):
        loaded = 0
        for label, data, m in loadable(items):
            loaded += 1
            with self.subTest(label):
                self.assertEqual(same_lines(saved(m)), same_lines(data))
                if mbox_road:
                    self.assertEqual(same_lines(mbox_saved(m)), same_lines(data))
        return loaded

    def test_every_corpus_message_saves_as_read(self):
        self.assertGreater(self.check(corpus(), mbox_road=True), 40)

    def test_every_oracle_input_that_loads_saves_as_read(self):
        for seed in SEEDS:
            self.assertGreater(self.check(oracle_inputs(seed)), 500)

    def test_a_message_read_from_an_mbox_file_saves_as_read(self):
        for label, data in corpus():
            try:
                m = test_mail_oracle.read_mbox(data)
            except RuntimeError:
                continue
            with self.subTest(label):
                self.assertEqual(same_lines(saved(m)), same_lines(data))

    def test_a_message_imported_from_a_stream_saves_as_read(self):
        # into a new message, and into one loaded from another text, whose tree must not outlive
        # the import (a save would write the old message's structure around the new model)
        other = one(b"X-Other: 1\n", b"the other body\n")
        for before in (None, VIEWS, other):
            for data in (MIXED, VIEWS, other):
                with self.subTest(before=before and before[:40], data=data[:40]):
                    m = email.MailMessage() if before is None else load(before)
                    m.import_from_stream(io.BytesIO(data))
                    self.assertEqual(saved(m), data)
                    m.subject = "changed"
                    self.assertEqual(saved(m), re.sub(rb"(?m)^Subject: .*$", b"Subject: changed", data, count=1))
        # saved state imported into a loaded message: written from the model, nothing of the tree
        state = io.BytesIO()
        email.MailMessage("q@x.org", "r@y.org", "state", "body").save(
            state, email.MsgSaveOptions(email.MailMessageSaveType.outlook_message_format_unicode))
        m = load(VIEWS)
        m.import_from_stream(io.BytesIO(state.getvalue()))
        self.assertEqual(saved(m), saved(email.MailMessage("q@x.org", "r@y.org", "state", "body")))

    def test_a_text_ending_without_a_line_break_saves_without_one(self):
        for data in (one(b"", b"no line break at the end"), one(b"", b"two\r\nlines"),
                     b"From: a@x.org\nSubject: s\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n"
                     b"--M\n\nx\n--M--", b"From: a@x.org\nSubject: headers only"):
            with self.subTest(data):
                self.assertEqual(saved(load(data)), data)
        # a change keeps the text's end as read
        m = load(one(b"", b"no line break at the end"))
        m.subject = "changed"
        self.assertTrue(saved(m).endswith(b"\n\nno line break at the end"))

    def test_reading_the_model_is_no_change(self):
        data = MIXED
        m = load(data)
        # every first read of a property that makes an object (an empty collection, a
        # disposition) leaves the message unchanged
        m.to, m.cc, m.bcc, m.reply_to_list, m.headers, m.alternate_views, m.linked_resources
        for a in m.attachments:
            a.content_disposition, a.content_type.parameters, a.content_stream.read()
        self.assertEqual(saved(m), data)

    def test_an_edit_is_seen_on_every_road_and_a_read_or_the_same_value_is_none(self):
        # (what is done, whether the save then differs from the text read)
        part = lambda m: m.attachments[1]
        cases = [
            ("the attachments counted and walked", lambda m: (len(m.attachments), list(m.attachments)), False),
            ("the subject set to itself", lambda m: setattr(m, "subject", m.subject), False),
            ("a part's stream read", lambda m: part(m).content_stream.read(), False),
            ("a parameter added to a part's type", lambda m: part(m).content_type.parameters.add("x-extra", "1"), True),
            ("a disposition a read made, then filled",
             lambda m: setattr(part(m).content_disposition, "file_name", "other.txt"), True),
            ("a part's stream written", lambda m: (part(m).content_stream.seek(0, 2), part(m).content_stream.write(b"more")), True),
            ("a header added to a part", lambda m: part(m).headers.add("X-Part", "1"), True),
            ("an attachment removed", lambda m: m.attachments.remove(part(m)), True),
            ("an address appended", lambda m: m.to.append(email.MailAddress("z@example.com")), True),
        ]
        for label, edit, changes in cases:
            with self.subTest(label):
                m = load(MIXED)
                edit(m)
                self.assertEqual(saved(m) != MIXED, changes)

    def test_the_header_collection_follows_each_field_change(self):
        m = load(MIXED)
        self.assertEqual(m.headers.get("Subject"), "the subject")
        self.assertEqual(m.headers.get("Subject"), "the subject")  # asked again, nothing changed
        for subject in ("first", "second", "second"):
            m.subject = subject
            self.assertEqual(m.headers.get("Subject"), subject)
            self.assertEqual(m.headers.get("Subject"), subject)
        m.to.append(email.MailAddress("z@example.com"))  # a change of a field's collection
        self.assertIn("z@example.com", m.headers.get("To"))
        other = email.MailMessage("p@example.com", "q@example.com")
        other.subject = "elsewhere"  # another message's change leaves the collection as it is
        self.assertIn("z@example.com", m.headers.get("To"))
        m.to[0].display_name = "Boss"  # a change of an address the field's collection holds
        self.assertEqual(m.headers.get("To"), '"Boss" <b@y.org>, Team: c@x.org, d@x.org;, z@example.com')
        m.cc.clear()
        m.cc.append(email.MailAddress("f@y.org"))
        self.assertEqual(m.headers.get("Cc"), "f@y.org")
        m.from_address = email.MailAddress("g@x.org", "Gee")  # the field's object replaced
        self.assertEqual(m.headers.get("From"), '"Gee" <g@x.org>')

    def test_a_part_read_before_or_after_a_save_gives_its_bytes_and_the_save_is_as_read(self):
        # a part's bytes are decoded on its first read: reading them is no change, and a save
        # that has not read them gives the same bytes to a read after it
        def parts(m):
            out = [a.content_stream.read() for a in m.attachments]
            out += [r.content_stream.read() for r in m.linked_resources]
            for v in m.alternate_views:
                out += [v.content_stream.read()] + [r.content_stream.read() for r in v.linked_resources]
            return out
        read_parts = 0
        for label, data, m in loadable(corpus() + oracle_inputs(1, 300)):
            with self.subTest(label):
                first = parts(m)
                self.assertEqual(same_lines(saved(m)), same_lines(data))
                later = load(data)
                self.assertEqual(same_lines(saved(later)), same_lines(data))
                self.assertEqual(parts(later), first)
                read_parts += len(first)
        self.assertGreater(read_parts, 200)
        # as Python's email decodes them
        m = load(MIXED)
        python = [p.get_payload(decode=True) for p in message_from_bytes(MIXED).get_payload()[1:]]
        self.assertEqual([a.content_stream.read() for a in m.attachments], python)

# ---- the edits --------------------------------------------------------------------------------

MIXED = (b"Return-Path: <bounce@x.org>\nReceived: from a by b\nX-Spam: no\nReceived: from c\n\tby d\n"
         b"From: Ann <a@x.org>\nTo: b@y.org (the boss), Team: c@x.org, d@x.org;\nCc: e@y.org\n"
         b"Subject: the subject\nDate: Thu, 31 Dec 2026 23:59:60 +0545\nX-Priority: 2\n"
         b"Message-ID: <1@x.org>\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n"
         b"Preamble text\n--M\nContent-Type: text/plain; charset=utf-8; format=flowed; delsp=yes\n"
         b"Content-Language: de\n\nHallo \nWelt\n--M\nContent-Type: application/pdf; name=\"scan.pdf\"\n"
         b"Content-Disposition: attachment; filename=\"Report 2026.pdf\"\nContent-Description: the scan\n"
         b"Content-Transfer-Encoding: base64\n\nJVBERi0=\n--M\nContent-Type: text/calendar; method=REQUEST\n"
         b"Content-Disposition: inline; filename=i.ics\nContent-Transfer-Encoding: base64\n\n"
         b"QkVHSU46VkNBTEVOREFSDQo=\n--M--\nEpilogue text\n")
SINGLE = (b"From: a@x.org\r\nTo: b@y.org\r\nSubject: one part\r\nX-Seq: 2\r\nX-Seq: 1\r\n"
          b"Content-Type: text/plain; format=flowed\r\nContent-Language: en\r\n\r\nline one \r\nline two\r\n")


def reading(data):
    """Python's email's reading of the text: every header line of every entity (name, raw value)
    in order, the tree with preamble and epilogue, and each leaf's bytes."""
    def entity(p):
        out = {"headers": [(k.lower(), v) for k, v in p.items()]}
        if p.is_multipart():
            out["preamble"], out["epilogue"] = p.preamble, p.epilogue
            out["parts"] = [entity(q) for q in p.get_payload()]
        else:
            out["bytes"] = p.get_payload(decode=True)
        return out
    return entity(message_from_bytes(data, policy=email_policy.compat32))


def without(r, names):
    """The reading with the top headers of those names left out."""
    r = dict(r)
    r["headers"] = [h for h in r["headers"] if h[0] not in names]
    return r


class EditTest(unittest.TestCase):
    def assert_only(self, before, after, names):
        """Python's readings differ in the top headers named alone, which the after text has; and
        so the oracle's trees, every other line's text as written too."""
        self.assertEqual(without(reading(after), names), without(reading(before), names))
        want = mail_reading.expected(mail_reading.tree(before))
        self.assertEqual(mail_reading.edit_differences(after, want, names), [])

    def assert_tree(self, before, after, edit):
        """The oracle's tree of the after text is the before text's with `edit` made (on an
        expected tree, mail_reading.expected)."""
        want = mail_reading.expected(mail_reading.tree(before))
        edit(want)
        self.assertEqual(mail_reading.edit_differences(after, want), [])

    def test_a_field_changed_rewrites_its_line_alone(self):
        when = email.MailMessage.load(io.BytesIO(b"Date: Mon, 28 Dec 2026 10:00:00 +0000\n\nx\n")).date
        cases = [
            ("subject", lambda m: setattr(m, "subject", "a new subject"), "subject"),
            ("date", lambda m: setattr(m, "date", when), "date"),
            ("message id", lambda m: setattr(m, "message_id", "<2@x.org>"), "message-id"),
            ("priority", lambda m: setattr(m, "priority", email.MailPriority.LOW), "x-priority"),
            ("from", lambda m: setattr(m, "from_address", email.MailAddress("z@x.org", "Zed")), "from"),
            ("to added", lambda m: m.to.append(email.MailAddress("new@y.org")), "to"),
            ("cc cleared", lambda m: m.cc.clear(), "cc"),
        ]
        for source in (MIXED, SINGLE):
            for label, edit, name in cases:
                with self.subTest(label, source=source[:20]):
                    m = load(source)
                    edit(m)
                    after = saved(m)
                    self.assert_only(source, after, {name})
                    python = message_from_bytes(after, policy=email_policy.default)
                    again = load(after)
                    self.assertEqual(same_lines(saved(again)), same_lines(after))
                    if name == "subject":
                        self.assertEqual(python["subject"], "a new subject")
                    if name == "to":
                        self.assertIn("new@y.org", [a.addr_spec for a in python["to"].addresses])
                    if name == "cc":
                        self.assertIsNone(python["cc"])
                    if name == "date":
                        self.assertEqual(again.date, when)

    def test_a_changed_body_rewrites_its_entity_keeping_its_other_headers(self):
        # the body reads back as set, with or without a last line break, as the writer of the
        # whole message writes it
        for source, text in ((MIXED, "a new body\n"), (SINGLE, "a new body\n"), (MIXED, "a new body"), (SINGLE, "a new body")):
            with self.subTest(text, source=source[:20]):
                m = load(source)
                m.body = text
                after = saved(m)
                b, a = reading(source), reading(after)
                body_b = b["parts"][0] if "parts" in b else b
                body_a = a["parts"][0] if "parts" in a else a
                self.assertEqual(re.sub(rb"\r\n", b"\n", body_a["bytes"]), text.encode())
                if "parts" in b:  # as in a message built with a part more
                    built = email.MailMessage("a@x.org", "b@y.org", "s", text)
                    built.attachments.append(email.Attachment(io.BytesIO(b"x"), "x.bin"))
                    self.assertEqual(reading(saved(built))["parts"][0]["bytes"], body_a["bytes"])
                self.assertIn(("content-language", "de" if "parts" in b else "en"), body_a["headers"])
                # everything else as read
                for r in (b, a):
                    r.pop("headers") if "parts" not in r else None
                if "parts" in b:
                    self.assertEqual(a["parts"][1:], b["parts"][1:])
                    self.assertEqual((a["preamble"], a["epilogue"], a["headers"]),
                                     (b["preamble"], b["epilogue"], b["headers"]))
                self.assertEqual(load(after).body, text)
                if "parts" in b:
                    self.assert_tree(source, after, lambda t: t["body"][-1].__setitem__(0, mail_reading.written(
                        "text/plain", text.encode(), content_language="de")))

    def test_an_attachment_added_adds_one_part(self):
        for source in (MIXED, SINGLE):
            with self.subTest(source=source[:20]):
                m = load(source)
                m.attachments.append(email.Attachment(io.BytesIO(b"new bytes"), "new.bin"))
                after = saved(m)
                b, a = reading(source), reading(after)
                if "parts" in b:  # a part more at the end of the multipart/mixed
                    self.assertEqual(a["headers"], b["headers"])
                    self.assertEqual(a["parts"][:-1], b["parts"])
                    new = a["parts"][-1]
                else:  # a multipart/mixed made around the one part
                    content = [h for h in b["headers"] if h[0].startswith("content-")]
                    self.assertEqual([h for h in a["headers"] if not h[0].startswith("content-") and h[0] != "mime-version"],
                                     [h for h in b["headers"] if not h[0].startswith("content-")])
                    self.assertEqual(a["parts"][0], {"headers": content, "bytes": b["bytes"]})
                    new = a["parts"][1]
                self.assertEqual(new["bytes"], b"new bytes")
                if "parts" in b:
                    self.assert_tree(source, after, lambda t: t["body"][-1].append(
                        mail_reading.written("application/octet-stream", b"new bytes")))
                again = load(after)
                self.assertEqual([x.name for x in again.attachments][-1], "new.bin")
                self.assertEqual(again.body, m.body)

    def test_an_attachment_removed_removes_its_entity(self):
        m = load(MIXED)
        del m.attachments[0]
        after = saved(m)
        b, a = reading(MIXED), reading(after)
        self.assertEqual(a["headers"], b["headers"])
        self.assertEqual(a["parts"], [b["parts"][0], b["parts"][2]])
        self.assertEqual((a["preamble"], a["epilogue"]), (b["preamble"], b["epilogue"]))
        self.assert_tree(MIXED, after, lambda t: t["body"][-1].pop(1))

    def test_an_attachment_changed_is_written_anew_in_its_place(self):
        m = load(MIXED)
        m.attachments[1].content_id = "cal@x.org"
        after = saved(m)
        b, a = reading(MIXED), reading(after)
        self.assertEqual(a["headers"], b["headers"])
        self.assertEqual(a["parts"][:2], b["parts"][:2])
        self.assertEqual(a["parts"][2]["bytes"], b["parts"][2]["bytes"])
        self.assertIn(("content-id", "<cal@x.org>"), a["parts"][2]["headers"])
        self.assert_tree(MIXED, after, lambda t: t["body"][-1].__setitem__(2, mail_reading.written(
            "text/calendar", b"BEGIN:VCALENDAR\r\n", content_id="<cal@x.org>")))

    def test_a_part_written_anew_keeps_every_header_line_its_collection_holds(self):
        # a part's own MIME-Version line (Python's email writes one in each attachment it adds)
        # is in the part's header collection, and an edit of the part writes it back
        data = (b"From: a@x.org\nTo: b@y.org\nSubject: s\nMIME-Version: 1.0\n"
                b"Content-Type: multipart/mixed; boundary=M\n\n--M\nContent-Type: text/plain\n\nbody\n"
                b"--M\nContent-Type: application/pdf\nContent-Transfer-Encoding: base64\n"
                b"Content-Disposition: attachment; filename=\"r.pdf\"\nMIME-Version: 1.0\nX-Part: kept\n\n"
                b"JVBERi0=\n--M--\n")
        m = load(data)
        m.attachments[0].headers.add("X-New", "1")
        part = reading(saved(m))["parts"][1]
        self.assertEqual([k for k, _ in part["headers"] if k in ("mime-version", "x-part", "x-new")],
                         ["mime-version", "x-part", "x-new"])
        self.assertEqual(part["bytes"], b"%PDF-")

    def test_a_header_of_the_collection_added_or_removed_changes_its_lines_alone(self):
        for source in (MIXED, SINGLE, SHAPES[0][1]):
            with self.subTest(source=source[:20]):
                m = load(source)
                m.headers.add("X-Added", "yes")
                after = saved(m)
                b, a = reading(source), reading(after)
                self.assertEqual(a["headers"], b["headers"] + [("x-added", "yes")])
                self.assertEqual(without(a, {"x-added"}), b)
        m = load(MIXED)
        m.headers.remove("Received")
        self.assertEqual(reading(saved(m)), without(reading(MIXED), {"received"}))

    def test_a_value_added_to_a_name_read_apart_leaves_the_read_lines_where_they_stand(self):
        # trace blocks (Received, then a score of that hop): a value added is a line after the
        # name's last, every line read in its place
        trace = (b"Received: from b.test by c.test; Tue, 29 Dec 2026 10:00:02 +0000\nX-Spam-Score: 0.2\n"
                 b"Received: from a.test by b.test; Tue, 29 Dec 2026 10:00:01 +0000\nX-Spam-Score: 0.1\n"
                 b"From: a@x.org\nTo: b@y.org\nSubject: s\n\nx\n")
        for source, name, value in ((trace, "X-Spam-Score", "0.3"), (trace, "Received", "from z.test by a.test"),
                                    (MIXED, "Received", "from e by f"), (MIXED, "X-Spam", "yes")):
            read = reading(source)["headers"]
            last = max(i for i, h in enumerate(read) if h[0] == name.lower())
            m = load(source)
            m.headers.add(name, value)
            for road, write in (("save", saved), ("MBOX writer", mbox_saved)):
                with self.subTest(source=source[:20], name=name, road=road):
                    a = reading(write(m))
                    self.assertEqual(a["headers"], read[:last + 1] + [(name.lower(), value)] + read[last + 1:])
                    self.assertEqual(without(a, {name.lower()}), without(reading(source), {name.lower()}))

    def test_a_header_of_the_collection_that_a_field_or_the_structure_writes_changes_its_lines_alone(self):
        def read_headers(m):
            list(m.headers)

        cases = (
            # a field changed, then the collection read (which takes the field's new value)
            ("subject", lambda m: (setattr(m, "subject", "new"), read_headers(m)), {"subject"}, None),
            ("to", lambda m: (m.to.add("c@z.org"), read_headers(m)), {"to"}, None),
            # a value added under a field's name: a line of its own after the others
            ("to added", lambda m: m.headers.add("To", "c@z.org"), {"to"}, ("to", "c@z.org")),
            ("subject added", lambda m: m.headers.add("Subject", "two"), {"subject"}, ("subject", "two")),
            # a content header the structure does not write: its own lines
            ("content-language", lambda m: m.headers.add("Content-Language", "fr"), {"content-language"}, None),
            # one the structure writes is the structure's
            ("content-type", lambda m: m.headers.add("Content-Type", "text/html"), set(), None),
        )
        for source in (MIXED, SINGLE):
            for label, edit, names, last in cases:
                with self.subTest(label, source=source[:20]):
                    m = load(source)
                    edit(m)
                    after = saved(m)
                    self.assert_only(source, after, names)
                    headers = reading(after)["headers"]
                    if last:
                        self.assertEqual(headers[-1], last)
                    if label == "content-language":
                        self.assertEqual([v for k, v in headers if k == "content-language"][-1], "fr")
                    if not names:
                        self.assertEqual(after, source)

    def test_a_preamble_or_epilogue_changed_rewrites_its_lines_alone(self):
        for preamble, epilogue, want in (("another\npreamble", "new end", MIXED.replace(b"Preamble text", b"another\npreamble")
                                          .replace(b"Epilogue text", b"new end")),
                                         ("", "", MIXED.replace(b"Preamble text\n", b"").replace(b"Epilogue text\n", b""))):
            with self.subTest(preamble=preamble):
                m = load(MIXED)
                m.preamble, m.epilogue = preamble, epilogue
                self.assertEqual(saved(m), want)
        # an epilogue added after a closing delimiter that ends the text
        m = load(MIXED.replace(b"Epilogue text\n", b"").rstrip(b"\n"))
        m.epilogue = "after"
        self.assertTrue(saved(m).endswith(b"\n--M--\nafter"))
        # a message of one part has none: an empty one is as read, another is refused by name
        for name in ("preamble", "epilogue"):
            m = load(SINGLE)
            setattr(m, name, "")
            self.assertEqual(saved(m), SINGLE)
            setattr(m, name, "text")
            with self.assertRaises(RuntimeError) as cm:
                saved(m)
            self.assertIn("does not write a%s %s on a message of one part" % ("n" if name == "epilogue" else "", name),
                          str(cm.exception))

    def test_a_view_or_linked_resource_changed_rewrites_its_entity_alone(self):
        new_html = {"headers": [("content-type", "text/html"), ("content-transfer-encoding", "base64")],
                    "bytes": b"<p>new</p>"}
        png = {"headers": [("content-type", "image/png"), ("content-transfer-encoding", "base64")], "bytes": b"PNG"}

        def alternative(r):
            return r["parts"][0]["parts"]

        def related(r):
            return alternative(r)[1]["parts"]

        def view_changed(r):
            alternative(r)[2]["headers"] = [("content-type", "text/enriched"), ("content-transfer-encoding", "7bit"),
                                            ("content-id", "<v@x.org>"), ("x-view", "1")]

        def view_with_resource(r):
            view = alternative(r)[2]
            alternative(r)[2] = {"headers": [("content-type", 'multipart/related; boundary="=_mbox_part_0"; '
                                              'type="text/enriched"')],
                                 "preamble": None, "epilogue": None, "parts": [view, png]}

        def resource_changed(r):
            related(r)[1]["headers"][1:] = [("content-transfer-encoding", "base64"), ("content-id", "<logo2@x.org>")]

        cases = (
            ("view changed", lambda m: setattr(m.alternate_views[0], "content_id", "v@x.org"), view_changed),
            ("view removed", lambda m: m.alternate_views.remove(m.alternate_views[0]), lambda r: alternative(r).pop()),
            ("view added", lambda m: m.alternate_views.append(email.AlternateView(io.BytesIO(b"<p>new</p>"), "text/html")),
             lambda r: alternative(r).append(new_html)),
            ("resource changed", lambda m: setattr(m.linked_resources[0], "content_id", "logo2@x.org"), resource_changed),
            ("resource removed", lambda m: m.linked_resources.remove(m.linked_resources[0]), lambda r: related(r).pop()),
            ("resource added", lambda m: m.linked_resources.append(email.LinkedResource(io.BytesIO(b"PNG"), "image/png")),
             lambda r: related(r).append(png)),
            ("a view's resource added",
             lambda m: m.alternate_views[0].linked_resources.append(email.LinkedResource(io.BytesIO(b"PNG"), "image/png")),
             view_with_resource),
        )
        for label, edit, expect in cases:
            with self.subTest(label):
                m = load(VIEWS)
                edit(m)
                after = saved(m)
                want = reading(VIEWS)
                expect(want)
                self.assertEqual(reading(after), want)
                self.assertEqual(same_lines(saved(load(after))), same_lines(after))

    def test_a_view_or_resource_added_to_a_message_of_one_part_makes_its_multipart(self):
        html = b"From: a@x.org\nTo: b@y.org\nSubject: s\nContent-Type: text/html\nX-Part: 1\n\n<img src=cid:p>\n"
        view = lambda m: m.alternate_views.append(email.AlternateView(io.BytesIO(b"<p>new</p>"), "text/enriched"))
        resource = lambda m: m.linked_resources.append(email.LinkedResource(io.BytesIO(b"<p>new</p>"), "image/png"))
        for source, edit, kind in ((SINGLE, view, "alternative"), (SINGLE, resource, "related"), (html, resource, "related")):
            with self.subTest(kind, source=source[:20]):
                m = load(source)
                edit(m)
                after = saved(m)
                b, a = reading(source), reading(after)
                self.assertEqual(message_from_bytes(after).get_content_type(), "multipart/" + kind)
                content = [h for h in b["headers"] if h[0].startswith("content-")]
                self.assertEqual([h for h in a["headers"] if not h[0].startswith("content-") and h[0] != "mime-version"],
                                 [h for h in b["headers"] if not h[0].startswith("content-")])
                self.assertEqual(a["parts"][0], {"headers": content, "bytes": b["bytes"]})
                self.assertEqual(a["parts"][1]["bytes"], b"<p>new</p>")
                self.assertEqual(len(a["parts"]), 2)
                again = load(after)
                self.assertEqual((again.body, again.html_body), (m.body, m.html_body))
                self.assertEqual(len(again.alternate_views if edit is view else again.linked_resources), 1)

    def test_a_clone_saves_as_read_and_its_edits_rewrite_their_entity_alone(self):
        cases = (
            ("unchanged", lambda m: None, lambda r: None),
            ("subject", lambda m: setattr(m, "subject", "new"),
             lambda r: r.__setitem__("headers", [("subject", "new") if h[0] == "subject" else h for h in r["headers"]])),
            ("body", lambda m: setattr(m, "body", "a new body"),
             lambda r: r["parts"][0].__setitem__("bytes", b"a new body")),
            ("attachment removed", lambda m: m.attachments.remove(m.attachments[0]), lambda r: r["parts"].pop(1)),
            ("attachment added", lambda m: m.attachments.append(email.Attachment(io.BytesIO(b"new"), "new.bin")),
             lambda r: r["parts"].append("new")),
        )
        for label, edit, expect in cases:
            for before in ("before the clone", "after the clone"):
                with self.subTest(label, edited=before):
                    m = load(MIXED)
                    if before == "before the clone":
                        edit(m)
                    c = m.clone()
                    if before == "after the clone":
                        edit(c)
                        self.assertEqual(saved(m), MIXED)  # the original as read
                    a, want = reading(saved(c)), reading(MIXED)
                    expect(want)
                    if want["parts"][-1] == "new":
                        self.assertEqual(a["parts"][-1]["bytes"], b"new")
                        want["parts"][-1] = a["parts"][-1]
                    if label == "body":  # its other headers kept, its content written anew
                        want["parts"][0]["headers"] = a["parts"][0]["headers"]
                        self.assertIn(("content-language", "de"), a["parts"][0]["headers"])
                    self.assertEqual(a, want)
                    if label == "unchanged":
                        self.assertEqual(saved(c), MIXED)

    def test_an_html_body_given_to_a_text_body_is_an_alternative_beside_it(self):
        html = {"headers": [("content-type", "text/html; charset=utf-8"), ("content-transfer-encoding", "8bit")],
                "bytes": b"<p>new</p>"}
        for source in (MIXED, SINGLE):
            with self.subTest(source=source[:20]):
                m = load(source)
                m.html_body = "<p>new</p>"
                after = saved(m)
                b, a = reading(source), reading(after)
                if "parts" in b:  # the body entity in a multipart/alternative made around it
                    alternative = a["parts"][0]
                    self.assertEqual(alternative["parts"], [b["parts"][0], html])
                    self.assertEqual(a["parts"][1:], b["parts"][1:])
                    self.assertEqual((a["headers"], a["preamble"], a["epilogue"]), (b["headers"], b["preamble"], b["epilogue"]))
                else:  # the message's content as the first part of the multipart/alternative
                    content = [h for h in b["headers"] if h[0].startswith("content-")]
                    self.assertEqual([h for h in a["headers"] if not h[0].startswith("content-") and h[0] != "mime-version"],
                                     [h for h in b["headers"] if not h[0].startswith("content-")])
                    self.assertEqual(a["parts"], [{"headers": content, "bytes": b["bytes"]}, html])
                self.assertEqual(message_from_bytes(after).get_content_type(),
                                 "multipart/mixed" if "parts" in b else "multipart/alternative")
                again = load(after)
                self.assertEqual((again.body, again.html_body, again.is_body_html), (m.body, "<p>new</p>", True))
                self.assertEqual(same_lines(saved(again)), same_lines(after))

    def test_a_change_not_placed_writes_the_message_anew(self):
        m = load(MIXED)
        written_anew(m)
        python = message_from_bytes(saved(m), policy=email_policy.default)
        self.assertEqual(python.preamble, "Preamble text")
        self.assertIn("application/pdf", [p.get_content_type() for p in python.walk()])
        self.assertIn(b"boundary=\"=_mbox_part_0\"", saved(m))  # the structure written anew
        # the body's entity, whose text is as read, keeps its parameters and other header lines
        body = next(python.iter_parts())
        self.assertEqual((body.get_param("format"), body.get_param("delsp"), body["content-language"], body.get_content()),
                         ("flowed", "yes", "de", "Hallo \nWelt"))
        m = load(SINGLE)
        written_anew(m)
        self.assertEqual(message_from_bytes(saved(m), policy=email_policy.default).get_param("format"), "flowed")
        m = load(MIXED)
        written_anew(m)
        m.body = "new"  # a body given anew is the writer's
        body = next(message_from_bytes(saved(m), policy=email_policy.default).iter_parts())
        self.assertEqual((body.get_param("format"), body["content-language"]), (None, None))
        m = load(MIXED)
        m.headers.add("X-Added", "yes")
        self.assertEqual(message_from_bytes(saved(m), policy=email_policy.default)["x-added"], "yes")

    def test_a_message_built_with_the_api_is_written_as_before(self):
        m = email.MailMessage("a@x.org", "b@y.org", "s", "body\n")
        self.assertEqual(saved(m), b"Subject: s\nFrom: a@x.org\nTo: b@y.org\n\nbody\n")


if __name__ == "__main__":
    unittest.main()


# ---- values read from the tree ----------------------------------------------------------------

def written_anew(m):
    """A change no entity of the kept tree holds, so the whole message is written anew."""
    m.is_body_html = not m.is_body_html


HEAD_OF_VIEWS = b"From: a@x.org\nTo: b@y.org\nSubject: views\nMIME-Version: 1.0\n"
VIEWS = (HEAD_OF_VIEWS + b"Content-Type: multipart/mixed; boundary=M\n\nPreamble\n--M\n"
         b"Content-Type: multipart/alternative; boundary=A\n\n--A\nContent-Type: text/plain\nContent-Language: en\n\n"
         b"plain\n--A\nContent-Type: multipart/related; boundary=R; type=\"text/html\"\n\n--R\nContent-Type: text/html\n\n"
         b"<img src=\"cid:logo@x.org\">\n--R\nContent-Type: image/gif\nContent-ID: <logo@x.org>\n"
         b"Content-Transfer-Encoding: base64\n\nR0lGODlh\n--R--\nrelated end\n--A\nContent-Type: text/enriched\nX-View: 1\n\n"
         b"<bold>x</bold>\n--A--\n--M\nContent-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n\n"
         b"JVBERi0=\n--M--\nEpilogue\n")


def one(headers, body=b"x\n"):
    return b"From: a@x.org\nTo: b@y.org\nSubject: s\n" + headers + b"\n" + body


def related(content_id):
    return (b"From: a@x.org\nTo: b@y.org\nSubject: logo\nMIME-Version: 1.0\n"
            b"Content-Type: multipart/related; boundary=R\n\n--R\nContent-Type: text/html\n\n"
            b"<img src=\"cid:logo@x.org\">\n--R\nContent-Type: image/gif\nContent-ID: " + content_id +
            b"\nContent-Transfer-Encoding: base64\n\nR0lGODlh\n--R--\n")


class ValuesReadTest(unittest.TestCase):
    def test_the_date_keeps_its_offset_and_is_written_back_as_read(self):
        import datetime
        for date, offset in ((b"Thu, 31 Dec 2026 23:59:60 +0545", (5, 45)), (b"Mon, 28 Dec 2026 10:00:00 -0930", (-10, 30)),
                             (b"Mon, 28 Dec 2026 10:00:00 +0000", None)):
            with self.subTest(date):
                data = one(b"Date: " + date + b"\n")
                m = load(data)
                want = datetime.timedelta(hours=offset[0], minutes=offset[1]) if offset else datetime.timedelta(0)
                self.assertEqual(m.time_zone_offset, want)
                self.assertEqual(saved(m), data)
                m.subject = "changed"
                self.assertIn(b"Date: " + date + b"\n", saved(m))
        # written anew (a message built here) the Date carries the offset, and no other header does
        m = email.MailMessage("a@x.org", "b@y.org", "s", "b\n")
        m.date = load(one(b"Date: Mon, 28 Dec 2026 10:00:00 +0000\n")).date
        m.time_zone_offset = datetime.timedelta(hours=5, minutes=45)
        out = saved(m)
        python = message_from_bytes(out, policy=email_policy.default)
        self.assertEqual(python["date"].datetime.utcoffset(), datetime.timedelta(hours=5, minutes=45))
        self.assertEqual(python["date"].datetime.astimezone(datetime.timezone.utc).hour, 10)
        self.assertNotIn(b"X-Tarvex-Time-Zone-Offset", out)
        self.assertEqual(load(out).time_zone_offset, m.time_zone_offset)

    def test_every_priority_header_is_read_and_x_priority_is_kept(self):
        p = email.MailPriority
        for header, priority in ((b"Importance: high", p.HIGH), (b"Importance: Low", p.LOW),
                                 (b"Priority: urgent", p.HIGH), (b"Priority: non-urgent", p.LOW),
                                 (b"X-MSMail-Priority: High", p.HIGH), (b"X-MSMail-Priority: Low", p.LOW),
                                 (b"X-Priority: 2", p.HIGH), (b"X-Priority: 4", p.LOW), (b"X-Priority: 3", p.NORMAL)):
            with self.subTest(header):
                data = one(header + b"\n")
                m = load(data)
                self.assertEqual(m.priority, priority)
                m.subject = "changed"
                self.assertIn(header + b"\n", saved(m))

    def test_x_priority_2_and_4_are_kept_when_the_message_is_written_anew(self):
        p = email.MailPriority
        for given, priority, other in ((b"2", p.HIGH, b"5 (Lowest)"), (b"4 (Low)", p.LOW, b"1 (Highest)"),
                                       (b"1", p.HIGH, b"5 (Lowest)"), (b"5", p.LOW, b"1 (Highest)")):
            with self.subTest(given):
                m = load(MIXED.replace(b"X-Priority: 2\n", b"X-Priority: " + given + b"\n"))
                written_anew(m)
                self.assertIn(b"\nX-Priority: " + given + b"\n", saved(m))
                m.priority = p.LOW if priority == p.HIGH else p.HIGH  # a new priority writes its own number
                self.assertIn(b"\nX-Priority: " + other + b"\n", saved(m))

    def test_a_comma_in_an_encoded_word_between_mailboxes_is_refused(self):
        # Python's email folds a long list so; read as it stands it loses mailboxes or invents one
        for value in (b"a@x.org, user2@y.org =?utf-8?q?=2C?= user3@y.org",
                      b"\"Doe, Jane\" <j@x.org> =?utf-8?q?=2C?= =?utf-8?b?5p2O6Zu3?= <user3@y.org>"):
            with self.subTest(value):
                with self.assertRaisesRegex(RuntimeError, "does not read a comma in an encoded word between mailboxes"):
                    load(b"From: a@x.org\nTo: " + value + b"\nSubject: s\n\nx\n")
        # a comma inside an encoded display name, or an encoded word in quotes, is no such comma
        for value, name in ((b"=?utf-8?q?Doe=2C_J=C3=B6rg?= <jd@x.org>", "Doe, J\u00f6rg"),
                            (b"\"=?utf-8?q?=2C?=\" <jd@x.org>", "=?utf-8?q?=2C?=")):
            with self.subTest(value):
                m = load(b"From: a@x.org\nTo: " + value + b"\nSubject: s\n\nx\n")
                self.assertEqual([(a.address, a.display_name) for a in m.to], [("jd@x.org", name)])

    def test_a_related_part_marked_as_an_attachment_is_one(self):
        data = (b"From: a@x.org\nTo: b@y.org\nSubject: s\nMIME-Version: 1.0\n"
                b"Content-Type: multipart/related; boundary=R\n\n--R\nContent-Type: text/html\n\n<p>x</p>\n"
                b"--R\nContent-Type: image/png\nContent-ID: <i1>\nContent-Disposition: attachment; filename=\"a.png\"\n"
                b"Content-Transfer-Encoding: base64\n\nAAAA\n--R\nContent-Type: image/gif\nContent-ID: <i2>\n"
                b"Content-Transfer-Encoding: base64\n\nR0lGODlh\n--R--\n")
        m = load(data)
        self.assertEqual([(a.name, a.content_id, a.content_disposition.disposition_type) for a in m.attachments],
                         [("a.png", "i1", "attachment")])
        self.assertEqual([r.content_id for r in m.linked_resources], ["i2"])
        self.assertEqual(saved(m), data)

    def test_a_linked_resources_disposition_is_read_written_and_carried_through_mapi(self):
        import tarvex.email.mapi as mapi
        data = (b"From: a@x.org\nTo: b@y.org\nSubject: s\nMIME-Version: 1.0\n"
                b"Content-Type: multipart/related; boundary=R\n\n--R\nContent-Type: text/html\n\n<img src=\"cid:i1\">\n"
                b"--R\nContent-Type: image/png\nContent-ID: <i1>\nContent-Disposition: inline; filename=i.png; x-a=1\n"
                b"Content-Transfer-Encoding: base64\n\nUE5H\n--R--\n")

        def read(m):
            d = m.linked_resources[0].content_disposition
            return d.disposition_type, d.inline, d.file_name

        def python(m):
            part = list(message_from_bytes(saved(m), policy=email_policy.default).walk())[-1]
            return (part.get_content_disposition(), part.get_filename(),
                    part.get_param("x-a", header="content-disposition"), part["content-id"])

        def through_msg(m):
            out = io.BytesIO()
            mapi.MapiMessage.from_mail_message(m).save(out)
            return mapi.MapiMessage.load(io.BytesIO(out.getvalue())).to_mail_message(mapi.MailConversionOptions())

        def changed(m):
            m.linked_resources[0].content_id = "i2"
            return m

        roads = (("as read", lambda m: m), ("its entity written anew", changed),
                 ("from_mail_message, to_mail_message",
                  lambda m: mapi.MapiMessage.from_mail_message(m).to_mail_message(mapi.MailConversionOptions())),
                 ("a .msg file", through_msg))
        for road, convert in roads:
            with self.subTest(road):
                m = convert(load(data))
                self.assertEqual((len(m.linked_resources), len(m.attachments)), (1, 0))
                self.assertEqual(read(m), ("inline", True, "i.png"))
                self.assertEqual(python(m), ("inline", "i.png", "1", "<i2>" if road == "its entity written anew" else "<i1>"))
        self.assertEqual(saved(load(data)), data)

    def test_a_content_id_with_a_comment_reads_as_the_id(self):
        for given in (b"<logo@x.org> (the logo)", b"<logo@x.org>", b" <logo@x.org>  "):
            with self.subTest(given):
                m = load(related(given))
                self.assertEqual(m.linked_resources[0].content_id, "logo@x.org")
                self.assertEqual(saved(m), related(given))

    def test_a_type_name_other_than_the_file_name_stays_its_own(self):
        data = (b"From: a@x.org\nTo: b@y.org\nSubject: s\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n"
                b"--M\nContent-Type: text/plain\n\nx\n--M\nContent-Type: application/pdf; name=\"scan.pdf\"\n"
                b"Content-Disposition: attachment; filename=\"Report 2026.pdf\"\nContent-Transfer-Encoding: base64\n\n"
                b"JVBERi0=\n--M--\n")
        a = load(data).attachments[0]
        self.assertEqual((a.content_type.name, a.content_disposition.file_name, a.name),
                         ("scan.pdf", "Report 2026.pdf", "Report 2026.pdf"))
        self.assertEqual(saved(load(data)), data)
        # and so when the whole message is written anew; a name given since is the name
        for rename, want in ((None, ("scan.pdf", "Report 2026.pdf")), ("new.pdf", ("new.pdf", "new.pdf"))):
            with self.subTest(rename=rename):
                m = load(data)
                written_anew(m)
                if rename:
                    m.attachments[0].name = rename
                part = list(message_from_bytes(saved(m), policy=email_policy.default).iter_attachments())[0]
                self.assertEqual((part.get_param("name"), part.get_filename()), want)

    def test_addresses_as_the_header_reads_them(self):
        cases = ((b"To: <b@y.org (the boss)>", [("b@y.org", None)]), (b"To: (c) Bob <b@y.org>", [("b@y.org", "Bob")]),
                 (b"To: Bob (work) <b@y.org>", [("b@y.org", "Bob")]))
        for header, want in cases:
            with self.subTest(header):
                data = b"From: a@x.org\n" + header + b"\nSubject: s\n\nx\n"
                m = load(data)
                self.assertEqual([(a.address, a.display_name or None) for a in m.to], want)
                self.assertEqual(saved(m), data)
        # a group keeps its name and bounds, unless its field is changed
        data = b"From: a@x.org\nTo: b@y.org\nCc: Team: c@x.org, d@x.org;, e@y.org\nSubject: s\n\nx\n"
        m = load(data)
        m.subject = "changed"
        groups = message_from_bytes(saved(m), policy=email_policy.default)["cc"].groups
        self.assertEqual([(g.display_name, len(g.addresses)) for g in groups], [("Team", 2), (None, 1)])

    def test_a_group_keeps_its_name_and_members_when_its_line_is_rewritten(self):
        data = (b"From: a@x.org\nTo: b@y.org\nCc: Team: c@x.org, d@x.org;, e@y.org, "
                b"=?utf-8?q?J=C3=B6rg_Gruppe?=: f@x.org;\nSubject: s\n\nx\n")

        def groups(m):
            cc = message_from_bytes(saved(m), policy=email_policy.default)["cc"]
            return [(g.display_name, [a.addr_spec for a in g.addresses]) for g in cc.groups]

        team, gruppe = ("Team", ["c@x.org", "d@x.org"]), ("J\u00f6rg Gruppe", ["f@x.org"])
        m = load(data)
        m.cc.add("n@z.org")
        self.assertEqual(groups(m), [team, (None, ["e@y.org"]), gruppe, (None, ["n@z.org"])])
        m = load(data)
        m.cc.remove(m.cc[0])
        self.assertEqual(groups(m), [("Team", ["d@x.org"]), (None, ["e@y.org"]), gruppe])
        m = load(data)
        written_anew(m)
        self.assertEqual(groups(m), [team, (None, ["e@y.org"]), gruppe])
        # a message built here writes no group
        built = email.MailMessage("a@x.org", "b@y.org", "s", "x\n")
        built.cc.add(load(data).cc[0].address)
        self.assertEqual(groups(built), [(None, ["c@x.org"])])

    def test_a_group_of_no_member_keeps_its_name_when_its_line_is_rewritten(self):
        def to(data):
            header = message_from_bytes(data, policy=email_policy.default)["to"]
            return header and [(g.display_name, [a.addr_spec for a in g.addresses]) for g in header.groups]

        undisclosed = ("undisclosed-recipients", [])
        cases = (
            (b"To: undisclosed-recipients:;", lambda m: m.to.add("n@z.org"), [undisclosed, (None, ["n@z.org"])]),
            (b"To: b@y.org, Team:;, c@y.org", lambda m: m.to.remove(m.to[0]), [("Team", []), (None, ["c@y.org"])]),
            (b"To: b@y.org, Team:;", lambda m: m.to.add("n@z.org"),
             [(None, ["b@y.org"]), ("Team", []), (None, ["n@z.org"])]),
            (b"To: =?utf-8?q?J=C3=B6rg?=:;", lambda m: m.to.add("n@z.org"), [("J\u00f6rg", []), (None, ["n@z.org"])]),
            (b"To: undisclosed-recipients:;", written_anew, [undisclosed]),
            # a list emptied writes no line: its groups had no member
            (b"To: b@y.org, Team:;", lambda m: m.to.clear(), None),
        )
        for header, edit, want in cases:
            with self.subTest(header, want=want):
                data = b"From: a@x.org\n" + header + b"\nSubject: s\n\nx\n"
                m = load(data)
                edit(m)
                after = saved(m)
                self.assertEqual(to(after), want)
                if edit is not written_anew:
                    EditTest.assert_only(self, data, after, {"to"})

    def test_a_message_id_that_is_no_utf8_is_kept_as_read(self):
        data = one(b"Message-ID: <12\xff34@x.org>\n")
        m = load(data)
        self.assertEqual(saved(m), data)
        m.subject = "changed"
        self.assertIn(b"Message-ID: <12\xff34@x.org>\n", saved(m))
        written_anew(m)  # the id is no encoded word
        line = [l for l in saved(m).split(b"\n") if l.startswith(b"Message-ID")][0]
        self.assertNotIn(b"=?", line)

    def test_an_imap_date_search_reads_the_headers_own_day(self):
        import tarvex.email.clients.imap as imap
        import tarvex.email.tools.search as search
        c = imap.ImapClient("imap.example.com", 143, "u", "p")
        c.create_folder("Q")
        for subject, date in (("late", b"Thu, 31 Dec 2026 23:30:00 -0500"), ("early", b"Fri, 1 Jan 2027 00:30:00 +0200")):
            c.append_message("Q", load(b"From: a@x.org\nTo: b@y.org\nSubject: " + subject.encode() + b"\nDate: " + date +
                                       b"\n\nx\n"))
        c.select_folder("Q")
        found = lambda q: sorted(m.subject for m in c.list_messages(search.MailQuery(q)))
        self.assertEqual(found("SentDate since 2027-01-01"), ["early"])
        self.assertEqual(found("SentDate before 2027-01-01"), ["late"])


# ---- the shapes mail programs write -----------------------------------------------------------

HEAD = b"From: a@x.org\nTo: b@y.org\nSubject: shape\nMIME-Version: 1.0\n"
SHAPES = [
    # (label, text, body, html, attachment media types, refused when written anew)
    ("multipart/signed", HEAD + b"Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
     b"micalg=sha-256; boundary=S\n\n--S\nContent-Type: text/plain; charset=utf-8\n\nsigned  text \n--S\n"
     b"Content-Type: application/pkcs7-signature; name=smime.p7s\nContent-Transfer-Encoding: base64\n\nMIIB\n--S--\n",
     "signed  text ", None, ["application/pkcs7-signature"], True),
    ("multipart/encrypted", HEAD + b"Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\"; "
     b"boundary=E\n\n--E\nContent-Type: application/pgp-encrypted\n\nVersion: 1\n--E\n"
     b"Content-Type: application/octet-stream\n\n-----BEGIN PGP MESSAGE-----\nx\n--E--\n",
     "", None, ["application/pgp-encrypted", "application/octet-stream"], True),
    ("message/partial", HEAD + b"Content-Type: message/partial; id=\"a@x\"; number=1; total=2\n\nSubject: in\n\nhalf\n",
     "", None, ["message/partial"], True),
    ("message/external-body", HEAD + b"Content-Type: multipart/mixed; boundary=M\n\n--M\n\nsee\n--M\n"
     b"Content-Type: message/external-body; access-type=URL; URL=\"http://x.org/f\"\n\n"
     b"Content-Type: application/pdf\n\n--M--\n", "see", None, ["message/external-body"], False),
    ("multipart/parallel", HEAD + b"Content-Type: multipart/parallel; boundary=P\n\n--P\n\ntext\n--P\n"
     b"Content-Type: image/png\nContent-Transfer-Encoding: base64\n\nUE5H\n--P--\n", "text", None, ["image/png"], True),
    ("alternative holding mixed", HEAD + b"Content-Type: multipart/alternative; boundary=A\n\n--A\n\nplain\n--A\n"
     b"Content-Type: multipart/mixed; boundary=M\n\n--M\nContent-Type: text/html\n\n<p>one</p>\n--M\n"
     b"Content-Type: image/png\nContent-Disposition: inline\nContent-Transfer-Encoding: base64\n\nUE5H\n--M\n"
     b"Content-Type: text/html\n\n<p>two</p>\n--M--\n--A--\n", "plain", "<p>one</p>", ["image/png", "text/html"], True),
    ("a second alternative body", HEAD + b"Content-Type: multipart/mixed; boundary=M\n\n--M\n"
     b"Content-Type: multipart/alternative; boundary=A\n\n--A\n\none\n--A\nContent-Type: text/html\n\n<p>one</p>\n--A--\n"
     b"--M\nContent-Type: multipart/alternative; boundary=B\n\n--B\n\nfooter\n--B\nContent-Type: text/html\n\n<p>f</p>\n"
     b"--B--\n--M--\n", "one", "<p>one</p>", [], True),
    ("a text after the body", HEAD + b"Content-Type: multipart/mixed; boundary=M\n\n--M\n\nbody\n--M\n"
     b"Content-Type: text/plain\n\n-- \nlist footer\n--M--\n", "body", None, ["text/plain"], False),
    ("an .eml opening with an mbox From line", b"From a@x.org Mon Dec 28 10:00:00 2026\n" + HEAD + b"\nx\n",
     "x\n", None, [], False),
]


class ShapesTest(unittest.TestCase):
    def test_each_shape_loads_shows_its_texts_and_saves_as_read(self):
        for label, data, body, html, media, kept_only in SHAPES:
            with self.subTest(label):
                m = load(data)
                self.assertEqual(m.body, body)
                self.assertEqual(m.html_body, html)
                self.assertEqual([a.content_type.media_type for a in m.attachments], media)
                self.assertEqual(saved(m), data)
                # in an MBOX file the envelope line is the file's own "From " line
                in_mbox = data.split(b"\n", 1)[1] if data.startswith(b"From ") else data
                self.assertEqual(same_lines(mbox_saved(m)), same_lines(in_mbox))
                m.subject = "changed"
                after = saved(m)
                self.assertEqual(after, data.replace(b"Subject: shape", b"Subject: changed"))
                written_anew(m)
                if kept_only:
                    with self.assertRaises(RuntimeError) as cm:
                        saved(m)
                    self.assertIn("does not write a changed message holding", str(cm.exception))
                else:
                    self.assertEqual(load(saved(m)).subject, "changed")

    def test_a_view_or_resource_added_to_a_kept_shape_is_placed_in_it(self):
        def leaves(r):
            return [leaf for p in r["parts"] for leaf in leaves(p)] if "parts" in r else [(r["headers"], r["bytes"])]

        def top(r):
            return [h for h in r["headers"] if not h[0].startswith("content-") and h[0] != "mime-version"]

        new = (("view", lambda m: m.alternate_views.append(email.AlternateView(io.BytesIO(b"new"), "text/enriched"))),
               ("resource", lambda m: m.linked_resources.append(email.LinkedResource(io.BytesIO(b"new"), "image/png"))))
        for label, data, _, _, _, _ in SHAPES:
            for kind, edit in new:
                with self.subTest(label, added=kind):
                    m = load(data)
                    edit(m)
                    if label in ("multipart/encrypted", "message/partial"):  # no body to place it beside
                        with self.assertRaises(RuntimeError) as cm:
                            saved(m)
                        self.assertIn("does not write a changed message holding a " + label, str(cm.exception))
                        continue
                    b, a = reading(data), reading(saved(m))
                    self.assertEqual(top(a), top(b))
                    if "parts" in b:
                        self.assertEqual(a["headers"], b["headers"])
                        kept = leaves(b)
                    else:  # the one part moves into the multipart made around it, with its content headers
                        kept = [([h for h in b["headers"] if h[0].startswith("content-")], b["bytes"])]
                    added = [leaf for leaf in leaves(a) if leaf[1] == b"new"]
                    self.assertEqual(len(added), 1)
                    self.assertEqual([leaf for leaf in leaves(a) if leaf[1] != b"new"], kept)
        # the signature stays as read beside the signed entity that now holds the view
        m = load(SHAPES[0][1])
        new[0][1](m)
        self.assertEqual(saved(m).split(b"--S\n")[2], SHAPES[0][1].split(b"--S\n")[2])

    def test_a_signed_entity_is_written_byte_for_byte(self):
        data = SHAPES[0][1]
        signed = data.split(b"--S\n")[1]
        m = load(data)
        m.subject = "re-sent"
        m.to.append(email.MailAddress("c@z.org"))
        self.assertEqual(saved(m).split(b"--S\n")[1], signed)
        python = message_from_bytes(saved(m), policy=email_policy.default)
        self.assertEqual((python.get_content_type(), python.get_param("micalg")), ("multipart/signed", "sha-256"))

    def test_the_roads_to_mapi_refuse_a_shape_kept_only_as_mime(self):
        import tarvex.email.mapi as mapi
        with self.assertRaises(RuntimeError) as cm:
            mapi.MapiMessage.from_mail_message(load(SHAPES[0][1]))
        self.assertEqual(str(cm.exception), "Proxy error(NotSupportedException): The reference managed side does not "
                         "convert a mail message holding a multipart/signed body to MAPI; it keeps such a message only "
                         "as MIME text.")


# ---- the MAPI roads ---------------------------------------------------------------------------

CALENDAR = (b"Return-Path: <bounce@x.org>\nFrom: a@x.org\nTo: b@y.org\nSubject: s\nMIME-Version: 1.0\n"
            b"Content-Type: multipart/mixed; boundary=M\n\nPreamble\n--M\nContent-Type: text/plain\n\nbody\n--M\n"
            b"Content-Type: text/calendar; charset=utf-8; method=REQUEST; name=i.ics\n"
            b"Content-Disposition: inline; filename=i.ics\nContent-Description: the invite\nX-Attachment-Id: f1\n"
            b"Content-Transfer-Encoding: base64\n\nQkVHSU46VkNBTEVOREFSDQo=\n--M\nContent-Type: image/png; name=p.png\n"
            b"Content-Disposition: inline; filename=p.png; size=3\nContent-ID: <p1>\nContent-Transfer-Encoding: base64\n\n"
            b"UE5H\n--M--\n")


class MapiRoadsTest(unittest.TestCase):
    def test_an_attachments_parameters_disposition_and_headers_come_back(self):
        import tarvex.email.mapi as mapi

        def direct(m):
            return mapi.MapiMessage.from_mail_message(m).to_mail_message(mapi.MailConversionOptions())

        def through_msg(m):
            out = io.BytesIO()
            mapi.MapiMessage.from_mail_message(m).save(out)
            return mapi.MapiMessage.load(io.BytesIO(out.getvalue())).to_mail_message(mapi.MailConversionOptions())

        for road, convert in (("from_mail_message, to_mail_message", direct), ("a .msg file", through_msg)):
            with self.subTest(road):
                python = message_from_bytes(saved(convert(load(CALENDAR))), policy=email_policy.default)
                ics, png = list(python.iter_attachments())
                self.assertEqual(ics["content-type"].params.get("method"), "REQUEST")
                self.assertEqual((ics.get_content_disposition(), ics["content-description"], ics["x-attachment-id"]),
                                 ("inline", "the invite", "f1"))
                self.assertEqual((png.get_content_disposition(), png["content-id"], png.get_param("size", header="content-disposition")),
                                 ("inline", "<p1>", "3"))
                self.assertEqual(python["return-path"], "<bounce@x.org>")

    def test_a_text_of_cr_line_ends_read_from_an_mbox_keeps_its_last_cr(self):
        import tarvex.email.mapi as mapi
        data = b"From: a@x.org\rTo: b@y.org\rSubject: cr\r\rline one\rline two\r"
        for reader in (mbox.MboxrdStorageReader, mbox.MboxoStorageReader):
            for framed in (test_mime_corpus.mbox_of(data), test_mime_corpus.mbox_of(data) + b"\n"):
                with self.subTest(reader=reader.__name__, framed=framed[-3:]):
                    m = reader(io.BytesIO(framed), None).read_next_message()
                    self.assertEqual(m.body, "line one\rline two\r")
                    self.assertEqual(mapi.MapiMessage.from_mail_message(m).body, "line one\rline two\r")
                    again = mbox.MboxrdStorageReader(io.BytesIO(b"From - Thu Jan  1 00:00:00 1970\n" + mbox_saved(m)),
                                                     None).read_next_message()
                    self.assertEqual(again.body, "line one\rline two\r")
        # the last CR LF of a message of CR LF or LF line ends is its line break
        for text in (b"From: a@x.org\r\nSubject: s\r\n\r\nx\r\ny\r\n", b"From: a@x.org\nSubject: s\n\nx\r\ny\r\n"):
            with self.subTest(text):
                m = mbox.MboxrdStorageReader(io.BytesIO(test_mime_corpus.mbox_of(text)), None).read_next_message()
                self.assertEqual(m.body, "x\ny\n")



# ---- the review's messages, each written back as read -----------------------------------------

MIXED_OF = lambda *parts: (b"From: a@x.org\nTo: b@y.org\nSubject: s\nMIME-Version: 1.0\n"
                           b"Content-Type: multipart/mixed; boundary=M\n\n" + b"".join(b"--M\n" + p for p in parts) + b"--M--\n")
REVIEWED = [
    ("a report keeps its kind", b"From: abuse@x.org\nTo: a@y.org\nSubject: report\nMIME-Version: 1.0\n"
     b"Content-Type: multipart/report; report-type=feedback-report; boundary=R\n\n--R\nContent-Type: text/plain\n\n"
     b"abuse report\n--R\nContent-Type: message/feedback-report\n\nFeedback-Type: abuse\nVersion: 1\n--R\n"
     b"Content-Type: text/rfc822-headers\n\nFrom: a@y.org\nSubject: buy\n--R--\n"),
    ("alternatives keep their order", b"From: a@x.org\nTo: b@y.org\nSubject: views\nMIME-Version: 1.0\n"
     b"Content-Type: multipart/alternative; boundary=A\n\n--A\nContent-Type: text/plain\n\nplain\n--A\n"
     b"Content-Type: text/markdown; charset=utf-8; variant=GFM\n\n# md\n--A\nContent-Type: text/html\n\n<b>html</b>\n--A--\n"),
    ("flowed text keeps its parameters", b"From: a@x.org\nTo: b@y.org\nSubject: flowed\nMIME-Version: 1.0\n"
     b"Content-Type: text/plain; charset=utf-8; format=flowed; delsp=yes\n\nThis line was wrap \nped by the sender.\n"),
    ("the body part keeps its headers", MIXED_OF(b"Content-Type: text/plain\nContent-Language: de\n"
                                                 b"Content-Description: the letter\n\nHallo\n",
                                                 b"Content-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n\nJVBERg==\n")),
    ("a preamble and epilogue around one part", b"From: a@x.org\nTo: b@y.org\nSubject: s\nMIME-Version: 1.0\n"
     b"Content-Type: multipart/mixed; boundary=M\n\nPreamble text\n--M\nContent-Type: text/plain\n\nbody\n--M--\nEpilogue text\n"),
    ("resent blocks keep their order", b"Resent-From: f2@x.org\nResent-Date: Thu, 31 Dec 2026 09:00:00 +0000\n"
     b"Resent-From: f1@x.org\nResent-Date: Wed, 30 Dec 2026 09:00:00 +0000\nFrom: a@x.org\nTo: b@y.org\nSubject: s\n\nx\n"),
    ("a language-tagged file name", MIXED_OF(b"Content-Type: text/plain\n\nx\n", b"Content-Type: text/plain; charset=utf-8\n"
                                             b"Content-Disposition: attachment; filename*=utf-8'de'Gr%C3%BC%C3%9Fe.txt\n\nhallo\n")),
    ("text and html in mixed stay apart", MIXED_OF(b"Content-Type: text/plain\n\nfirst content\n",
                                                   b"Content-Type: text/html\n\nsecond, other content\n")),
    ("html and text in mixed stay apart", MIXED_OF(b"Content-Type: text/html\n\nfirst content\n",
                                                   b"Content-Type: text/plain\n\nsecond, other content\n")),
    ("received and spam pairs keep their order", b"Received: from a\nX-Spam: 1\nReceived: from b\nX-Spam: 2\n"
     b"From: a@x.org\nSubject: s\n\nx\n"),
    ("latin-1 header bytes", b"From: a@x.org\nSubject: caf\xe9\nX-Name: \xe9t\xe9\n\nx\n"),
    ("an 8bit text attachment's CR LF", MIXED_OF(b"Content-Type: text/plain\n\nx\n", b"Content-Type: text/csv; name=a.csv\n"
                                                 b"Content-Transfer-Encoding: 8bit\n\na,b\r\nc,d\r\n")),
]


class ReviewedMessagesTest(unittest.TestCase):
    def test_each_is_written_back_as_read_on_every_writing_road(self):
        for label, data in REVIEWED:
            with self.subTest(label):
                m = load(data)
                self.assertEqual(saved(m), data)
                self.assertEqual(mbox_saved(m), data)
                m.subject = "changed"  # a change elsewhere leaves it as read
                self.assertEqual(saved(m), re.sub(rb"(?m)^Subject: .*$", b"Subject: changed", data, count=1))


class AddressAndLineTest(unittest.TestCase):
    """Addresses and header lines as the writer writes them anew."""

    def test_an_address_written_anew_reads_back_as_given(self):
        for text in ('Ann <"ann@home">', '<"a@b =?utf-0?q?z?=">', '"a@b"@x.org', '"a b"@x.org'):
            with self.subTest(text):
                m = load(b"To: " + text.encode() + b"\n\nb\n")
                m.to.append(email.MailAddress("z@z.org"))  # the To line written anew
                self.assertEqual([a.address for a in load(saved(m)).to], [a.address for a in m.to])
        a = email.MailAddress('"a b"@x.org')
        m = email.MailMessage("x@x.org", "y@y.org", "s", "b")
        m.from_address = a
        self.assertEqual(load(saved(m)).from_address, a)

    def test_no_line_written_passes_998_octets(self):
        import tarvex.email.mime as mime
        name = "\u65e5\u672c\u8a9e" * 200 + ".txt"
        for given in (name, "x" * 3000 + ".txt"):
            with self.subTest(len(given)):
                m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
                m.attachments.append(email.Attachment(io.BytesIO(b"x"), given))
                out = saved(m)
                self.assertLessEqual(max(len(l) for l in out.split(b"\n")), 998)
                self.assertEqual(next(message_from_bytes(out, policy=email_policy.default).iter_attachments()).get_filename(), given)
                self.assertEqual(load(out).attachments[0].name, given)
        for what, edit in (("message id", lambda m: setattr(m, "message_id", "<" + "x" * 2000 + "@x>")),
                           ("content id", lambda m: m.attachments.append(email.Attachment(io.BytesIO(b"x"), "a.bin"))
                            or setattr(m.attachments[0], "content_id", "\u00e9" * 500)),
                           ('value of the header "X-Long"', lambda m: m.headers.add("X-Long", "x" * 3000))):
            with self.subTest(what):
                m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
                edit(m)
                with self.assertRaises(RuntimeError) as cm:
                    saved(m)
                self.assertIn("does not write a %s longer than the 998 octets" % what, str(cm.exception))
        # a boundary parameter of a part that is no multipart is the part's own
        m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
        m.attachments.append(email.Attachment(io.BytesIO(b"abc"), mime.ContentType("application/x-thing; boundary=zz; x-mac-type=5445")))
        self.assertEqual(str(load(saved(m)).attachments[0].content_type), "application/x-thing; boundary=zz; x-mac-type=5445")
