"""The oracle's own tests: its two readings see a change of any one thing a user reads, there and
nowhere else; each of its mutants (a reading made to lose or change one thing) fails a run; each
allowance and each kind of a save takes its case and not the loss next to it."""
import datetime
import random
import unittest

import edit_fuzz

from mail_reading import differences, digest, mail_reading, part_key, python_reading, tree, tree_differences
from saved_kinds import SAVED, instant, kind_of_saved, saved_differences
from test_mail_oracle import (ALLOWANCES, ENVELOPE, LOADED, READ, MUTATED_KINDS, MUTATED_OPEN, address_kind, broken_multipart_read_as_text,
                              inputs, kinds_of, load_stream,
                              mutated_address_kind, mutated_date_kind, mutated_epilogue_kind, mutated_part_kind,
                              part_kind, run)

BASE = (b"From: Ann <a@x.org>\nSender: s@x.org\nTo: b@y.org\nCc: c@y.org\nBcc: d@y.org\nReply-To: r@x.org\n"
        b"Return-Path: <p@x.org>\nSubject: s\nDate: Mon, 28 Dec 2026 10:00:00 +0100\nMessage-ID: <1@x.org>\n"
        b"X-Tag: one\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
        b"Content-Type: text/plain; charset=utf-8\n\ntext\n--b\n"
        b"Content-Type: application/pdf; name=a.pdf; x-v=1\nContent-Disposition: inline; filename=a.pdf; size=3\n"
        b"Content-ID: <c1@x.org>\nContent-Transfer-Encoding: base64\n\nUERG\n--b--\n")


class DefinitionTest(unittest.TestCase):
    """Both readers give the same reading of a message, and each sees a change of any one thing
    a user reads as a change of that field, and of no other."""

    CHANGES = [("From: Ann <a@x.org>", "From: Ann <a@z.org>", "from"), ("Sender: s@x.org", "Sender: t@x.org", "sender"),
               ("Bcc: d@y.org", "Bcc: e@y.org", "bcc"), ("Reply-To: r@x.org", "Reply-To: q@x.org", "reply_to"),
               ("Return-Path: <p@x.org>", "Return-Path: <>", "return_path"), ("X-Tag: one", "X-Tag: two", "headers"),
               ("+0100", "+0200", "date"), ("<1@x.org>", "<2@x.org>", "message_id"), ("UERG", "UERH", "parts"),
               ("x-v=1", "x-v=2", "parts"), ("inline;", "attachment;", "parts"), ("size=3", "size=4", "parts"),
               ("filename=a.pdf", "filename=b.pdf", "parts"), ("<c1@x.org>", "<c2@x.org>", "parts"),
               ("\ntext\n", "\ntext.\n", "parts")]

    def test_one_change_is_seen_in_its_field_by_both_readers(self):
        base = python_reading(BASE)
        self.assertEqual(differences(mail_reading(load_stream(BASE)), base), [])
        for old, new, field in self.CHANGES:
            with self.subTest(change=new):
                changed = BASE.replace(old.encode(), new.encode(), 1)
                self.assertNotEqual(changed, BASE)
                self.assertEqual([d[0] for d in differences(python_reading(changed), base)], [field])
                self.assertEqual([d[0] for d in differences(mail_reading(load_stream(changed)), base)], [field])


class MendedReadingTest(unittest.TestCase):
    """What the generator's inputs found this side reading otherwise than Python, mended."""

    def test_a_field_of_one_mailbox_given_twice_is_its_first_line(self):
        # as Python's email reads it (the topmost Return-Path is the last hop's), even when that
        # line holds no mailbox
        for first, second in ((b"Return-Path: <>", b"Return-Path: <bounce@x.org>"),
                              (b"Return-Path: <bounce@x.org>", b"Return-Path: <>"),
                              (b"Return-Path: <a@x.org>", b"Return-Path: <b@x.org>"),
                              (b"Sender: s@x.org", b"Sender: t@x.org")):
            with self.subTest(first=first, second=second):
                data = first + b"\n" + second + b"\nFrom: a@x.org\nSubject: s\n\nx\n"
                m = load_stream(data)
                self.assertEqual(differences(mail_reading(m), python_reading(data)), [])
                self.assertEqual(saved_text(m), data)

    def test_a_part_named_by_an_empty_parameter_is_named_by_the_empty_text(self):
        # Python's email reads "name=\"\"" as the file name "", not as none; a part of no name
        # parameter stays unnamed to both
        for lines in (b"Content-Type: text/plain; name=\"\"\n", b"Content-Type: application/pdf; name=\"\"\n",
                      b"Content-Type: application/pdf\nContent-Disposition: attachment; filename=\"\"\n",
                      b"Content-Type: application/pdf\nContent-Disposition: attachment\n"):
            with self.subTest(lines):
                data = (b"From: a@x.org\nSubject: s\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
                        b"--b\nContent-Type: text/plain\n\nbody\n--b\n" + lines + b"\nPDF\n--b--\n")
                self.assertEqual(differences(mail_reading(load_stream(data)), python_reading(data)), [])

    def test_words_of_which_one_is_an_address_are_refused_not_kept_as_a_name(self):
        # "a@x.org b@y.org" is no mailbox: kept as a name it lost its text ("@y.org")
        for value in (b"a@x.org b@y.org", b"Ann <a@x.org>, c@x.org\n c@x.org", b"\"Doe, Jane\" <j@x.org>, a@x.org b"):
            with self.subTest(value):
                with self.assertRaises(RuntimeError) as cm:
                    load_stream(b"From: f@x.org\nTo: " + value + b"\nSubject: s\n\nx\n")
                self.assertRegex(str(cm.exception), r'does not read the address ".+" in EML text\.$')
        # a name of no address is still one
        m = load_stream(b"From: f@x.org\nTo: not an address, \"Doe, Jane\"\nSubject: s\n\nx\n")
        self.assertEqual([(a.address, a.display_name) for a in m.to], [(None, "not an address"), (None, "Doe, Jane")])


class OddValueTest(unittest.TestCase):
    """Values the check read with a raise of its own (a charset name, a date), judged."""

    def test_a_text_of_a_charset_whose_name_holds_a_nul_is_judged_by_its_bytes(self):
        # a name no codec has (bytes.decode raises ValueError for the NUL, not LookupError):
        # both readers' texts are its bytes, so a byte changed is still seen
        inner = b'From: i@x.org\nSubject: in\nContent-Type: text/plain; charset="8\x0085"\n\n%s\n'
        data = (b"From: a@x.org\nSubject: s\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n--M\n"
                b"Content-Type: text/plain\n\nbody\n--M\nContent-Type: message/rfc822\n\n" + inner + b"--M--\n")
        ours = mail_reading(load_stream(data % b"text\r\nline"))
        self.assertEqual(differences(ours, python_reading(data % b"text\nline")), [])
        self.assertEqual([d[0] for d in differences(ours, python_reading(data % b"text\nlime"))], ["parts"])

    def test_a_date_past_the_years_a_datetime_holds_is_read_and_seen(self):
        # Python reads 31 Dec 9999 23:59 -0100, an instant no UTC datetime holds; this side reads none
        data = b"From: a@x.org\nDate: Fri, 31 Dec 9999 23:59:59 -0100\nSubject: s\n\nx\n"
        python = python_reading(data)
        self.assertEqual(python, python_reading(data))
        diffs = differences(mail_reading(load_stream(data)), python)
        self.assertEqual([d[:2] for d in diffs], [("date", None)])
        self.assertEqual(kinds_of(diffs, data, False), {"a Date past a DateTime's last day read as none"})
        last = datetime.datetime(9999, 12, 31, 11, 59, 59, tzinfo=datetime.timezone.utc)  # one a DateTime holds
        self.assertEqual(kinds_of([("date", None, last)], data, False), {"date"})
        self.assertNotEqual(python["date"], python_reading(data.replace(b"-0100", b"-0200"))["date"])
        late = "Fri, 31 Dec 9999 23:59:59 -0100"  # and the instant of a saved tree's Date line
        self.assertEqual(instant(late), instant(late))
        self.assertNotIn(instant(late), (None, instant(late.replace("-0100", "-0200"))))


def saved_text(m):
    import io
    out = io.BytesIO()
    m.save(out)
    return out.getvalue()


class DateAtTheEdgesTest(unittest.TestCase):
    """A Date whose instant lies past the last one datetime holds reads as no date to the model
    (its DateTime holds no such instant) and as written to Python (its datetime cannot give it in
    UTC): the difference is the allowed kind, in a message and none in one embedded in it; a date a
    minute inside the edge is read by both, and a reading that lost it differs in its date. (A
    year written 0001 reads as 2001 to both.)"""

    UTC = datetime.timezone.utc
    DATES = [("past the last instant", b"Fri, 31 Dec 9999 23:59:09 -0001", None),
             ("past it by hours", b"Fri, 31 Dec 9999 20:00:00 -0500", None),
             ("the last minute", b"Fri, 31 Dec 9999 23:58:09 -0001", datetime.datetime(9999, 12, 31, 23, 59, 9, tzinfo=UTC)),
             ("the last hours", b"Fri, 31 Dec 9999 18:00:00 -0500", datetime.datetime(9999, 12, 31, 23, tzinfo=UTC))]

    def test_a_date_outside_the_years_is_none_to_both_and_one_inside_is_read_and_its_loss_seen(self):
        for what, date, want in self.DATES:
            for shape, text in (("top", b"Date: " + date + b"\nFrom: a@x.org\n\nx\n"),
                                ("embedded", b"From: a@x.org\nContent-Type: message/rfc822\n\nDate: " + date +
                                 b"\nFrom: b@x.org\n\ny\n")):
                with self.subTest(what, shape=shape):
                    ours, python = mail_reading(load_stream(text)), python_reading(text)
                    diffs = differences(ours, python)
                    if want is None and shape == "top":  # (an embedded message is Python's reading on both sides)
                        self.assertEqual(kinds_of(diffs, text, False), {"a Date past a DateTime's last day read as none"})
                    else:
                        self.assertEqual(diffs, [])
                    if shape == "top":
                        self.assertEqual(python["date"] if want else python["date"][0], want or "past the range")
                    if shape == "top" and want is not None:
                        self.assertEqual([d[0] for d in differences(dict(ours, date=None), python)], ["date"])
        self.assertEqual(edit_fuzz.check_input(b"Content-Type:message/rfc822\n\nDate:31 Dec 9999 23:59:9-1",
                                               edit_fuzz.reads_rng(33000, 431)), [])
        # a Date written anew in UTC is the one read, inside the edge, and not one read past it
        for read, want in (("Fri, 31 Dec 9999 22:59:00 -0100", True), ("Fri, 31 Dec 9999 23:59:59 -1200", False)):
            with self.subTest(read=read):
                ours, python = _entity([("date", "Fri, 31 Dec 9999 23:59:00 +0000")]), _entity([("date", read)])
                d = [x for x in tree_differences(ours, python) if x[:2] == ("", "header date")]
                self.assertEqual(kind_of_saved(d[0], ours, python) == "the Date written anew in UTC", want)


RICH_CHANGES = [  # (text, its change, where the tree sees it)
    (b"Received: two\n", b"", ("", "header received")),
    (b"X-Seq: 1\nX-Seq: 2", b"X-Seq: 2\nX-Seq: 1", ("", "header x-seq")),
    (b"Received: one\nFrom: Ann <a@x.org>\n", b"From: Ann <a@x.org>\nReceived: one\n", ("", "header order")),
    (b"g: b@y.org", b"b@y.org", ("", "header to")), (b"preamble text", b"preamble", ("", "preamble")),
    (b"epilogue text", b"epilogue", ("", "epilogue")),
    (b"multipart/mixed", b"multipart/alternative", ("", "header content-type")),
    (b"Content-ID: <c1@x.org>\n", b"", ("2", "header content-id")),
    (b"Content-ID: <c1@x.org>\n", b"Content-ID: <c1@x.org>\nContent-Description: d\n",
     ("2", "header content-description")),
    (b"YSxiDQpjLGQNCg==", b"YSxiCmMsZAo=", ("2", "bytes")), (b"\ntext\n", b"\ntext.\n", ("1", "bytes")),
    (b"Subject: inner", b"Subject: inner.", ("3.m1", "header subject")),
    (b"Content-Transfer-Encoding: 8bit\n\ntext", b"Content-Transfer-Encoding: quoted-printable\n\ntext",
     ("1", "header content-transfer-encoding")),
    (b"X-Folded: over\n two lines", b"X-Folded: over two lines", ("", "header text x-folded")),
    (b"Subject: inner", b"Subject: =?us-ascii?q?inner?=", ("3.m1", "header text subject")),
    (b"name=sheet.csv", b"name=other.csv", ("2", "header content-type")),
]


class TreeDefinitionTest(unittest.TestCase):
    """The tree reading holds every header in order with its repeats, the multipart tree with its
    subtypes, preamble and epilogue, each part's own headers and each leaf's bytes (CR LF kept in
    a base64 text): a change of one is seen there, and nowhere else."""

    def test_one_change_is_seen_where_it_is(self):
        base = tree(RICH)
        self.assertEqual(tree_differences(tree(RICH), base), [])
        self.assertEqual(tree_differences(base, base), [])
        for old, new, where in RICH_CHANGES:
            with self.subTest(change=new):
                changed = RICH.replace(old, new, 1)
                self.assertNotEqual(changed, RICH)
                self.assertEqual([d[:2] for d in tree_differences(tree(changed), base)], [where])

    def test_the_order_of_the_lines_both_hold_is_compared_whatever_their_counts(self):
        # a line more (or fewer) of a name, and the lines both hold in another order
        moved = RICH.replace(b"Received: one\nFrom: Ann <a@x.org>\n", b"From: Ann <a@x.org>\nReceived: one\n", 1)
        for changed in (moved.replace(b"X-Seq: 2\n", b"X-Seq: 2\nX-Seq: 3\n"), moved.replace(b"Received: two\n", b"")):
            with self.subTest(changed=changed[:60]):
                whats = [d[1] for d in tree_differences(tree(changed), tree(RICH))]
                self.assertIn("header order", whats)
                self.assertEqual(len(whats), 2)
        # a line more at the end is no change of order
        more = RICH.replace(b"X-Seq: 2\n", b"X-Seq: 2\nX-Seq: 3\n")
        self.assertEqual([d[1] for d in tree_differences(tree(more), tree(RICH))], ["header x-seq"])

    def test_line_ends_are_the_files_but_in_base64(self):
        crlf = RICH.replace(b"\n", b"\r\n")
        self.assertEqual(tree_differences(tree(crlf), tree(RICH)), [])
        self.assertEqual(tree_differences(tree(RICH.replace(b"\n", b"\r")), tree(RICH)), [])
        self.assertEqual(tree(RICH)["body"][3][1]["body"], ("bytes", b"a,b\r\nc,d\r\n"))


RICH = (b"Received: one\nFrom: Ann <a@x.org>\nTo: g: b@y.org, c@y.org;, d@y.org\nSubject: s\n"
        b"Date: Mon, 28 Dec 2026 10:00:00 +0000\nMessage-ID: <1@x.org>\nReceived: two\nX-Seq: 1\nX-Seq: 2\n"
        b"X-Folded: over\n two lines\n"
        b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\npreamble text\n--b\n"
        b"Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\ntext\n--b\n"
        b"Content-Type: text/csv; name=sheet.csv\nContent-Transfer-Encoding: base64\n"
        b"Content-Disposition: attachment; filename=a.csv\nContent-ID: <c1@x.org>\n\nYSxiDQpjLGQNCg==\n--b\n"
        b"Content-Type: message/rfc822\nContent-Transfer-Encoding: 8bit\nContent-Disposition: attachment\n\n"
        b"From: i@x.org\nSubject: inner\n\ninner text\n--b--\nepilogue text\n")


def _entity_edit(entity, path, edit):
    """The tree with the entity at `path` (a list of child indexes) given by edit(entity)."""
    if not path:
        return edit(entity)
    b = entity["body"]
    if b[0] == "bytes" or path[0] >= len(b[-1]):
        return entity  # a message of another shape: nothing there to change
    kids = list(b[-1])
    kids[path[0]] = _entity_edit(kids[path[0]], path[1:], edit)
    return dict(entity, body=b[:-1] + (tuple(kids),))


def _headers(edit, path=()):
    return lambda t: _entity_edit(t, list(path), lambda e: dict(e, headers=tuple(edit(list(e["headers"])))))


def _body(edit, path=()):
    return lambda t: _entity_edit(t, list(path), lambda e: dict(e, body=edit(e["body"])))


def _value(name, edit):
    return lambda hs: [(k, edit(v) if k == name else v) for k, v in hs]


def _view(field, edit):
    return lambda r: dict(r, **{field: edit(r[field])})


# The oracle's own mutants: the module's side of a reading made to lose or change one thing it
# holds; each must make the run fail (an input partial, or a kind over what the run gave before),
# but where the save makes that loss itself (its kind, in KNOWN, taken by the run before).
ORACLE_MUTANTS = {
    "a header line dropped": (None, _headers(lambda hs: [h for h in hs if h[0] != "x-seq"][:len(hs) - 1])),
    "the header order changed": (None, _headers(lambda hs: sorted(hs, key=lambda h: h[0] != "x-seq"))),
    "repeats of a name reversed": (None, _headers(lambda hs: [(k, {"1": "2", "2": "1"}.get(v, v) if k == "x-seq" else v)
                                                             for k, v in hs])),
    "a header's text changed": (None, _headers(_value("received", lambda v: v + "x"))),
    "a group's name lost": (None, _headers(_value("to", lambda v: tuple((None, b) for _, b in v)))),
    "an address changed": (None, _headers(_value("from", lambda v: ((None, (("z@x.org", "Ann"),)),)))),
    "the preamble lost": (None, _body(lambda b: (b[0], "", b[2], b[3]) if b[0] == "multipart" else b)),
    "the epilogue lost": (None, _body(lambda b: (b[0], b[1], "", b[3]) if b[0] == "multipart" else b)),
    "a multipart's subtype changed": (None, _headers(_value("content-type", lambda v: ("multipart/alternative", v[1])
                                                                if isinstance(v, tuple) else v))),
    "a part's parameter lost": (None, _headers(_value("content-type", lambda v: (v[0], ()) if isinstance(v, tuple)
                                                      else v), (1,))),
    "a part's own header lost": (None, _headers(lambda hs: [h for h in hs if h[0] != "content-id"], (1,))),
    "a leaf's bytes changed": (None, _body(lambda b: ("bytes", b[1] + b"x") if b[0] == "bytes" else b, (0,))),
    "a text attachment's CR LF made LF": (None, _body(lambda b: ("bytes", b[1].replace(b"\r\n", b"\n"))
                                                      if b[0] == "bytes" else b, (1,))),
    "a part lost": (None, _body(lambda b: b[:-1] + (b[-1][:-1],) if b[0] != "bytes" else b)),
    "two parts swapped": (None, _body(lambda b: b[:-1] + ((b[-1][1], b[-1][0]) + b[-1][2:],)
                                      if b[0] == "multipart" and len(b[-1]) > 1 else b)),
    "an embedded message's header changed": (None, _headers(_value("subject", lambda v: v + "x"), (2, 0))),
    "a To mailbox lost": (_view("to", lambda v: v[:-1]), None),
    "an invented display name": (_view("from", lambda v: [(a, n or "Invented") for a, n in v]), None),
    "a text's character lost": (_view("parts", lambda ps: [p[:6] + (p[6][:-1],) if isinstance(p[6], str) and p[6]
                                                           else p for p in ps]), None),
    "a part's bytes changed": (_view("parts", lambda ps: [p[:6] + ("0" + p[6][1:],) if isinstance(p[6], str) and
                                                          not p[0].startswith("text/") else p for p in ps]), None),
    "a file name changed": (_view("parts", lambda ps: [p[:4] + (p[4][:-1],) + p[5:] if p[4] else p for p in ps]), None),
    "a disposition lost": (_view("parts", lambda ps: [p[:2] + (None,) + p[3:] if p[5] else p for p in ps]), None),
    "a list of the model reversed": (_view("order", lambda o: (o[0], tuple(g[::-1] for g in o[1]))), None),
    "the date moved": (_view("date", lambda d: d and d + datetime.timedelta(hours=1)), None),
    "a header value lost": (_view("headers", lambda hs: {k: v[:-1] for k, v in hs.items()}), None),
}



def _unfolded(entity):
    """Every header line of every entity written unfolded, its values alike."""
    b = entity["body"]
    body = b[:-1] + (tuple(_unfolded(k) for k in b[-1]),) if b[0] != "bytes" else b
    return dict(entity, texts=tuple(t.replace("\n", "") for t in entity["texts"]), body=body)


def _embedded_head_dropped(entity):
    """The first header line of each embedded message dropped."""
    b = entity["body"]
    if b[0] == "bytes":
        return entity
    kids = tuple(_embedded_head_dropped(k) for k in b[-1])
    if b[0] == "message":
        kids = tuple(dict(k, headers=k["headers"][1:], texts=k["texts"][1:]) for k in kids)
    return dict(entity, body=b[:-1] + (kids,))


def _type_name_as_file_name(parts):
    return [p[:1] + (tuple((k, p[4] if k == "name" and p[4] else v) for k, v in p[1]),) + p[2:] for p in parts]


# The mutants of a writer or reader of the module (the first two on a save after an edit alone): each
# must fail the run as the oracle sees edits.
EDIT_MUTANTS = {
    "an untouched folded header written unfolded": (None, None, _unfolded),
    "an embedded message's first header line dropped": (None, None, _embedded_head_dropped),
    "the model's preamble unread": (_view("preamble", lambda p: ""), None),
    "the model's epilogue unread": (_view("epilogue", lambda p: ""), None),
    "a Content-Type name read as the file name": (_view("parts", _type_name_as_file_name), None),
    "an .eml's envelope line dropped on an unchanged save": (None, lambda t: dict(t, envelope=None)),
    "an .eml's envelope line dropped on a save after an edit": (None, None, lambda t: dict(t, envelope=None)),
}


class OracleMutantTest(unittest.TestCase):
    """The oracle sees what it holds: each of its mutants fails a run over a message that holds
    every kind of thing (RICH) and the first inputs of the default seed."""

    def test_each_mutant_of_the_reading_fails_the_run(self):
        given = [(-1, RICH), (-2, BASE), (-3, ENVELOPE + BASE)] + list(inputs(1, 5))
        base = run(1, 0, given)
        self.assertEqual([label for label, _, _ in base.partial], [])
        self.assertGreaterEqual(base.edited, 2)
        for name, mutant in list(ORACLE_MUTANTS.items()) + list(EDIT_MUTANTS.items()):
            with self.subTest(mutant=name):
                counts = run(1, 0, given, mutant)
                grew = [k for k, n in counts.allowed.items() if n > base.allowed.get(k, 0)]
                self.assertTrue(counts.partial or grew, "the oracle does not see: " + name)
                if len(mutant) == 3:  # seen on the edited save
                    self.assertIn(", edited", " ".join(label for label, _, _ in counts.partial))


def _part(media="image/gif", params=(), disposition=None, dparams=(), name=None, cid=None, content="d1"):
    return (media, params, disposition, dparams, name, cid, content)


def _entity(headers, body=b"x"):
    return {"headers": tuple(headers), "body": ("bytes", body) if isinstance(body, bytes) else body}


def _text(charset, body, **more):
    return _entity([("content-type", ("text/plain", (("charset", charset),)))] + list(more.items()), body)


def _mixed(*kids, head=()):
    return _entity(list(head) + [("content-type", ("multipart/mixed", ()))], ("multipart", "", "", kids))


def _related(*kids):
    return _entity([("content-type", ("multipart/related", ()))], ("multipart", "", "", kids))


BOX = lambda *boxes: ((None, tuple(boxes)),)


SECTIONS = b"Content-Disposition: attachment;\n filename*0*=long%2\\0long;\n filename*1*=%20long.bin\n\n"
QP = (b"MIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: quoted-printable\n\n"
      b"%s\n")
UTF8_QP = QP.replace(b"us-ascii", b"utf-8")
BINARY_QP = (b"MIME-Version: 1.0\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: quoted-printable\n\n"
             b"%s")


class AllowanceEdgeTest(unittest.TestCase):
    """Each allowance and each kind of a save takes its case, and a loss just outside it is not
    taken (it is partial, or an open kind that is counted)."""

    # (kind, (ours part, Python's part, saved), the same just outside)
    VIEW = [
        ("a body's parameters lost", (_part("text/plain", content="t"), _part("text/plain", (("format", "flowed"),),
                                                                             content="t"), False),
         (_part("text/plain", name="a.txt", content="t"),
          _part("text/plain", (("format", "flowed"),), name="a.txt", content="t"), False)),
        ("a body's parameters lost", (_part("text/plain", content="t"), _part("text/plain", (("delsp", "yes"),),
                                                                             content="t"), False),
         (_part("text/plain", content="t"), _part("text/plain", (("x-id", "1"),), content="t"), False)),
        ("a body's disposition lost", (_part("text/plain", content="t"), _part("text/plain", (), "inline", content="t"),
                                       False),
         (_part("text/plain", content="t"), _part("text/plain", (), "attachment", content="t"), False)),
        ("a linked resource's disposition lost", (_part(cid="c"), _part(disposition="inline", cid="c"), False),
         (_part(cid="c"), _part(disposition="inline", dparams=(("size", "3"),), cid="c"), False)),
        ("a linked resource's parameter values unread", (_part(params=(("x", None),), cid="c"),
                                                         _part(params=(("x", "1"),), cid="c"), False),
         (_part(params=(("x", "2"),), cid="c"), _part(params=(("x", "1"),), cid="c"), False)),
        # the model holds no disposition and the save gives attachment; a disposition the save drops is a loss
        ("a disposition written as attachment", (_part(disposition="attachment"), _part(), LOADED),
         (_part(disposition="attachment"), _part(), READ)),
        ("a disposition written as attachment", (_part(), _part(disposition="attachment"), READ),
         (_part(), _part(disposition="attachment"), LOADED)),
        ("a CR before a delimiter", (_part("text/plain", content="t"), _part("text/plain", content="t\r"), False),
         (_part("text/plain", content="t"), _part("text/plain", content="t\r\r"), False)),
    ]

    def test_each_allowance_of_a_reading_takes_its_case_and_not_the_next(self):
        for kind, inside, outside in self.VIEW:
            with self.subTest(kind=kind):
                self.assertIn(kind, ALLOWANCES)
                self.assertEqual(part_kind(*inside, False), {kind})
                self.assertNotIn(kind, part_kind(*outside, False))
                self.assertFalse(set(part_kind(*outside, False)) <= set(ALLOWANCES))
                if inside[2]:  # a kind of a saved text alone
                    self.assertNotIn(kind, part_kind(inside[0], inside[1], False, False))
        kind = "a file name written as the Content-Type's name too"
        self.assertIn(kind, ALLOWANCES)
        mine, written = _part(name="a.gif"), _part(params=(("name", "a.gif"),), name="a.gif")
        self.assertEqual(part_kind(mine, written, True, False), {kind})
        self.assertNotEqual(part_kind(mine, written, False, False), {kind})  # only of a text the module saved
        self.assertNotIn(kind, part_kind(mine, _part(params=(("name", "b.gif"),), name="a.gif"), True, False))
        self.assertNotIn(kind, part_kind(_part(params=(("x", "1"),), name="a.gif"), written, True, False))
        said = b"Cc: a@x.org (Ann)\n\n"
        for ours, python, data, kind in (
                ([(None, "not an address")], [("not an address", None)], b"", "a mailbox with no address read as a name"),
                ([(None, "not an adress")], [("not an address", None)], b"", "an address"),
                ([(None, "\\")], [('"\\\\"', None)], b"", "a mailbox with no address read as a name"),
                ([(None, "\\\\")], [('"\\\\"', None)], b"", "an address"),
                ([("a@x.org", "Ann")], [("a@x.org", None)], said, "a comment read as the display name"),
                ([("a@x.org", "Invented")], [("a@x.org", None)], said, "an address"),
                ([("a@x.org", "Ann")], [("a@x.org", None)], b"Cc: a@x.org\n\nAnn\n", "an address")):
            with self.subTest(ours=ours, data=data):
                self.assertEqual(address_kind(ours, python, data), kind)

    RELATED = b"Content-Type: multipart/related\n\n--b\nContent-ID: <r1@x.org\n"
    CLOSED_FIRST = b"Content-Type: multipart/alternative; boundary=b\n\n--b-not\nbody\n--b--\n"
    UTF16 = b'Content-Type: text/plain; charset="utf-16"\nContent-Transfer-Encoding: '
    # (kind, (ours part, Python's part, the mutated text), the same just outside)
    MUTATED_CASES = [
        ("a name of a section number out of range read as none",
         (_part(content="t"), _part(name="", content="t"), b"; name*99999999999=x"),
         (_part(content="t"), _part(name="", content="t"), b"; name*9=x")),
        ("a file name whose first RFC 2231 section was cut read as none",
         (_part(), _part(name="long.bin"), b"filename*1*=%20long; filename*2*=.bin"),
         (_part(), _part(name="long.bin"), b"filename*0*=utf-8''a; filename*1*=%20long")),
        ("a file name ending in a blank kept with it",
         (_part(name="long "), _part(name="long"), b""), (_part(name="lon "), _part(name="long"), b"")),
        ("a media type that is no token read as text/plain",
         (_part("text/plain", content="t"), _part("text/h\\tml", content="d"), b""),
         (_part("text/plain", content="t"), _part("text/html", content="d"), b"")),
        ("a disposition type a mutation split kept whole",
         (_part(disposition="attachm ent"), _part(disposition="attachm"), b""),
         (_part(disposition="attachment"), _part(disposition="attachm"), b"")),
        ("a related's picture whose Content-ID a mutation cut read as a linked resource",
         (_part(), _part(disposition="inline"), RELATED),
         (_part(), _part(disposition="inline"), RELATED.replace(b"related", b"mixed"))),
        ("a run of \"=\" in quoted-printable text decoded otherwise",
         (_part(content="a====b"), _part(content="a==b"), b""), (_part(content="a====b"), _part(content="a==c"), b"")),
        ("a linked resource's disposition given a parameter",
         (_part(cid="c"), _part(disposition="inline", dparams=(("x-extra", "1"),), cid="c"),
          b"multipart/related\nContent-Disposition: inline; x-extra=1"),
         (_part(cid="c"), _part(disposition="attachment", dparams=(("x-extra", "1"),), cid="c"),
          b"multipart/related\nContent-Disposition: inline; x-extra=1")),
        ("a multipart closed before its first delimiter read with no part",
         (None, _part("text/plain", content="--b-not\nbody\n"), CLOSED_FIRST),
         (None, _part("text/plain", content="--b-not\nbody\n"), CLOSED_FIRST.replace(b"\n\n", b"\n\n--b\n"))),
        ("a text labelled UTF-16 that is not read by its line breaks",
         (_part("text/plain", content="a\nb"), _part("text/plain", content="ab"), UTF16 + b"8bit"),
         (_part("text/plain", content="a\nb"), _part("text/plain", content="ab"), UTF16 + b"base64")),
        ("a quoted-printable soft break ended by a bare CR read as one",
         (_part(content="from hello 0"), _part(content="from hel\ufffd"), b"from hel=\rlo 0"),
         (_part(content="from hello 0"), _part(content="from hel\ufffd"), b"from hel=\r\nlo 0")),
        ("a multipart whose media type a byte edit broke read as its text",
         (_part("text/plain", content="--n\nContent-Type: multipart/mixed; boundary=m\n"), _part(content="t"),
          b"Content-Type: multipart/mix\t\ted; boundary=n\n"),
         (_part("text/plain", content="--n\nContent-Type: multipart/mixed; boundary=m\n"), _part(content="t"),
          b"Content-Type: multipart/mixed; boundary=n\n")),
        ("a file name after a value with no \";\" before it read as none",
         (_part(), _part(name="long.bin"), b'attachment; name="x"\n filename*0*=us-ascii\'\'long.bin'),
         (_part(), _part(name="long.bin"), b'attachment; name="x";\n filename*0*=us-ascii\'\'long.bin')),
        ("a run of \"=\" a byte edit put in an RFC 2231 section kept in the name",
         (_part(name="r%====A9sum.txt"), _part(name="r%sum.txt"), b""),
         (_part(name="r%====A9sum.txt"), _part(name="r%um.txt"), b"")),
        ("a byte that is no attribute character a byte edit put in an RFC 2231 section kept in the name",
         (_part(name="long%2\\0long long.bin"), _part(name="long%2 long.bin"), SECTIONS),
         (_part(name="long%2\\0long long.bin"), _part(name="long%2 long.bin"), SECTIONS.replace(b"\\", b""))),
        ("a \"==\" at a quoted-printable line end decoded otherwise",
         (_part("text/plain", content="hg=xy\n"), _part("text/plain", content="hg=\nxy\n"), QP % b"hg==\nxy"),
         (_part("text/plain", content="hg=xy\n"), _part("text/plain", content="hg=\nxy\n"), QP % b"hg=3D\nxy")),
        ("a \"==\" at a quoted-printable line end decoded otherwise",  # beside 8-bit text
         (_part("text/plain", content="hg=\u00e9xy\n"), _part("text/plain", content="hg=\n\u00e9xy\n"),
          UTF8_QP % b"hg==\n\xc3\xa9xy"),
         (_part("text/plain", content="hg=\u00e9xy\n"), _part("text/plain", content="hg=\n\u00e9xy\n"),
          UTF8_QP % b"hg=3D\n\xc3\xa9xy")),
        ("a \"==\" at a quoted-printable line end decoded otherwise",
         (_part(content=digest(b"hg=xy")), _part(content=digest(b"hg=\nxy")), BINARY_QP % b"hg==\nxy"),
         (_part(content=digest(b"hg=xz")), _part(content=digest(b"hg=\nxy")), BINARY_QP % b"hg==\nxy")),
        ("a body's parameter a mutation put there lost",
         (_part("text/plain", content="t"), _part("text/plain", (("charsgt", "x"), ("x-extra", "1")), content="t"), b""),
         (_part("text/plain", content="t"), _part("text/plain", (("charsgt", "x"), ("x-id", "1")), content="t"), b"")),
        ("a body's parameter a mutation put there lost",
         (_part("text/plain", content="t"), _part("text/plain", (("acharset", "x"),), content="t"), b""),
         (_part("text/plain", content="t"), _part("text/plain", (("aacharset", "x"),), content="t"), b"")),
        ("RFC 2231 sections after a file name value with no \";\" before them read as its text",
         (_part(name="%zz filename*0*=us-ascii''long.bin"), _part(name="%zz long.bin"),
          b"attachment; filename*=utf-8''%zz\n filename*0*=us-ascii''long.bin"),
         (_part(name="%zz filename*0*=us-ascii''long.bin"), _part(name="%zz long.bin"),
          b"attachment; filename*=utf-8''%zz;\n filename*0*=us-ascii''long.bin")),
        ("a linked resource's file name read as its type's name",
         (_part(params=(("name", "%zz"),), name="%zz", cid="c"), _part(params=(("name", 'a"b.txt'),), name="%zz", cid="c"),
          b""),
         (_part(params=(("name", "%zz"),), name="%zz"), _part(params=(("name", 'a"b.txt'),), name="%zz"), b"")),
        ("a run of \"=\" a byte edit put in an RFC 2231 section kept with the rest of the section",
         (_part(name="long%2====0long long.bin"), _part(name="long%2.bin"),
          b"filename*0*=us-ascii''long%2====0long%20long;\n filename*1*=.bin"),
         (_part(name="long%2====0long long.bin"), _part(name="long%2.bin"),
          b"filename*0*=us-ascii''long%2====0long%20lung;\n filename*1*=.bin")),
    ]
    # (kind, (ours, Python's, the mutated text) of an embedded message's part, the same just outside)
    EMBEDDED_CASES = [
        ("a text in a multipart whose boundary an enclosing one uses too given a line break by Python",
         (_part(content="t"), _part(content="t\n"), b"boundary=w0\n\n--w0\nboundary=w0\n\n--w0\nt\n--w0--\n--w0--\n"),
         (_part(content="t"), _part(content="t\n"), b"boundary=w0\n\n--w0\nboundary=w1\n\n--w1\nt\n--w1--\n--w0--\n")),
        ("an embedded message's last text, its multipart unclosed, given the delimiter's line break by Python",
         (_part(content="t\n"), _part(content="t\n\n"), b"Content-Type: multipart/mixed; boundary=w0\n\nt\n"),
         (_part(content="t\n"), _part(content="t\n\n"), b"Content-Type: multipart/mixed; boundary=w0\n\n--w0\nt\n--w0--\n")),
        ("a part sent as lines in an embedded message of mixed line ends read with LF line breaks",
         (_part("application/pdf", content="d1"), _part("application/pdf", content="d2"), b"a\r\nb\rc"),
         (_part("application/pdf", content="d1"), _part("application/pdf", content="d2"), b"a\r\nb\r\nc")),
    ]

    TAKEN = {k for k, _, _ in MUTATED_CASES + EMBEDDED_CASES} | {
        "a Date whose zone a byte edit made no zone read as none",
        "a stray \">\" after a display name read as ending a mailbox of no address",
        "a backslash a byte edit put in a display name kept in it",
        "a text a cut left without a line break saved with one", "an address list item of \"=\" runs kept as a mailbox",
        "blanks a mutation put in an address read as folding white space",
        "a mailbox with an unclosed comment in its brackets read as none",
        "a multipart closed before its first delimiter read with the rest as its epilogue",
        "a run of tabs a byte edit put in a Date's time or zone read as no date",
        "a header a bit flip of its line break joined to an address line read as more mailboxes",
        "a Date whose value a byte edit began with a symbol read as none"}

    def test_each_kind_of_a_mutated_text_takes_its_case_and_not_the_next(self):
        for kind, inside, outside in self.MUTATED_CASES:
            with self.subTest(kind=kind):
                self.assertIn(kind, MUTATED_KINDS)
                self.assertEqual(mutated_part_kind(*inside), kind)
                self.assertIsNone(mutated_part_kind(*outside))
                self.assertEqual(mutated_part_kind(*inside, saved=True), kind)
        for kind, inside, outside in self.EMBEDDED_CASES:
            with self.subTest(kind=kind):
                self.assertIn(kind, MUTATED_KINDS)
                self.assertEqual(mutated_part_kind(*inside, embedded=True), kind)
                self.assertIsNone(mutated_part_kind(*outside, embedded=True))
                self.assertNotEqual(mutated_part_kind(*inside), kind)  # a part of the message itself
        when = datetime.datetime(1977, 11, 22, 18, 42, 54)
        kind = "a Date whose zone a byte edit made no zone read as none"
        self.assertIn(kind, MUTATED_KINDS)
        self.assertEqual(mutated_date_kind(None, when, b"Date: Tue, 22 Nov 1977 18:42:54 -\xb1145\n\n"), kind)
        self.assertIsNone(mutated_date_kind(None, when, b"Date: Tue, 22 Nov 1977 18:42:54 -0000\n\n"))
        self.assertIsNone(mutated_date_kind(None, when.replace(tzinfo=datetime.timezone.utc),
                                            b"Date: Tue, 22 Nov 1977 18:42:54 -\xb1145\n\n"))
        kind = "a stray \">\" after a display name read as ending a mailbox of no address"
        split = [(None, "J\u00f6rg"), ("u@x.org", None)]
        self.assertEqual(mutated_address_kind(split, [('"J\u00f6rg"', None)], b"To: J\xc3\xb6rg> <u@x.org>"), kind)
        self.assertIsNone(mutated_address_kind(split, [('"J\u00f6rg"', None)], b"To: J\xc3\xb6rg <u@x.org>"))
        self.assertIsNone(mutated_address_kind(split, [('"Ann"', None)], b"To: J\xc3\xb6rg> <u@x.org>"))
        kind = "a backslash a byte edit put in a display name kept in it"
        slashed = b"To: Ann Lee\\ <a@x.org>"
        self.assertEqual(mutated_address_kind([("a@x.org", "Ann Lee\\")], [('"Ann Lee\\\\"', None)], slashed), kind)
        self.assertIsNone(mutated_address_kind([("a@x.org", "Ann Leo\\")], [('"Ann Lee\\\\"', None)], slashed))
        self.assertIsNone(mutated_address_kind([("a@x.org", "Ann Lee\\")], [('"Ann Lee\\\\"', None)],
                                               b"To: Ann Lee <a@x.org>"))
        self.assertEqual(mutated_address_kind([("a@x.org", "\\O'Brien")], [('"\\\\O\'Brien"', None)],
                                              b"To: \\O'Brien <a@x.org>"), kind)
        blob = [_part("text/plain", content="--b\nContent-Type: text/plain\n\nhello there\n--b--")]
        broken = b"Content-Type: multipart/:mixed; boundary=b\n"
        self.assertTrue(broken_multipart_read_as_text(blob, [_part("text/plain", content="hello there")], broken))
        self.assertFalse(broken_multipart_read_as_text(blob, [_part("text/plain", content="hello there")],
                                                       broken.replace(b":", b"")))
        self.assertFalse(broken_multipart_read_as_text(blob, [_part("text/plain", content="hello where")], broken))
        kind = "a run of tabs a byte edit put in a Date's time or zone read as no date"
        self.assertEqual(mutated_date_kind(None, when, b"Date: Thu, 28 Dec 2017 22:4\t\t\t3:32 -0415\n\n"), kind)
        self.assertIsNone(mutated_date_kind(None, when, b"Date: Thu, 28 Dec 2017 22:4\t3:32 -0415\n\n"))
        self.assertIsNone(mutated_date_kind(None, when, b"Date: Thu, 28 Dec 2017 22:43:32 -0415\n\nx\t\t1\n"))
        kind = "a multipart closed before its first delimiter read with the rest as its epilogue"
        closed = b"Content-Type: multipart/mixed; boundary=b\n\n--b--\nrest\n--b\nmore\n"
        self.assertEqual(mutated_epilogue_kind("rest\n--b\nmore", "", closed), kind)
        self.assertIsNone(mutated_epilogue_kind("rest\n--b\nmore", "", closed.replace(b"--b--", b"--b")))
        self.assertIsNone(mutated_epilogue_kind("more", "", closed))  # not what follows the closing delimiter
        self.assertIsNone(mutated_epilogue_kind("rest\n--b\nmore", "rest", closed))
        kind = "a text a cut left without a line break saved with one"
        self.assertIn(kind, MUTATED_KINDS)
        self.assertEqual(mutated_part_kind(_part(content="t\n"), _part(content="t"), b"", True), kind)
        self.assertEqual(mutated_part_kind(_part(content="t"), _part(content="t\n"), b"", True), kind)
        self.assertIsNone(mutated_part_kind(_part(content="t\n\n"), _part(content="t"), b"", True))
        self.assertIsNone(mutated_part_kind(_part(content="t\n"), _part(content="t"), b""))
        runs = ("=" * 80, None)
        kind = "an address list item of \"=\" runs kept as a mailbox"
        self.assertIn(kind, MUTATED_KINDS)
        self.assertEqual(mutated_address_kind([("a@x.org", None), runs], [("a@x.org", None)]), kind)
        self.assertIsNone(mutated_address_kind([("b@x.org", None), runs], [("a@x.org", None)]))
        self.assertIsNone(mutated_address_kind([("a@x.org", None), ("==x", None)], [("a@x.org", None)]))
        blanks = b"To: Bob <b@y.o\t\t\trg>"
        kind = "blanks a mutation put in an address read as folding white space"
        self.assertEqual(mutated_address_kind([("b@y.org", "Bob")], [("b@y.o", "Bob")], blanks), kind)
        self.assertIsNone(mutated_address_kind([("b@y.org", "Bob")], [("b@y.o", "Bob")], b"To: Bob <b@y.org>"))
        self.assertIsNone(mutated_address_kind([("b@y.org", "Bob")], [("b@y.o", "Ann")], blanks))
        kind = "a header a bit flip of its line break joined to an address line read as more mailboxes"
        joined = [("a@x.org", None), ("b@y.org", "Doe")]
        self.assertEqual(mutated_address_kind(joined, [("a@x.org", None)], b"To: a@x.org\x8aReply-To: Doe <b@y.org>\n\n"),
                         kind)
        self.assertIsNone(mutated_address_kind(joined, [("a@x.org", None)], b"To: a@x.org\nReply-To: Doe <b@y.org>\n\n"))
        self.assertIsNone(mutated_address_kind(joined, [("c@x.org", None)], b"To: a@x.org\x8aReply-To: Doe <b@y.org>\n\n"))
        kind = "a Date whose value a byte edit began with a symbol read as none"
        self.assertEqual(mutated_date_kind(None, when, b"Date:$Sun, 02 Jul 2017 12:52:22 +0430\n\n"), kind)
        self.assertIsNone(mutated_date_kind(None, when, b"Date: Sun, 02 Jul 2017 12:52:22 +0430\n\n"))
        kind = "a mailbox with an unclosed comment in its brackets read as none"
        self.assertEqual(mutated_address_kind([], [("Ann", None)], b"From: Ann <(a@x.org>"), kind)
        self.assertIsNone(mutated_address_kind([], [("Ann", None)], b"From: Ann <a@x.org>"))
        for kind in MUTATED_KINDS:
            self.assertIn(kind, self.TAKEN, "a kind of a mutated text with no edge case")
        for kind in MUTATED_OPEN:  # no row keyed by a field: each is a kind named by its reason
            self.assertIn(kind, MUTATED_KINDS)

    # (kind, (path, what, ours tree, Python's tree), the same just outside: its kind None or another)
    SAVED_CASES = [
        ("the Date written anew in UTC",
         ("", "header date", _entity([("date", "Mon, 28 Dec 2026 09:00:00 +0000")]),
          _entity([("date", "Mon, 28 Dec 2026 10:00:00 +0100")])),
         ("", "header date", _entity([("date", "Mon, 28 Dec 2026 10:00:00 +0000")]),
          _entity([("date", "Mon, 28 Dec 2026 10:00:00 +0100")]))),
        ("the fields the model holds written in an order of its own",
         ("", "header order", _entity([("subject", "s"), ("from", "a"), ("x-a", "1"), ("x-b", "2")]),
          _entity([("from", "a"), ("x-a", "1"), ("subject", "s"), ("x-b", "2")])),
         ("", "header order", _entity([("subject", "s"), ("from", "a"), ("x-b", "2"), ("x-a", "1")]),
          _entity([("from", "a"), ("x-a", "1"), ("subject", "s"), ("x-b", "2")]))),
        ("a transfer encoding chosen anew",
         ("", "header content-transfer-encoding", _text("utf-8", b"x", **{"content-transfer-encoding": "8bit"}),
          _text("utf-8", b"x", **{"content-transfer-encoding": "base64"})),
         ("", "header content-transfer-encoding", _text("utf-8", b"y", **{"content-transfer-encoding": "8bit"}),
          _text("utf-8", b"x", **{"content-transfer-encoding": "base64"}))),
        ("text written as UTF-8",
         ("", "bytes", _text("utf-8", "caf\u00e9".encode()), _text("iso-8859-1", "caf\u00e9".encode("latin-1"))),
         ("", "bytes", _text("utf-8", "cafe".encode()), _text("iso-8859-1", "caf\u00e9".encode("latin-1")))),
        ("a part's MIME-Version left out (the message's header, RFC 2045 section 4)",
         ("1", "header mime-version", _mixed(_entity([])), _mixed(_entity([("mime-version", "1.0")]))),
         ("", "header mime-version", _mixed(), _entity([("mime-version", "1.0")], ("multipart", "", "", ())))),
        ("a file name written as the Content-Type's name too",
         ("", "header content-type", _entity([("content-type", ("image/gif", (("name", "a.gif"),))),
                                              ("content-disposition", ("attachment", (("filename", "a.gif"),)))]),
          _entity([("content-type", ("image/gif", ())),
                   ("content-disposition", ("attachment", (("filename", "a.gif"),)))])),
         ("", "header content-type", _entity([("content-type", ("image/gif", (("name", "b.gif"),))),
                                              ("content-disposition", ("attachment", (("filename", "a.gif"),)))]),
          _entity([("content-type", ("image/gif", ())),
                   ("content-disposition", ("attachment", (("filename", "a.gif"),)))]))),
        ("a part without disposition written as an attachment",
         ("", "header content-disposition", _entity([("content-disposition", ("attachment", ()))]), _entity([])),
         ("", "header content-disposition", _entity([("content-disposition", ("inline", ()))]), _entity([]))),
        ("a linked resource's inline disposition left out",
         ("1", "header content-disposition", _related(_entity([("content-id", "<c>")])),
          _related(_entity([("content-id", "<c>"), ("content-disposition", ("inline", ()))]))),
         ("1", "header content-disposition", _mixed(_entity([("content-id", "<c>")])),
          _mixed(_entity([("content-id", "<c>"), ("content-disposition", ("inline", ()))])))),
        ("a body's or a multipart's Content-Type parameter the model has no place for left out",
         ("", "header content-type", _entity([("content-type", ("text/plain", ()))]),
          _entity([("content-type", ("text/plain", (("format", "flowed"),)))])),
         ("", "header content-type", _entity([("content-type", ("text/plain", ()))]),
          _entity([("content-type", ("text/plain", (("format", "flowed"),))),
                   ("content-disposition", ("attachment", (("filename", "a.txt"),)))]))),
        ("repeated address lines written as one",
         ("", "header to", _entity([("to", BOX(("a@x.org", None), ("b@x.org", None)))]),
          _entity([("to", BOX(("a@x.org", None))), ("to", BOX(("b@x.org", None)))])),
         ("", "header to", _entity([("to", BOX(("a@x.org", None)))]),
          _entity([("to", BOX(("a@x.org", None))), ("to", BOX(("b@x.org", None)))]))),
        ("an empty group left out",
         ("", "header to", _entity([("to", BOX(("a@x.org", None)))]),
          _entity([("to", (("g", ()), (None, (("a@x.org", None),))))])),
         ("", "header to", _entity([("to", BOX(("a@x.org", None)))]),
          _entity([("to", (("g", (("b@x.org", None),)), (None, (("a@x.org", None),))))]))),
        ("a group's name lost",
         ("", "header to", _entity([("to", BOX(("a@x.org", None), ("b@x.org", None)))]),
          _entity([("to", (("g", (("a@x.org", None), ("b@x.org", None))),))])),
         ("", "header to", _entity([("to", BOX(("a@x.org", None)))]),
          _entity([("to", (("g", (("a@x.org", None), ("b@x.org", None))),))]))),
        ("a part's other headers left out",
         ("1", "header content-description", _mixed(_entity([])), _mixed(_entity([("content-description", "d")]))),
         ("1", "header content-id", _mixed(_entity([])), _mixed(_entity([("content-id", "<c>")])))),
        ("a text's CR line ends kept, in base64",
         ("", "bytes", _text("utf-8", b"a\rb\r"), _text("utf-8", b"a\nb\n")),
         ("", "bytes", _text("utf-8", b"a\rc\r"), _text("utf-8", b"a\nb\n"))),
    ]

    def test_each_kind_of_a_save_takes_its_case_and_not_the_next(self):
        for kind, inside, outside in self.SAVED_CASES:
            with self.subTest(kind=kind):
                self.assertIn(kind, SAVED)
                for case, want in ((inside, True), (outside, False)):
                    path, what, ours, python = case
                    d = [x for x in tree_differences(ours, python) if x[:2] == (path, what)]
                    self.assertEqual(len(d), 1, case)
                    self.assertEqual(kind_of_saved(d[0], ours, python) == kind, want, case)
        ours = _entity([("from", BOX(("a@x.org", "Ann")))])
        python = _entity([("from", BOX(("a@x.org", None)))])
        d = tree_differences(ours, python)[0]
        self.assertEqual(kind_of_saved(d, ours, python, b"From: a@x.org (Ann)\n\n"), "a comment written as the display name")
        self.assertIsNone(kind_of_saved(d, ours, python, b"From: a@x.org\n\n"))
        kind = "an empty body written before a part that is no text"
        pdf = _entity([("content-type", ("application/pdf", ()))])
        empty = _text("utf-8", b"")
        self.assertIn((None, kind), saved_differences(_mixed(empty, pdf), _mixed(pdf)))
        self.assertNotIn((None, kind), saved_differences(_mixed(empty, pdf), _mixed(_text("utf-8", b"t"))))
        # a multipart closed before its first part: Python reads no part, so no part that is no text
        kinds = [k for _, k in saved_differences(_mixed(empty), _mixed())]
        self.assertNotIn(kind, kinds)
        self.assertIn(None, kinds)


class EditedPartsTest(unittest.TestCase):
    """The fuzzed edit check judges the save's parts against Python's reading of the input with the
    edit's change made, by the oracle's allowances: a part the two readers read otherwise, kept as
    read beside an added attachment whose file name the writer gives as the type's name too, passes;
    the kept part changed, or the added part's bytes, fails."""

    ADDED = ("application/octet-stream", (), "attachment", (), "added.bin", None, "fb15a02d61412f82")
    WRITTEN = ("application/octet-stream", (("name", "added.bin"),), "attachment", (), "added.bin", None,
               "fb15a02d61412f82")
    OURS, PYTHON = ("text/plain", (), None, (), None, None, "\n"), ("text/plain", (), None, (), None, None, "\n\n")

    def test_a_part_kept_as_read_beside_an_allowed_added_part_passes_and_a_change_next_to_it_fails(self):
        parts = edit_fuzz._edited_parts([self.PYTHON], [self.OURS], [self.OURS, self.ADDED])
        changed = self.PYTHON[:6] + ("\n\n\n",)
        other_bytes = self.WRITTEN[:6] + ("0000000000000000",)
        for what, theirs, want in (("kept as read", [self.WRITTEN, self.PYTHON], True),
                                   ("the kept part changed", [self.WRITTEN, changed], False),
                                   ("the added part's bytes changed", [other_bytes, self.PYTHON], False),
                                   ("the added part lost", [self.PYTHON], False)):
            with self.subTest(what):
                counts = edit_fuzz.Counts()
                seen = edit_fuzz.edited_parts_seen(counts, parts, sorted(theirs, key=repr), b"", b"", False)
                self.assertEqual(seen == "", want, seen)


    def test_a_renamed_embedded_message_is_judged_by_its_fields_and_its_reading_apart(self):
        # the rename's fields take their kinds; the embedded reading, the kinds of an embedded
        # message's (an unclosed multipart's last text given the delimiter's line break by Python)
        inner = lambda text: dict(python_reading(b"\n\n"), parts=[_part("text/plain", content=text)])
        ours = _part("message/rfc822", name="renamed.bin", content=inner("t\n"))
        unclosed = b"Content-Type: multipart/mixed; boundary=w0\n\nt\n"
        for what, text, data, want in (("the delimiter's line break", "t\n\n", unclosed, True),
                                       ("a text changed", "u\n\n", unclosed, False),
                                       ("its multipart closed", "t\n\n", unclosed + b"--w0--\n", False)):
            with self.subTest(what):
                theirs = _part("message/rfc822", (("name", "renamed.bin"),), "attachment", (), "renamed.bin",
                               content=inner(text))
                found = edit_fuzz.oracle.kinds_of([("parts", [ours], [theirs])], data, READ, data, True)
                found = {edit_fuzz.oracle.MUTATED_READ + k if k in MUTATED_KINDS else k for k in found}
                self.assertIn("a disposition written as attachment", found)
                self.assertEqual(edit_fuzz.oracle.allowed(found), want, found)


class EditedBodyLinesTest(unittest.TestCase):
    """A body whose content alone an edit changed, read by Python with a disposition and a content
    id the model's body does not hold (a one-part message's own lines, kept as read), is judged
    with them kept; a part of another type, or one whose other fields changed, is not paired, and
    Python's reading of the part the edit took goes with it. Python's reading of a media type that
    is no type (text/plain to the model), of undecodable bytes and of a body's parameter the model
    has no place for pairs as well; a text or a parameter changed otherwise does not."""

    OURS = ("text/plain", (), None, (), None, None, "body\n")
    PYTHON = ("text/plain", (), "inline", (), None, "g@x", "body\n")

    def test_the_edited_body_keeps_what_python_read_of_its_lines_and_nothing_else_is_paired(self):
        for what, after, want in (
                ("the content changed", self.OURS[:6] + ("new\n",), [self.PYTHON[:6] + ("new\n",)]),
                ("another type", ("text/html", (), None, (), None, None, "new\n"),
                 [("text/html", (), None, (), None, None, "new\n")]),
                ("a file name given too", ("text/plain", (), None, (), "a.txt", None, "new\n"),
                 [("text/plain", (), None, (), "a.txt", None, "new\n")])):
            with self.subTest(what):
                self.assertEqual(edit_fuzz._edited_parts([self.PYTHON], [self.OURS], [after]), want)
        # the disposition's parameters, which the model's body does not hold either
        python = ("text/plain", (), "x", (("a", "1"),), None, None, "body\n")
        self.assertEqual(edit_fuzz._edited_parts([python], [self.OURS], [self.OURS[:6] + ("new\n",)]),
                         [python[:6] + ("new\n",)])

    def test_a_part_the_readers_read_otherwise_pairs_with_python_reading_and_a_text_changed_does_not(self):
        ours = ("text/plain", (), None, (), None, None, "caf\ufffd\ufffd 0\n")
        new = ours[:6] + ("new\n",)
        no_type = ("text/pla-transfer-encoding: base64", (), None, (), None, "g@x", "caf\ufffd 0\n")
        as_bytes = ("application/octetfrom: a@x.org", (), None, (), None, None, "4edce1c72d3a5182")
        for what, python, after, want in (
                ("a media type that is no type, the body edited", no_type, [new], [new[:5] + ("g@x", "new\n")]),
                ("undecodable bytes, the body edited", ours[:6] + ("caf\ufffd 0\n",), [new], [new]),
                ("read as bytes of no media type, the part removed", as_bytes, [], []),
                ("a body's parameter a mutation put there", ours[:1] + ((("filename", "%zz"),),) + ours[2:], [new], [new]),
                ("another parameter", ours[:1] + ((("x-v", "1"),),) + ours[2:], [new],
                 [ours[:1] + ((("x-v", "1"),),) + ours[2:], new]),
                ("a text changed otherwise", ours[:6] + ("cafe 0\n",), [new], [ours[:6] + ("cafe 0\n",), new]),
                ("a media type that is one", ("text/x-other",) + no_type[1:], [new],
                 [("text/x-other",) + no_type[1:], new])):
            with self.subTest(what):
                self.assertEqual(edit_fuzz._edited_parts([python], [ours], after), sorted(want, key=repr))

    def test_a_file_name_python_reads_in_the_bodys_own_disposition_stays_and_an_empty_body_pairs(self):
        # a one-part message's Content-Disposition in encoded words, which Python's email decodes
        # into a file name and the load keeps as the message's own line
        named = ("text/plain", (), None, (), "a.bin", None, "body\n")
        new = self.OURS[:6] + ("new\n",)
        html = ("text/html", (), None, (), None, None, "new\n")
        for what, python, before, after, want in (
                ("the body edited", named, [self.OURS], [new], [new[:4] + ("a.bin", None, "new\n")]),
                ("an empty body the model lists as no part, set", named[:6] + ("",), [], [new],
                 [new[:4] + ("a.bin", None, "new\n")]),
                ("an empty body and a part of another type added", named[:6] + ("",), [], [html],
                 [named[:6] + ("",), html])):
            with self.subTest(what):
                self.assertEqual(edit_fuzz._edited_parts([python], before, after), sorted(want, key=repr))

    def test_an_empty_body_the_model_does_not_list_keeps_its_lines_when_given_a_content(self):
        # a text ending in its header block, a disposition among its lines: the model's reading
        # lists no body, Python's an empty one
        empty, new = self.PYTHON[:6] + ("",), self.OURS[:6] + ("new\n",)
        self.assertEqual(edit_fuzz._edited_parts([empty], [], [new]), [self.PYTHON[:6] + ("new\n",)])
        for what, python, before in (("Python's body not empty", self.PYTHON, []),
                                     ("the model read a body of the type", empty, [self.OURS])):
            with self.subTest(what):
                self.assertEqual(edit_fuzz._edited_parts([python], before, [new]), sorted([python, new], key=repr))


class RenamedPartContentTest(unittest.TestCase):
    """A part whose lines alone an edit changed (a rename), whose content Python read otherwise than
    the model in the input (a quoted-printable part's line breaks, kept as written by Python and
    read as LF by the load), is judged with Python's content kept; a content lost beside it fails,
    and a part whose lines the two read otherwise too, or whose content the edit changed, is not
    paired."""

    OURS, PYTHON = _part("i/p", content="model"), _part("i/p", content="python")
    RENAMED = _part("i/p", name="renamed.bin", content="model")

    def test_the_renamed_part_keeps_the_content_python_read_and_a_loss_beside_it_fails(self):
        parts = edit_fuzz._edited_parts([self.PYTHON], [self.OURS], [self.RENAMED])
        self.assertEqual(parts, [_part("i/p", name="renamed.bin", content="python")])
        written = lambda content: _part("i/p", (("name", "renamed.bin"),), "attachment", (), "renamed.bin",
                                        content=content)
        for what, theirs, want in (("as Python read it", written("python"), True),
                                   ("as the model holds it", written("model"), True),
                                   ("its content lost", written("lost"), False)):
            with self.subTest(what):
                counts = edit_fuzz.Counts()
                seen = edit_fuzz.edited_parts_seen(counts, parts, [theirs], b"", b"", False)
                if seen:  # the edited model's reading is the check's other option
                    seen = edit_fuzz._judge(counts, {"parts": [self.RENAMED]}, {"parts": [theirs]}, b"", b"",
                                            False, READ)
                self.assertEqual(seen == "", want, seen)

    def test_a_part_read_otherwise_in_its_lines_too_or_changed_in_content_is_not_paired(self):
        python = self.PYTHON[:5] + ("g@x",) + self.PYTHON[6:]
        changed = self.RENAMED[:6] + ("new",)
        for what, source, after in (("a content id Python reads", python, self.RENAMED),
                                    ("the content changed", self.PYTHON, changed)):
            with self.subTest(what):
                self.assertEqual(edit_fuzz._edited_parts([source], [self.OURS], [after]),
                                 sorted([source, after], key=repr))


class ContentAsTheModelReadTest(unittest.TestCase):
    """A part whose content Python read otherwise than the model in the input (bytes of a media type
    that is no type, undecodable text), which the save gives as the model read it where the edit
    left that content alone, is judged by either reading; removed, it goes from Python's reading too.
    A third content, or a content the edit changed, is not taken."""

    OURS, PYTHON = _part("i/p", content="model"), _part("i/p", content="python")
    BODY, NEW = _part("text/plain", content="body\n"), _part("text/plain", content="new\n")

    # a quoted-printable part of no media type (bytes to Python, text of LF lines to the model) in
    # a text of CR LF lines, and a text whose charset Python's email does not read
    CRLF = (b"From: a@x.org\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
            b"--b\r\nContent-Type: 0uext/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nline a\r\n\r\n"
            b"--b\r\nContent-Type: text/csv; charset==\"koi8-r\"\r\nContent-Disposition: attachment; filename=t.csv\r\n\r\n"
            b"\xf0\xd2\r\n--b--\r\n")

    def test_edits_beside_parts_the_readers_read_otherwise_pass_the_check(self):
        for edit in ("body", "attachment removed", "attachment renamed"):
            with self.subTest(edit):
                self.assertEqual(edit_fuzz.check_input(self.CRLF, random.Random(1), mutated=False, only=edit), [])

    def test_a_part_removed_goes_from_pythons_reading_too_and_one_of_another_type_stays(self):
        self.assertEqual(edit_fuzz._edited_parts([self.PYTHON, self.BODY], [self.OURS, self.BODY], [self.BODY]),
                         [self.BODY])
        other = _part("i/q", content="python")
        self.assertEqual(edit_fuzz._edited_parts([other], [self.OURS], []), [other])

    def test_a_content_left_alone_may_read_as_the_model_read_it_and_no_other(self):
        parts = edit_fuzz._edited_parts([self.PYTHON, self.BODY], [self.OURS, self.BODY], [self.OURS, self.NEW])
        for what, theirs, after, want in (
                ("as the model read it", self.OURS, [self.OURS, self.NEW], self.OURS),
                ("a third content", self.OURS[:6] + ("lost",), [self.OURS, self.NEW], self.PYTHON),
                ("a content the edit changed", self.OURS[:6] + ("edited",), [self.OURS[:6] + ("edited",), self.NEW],
                 self.PYTHON)):
            with self.subTest(what):
                got = edit_fuzz._as_the_model_read(parts, [theirs, self.NEW], [self.PYTHON, self.BODY],
                                                   [self.OURS, self.BODY], after)
                self.assertEqual(got, sorted([want, self.NEW], key=repr))


class PartKeyTest(unittest.TestCase):
    """Parts sort by their repr, or where that is long by a digest found once an item (a chain of
    embedded messages' readings doubles a level): equal parts share a key, parts apart do not."""

    def test_equal_parts_share_a_key_and_parts_apart_do_not(self):
        def chain(text, depth):
            part = _part("text/plain", content=text)
            for _ in range(depth):
                inner = dict(python_reading(b"\n\n"), parts=[part], order=("tree", (part,)))
                part = _part("message/rfc822", content=inner)
            return part
        long = "x" * 70000
        for what, a, b, same in (("short, equal", chain("t", 2), chain("t", 2), True),
                                 ("short, apart", chain("t", 2), chain("u", 2), False),
                                 ("long, equal", chain(long, 40), chain(long, 40), True),
                                 ("long, apart at the end", chain(long, 40), chain(long[:-1] + "y", 40), False),
                                 ("long, a level apart", chain(long, 40), chain(long, 39), False)):
            with self.subTest(what):
                self.assertEqual(part_key(a) == part_key(b), same)
                self.assertEqual(part_key(a)[0], int(what.startswith("long")))
        # the keys of a dict's items, whatever the order they were put in
        x, y = dict(a=1, b=chain(long, 3)), dict(b=chain(long, 3), a=1)
        self.assertEqual(part_key(_part(content=x)), part_key(_part(content=y)))


class EditedHeadersTest(unittest.TestCase):
    """The fuzzed edit check judges the save's other headers against either reader's reading of
    the input with the headers the edit names as the edited model holds them: a header the edit
    did not name, which the two readers decode otherwise, passes as Python read it; the added
    header lost or changed, the removed one kept, or an unnamed one changed, fails."""

    PYTHON = {"x-a": ["Привет"], "x-b": ["b"]}
    OURS = {"x-a": ["=?utf-8?b?0J/RgNC4\ufffd?="], "x-b": ["b"]}

    def test_a_header_the_edit_did_not_name_reads_as_either_reader_read_it_and_a_change_beside_it_fails(self):
        added = dict(self.OURS, **{"x-new": ["yes"]})
        removed = {"x-a": self.OURS["x-a"]}
        for what, after, named, theirs, want in (
                ("added, the rest as Python read it", added, {"x-new"}, dict(self.PYTHON, **{"x-new": ["yes"]}), True),
                ("added, the added header lost", added, {"x-new"}, self.PYTHON, False),
                ("added, the added header changed", added, {"x-new"}, dict(self.PYTHON, **{"x-new": ["no"]}), False),
                ("added, an unnamed header changed", added, {"x-new"},
                 {"x-a": ["Привет"], "x-b": ["c"], "x-new": ["yes"]}, False),
                ("removed, the rest as Python read it", removed, {"x-b"}, {"x-a": ["Привет"]}, True),
                ("removed, the removed header kept", removed, {"x-b"}, self.PYTHON, False)):
            with self.subTest(what):
                options = [after] + [edit_fuzz._with_named(r, after, named) for r in (self.PYTHON, self.OURS)]
                self.assertEqual(theirs in options, want)


if __name__ == "__main__":
    unittest.main()
