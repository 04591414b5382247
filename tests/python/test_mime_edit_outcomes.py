"""Which edits of a loaded message are placed in its kept tree and which write it anew: one table,
a row an edit, its outcome, and the oracle's judgement of the saved text (Python's email reads
both texts, mail_reading's tree).

- "placed": only what the edit names is rewritten. The saved text's tree is the source's with
  that set (mail_reading.expected and its helpers): every other header line with its text as
  written (folding, encoded words), the multipart tree, preamble and epilogue, each part's
  headers and bytes, an embedded message's own lines.
- "written anew": the whole message written from its object model (README.md, "A change a
  loaded message's tree cannot place"). Each difference from the source is one the edit names
  or of a kind of what a whole rewrite gives back otherwise (saved_kinds.SAVED), and what the edit
  names reads as set.
- "refused": the save raises, naming what a message written anew cannot keep as read.

The rows of "written anew" are the writer's fallbacks: every way the tree's placing of an edit
gives up (refclr/interop/mime/mime_tree.cpp, kept_text and its helpers)."""
import datetime
import io
import re
import unittest

import tarvex.email as email
from mail_reading import (ANY, differences, edit_differences, entity_at, expected, mail_reading, python_message,
                          python_reading, set_header, tree, written)
from saved_kinds import saved_differences
from test_mail_oracle import READ, allowed, kinds_of
from mail_roads import load, saved

HEAD = (b"Received: from a.example.org\n\tby b.example.org; Mon, 28 Dec 2026 10:00:00 +0000\n"
        b"From: Ann <a@x.org>\nTo: b@y.org,\n c@y.org\nSubject: the subject\n"
        b"Date: Mon, 28 Dec 2026 10:00:00 +0100\nMessage-ID: <1@x.org>\n"
        b"X-Folded: a header written\n over two lines\nX-Word: =?utf-8?q?caf=C3=A9?=\n")
MIXED = (HEAD + b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\nPreamble text\n--M\n"
         b"Content-Type: text/plain; charset=utf-8; format=flowed\nContent-Language: de\n\nHallo\n--M\n"
         b"Content-Type: application/pdf; name=\"scan.pdf\"\nContent-Disposition: attachment; filename=\"Report.pdf\"\n"
         b"Content-Transfer-Encoding: base64\n\nJVBERi0=\n--M\nContent-Type: message/rfc822\n\n"
         b"From: i@x.org\nSubject: the inner\n message\nX-Inner: 1\n\ninner text\n--M--\nEpilogue text\n")
VIEWS = (HEAD + b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n--M\n"
         b"Content-Type: multipart/alternative; boundary=A\n\n--A\nContent-Type: text/plain\n\nplain\n--A\n"
         b"Content-Type: text/html\n\n<p>html</p>\n--A--\n--M\nContent-Type: application/pdf; name=a.pdf\n"
         b"Content-Transfer-Encoding: base64\n\nJVBERi0=\n--M--\n")
ONE = HEAD + b"Content-Type: text/plain; format=flowed\nContent-Language: en\n\nline one\nline two\n"
HTML_ONE = HEAD + b"MIME-Version: 1.0\nContent-Type: text/html\n\n<p>html</p>\n"
ATTACHED = (HEAD + b"MIME-Version: 1.0\nContent-Type: application/pdf; name=a.pdf\n"
            b"Content-Disposition: attachment; filename=a.pdf\nContent-Transfer-Encoding: base64\n\nJVBERi0=\n")
UNCLOSED = (HEAD + b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\nPreamble text\n--M\n"
            b"Content-Type: text/plain\n\nbody\n")
SIDE = (HEAD + b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n--M\nContent-Type: text/plain\n\nfirst\n"
        b"--M\nContent-Type: text/html\n\n<p>second</p>\n--M--\n")
# a multipart whose last part runs to the text's end, without a line break, in CR line ends
UNCLOSED_CR = UNCLOSED.replace(b"\n", b"\r")[:-1]
# a multipart/related in the bodies' multipart/alternative whose root, named, is read as an attachment
NAMED_ROOT = (HEAD + b"MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=A\n\n--A\nContent-Type: text/plain\n\n"
              b"plain\n--A\nContent-Type: multipart/related; boundary=R\n\n--R\nContent-Type: text/html; name=page.html\n\n"
              b"<p>page</p>\n--R\nContent-Type: image/gif\nContent-ID: <g@x.org>\nContent-Transfer-Encoding: base64\n\n"
              b"R0lGODlh\n--R--\n--A--\n")
# a message whose content is an embedded message, its last line ending in a CR
EMBEDDED = (HEAD + b"MIME-Version: 1.0\nContent-Type: message/rfc822\n\nFrom: i@x.org\nSubject: the inner\n\n"
            b"inner text\r")
# a digest, whose part without a Content-Type is a message
DIGEST = (HEAD + b"MIME-Version: 1.0\nContent-Type: multipart/digest; boundary=D\n\n--D\n\nFrom: i@x.org\n"
          b"Subject: the inner\n\ninner text\r\n\n--D--\n")
EMPTY_BEFORE = MIXED.replace(b"--M\nContent-Type: application/pdf", b"--M\n--M\nContent-Type: application/pdf")
TWO_TYPES = HEAD + b"MIME-Version: 1.0\nContent-Type: text/html; format=x\nContent-Type: text/plain; format*=''\n\n<p>h</p>\n"
TWO_SUBJECTS = HEAD + b"Subject: a second subject\n\nbody\n"
PDF = b"MIME-Version: 1.0\nContent-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n\nJVBERi0=\n"
# lines a message written anew keeps as read: repeated headers among others, a field of two lines
REPEATED = HEAD + b"X-A: 1\nX-B: 2\nX-A: 3\n" + PDF
TWO_DATES = HEAD.replace(b"28 Dec", b"07 Dec") + b"Date: Tue, 08 Dec 2026 10:00:00 +0100\n" + PDF
TWO_TO = b"Received: r\nSubject: s\nTo: <>\nTo: b@y.org\n" + PDF  # Python reads "<>" as a mailbox, the load none
# a Date line folded onto a line that no folding brings within 998 octets (Python reads the words as the Date's)
LONG_DATE = b"Received: r\nSubject: s\nDate: Mon, 28 Dec 2026 10:00:00 +0100\n " + b"=?" * 520 + b"\n" + PDF


def with_part(lines):
    """A multipart/mixed of a text body and an application/pdf part of the content header lines given."""
    return (HEAD + b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n--M\nContent-Type: text/plain\n\n"
            b"body\n--M\n" + lines + b"Content-Transfer-Encoding: base64\n\nJVBERi0=\n--M--\n")


# the content lines of a part read in a form its writer does not make
ODD_PARTS = [
    ("a disposition read as encoded words", b"Content-Type: application/pdf\n"
     b"Content-Disposition: =?utf-8?b?YXR0YWNobWVudDsgZmlsZW5hbWU9InLDqXN1bcOpICgx?=\n =?utf-8?b?KS5wZGYi?=\n"),
    ("a disposition that is no token", b"Content-Type: application/pdf; name=t.pdf\nContent-Disposition:<\n"),
    ("a disposition of no type and an empty file name", b"Content-Type: application/pdf\nContent-Disposition:;filename=;=\n"),
    ("no disposition", b"Content-Type: application/pdf\n"),
    ("a file name the Content-Type does not give", b"Content-Type: application/pdf\nContent-Disposition: attachment; filename=a.pdf\n"),
    ("a disposition parameter in encoded words",
     b"Content-Type: application/pdf\nContent-Disposition: attachment; filename=a.pdf; name=\"=?utf-8?q?R=C3=B6.bin?=\"\n"),
    ("a disposition parameter of no value", b"Content-Type: application/pdf\nContent-Disposition: attachment; e=\n"),
    ("a creation date in a zone of its own", b"Content-Type: application/pdf\n"
     b"Content-Disposition: attachment; filename=a.pdf; creation-date=\"Mon, 28 Dec 2026 10:00:00 +0100\"\n"),
    ("no Content-Type and a file name the readers read otherwise", b"Content-Disposition: attachment;\n filename=us%:0\n"),
    ("a disposition parameter in RFC 2231 form over a folded line's break",
     b"Content-Type: application/pdf\nContent-Disposition: attachment; filename=a.pdf; x*=utf-8''a\n b\n"),
    ("a disposition parameter in RFC 2231 sections, its first missing",
     b"Content-Type: application/pdf\nContent-Disposition: attachment;\n fe*2*=%20long;\n e*1=b; e*0=a\n"),
]


def part_reading(q):
    d = q["Content-Disposition"]
    return (q.get_content_type(), q.get_content_disposition(), q.get_filename(), q.get_param("name"),
            [(k, str(v)) for k, v in (q.get_params(header="content-disposition") or [])[1:]],
            sorted(d.params.items()) if d is not None else None)


def parts_as_read(source, renamed=None):
    """The check of a save: Python's email reads its attachments as the source's (the first one
    named `renamed`: its file name that, its other disposition parameters (by the header registry)
    and its disposition, where the source gives one, as the source's)."""
    def check(p):
        want = [part_reading(q) for q in python_message(source).iter_attachments()]
        got = [part_reading(q) for q in p.iter_attachments()]
        if renamed is None:
            return got == want
        # its other disposition parameters as Python's header registry reads them (the legacy
        # parser reads "attachment; e=" as a parameter of no name, and no "e=" after another one)
        others = [[kv for kv in r[5] or () if kv[0] != "filename"] for r in (got[0], want[0])]
        return (got[1:] == want[1:] and got[0][2] == renamed and others[0] == others[1] and
                (want[0][1] is None or got[0][1] == want[0][1]))
    return check
OWN_LINE = HEAD + b"X-Tarvex-Delivery-Notification: 2\n\nbody\n"
# a delimiter line of an empty part before the attachment: Python's email takes the delimiter
# lines in a row for one, a closing one too
STRAY = (HEAD + b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n--M\nContent-Type: text/plain\n\n"
         b"body\n--M\n--M\nContent-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n\nJVBERi0=\n"
         b"--M--\nepilogue\n")
# the bodies' alternative inside the one of the views
NESTED_VIEWS = (HEAD + b"MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=A\n\n--A\n"
                b"Content-Type: multipart/alternative; boundary=B\n\n--B\nContent-Type: text/plain\n\ntext\n--B\n"
                b"Content-Type: text/html\n\n<p>html</p>\n--B--\n--A\nContent-Type: text/enriched\n\nread view\n--A--\n")


def attachment(data=b"new bytes", name="new.bin"):
    return email.Attachment(io.BytesIO(data), name)


def view():
    return email.AlternateView(io.BytesIO(b"new view"), "text/enriched")


def resource():
    return email.LinkedResource(io.BytesIO(b"PNG"), "image/png")


def boxes(*addresses):
    """An address header's tree value: each mailbox out of a group is a group of no name."""
    return tuple((None, ((a, None),)) for a in addresses)


def outcome(source, text):
    """"placed" when the saved text holds each boundary of the source and does not open with the
    Subject, as a message written anew does (the writer writes its fields first, the Subject
    first of them, and draws new boundaries); each source here opens with another line."""
    kept = not text.startswith(b"Subject:") and all(
        re.search(rb"(?:^|[\r\n])--" + re.escape(b) + rb"(--)?(?:[\r\n]|$)", text)
        for b in re.findall(rb"boundary=\"?([^\";\r\n]+)", source))
    return "placed" if kept else "written anew"


# ---- what each edit names ---------------------------------------------------------------------
# A placed row's `want` edits the source's expected tree (mail_reading.expected) into the saved
# text's; a row written anew names the differences it makes, by (path, what), and `reads` checks
# Python's email's reading of what it set.

def parts_of(t, *path):
    return entity_at(t, path)["body"][-1]


def wrapped(t, kind, added):
    """A message of one part made a multipart of `kind` around its content: the content's own
    headers move into the first part, the parts added after it."""
    content = [(h, x) for h, x in zip(t["headers"], t["texts"]) if h[0].startswith("content-")]
    first = {"headers": [h for h, _ in content], "texts": [x for _, x in content], "body": t["body"]}
    rest = [(h, x) for h, x in zip(t["headers"], t["texts"]) if not h[0].startswith("content-")]
    t["headers"], t["texts"] = [h for h, _ in rest], [x for _, x in rest]
    if "mime-version" not in [h[0] for h in t["headers"]]:
        set_header(t, "mime-version", ["1.0"])
    set_header(t, "content-type", [("multipart/" + kind, ())])
    t["body"] = ["multipart", "", "", [first] + list(added)]


def placed_subject(t):
    set_header(t, "subject", ["a new subject"])


def placed_to(t):
    set_header(t, "to", [boxes("b@y.org", "c@y.org", "n@z.org")])


def placed_body(t):
    parts_of(t)[0] = written("text/plain", b"a new body\n", content_language="de")


def placed_one_body(t):
    # the message's content headers are the body's, written anew after its other lines
    t["body"] = ["bytes", b"a new body\n"]
    set_header(t, "content-type", [])
    set_header(t, "content-type", [("text/plain", ANY)])
    set_header(t, "content-transfer-encoding", [ANY])


def placed_attachment_removed(t):
    del parts_of(t)[1]


def placed_attachment_added(t):
    parts_of(t).append(written("application/octet-stream", b"new bytes"))


def placed_attachment_changed(t):
    parts_of(t)[1] = written("application/pdf", b"%PDF-", content_id="<c@x.org>")


def placed_header_added(t):
    set_header(t, "x-added", ["yes"])


def placed_header_removed(t):
    set_header(t, "received", [])


def placed_preamble(t):
    t["body"][1], t["body"][2] = "new preamble", "new epilogue\n\n"


def placed_view(t):
    parts_of(t, 0).append(written("text/enriched", b"new view"))


def placed_html(t):
    parts_of(t)[0] = written("multipart/alternative", parts=[parts_of(t)[0], written("text/html", b"<p>new</p>")])


def placed_wrapped_attachment(t):
    wrapped(t, "mixed", [written("application/octet-stream", b"new bytes")])


def placed_wrapped_view(t):
    wrapped(t, "alternative", [written("text/enriched", b"new view")])


def embedded(p):
    """An embedded message's disposition and its body, as Python's email reads them."""
    return [(q["content-disposition"], q.get_payload()[0].get_payload()) for q in p.walk()
            if q.get_content_type() == "message/rfc822"]


def set_attachments(m, items):
    m.attachments.clear()
    for a in items:
        m.attachments.append(a)


def attachment_names(p):
    return [a.get_filename() for a in p.iter_attachments()]


# the message's content headers, which a multipart made around its content changes
STRUCTURE = {"content-type", "content-transfer-encoding", "content-disposition", "mime-version"}

# (label, source, edit, outcome, the expected tree's edit for a placed row, (the differences
# named, Python's reading of what was set) for one written anew, the refusal's words for one refused)
ROWS = [
    ("a field changed", MIXED, lambda m: setattr(m, "subject", "a new subject"), "placed", placed_subject),
    ("an address added to a folded field", MIXED, lambda m: m.to.append(email.MailAddress("n@z.org")), "placed", placed_to),
    ("the body changed", MIXED, lambda m: setattr(m, "body", "a new body\n"), "placed", placed_body),
    ("the body of a message of one part changed", ONE, lambda m: setattr(m, "body", "a new body\n"), "placed",
     placed_one_body),
    ("an attachment removed", MIXED, lambda m: m.attachments.remove(m.attachments[0]), "placed",
     placed_attachment_removed),
    ("an attachment removed after a delimiter line of an empty part", STRAY,
     lambda m: m.attachments.remove(m.attachments[0]), "placed", lambda t: parts_of(t).pop()),
    ("an attachment removed after two delimiter lines of empty parts",
     STRAY.replace(b"--M\n--M\n", b"--M\n--M\n--M\n"), lambda m: m.attachments.remove(m.attachments[0]), "placed",
     lambda t: parts_of(t).pop()),
    ("an attachment added after the others", MIXED, lambda m: m.attachments.append(attachment()), "placed",
     placed_attachment_added),
    ("an attachment changed", MIXED, lambda m: setattr(m.attachments[0], "content_id", "c@x.org"), "placed",
     placed_attachment_changed),
    ("a header of the collection added", MIXED, lambda m: m.headers.add("X-Added", "yes"), "placed", placed_header_added),
    ("a folded header of the collection removed", MIXED, lambda m: m.headers.remove("Received"), "placed",
     placed_header_removed),
    ("the preamble and epilogue changed", MIXED,
     lambda m: (setattr(m, "preamble", "new preamble"), setattr(m, "epilogue", "new epilogue\n")), "placed",
     placed_preamble),
    ("a view added beside the bodies", VIEWS, lambda m: m.alternate_views.append(view()), "placed", placed_view),
    ("a view added after one read, the bodies in an alternative of their own", NESTED_VIEWS,
     lambda m: m.alternate_views.append(view()), "placed",
     lambda t: t["body"][-1].append(written("text/enriched", b"new view"))),
    ("an HTML body given to a text body", MIXED, lambda m: setattr(m, "html_body", "<p>new</p>"), "placed", placed_html),
    ("an attachment added to a message of one part", ONE, lambda m: m.attachments.append(attachment()), "placed",
     placed_wrapped_attachment),
    ("a view added to a message of one part", ONE, lambda m: m.alternate_views.append(view()), "placed",
     placed_wrapped_view),
    ("a body holding a delimiter line of its multipart", MIXED, lambda m: setattr(m, "body", "x\n--M\ny\n"), "placed",
     lambda t: parts_of(t).__setitem__(0, written("text/plain", b"x\n--M\ny\n"))),
    ("a preamble given to a multipart read without its closing delimiter", UNCLOSED,
     lambda m: setattr(m, "preamble", "new preamble"), "placed", lambda t: t["body"].__setitem__(1, "new preamble")),
    # the closing delimiter is written after the last part, whose bytes stay as read, then the epilogue
    ("an epilogue given to a multipart read without its closing delimiter", UNCLOSED,
     lambda m: setattr(m, "epilogue", "new epilogue\n"), "placed", lambda t: t["body"].__setitem__(2, "new epilogue\n\n")),
    ("an epilogue given to a multipart read unclosed, its last line a delimiter line", UNCLOSED + b"--M \n",
     lambda m: setattr(m, "epilogue", "new epilogue\n"), "placed", lambda t: t["body"].__setitem__(2, "new epilogue\n\n")),
    ("an epilogue given to a multipart read unclosed, its last line without a line break, in CR line ends",
     UNCLOSED_CR, lambda m: setattr(m, "epilogue", "new epilogue"), "placed",
     lambda t: t["body"].__setitem__(2, "new epilogue")),
    ("the time zone offset changed", MIXED, lambda m: setattr(m, "time_zone_offset", datetime.timedelta(hours=-9, minutes=-30)),
     "placed", lambda t: set_header(t, "date", ["Sun, 27 Dec 2026 23:30:00 -0930"])),  # the same instant
    ("a header added to a text that ends inside its header block", b"Received: r\nTo: b@y.org",
     lambda m: m.headers.add("X-Added", "yes"), "placed", placed_header_added),
    # a setting no mail header says stays on the message: no line of the writer's own is added,
    # and a line named like one, read, is a header as any other
    ("a setting named like a line read changed", OWN_LINE,
     lambda m: setattr(m, "delivery_notification_options", email.DeliveryNotificationOptions.ON_SUCCESS), "placed",
     lambda t: None),
    ("delivery_notification_options changed", MIXED,
     lambda m: setattr(m, "delivery_notification_options", email.DeliveryNotificationOptions.DELAY), "placed",
     lambda t: None),
] + [
    # the fallbacks: each a way the tree gives up placing an edit
    ("a value of a field's name beyond the field's own line removed", TWO_SUBJECTS,
     lambda m: m.headers.remove("Subject"), "written anew",
     ({"subject"}, lambda p: p.get_all("subject") in (None, ["the subject"]))),
    ("the root of a multipart/related removed", NAMED_ROOT, lambda m: m.attachments.clear(), "written anew",
     (STRUCTURE, lambda p: [q.get_content_type() for q in p.walk()][1:] == ["text/plain", "image/gif"])),
    # the embedded message no edit named is written as read: no disposition of the writer's, its bytes
    ("a body given to a message whose content is an embedded message", EMBEDDED,
     lambda m: setattr(m, "body", "new text"), "written anew",
     (STRUCTURE, lambda p: embedded(p) == [(None, "inner text\r")] and p.get_body(("plain",)).get_content() == "new text")),
    ("a view given to a message whose content is an embedded message", EMBEDDED, lambda m: m.alternate_views.append(view()),
     "written anew", (STRUCTURE, lambda p: embedded(p) == [(None, "inner text\r")] and
                      "text/enriched" in [q.get_content_type() for q in p.walk()])),
    ("a body given to a message of a digest", DIGEST, lambda m: setattr(m, "body", "new text"), "written anew",
     (STRUCTURE, lambda p: embedded(p) == [(None, "inner text\r\n")] and p.get_body(("plain",)).get_content() == "new text")),
    ("a text body given to a message of an HTML body alone", HTML_ONE, lambda m: setattr(m, "body", "new text"),
     "written anew", (STRUCTURE, lambda p: "new text" in [q.get_content().strip() for q in p.walk()
                                                       if q.get_content_type() == "text/plain"])),
    ("an attachment added before one read", MIXED, lambda m: m.attachments.insert(0, attachment()), "written anew",
     (set(), lambda p: attachment_names(p)[:2] == ["new.bin", "Report.pdf"])),
    ("two attachments moved", MIXED, lambda m: set_attachments(m, [m.attachments[1], m.attachments[0]]), "written anew",
     (set(), lambda p: [q.get_content_type() for q in p.iter_attachments()] == ["message/rfc822", "application/pdf"])),
    ("the attachment that is the message's content changed", ATTACHED,
     lambda m: setattr(m.attachments[0], "content_id", "c@x.org"), "written anew",
     (STRUCTURE, lambda p: [q["content-id"] for q in p.walk() if q.get_content_type() == "application/pdf"] == ["<c@x.org>"])),
    ("the attachment that is the message's content removed", ATTACHED, lambda m: m.attachments.clear(), "written anew",
     (STRUCTURE, lambda p: attachment_names(p) == [])),
    # Python's email reads a closing delimiter right after a delimiter line as the part's, the
    # multipart unclosed: the empty part's delimiter line goes with the attachment after it
    ("the attachment after a part of no lines removed", EMPTY_BEFORE, lambda m: m.attachments.clear(), "placed",
     lambda t: [parts_of(t).pop() for _ in range(len(parts_of(t)) - 1)]),
    ("an HTML body given to a message whose content is an attachment", ATTACHED,
     lambda m: setattr(m, "html_body", "<p>new</p>"), "written anew",
     (STRUCTURE, lambda p: "<p>new</p>" in [q.get_content().strip() for q in p.walk() if q.get_content_type() == "text/html"])),
    ("a view added where the bodies stand apart in a mixed", SIDE, lambda m: m.alternate_views.append(view()),
     "written anew", (STRUCTURE, lambda p: "text/enriched" in [q.get_content_type() for q in p.walk()])),
    ("an attachment and a view added to a message of one part", ONE,
     lambda m: (m.attachments.append(attachment()), m.alternate_views.append(view())), "written anew",
     (STRUCTURE, lambda p: "text/enriched" in [q.get_content_type() for q in p.walk()] and
      attachment_names(p) == ["new.bin"])),
    ("an HTML body and a linked resource given to a text body", MIXED,
     lambda m: (setattr(m, "html_body", "<p>new</p>"), m.linked_resources.append(resource())), "written anew",
     (set(), lambda p: {"text/html", "image/png"} <= {q.get_content_type() for q in p.walk()})),
    ("is_body_html changed alone", MIXED, lambda m: setattr(m, "is_body_html", True), "written anew",
     (set(), lambda p: True)),
    ("repeated headers among other lines, written anew", REPEATED, lambda m: m.attachments.clear(), "written anew",
     (STRUCTURE, lambda p: attachment_names(p) == [] and p.get_all("x-a") == ["1", "3"])),
    ("a Date read from two lines, written anew", TWO_DATES, lambda m: m.attachments.clear(), "written anew",
     (STRUCTURE, lambda p: p.get_all("date") == ["Mon, 07 Dec 2026 10:00:00 +0100", "Tue, 08 Dec 2026 10:00:00 +0100"])),
    ("an address list read from two lines, written anew", TWO_TO, lambda m: m.attachments.clear(), "written anew",
     (STRUCTURE, lambda p: p.get_all("to") == ["<>", "b@y.org"])),
    # a line no edit named that the message written anew cannot keep as read: refused by name
    ("a field read on a line past 998 octets, written anew", LONG_DATE, lambda m: m.attachments.clear(), "refused",
     'does not write a value of the header "Date" longer than the 998 octets'),
] + [
    # a charset of the body or the subject's encoded words: the message written in it
    ("%s changed" % name, MIXED, lambda m, name=name, value=value: setattr(m, name, value), "written anew",
     (set(), lambda p, charset=charset: p.get_body(("plain",)).get_content_charset() == charset))
    for name, value, charset in (("subject_encoding", "iso-8859-1", "utf-8"), ("body_encoding", "utf-16", "utf-16"),
                                 ("preferred_text_encoding", "iso-8859-1", "iso-8859-1"))
] + [
    # the parameters of an HTML body read with two Content-Type lines are the first line's, as read
    ("the body added beside an HTML body of two Content-Type lines", TWO_TYPES, lambda m: setattr(m, "body", "new\n"),
     "written anew", (STRUCTURE, lambda p: p.get_body(("html",))["content-type"].params == {"charset": "utf-8",
                                                                                          "format": "x"})),
    ("a content header added where an attachment makes the message's multipart", ONE,
     lambda m: (m.attachments.append(attachment()), m.headers.add("Content-Language", "fr")), "written anew",
     (STRUCTURE | {"content-language"}, lambda p: attachment_names(p) == ["new.bin"])),
]


# Rows the writer does not meet yet, each with what it does: skipped while they fail.
# A row of the table that passes is no longer known: it fails until it leaves the table.
KNOWN = {}


class EditOutcomeTest(unittest.TestCase):
    def test_each_edit_is_placed_or_written_anew_and_saved_as_it_names(self):
        for label, source, edit, want, expect in ROWS:
            with self.subTest(label):
                try:
                    self.check(source, edit, want, expect)
                except AssertionError:
                    if label not in KNOWN:
                        raise
                    self.skipTest("known: " + KNOWN[label])
                self.assertNotIn(label, KNOWN, "the writer meets this row now: take it out of KNOWN")

    def check(self, source, edit, want, expect):
        if True:
            if True:
                m = load(source)
                edit(m)
                if want == "refused":
                    with self.assertRaisesRegex(RuntimeError, re.escape(expect)):
                        saved(m)
                    return
                text = saved(m)
                self.assertEqual(outcome(source, text), want)
                if want == "placed":
                    t = expected(tree(source))
                    expect(t)
                    self.assertEqual(edit_differences(text, t), [])
                else:
                    self.assertEqual(written_anew_differences(m, source, text, expect[0]), [])
                    self.assertTrue(expect[1](python_message(text)))
                # what was saved loads, and saves unchanged as it was saved
                self.assertEqual(saved(load(text)), text)


class SaysMultipartTest(unittest.TestCase):
    """A message whose Content-Type says multipart (or message) in a form the load reads as text (no
    subtype, no boundary) is read as its text; wrapped in a multipart made for an edit, that text is written
    as a text part, never under its own Content-Type, which Python's email reads as a multipart."""

    SOURCES = [("no subtype", b"Content-Type: multipart/\n\nsome text\n"),
               ("no subtype, no body", b"Content-Type: multipart/"),
               ("an upper-case major type and no subtype", b"Content-Type: MultiPart/ ; charset=utf-8\n\nsome text\n"),
               # Python's email reads a message/* as holding a message, here one of a multipart of no part
               ("a message type and no subtype", b"Content-Type: message/\n\nContent-Type: multipart/mixed\n\nsome text\n")]
    EDITS = [("an HTML body given", lambda m: setattr(m, "html_body", "<p>new</p>")),
             ("an attachment added", lambda m: m.attachments.append(attachment())),
             ("a view added", lambda m: m.alternate_views.append(view()))]

    def test_the_text_of_a_message_read_as_text_is_wrapped_as_a_text_part(self):
        for label, lines in self.SOURCES:
            source = HEAD + b"MIME-Version: 1.0\n" + lines
            body = load(source).body
            for edit_label, edit in self.EDITS:
                with self.subTest(label, edit=edit_label):
                    m = load(source)
                    edit(m)
                    text = saved(m)
                    p = python_message(text)
                    inner = [q.get_content_type() for q in p.walk()][1:]
                    self.assertTrue(p.is_multipart() and inner[0] == "text/plain", (inner, text))
                    self.assertFalse(any(q.is_multipart() for q in p.get_payload()), text)
                    self.assertEqual(load(text).body, body)


def media_tree(p, depth=0):
    """The media types of an entity and its parts, a line each, indented by depth."""
    out = ["  " * depth + p.get_content_type()]
    for q in p.get_payload() if p.is_multipart() else []:
        out += media_tree(q, depth + 1)
    return out


class ViewBesideRelatedTest(unittest.TestCase):
    """A view added to a message whose HTML body is the root of a multipart/related (and that has
    no text body) goes beside the related in a multipart/alternative (the one read, or one made
    around the related), placed; never inside the related, a shape the next load refuses."""

    RELATED = (b"Content-Type: multipart/related; boundary=R\n\n--R\nContent-Type: text/html\n\n<p>x</p>\n--R\n"
               b"Content-Type: image/gif\nContent-ID: <g@x>\nContent-Transfer-Encoding: base64\n\nR0lG\n--R--\n")
    SOURCES = [("in a multipart/alternative", b"Content-Type: multipart/alternative; boundary=A\n\n--A\n" + RELATED + b"--A--\n"),
               ("at the top", RELATED)]

    def test_the_view_goes_beside_the_related(self):
        for label, lines in self.SOURCES:
            with self.subTest(label):
                source = HEAD + b"MIME-Version: 1.0\n" + lines
                m = load(source)
                m.alternate_views.append(view())
                text = saved(m)
                self.assertEqual(outcome(source, text), "placed")
                self.assertEqual(media_tree(python_message(text)), ["multipart/alternative", "  multipart/related",
                                                                  "    text/html", "    image/gif", "  text/enriched"])
                again = load(text)
                self.assertEqual(saved(again), text)
                self.assertEqual(len(again.alternate_views), 1)


class OddPartTest(unittest.TestCase):
    """Parts whose content lines were read in a form the writer does not make (ODD_PARTS): Python's
    email reads them in the save as in the source (where the two readers read the source
    otherwise, Python's reading is the one kept)."""

    def written_anew(self, lines):
        """The source holding the part's lines, and its save once an edit wrote it anew."""
        source = with_part(lines)
        m = load(source)
        m.is_body_html = True
        text = saved(m)
        self.assertEqual(outcome(source, text), "written anew")
        return source, text

    def test_a_part_no_edit_named_keeps_its_content_lines_where_the_message_is_written_anew(self):
        for label, lines in ODD_PARTS:
            with self.subTest(label):
                source, text = self.written_anew(lines)
                self.assertTrue(parts_as_read(source)(python_message(text)), text)
                self.assertEqual(saved(load(text)), text)

    def test_a_part_whose_content_type_is_no_media_type_keeps_it_as_read(self):
        # the load reads the first Content-Type, which is no media type, as text/plain (RFC 2045
        # section 5.2), as the second text of the mixed: an attachment; Python's email reads that
        # line as the media type. Written anew, the part keeps it (and is given its disposition)
        for label, lines in (("one line", b"Content-Type: application/octetFrom: a@x.org\n"),
                             ("a second Content-Type", b"Content-Type: ion/@x.org\nContent-Type: text/plain\n")):
            with self.subTest(label):
                source, text = self.written_anew(lines)
                read = lambda data: [(q.get_content_type(), q.get_payload(decode=True))
                                     for q in python_message(data).walk()][-1]
                self.assertEqual(read(text), read(source), text)
                self.assertEqual(list(python_message(text).iter_attachments())[-1].get_content_disposition(),
                                 "attachment")
                self.assertEqual(saved(load(text)), text)

    def test_a_part_renamed_changes_its_name_alone_or_refuses_by_name(self):
        # (the part's content lines, whether the rename is refused: a disposition type that is no token)
        refused = {"a disposition read as encoded words", "a disposition that is no token"}
        # (a disposition of no type is written as attachment when its part is written anew)
        for label, lines in [(label, lines) for label, lines in ODD_PARTS if "no type" not in label]:
            with self.subTest(label):
                source = (HEAD + b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n--M\n" + lines +
                          b"Content-Transfer-Encoding: base64\n\nJVBERi0=\n--M\nContent-Type: image/png\n"
                          b"Content-Disposition: inli<ne\n\nPNG\n--M--\n")
                m = load(source)
                m.attachments[0].name = "renamed.bin"
                if label in refused:
                    with self.assertRaisesRegex(RuntimeError, r"NotSupportedException.*disposition type"):
                        saved(m)
                    continue
                text = saved(m)
                self.assertTrue(parts_as_read(source, "renamed.bin")(python_message(text)), text)
                self.assertEqual(saved(load(text)), text)
# A multipart/alternative whose epilogue ends in empty lines
ALTERNATIVE_EPILOGUE = (HEAD + b"MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=A\n\n--A\n"
                        b"Content-Type: text/plain\n\nplain\n--A\nContent-Type: text/html\n\n<p>html</p>\n--A--\n"
                        b"end\n\n\n\n")
# (label, source, edit, the epilogue the load reads from the save, None: the one read from the source)
EPILOGUES = [
    ("an attachment added around a multipart/alternative", ALTERNATIVE_EPILOGUE,
     lambda m: m.attachments.append(attachment()), None),
    ("an attachment added around a multipart/alternative, in CR line ends", ALTERNATIVE_EPILOGUE.replace(b"\n", b"\r"),
     lambda m: m.attachments.append(attachment()), None),
    ("a view added, the message written anew", MIXED.replace(b"Epilogue text\n", b"end\n\n"),
     lambda m: m.alternate_views.append(view()), None),
    ("an epilogue ending in a line break set on a kept multipart", MIXED,
     lambda m: setattr(m, "epilogue", "new\n\n"), "new\n\n"),
    ("an epilogue ending in a line break set, an attachment added around", ALTERNATIVE_EPILOGUE,
     lambda m: (setattr(m, "epilogue", "new\n"), m.attachments.append(attachment())), "new\n"),
    ("an epilogue ending in a line break set on a text without a last line break", MIXED.rstrip(b"\n"),
     lambda m: setattr(m, "epilogue", "new\n"), "new\n"),
]


class EpilogueTest(unittest.TestCase):
    """The epilogue is lines: the text's last line break is none of them, to the load and to
    Python's email, so a save keeps the epilogue's own last line break before it."""

    def test_an_epilogue_reads_from_the_save_as_the_model_holds_it(self):
        for label, source, edit, want in EPILOGUES:
            with self.subTest(label):
                m = load(source)
                read = m.epilogue
                edit(m)
                text = saved(m)
                want = read if want is None else want
                self.assertEqual(load(text).epilogue, want, text)
                self.assertEqual(python_reading(text)["epilogue"], python_reading(source)["epilogue"] if
                                 want is read else want, text)
                self.assertEqual(saved(load(text)), text)


# Edits the save refuses by name, each where no form of the text gives what was set: (label,
# source, edit, words of the refusal). Python's email reads a multipart whose first delimiter is
# its closing one (or one Python does not see) as no multipart, the text before the close its body.
NO_PART = HEAD + b"MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=B\n\n--B--\n"
EMPTY_PART = HEAD + b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\n\n--B\n--B--\n"
CLOSE_AFTER_DELIMITER = UNCLOSED + b"--M \n--M--\n"
# Python's email reads a message of a multipart type with no boundary, or one no line delimits,
# as a multipart of no part: its body as text to the delimiter after it, with that line break
PARTLESS = b"Content-Type: multipart/mixed\n\ninner text"
PARTLESS_IN_MIXED = (HEAD + b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n--M\n"
                     b"Content-Type: text/plain\n\nbody\n--M\nContent-Type: message/rfc822\n\n")
# a message/* of no subtype (Python's email reads it as holding a message) around such a message
IN_MESSAGE = b"Content-Type: message/\n\n"
REFUSED = [
    # the load reads the text as an attachment of the name; wrapped as a text part, it would be the body
    ("a message whose Content-Type says multipart with no subtype and gives a name, an attachment added",
     HEAD + b"MIME-Version: 1.0\nContent-Type: multipart/; name=a.txt\n\nhello\n",
     lambda m: m.attachments.append(attachment()),
     "a message whose text, read as an attachment for the name its Content-Type gives, says multipart"),
    ("a message's content read as a multipart of no part, without a last line break, renamed",
     HEAD + b"MIME-Version: 1.0\nContent-Type: message/rfc822\n\n" + PARTLESS,
     lambda m: setattr(m.attachments[0], "name", "renamed.eml"), "an embedded message read as a multipart of no part"),
    ("an embedded message read as a multipart of no part renamed", PARTLESS_IN_MIXED + PARTLESS + b"\n--M--\n",
     lambda m: setattr(m.attachments[0], "name", "renamed.eml"), "an embedded message read as a multipart of no part"),
    ("a message's content read as a multipart whose boundary no line gives, an attachment added",
     HEAD + b"MIME-Version: 1.0\nContent-Type: message/rfc822\n\n" + PARTLESS.replace(b"mixed", b"mixed; boundary=q"),
     lambda m: m.attachments.append(attachment()), "an embedded message read as a multipart of no part"),
    ("an embedded message holding a message/ of one read as a multipart of no part, without a last line break, renamed",
     PARTLESS_IN_MIXED + IN_MESSAGE + PARTLESS + b"\n--M--\n", lambda m: setattr(m.attachments[0], "name", "renamed.eml"),
     "an embedded message read as a multipart of no part"),
    ("a preamble given to a multipart holding no part", NO_PART, lambda m: setattr(m, "preamble", "new preamble"),
     "a preamble on a multipart body holding no part"),
    ("an epilogue given to a multipart holding no part", NO_PART, lambda m: setattr(m, "epilogue", "new epilogue"),
     "an epilogue on a multipart body holding no part"),
    ("an epilogue given to a multipart of an empty part, its boundary's quote unclosed", EMPTY_PART,
     lambda m: setattr(m, "epilogue", "new epilogue"), "an epilogue on a multipart body holding no part"),
    ("an epilogue given to a multipart whose closing delimiter follows a delimiter line", CLOSE_AFTER_DELIMITER,
     lambda m: setattr(m, "epilogue", "new epilogue"),
     "an epilogue on a multipart body whose closing delimiter follows a delimiter line"),
]


# (label, source, edit): a message Python reads as a multipart of no part, written before a
# delimiter where the writer can give it as read; and messages just outside that shape
PARTLESS_KEPT = [
    ("a message's content read as a multipart of no part, an attachment added",
     HEAD + b"MIME-Version: 1.0\nContent-Type: message/rfc822\n\n" + PARTLESS + b"\n",
     lambda m: m.attachments.append(attachment())),
    ("a message's content read as a multipart of no part, the message written anew",
     HEAD + b"MIME-Version: 1.0\nContent-Type: message/rfc822\n\n" + PARTLESS + b"\n",
     lambda m: setattr(m, "body", "new body")),
    ("an embedded message read as a multipart of no part, the body changed", PARTLESS_IN_MIXED + PARTLESS + b"\n",
     lambda m: setattr(m, "body", "new body")),
    ("an embedded message read as a multipart of no part, ending the text without a line break, the body changed",
     PARTLESS_IN_MIXED + PARTLESS, lambda m: setattr(m, "body", "new body")),
    ("a message's content holding a message/ of a multipart/ of no part, ending in a bare CR, the body changed",
     b"Content-Type:message/rfc822\n\nContent-Type:message/\n\nContent-Type: multipart/\n\r",
     lambda m: setattr(m, "body", "new body")),
    ("a message's content holding a message/ of one read as a multipart of no part, an attachment added",
     HEAD + b"MIME-Version: 1.0\nContent-Type: message/rfc822\n\n" + IN_MESSAGE + PARTLESS + b"\n",
     lambda m: m.attachments.append(attachment())),
    ("an embedded message holding a message/ of one read as a multipart of no part, the body changed",
     PARTLESS_IN_MIXED + IN_MESSAGE + PARTLESS + b"\n", lambda m: setattr(m, "body", "new body")),
    ("an embedded message of a multipart its boundary delimits renamed",
     PARTLESS_IN_MIXED + PARTLESS.replace(b"mixed\n\n", b"mixed; boundary=q\n\n--q\n\n"),
     lambda m: setattr(m.attachments[0], "name", "renamed.eml")),
    ("an embedded text message without a last line break renamed",
     PARTLESS_IN_MIXED + PARTLESS.replace(b"multipart/mixed", b"text/plain"),
     lambda m: setattr(m.attachments[0], "name", "renamed.eml")),
]


class EditRefusedTest(unittest.TestCase):
    def test_an_embedded_message_is_written_as_python_read_it(self):
        embedded = lambda text: [p[6] for p in python_reading(text)["parts"] if p[0] == "message/rfc822"]
        for label, source, edit in PARTLESS_KEPT:
            with self.subTest(label):
                m = load(source)
                edit(m)
                text = saved(m)
                self.assertEqual(embedded(text), embedded(source), text)
                self.assertEqual(saved(load(text)), text)

    def test_an_edit_no_text_can_hold_is_refused_by_name(self):
        for label, source, edit, words in REFUSED:
            with self.subTest(label):
                m = load(source)
                edit(m)
                with self.assertRaisesRegex(Exception, r"NotSupportedException\): The reference managed side does "
                                            r"not write " + words):
                    saved(m)
                # the message is as it was: a save of a fresh load gives the text read
                self.assertEqual(saved(load(source)), source)


# Texts holding a line ended by a bare CR right before a line break (an embedded message's text,
# the last line of a header block and a body after it, a body's line): an LF written or read next
# to that CR would join it into one CR LF line break. (label, source, edit or None: the load alone)
CR_BEFORE_BREAK = [
    ("an embedded message of CR, then CR LF, line ends renamed", b"Content-Type:message/rfc822\n\n\r\r\r\n",
     lambda m: setattr(m.attachments[0], "name", "renamed.eml")),
    ("an embedded message whose blank line and last line end in CR renamed",
     HEAD + b"MIME-Version: 1.0\nContent-Type: message/rfc822\n\nFrom: i@x.org\r\rbody\r\r\n",
     lambda m: setattr(m.attachments[0], "name", "renamed.eml")),
    ("an embedded part holding a CR-ended line before a CR LF renamed",
     HEAD + b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n--M\nContent-Type: text/plain\n\nbody\n"
     b"--M\nContent-Type: message/rfc822\n\nFrom: i@x.org\r\rline\r\r\nlast\n--M--\n",
     lambda m: setattr(m.attachments[0], "name", "renamed.eml")),
    ("an embedded message of CR, then CR LF, line ends in a text of CR line ends renamed",
     b"n:\rContent-Type: multipart/mixed; boundary=w4\r\r--w4\rContent-Type: message/rfc822\r\r\r\r\r\nF\r--w4--\r",
     lambda m: setattr(m.attachments[0], "name", "renamed.eml")),
    ("an embedded message whose last line ends in a bare CR in a text of CR LF line ends renamed",
     b'Content-Type: multipart/mixed; boundary="M"\r\n\r\n--M\r\nContent-Type: message/rfc822\r\n\r\n'
     b'From: i@x.org\r\n\r\nbody\r\n\r\r\n--M--\r\n',
     lambda m: setattr(m.attachments[0], "name", "renamed.eml")),
    ("an embedded message of a bare CR after its header block in a text of CR LF line ends renamed",
     b"Content-Type: multipart/mixed; boundary=M\r\n\r\n--M\r\nContent-Type: message/rfc822\r\n\r\n\n\r\r\n--M--\r\n",
     lambda m: setattr(m.attachments[0], "name", "renamed.eml")),
    ("an embedded message whose last line ends in a bare CR added to a multipart of CR LF line ends",
     b"Content-Type: multipart/mixed; boundary=M\r\n\r\n--M\r\nContent-Type: text/plain\r\n\r\nbody\r\n--M--\r\n",
     lambda m: m.attachments.append(email.Attachment(io.BytesIO(b"From: i@x.org\r\n\r\nbody\r\n\r"), "in.eml", "message/rfc822"))),
    ("an embedded message whose last line ends in a bare CR added to a message of one part",
     HEAD + b"Subject: s\n\nbody\n",
     lambda m: m.attachments.append(email.Attachment(io.BytesIO(b"From: i@x.org\r\n\r\nbody\r\n\r"), "in.eml", "message/rfc822"))),
    ("a header block ending in CR line ends, an HTML body set", b"g:\nF:\r\r\r\r",
     lambda m: setattr(m, "html_body", "<p>new</p>")),
    ("a CR-ended body after a CR-ended header block, an attachment added", HEAD + b"Subject: s\r\rbody\r\r",
     lambda m: m.attachments.append(attachment())),
    ("a CR-ended body after a CR-ended header block, a view added", HEAD + b"Subject: s\r\rbody\r\r",
     lambda m: m.alternate_views.append(view())),
    ("a body line ended by CR before an empty CR LF line, read", HEAD + b"MIME-Version: 1.0\nContent-Type: multipart/mixed; "
     b"boundary=M\n\n--M\nContent-Type: text/plain\n\nline\r\r\nnext\n--M--\n", None),
]


class CrBeforeLineBreakTest(unittest.TestCase):
    def test_a_line_ended_by_a_bare_cr_keeps_its_line_break_apart(self):
        contents = lambda reading: sorted(((p[0], p[6]) for p in reading["parts"]), key=repr)
        for label, source, edit in CR_BEFORE_BREAK:
            with self.subTest(label):
                m = load(source)
                self.assertEqual(contents(mail_reading(m)), contents(python_reading(source)))
                if edit is None:
                    continue
                edit(m)
                text = saved(m)
                # the next load reads every content as the edited model holds it, Python's email
                # each content of the source as it read it there
                self.assertEqual(contents(mail_reading(load(text))), contents(mail_reading(m)), text)
                self.assertEqual(load(text).body, m.body, text)  # its line breaks as read, too
                kept = contents(python_reading(text))
                self.assertEqual([c for c in contents(python_reading(source)) if c not in kept], [], text)
                self.assertEqual(saved(load(text)), text)


def written_anew_differences(m, source, text, named):
    """What a message written anew gives back otherwise than the edited model holds it (the
    oracle's reading of the saved text against the model's, less its allowances and the differences
    the two readers have on the source), and its header block otherwise than the source's (less the
    kinds of SAVED and the headers `named`)."""
    # where the two readers read the source otherwise, the save keeps what each read
    own = differences(mail_reading(load(source)), python_reading(source))
    diffs = [d for d in differences(mail_reading(m), python_reading(text)) if d not in own]
    found = kinds_of(diffs, text, saved=READ, source=source)
    out = [] if not diffs or allowed(found) else [("reading", diffs, found)]
    for d, kind in saved_differences(tree(text), tree(source), source):
        if d is not None and d[0] == "" and d[1].startswith("header") and kind is None and \
                d[1].split(" ")[-1] not in named:
            out.append(("header block", d))
    return out


# a part of bytes that are no text, sent as lines, in a text of CR LF line ends: its line feeds
CRLF_LF_PART = (b"From: a@x.org\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=M\n\n"
                b"--M\nContent-Type: text/plain\n\nbody\n--M\nContent-Type: application/x-data\n\none\ntwo\n--M--\n")
CRLF_MIXED = (b"From: a@x.org\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=M\r\n\r\n"
              b"--M\r\nContent-Type: text/plain\r\n\r\nbody\r\n--M--\r\n")


def seven_bit(data):
    a = email.Attachment(io.BytesIO(data), "x.bin")
    a.transfer_encoding = type(a.transfer_encoding).SEVEN_BIT
    return a


def text_part():
    a = seven_bit(b"one\ntwo\n")
    a.content_type.media_type = "text/plain"
    return a


class LineFeedBytesTest(unittest.TestCase):
    """Bytes that are no text, written as lines into a text of CR LF or CR line ends, would take
    its line break for their line feeds: such a part is written in base64, and its bytes come
    back as they were; bytes whose line feeds follow a CR, and text, go as lines."""

    CASES = [
        ("a part of line feeds renamed", CRLF_LF_PART, lambda m: setattr(m.attachments[0], "name", "r.bin"), b"one\ntwo", True),
        ("an attachment of line feeds added in 7bit", CRLF_MIXED, lambda m: m.attachments.append(seven_bit(b"one\ntwo\n")),
         b"one\ntwo\n", True),
        ("the same in a text of CR line ends", CRLF_MIXED.replace(b"\r\n", b"\r"),
         lambda m: m.attachments.append(seven_bit(b"one\ntwo")), b"one\ntwo", True),
        ("an attachment of no line feed added in 7bit", CRLF_MIXED, lambda m: m.attachments.append(seven_bit(b"one two")),
         b"one two", False),
        ("a text attachment of line feeds added in 7bit", CRLF_MIXED, lambda m: m.attachments.append(text_part()), None, False),
    ]

    def test_the_bytes_come_back_as_they_were(self):
        for label, source, edit, data, base64 in self.CASES:
            with self.subTest(label):
                m = load(source)
                edit(m)
                text = saved(m)
                self.assertEqual(b"Content-Transfer-Encoding: base64" in text, base64)
                self.assertEqual(b"Content-Transfer-Encoding: 7bit" in text, not base64)
                if data is None:  # text: its line breaks are the text's
                    continue
                self.assertEqual([a.content_stream.read() for a in load(text).attachments][-1:], [data])
                python = [p.get_payload(decode=True) for p in python_message(text).walk()
                          if p.get_content_type() in ("application/x-data", "application/octet-stream")]
                self.assertEqual(python[-1:], [data])

if __name__ == "__main__":
    unittest.main()
