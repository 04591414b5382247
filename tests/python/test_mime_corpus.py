"""Real mail through every road that reads it: a corpus of messages made here with Python's
email package (raw bytes where the package would not write the construct), each read by
every road in ROADS, and each field a user reads compared with what Python's email reads.
A message is read whole, or refused by name; none is read in part."""
import datetime
import hashlib
import io
import os
import re
import unittest
from email import message_from_bytes
from email import policy as email_policy
from email.message import EmailMessage
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.utils import parsedate_to_datetime

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email.storage as storage
import tarvex.email.storage.mbox as mbox
import tarvex.email.storage.pst as pst
from mail_reading import differences, mail_reading, python_reading
from support import scratch_dir
from test_mail_fields import content
from test_mail_oracle import allowed, kinds_of

POLICY = email_policy.default
EPOCH = datetime.datetime(1, 1, 1)


# ---- the corpus ------------------------------------------------------------------------------

def message(subject, **headers):
    m = EmailMessage()
    m["From"] = headers.pop("from_", "Ann Example <ann@example.com>")
    m["To"] = headers.pop("to", "bob@example.com")
    m["Subject"] = subject
    m["Date"] = headers.pop("date", "Mon, 28 Dec 2026 10:00:00 +0100")
    m["Message-ID"] = headers.pop("message_id", "<%s@example.com>" % abs(hash(subject)))
    for name, value in headers.items():
        m[name.replace("_", "-")] = value
    return m


def inline_images():
    m = message("alternative holding related")
    m.set_content("plain text\n")
    m.add_alternative('<p><img src="cid:i1"><img src="cid:i2"></p>\n', subtype="html")
    html = m.get_payload()[1]
    html.add_related(b"\x89PNG one", "image", "png", cid="<i1>")
    html.add_related(b"GIF89a two", "image", "gif", cid="<i2>", filename="two.gif")
    return m


def related_at_top():
    m = message("related at the top")
    m.set_content('<p><img src="cid:top"></p>\n', subtype="html")
    m.add_related(b"\xff\xd8JPEG", "image", "jpeg", cid="<top>")
    return m


def related_holding_alternative():
    m = MIMEMultipart("related")
    m["From"], m["To"], m["Subject"] = "ann@example.com", "bob@example.com", "related holding alternative"
    alternative = MIMEMultipart("alternative")
    alternative.attach(MIMEText("plain\n"))
    alternative.attach(MIMEText('<p><img src="cid:a1"></p>\n', "html"))
    m.attach(alternative)
    image = MIMEApplication(b"PNGDATA", "png")
    image.replace_header("Content-Type", "image/png")
    image["Content-ID"] = "<a1>"
    m.attach(image)
    return m


def embedded(depth):
    inner = message("innermost")
    inner.set_content("deep text\n")
    for level in range(depth):
        outer = message("level %d" % level)
        outer.set_content("text at level %d\n" % level)
        outer.add_attachment(inner)
        inner = outer
    return inner


def embedded_then_pdf():
    m = embedded(1)
    m.add_attachment(b"%PDF-1.4 bytes", "application", "pdf", filename="doc.pdf")
    return m


def report():
    original = message("the original")
    original.set_content("hello\n")
    return (b"From: MAILER-DAEMON@example.com\nTo: ann@example.com\nSubject: Undelivered Mail\n"
            b"Date: Mon, 28 Dec 2026 10:00:00 +0000\nMIME-Version: 1.0\n"
            b"Content-Type: multipart/report; report-type=delivery-status; boundary=r\n\n"
            b"--r\nContent-Type: text/plain\n\nYour message could not be delivered.\n"
            b"--r\nContent-Type: message/delivery-status\n\nReporting-MTA: dns; mx.example.com\n\n"
            b"Final-Recipient: rfc822; bob@example.com\nAction: failed\nStatus: 5.1.1\n"
            b"--r\nContent-Type: message/rfc822\n\n" + original.as_bytes(policy=POLICY) + b"\n--r--\n")


def three_alternatives():
    m = message("plain, enriched, html")
    m.set_content("plain\n")
    m.add_alternative("<bold>enriched</bold>\n", subtype="enriched")
    m.add_alternative("<b>html</b>\n", subtype="html")
    return m


def charset_text(charset, text, cte="base64"):
    m = message("text in " + charset)
    m.set_content(text, charset=charset, cte=cte)
    return m


def attachments_2231():
    m = message("RFC 2231 names")
    m.set_content("see the files\n")
    m.add_attachment(b"long name", "application", "octet-stream",
                     filename=("utf-8", "", "résumé très long " * 5 + ".txt"))
    return m


def raw(text):
    """A message given as its bytes (the package would not write it so)."""
    return text if isinstance(text, bytes) else text.encode("utf-8")


HEAD = b"From: ann@example.com\nTo: bob@example.com\nDate: Mon, 28 Dec 2026 10:00:00 +0000\n"

CORPUS = [
    ("alternative holding related, two cid images", inline_images),
    ("related at the top", related_at_top),
    ("related holding alternative", related_holding_alternative),
    ("message/rfc822 two deep", lambda: embedded(2)),
    ("message/rfc822 then a PDF", embedded_then_pdf),
    ("multipart/report bounce", report),
    ("plain, enriched and html alternatives", three_alternatives),
    ("iso-8859-2 text", lambda: charset_text("iso-8859-2", "Żółć gęślą jaźń\n")),
    ("koi8-r text", lambda: charset_text("koi8-r", "Привет, мир\n", "8bit")),
    ("windows-1251 text", lambda: charset_text("windows-1251", "Съешь же ещё\n", "quoted-printable")),
    ("shift_jis text", lambda: charset_text("shift_jis", "日本語のテキスト\n")),
    ("iso-2022-jp text", lambda: charset_text("iso-2022-jp", "日本語\n", "7bit")),
    ("base64 utf-8 text", lambda: charset_text("utf-8", "héllo wörld\nlast\n")),
    ("RFC 2231 file name in continued encoded pieces", attachments_2231),
    ("RFC 2231 name* in Content-Type only", lambda: raw(
        HEAD + b"Subject: latin name\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\n"
        b"body\n--b\nContent-Type: application/octet-stream; name*=iso-8859-1''caf%E9.csv\n"
        b"Content-Transfer-Encoding: base64\n\nYSxiCg==\n--b--\n")),
    ("encoded-word subjects in three charsets", lambda: raw(
        HEAD + b"Subject: =?utf-8?b?R3LDvMOfZQ==?= =?iso-8859-2?q?=BF=F3=B3w?= =?koi8-r?b?0NLJ18XU?=\n\nx\n")),
    ("latin-1 Q subject folded with a tab and adjacent words", lambda: raw(
        HEAD + b"Subject: =?iso-8859-1?q?caf=E9?=\n\t=?iso-8859-1?q?_cr=E8me?=   and   more\n\nx\n")),
    ("encoded display name with a comma beside a quoted one", lambda: raw(
        b"From: =?utf-8?q?Doe=2C_J=C3=B6rg?= <jd@example.com>\nTo: \"Doe, Jane\" <jane@example.com>\n"
        b"Subject: names\n\nx\n")),
    ("an encoded word inside a quoted display name", lambda: raw(
        b"From: \"=?utf-8?q?R=C3=B6?=\" <r@example.com>\nTo: bob@example.com\nSubject: quoted\n\nx\n")),
    ("empty subject, two Subject, Message-ID, To and Cc lines", lambda: raw(
        b"From: ann@example.com\nSubject:\nSubject: second\nMessage-ID: <1@x>\nMessage-ID: <2@x>\n"
        b"To: a@example.com\nTo: b@example.com\nCc: c@example.com\nCc: d@example.com\n\nx\n")),
    ("headers only, with the blank line", lambda: raw(HEAD + b"Subject: only\n\n")),
    ("headers only, without the blank line", lambda: raw(HEAD + b"Subject: only\n")),
    ("long lines", lambda: raw(HEAD + b"Subject: " + b"s" * 5000 + b"\nX-Long: " + b"x" * 20000 + b"\n\n" +
                               b"y" * 100000 + b"\n")),
    ("CRLF and LF mixed", lambda: raw(HEAD.replace(b"\n", b"\r\n") + b"Subject: mixed\n\r\nline one\r\nline two\n")),
    ("date -0000 (UTC)", lambda: raw(b"From: a@example.com\nDate: Mon, 28 Dec 2026 10:00:00 -0000 (UTC)\n"
                                     b"Subject: d\n\nx\n")),
    ("date without zone or seconds", lambda: raw(b"From: a@example.com\nDate: 28 Dec 2026 10:00\nSubject: d\n\nx\n")),
    ("date with an unknown zone name", lambda: raw(b"From: a@example.com\nDate: Mon, 28 Dec 2026 10:00:00 XYZ\n"
                                                   b"Subject: d\n\nx\n")),
    ("mixed text and html, not alternative", lambda: raw(
        HEAD + b"Subject: m\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\ntext\n"
        b"--b\nContent-Type: text/html\n\n<p>html</p>\n--b--\n")),
    ("inline cid image in mixed", lambda: raw(
        HEAD + b"Subject: m\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/html\n\n"
        b"<img src=cid:x1>\n--b\nContent-Type: image/png\nContent-Disposition: inline\nContent-ID: <x1>\n"
        b"Content-Transfer-Encoding: base64\n\nUE5H\n--b--\n")),
    ("upper-case names and values, boundary with +/?", lambda: raw(
        HEAD + b"SUBJECT: Upper\nCONTENT-TYPE: MULTIPART/MIXED; BOUNDARY=\"a+b/c?d\"\n\n--a+b/c?d\n"
        b"CONTENT-TYPE: TEXT/PLAIN; CHARSET=UTF-8\nCONTENT-TRANSFER-ENCODING: BASE64\n\naMOp\n"
        b"--a+b/c?d\nCONTENT-TYPE: APPLICATION/PDF; NAME=\"X.PDF\"\n\n%PDF\n--a+b/c?d--\n")),
    ("raw UTF-8 headers", lambda: raw("From: Jörg <j@example.com>\nTo: bob@example.com\nSubject: Grüße\n\nx\n")),
    ("Reply-To group and 200 folded To recipients", lambda: raw(
        b"From: a@example.com\nReply-To: team: x@example.com, y@example.com;\nTo: " +
        b",\n ".join(b"u%d@example.com" % i for i in range(200)) + b"\nSubject: many\n\nx\n")),
    ("octet-stream with no name", lambda: raw(
        HEAD + b"Subject: o\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\ntext\n--b\n"
        b"Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\nAAEC\n--b--\n")),
    ("format=flowed", lambda: raw(HEAD + b"Subject: f\nContent-Type: text/plain; format=flowed\n\n"
                                         b"a flowed \nline\n")),
    ("body lines From and >From", lambda: raw(HEAD + b"Subject: q\n\nFrom here\n>From there\nend\n")),
    ("multipart with no part", lambda: raw(HEAD + b"Subject: e\nContent-Type: multipart/mixed; boundary=b\n\n"
                                                  b"nothing here\n")),
    ("multipart with only its closing delimiter", lambda: raw(
        HEAD + b"Subject: e\nContent-Type: multipart/mixed; boundary=b\n\n--b--\n")),
    ("Sender, Cc with a comma name, Bcc, X-Priority, notification", lambda: raw(
        b"From: a@example.com\nSender: s@example.com\nCc: \"Lee, Ann\" <lee@example.com>\nBcc: h@example.com\n"
        b"X-Priority: 1 (Highest)\nDisposition-Notification-To: a@example.com\nSubject: s\n\nx\n")),
    ("quoted-printable with =20 and a soft break", lambda: raw(
        HEAD + b"Subject: qp\nContent-Transfer-Encoding: quoted-printable\n\ntrailing=20\nsoft =\nbreak\n")),
    # refused by name on every road
    ("a charset no converter knows", lambda: raw(HEAD + b"Subject: c\nContent-Type: text/plain; charset=x-no-such\n\n"
                                                        b"x\n")),
    ("message/partial", lambda: raw(
        HEAD + b"Subject: p\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nx\n--b\n"
        b"Content-Type: message/partial; id=\"1\"; number=1\n\nSubject: part\n\ny\n--b--\n")),
    ("multipart/signed", lambda: raw(
        HEAD + b"Subject: s\nContent-Type: multipart/signed; boundary=b; protocol=\"application/pgp-signature\"\n\n"
        b"--b\n\nsigned\n--b\nContent-Type: application/pgp-signature\n\nSIG\n--b--\n")),
    # shapes where the reader and Python's email once read otherwise
    ("a multipart whose delimiter never appears", lambda: raw(
        HEAD + b"Subject: n\nContent-Type: multipart/mixed; boundary=b\n\n--c\n\ntext\n--c--\n")),
    ("a media type with no subtype", lambda: raw(HEAD + b"Subject: t\nContent-Type: text\n\nhello\n")),
    ("CR line ends", lambda: raw((HEAD + b"Subject: cr\n\nline one\nline two\n").replace(b"\n", b"\r"))),
    ("a binary part holding CR LF, CR and LF", lambda: raw(
        HEAD + b"Subject: b\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nt\n--b\n"
        b"Content-Type: application/octet-stream\nContent-Transfer-Encoding: binary\n\na\r\nb\rc\n\rd\n--b--\n")),
    ("a bare CR in a header line", lambda: raw(
        b"From: a@example.com\nSubject: s\rMessage-ID: <1@x>\nTo: b@example.com\n\nbody\n")),
]

# What is refused, by the message's label: the construct named.
REFUSED = {
    "a charset no converter knows": 'the charset "x-no-such"',
}
# Shapes the MIME roads keep and write back as read, which no MAPI message can hold: the roads
# to MAPI refuse them by name.
KEPT_AS_MIME = {
    "multipart/signed": "a multipart/signed body",
}
# A fragment of a message in parts (message/partial) is kept as its text, a part of its own
# media type; Python's email parses it as if it were a whole message, so the two readings of the
# parts differ there, and in the parts alone.
FRAGMENT_READ_APART = {"message/partial"}
CONVERT_REFUSAL = ("Proxy error(NotSupportedException): The reference managed side does not convert a mail message "
                   "holding %s to MAPI; it keeps such a message only as MIME text.")
# the format named is the one the road reads: an .eml's text, or an MBOX file's
REFUSAL = "Proxy error(NotSupportedException): The reference managed side does not read %s in %s text."

# Where this side reads on purpose otherwise than Python's email: an encoded word inside a
# quoted string is no encoded word (RFC 2047 section 5); Python's parser decodes it.
NOT_AS_PYTHON = {
    "an encoded word inside a quoted display name": {"from": ("r@example.com", "=?utf-8?q?R=C3=B6?=")},
}


def corpus_bytes(make):
    made = make()
    return made if isinstance(made, bytes) else made.as_bytes(policy=POLICY)


# ---- what a user reads -----------------------------------------------------------------------

def digest(data):
    return hashlib.sha1(bytes(data)).hexdigest()[:12]


def message_leaf(media, data):
    """A message/* leaf as what it says: an embedded message's subject and text, a report's
    header fields."""
    if media in ("message/rfc822", "message/global"):
        inner = message_from_bytes(bytes(data), policy=POLICY)
        text = inner.get_body(("plain",))
        return (media, str(inner["Subject"]), lines(text.get_content()) if text is not None else "")
    blocks = bytes(data).replace(b"\r\n", b"\n").strip(b"\n").split(b"\n\n")
    return (media, tuple(tuple(message_from_bytes(b, policy=POLICY).items()) for b in blocks))


def leaf(media, data, name):
    media = (media or "application/octet-stream").lower()
    if media.startswith("message/"):
        return message_leaf(media, data)
    return (media, digest(data), name or None)


def unescaped(text):
    """Python's reading of header bytes that are not ASCII (kept as surrogate escapes) as the
    UTF-8 they are."""
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace") if text is not None else None


def body_of(m, kind):
    try:
        return m.get_body((kind,))
    except AttributeError:  # older email packages on a multipart whose payload is text: none
        return None


def lines(text):
    """Text with its line breaks as this side reads them: CRLF, the line break of text in
    MIME (RFC 2046 section 4.1.1), is one line break."""
    return text.replace("\r\n", "\n")


def multipart_text(m):
    """The text of a multipart in which Python found no delimiter line: its whole body."""
    if m.get_content_maintype() != "multipart" or m.is_multipart():
        return ""
    return lines(m.get_payload(decode=True).decode(m.get_content_charset("us-ascii"), "replace"))


def python_reads(data):
    m = message_from_bytes(data, policy=POLICY)
    text, html = body_of(m, "plain"), body_of(m, "html")
    leaves, alternatives = [], []

    def walk(part, within=""):
        if part is text or part is html:
            return
        if part.is_multipart() and not part.get_content_type().startswith("message/"):
            for p in part.iter_parts():
                walk(p, part.get_content_type())
            return
        media = part.get_content_type()
        if within == "multipart/alternative":
            alternatives.append(leaf(media, part.get_payload(decode=True) or b"", part.get_filename()))
            return
        if media.startswith("message/"):
            payload = part.get_payload()
            if media in ("message/rfc822", "message/global"):
                body = payload[0].as_bytes(policy=POLICY)
            else:
                body = b"\n\n".join(p.as_bytes(policy=POLICY).rstrip(b"\n") for p in payload)
            leaves.append(message_leaf(media, body))
        else:
            leaves.append(leaf(media, part.get_payload(decode=True) or b"", part.get_filename()))

    if m.is_multipart():
        walk(m)

    def addresses(name):  # every line of the header, as mail programs show them
        return [(a.addr_spec, unescaped(a.display_name) or None) for h in m.get_all(name, ()) for a in h.addresses]

    date = m["Date"] and m["Date"].datetime
    if date is not None and date.tzinfo is not None:
        date = date.astimezone(datetime.timezone.utc)
    senders = addresses("From")
    return {
        "subject": None if m["Subject"] is None else unescaped(str(m["Subject"])),
        "from": senders[0] if senders else None,
        "to": addresses("To"), "cc": addresses("Cc"),
        "date": date,
        "message_id": None if m["Message-ID"] is None else str(m["Message-ID"]),
        "text": lines(unescaped(text.get_content())) if text is not None else multipart_text(m),
        "html": lines(unescaped(html.get_content())) if html is not None else None,
        "leaves": sorted(leaves, key=repr),
        "alternatives": sorted(alternatives, key=repr),
        "x_headers": {k: [str(v) for v in m.get_all(k)] for k in m.keys() if k.lower().startswith("x-")},
    }


def mail_reads(m):
    """What a user reads of a MailMessage."""
    leaves = [leaf(a.content_type.media_type, content(a), a.name) for a in m.attachments]
    leaves += [leaf(r.content_type.media_type, content(r), r.content_type.name) for r in m.linked_resources]
    alternatives = []
    for v in m.alternate_views:
        (alternatives if not v.linked_resources else leaves).append(
            leaf(v.content_type.media_type, content(v), v.content_type.name))
        leaves += [leaf(r.content_type.media_type, content(r), r.content_type.name) for r in v.linked_resources]
    date = m.date
    if date == EPOCH:
        date = None
    elif date.tzinfo is not None:
        date = date.astimezone(datetime.timezone.utc)
    return {
        "subject": m.subject,
        "from": m.from_address and (m.from_address.address, m.from_address.display_name or None),
        "to": [(a.address, a.display_name or None) for a in m.to],
        "cc": [(a.address, a.display_name or None) for a in m.cc],
        "date": date,
        "message_id": m.message_id,
        "text": m.body or "",
        "html": m.html_body,
        "leaves": sorted(leaves, key=repr),
        "alternatives": sorted(alternatives, key=repr),
        "x_headers": {k: list(m.headers.get_values(k)) for k in m.headers if k.lower().startswith("x-")},
    }


def mapi_reads(x):
    """What a user reads of a MapiMessage: the same fields through the MAPI properties."""
    def recipients(kind):
        return [(r.email_address, None if r.display_name in (None, "", r.email_address) else r.display_name)
                for r in x.recipients if r.recipient_type == kind]
    date = x.client_submit_time
    date = None if date.replace(tzinfo=None) == EPOCH else date.replace(tzinfo=None)
    got = {
        "subject": x.subject,
        "from": x.sender_email_address and (x.sender_email_address, x.sender_name or None),
        "to": recipients(mapi.MapiRecipientType.TO), "cc": recipients(mapi.MapiRecipientType.CC),
        "date": date,
        "message_id": x.internet_message_id,
        "text": lines(x.body or ""),
        "html": x.body_html and lines(x.body_html),
        "leaves": sorted((leaf(a.mime_tag, a.binary_data, a.long_file_name) for a in x.attachments), key=repr),
    }
    return got


def mapi_view(expected):
    """Python's reading as the MAPI side shows it: a date as its UTC wall time; headers and
    alternate views have no MAPI property of their own (they travel as the message's)."""
    want = dict(expected)
    want.pop("x_headers")
    want.pop("alternatives")
    if want["date"] is not None:
        want["date"] = want["date"].replace(tzinfo=None)
    return want


# ---- the roads -------------------------------------------------------------------------------

SEPARATOR = b"From corpus@example.com Mon Dec 28 10:00:00 2026\n"


def mbox_of(data):
    """The message as an mboxrd mailbox: each line reading ">*From " quoted with one more ">"."""
    return SEPARATOR + re.sub(rb"(?m)^(>*From )", rb">\1", data) + b"\n"


def mboxo_of(data):
    """The message as an mboxo mailbox: "From " lines quoted, ">From " lines as they stand."""
    return SEPARATOR + re.sub(rb"(?m)^From ", b">From ", data) + b"\n"


def as_mboxo(data):
    """Python's reading as the mboxo format carries it: a "From " line of the text reads back
    quoted (the format cannot tell it from a ">From " line; Python's mailbox reads it so)."""
    return python_reading(re.sub(rb"(?m)^From ", b">From ", data))


def on_disk(data, name):
    path = os.path.join(scratch_dir(), name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def read_one(reader):
    m = reader.read_next_message()
    assert m is not None
    return m


def mboxrd_path(data):
    return mail_reading(read_one(mbox.MboxrdStorageReader(on_disk(mbox_of(data), "corpus.mbox"), None)))


def mboxrd_stream(data):
    return mail_reading(read_one(mbox.MboxrdStorageReader(io.BytesIO(mbox_of(data)), None)))


def mboxo_path(data):
    return mail_reading(read_one(mbox.MboxoStorageReader(on_disk(mboxo_of(data), "corpus.mboxo"), None)))


def stored_messages(store):
    inbox = store.root_folder.get_sub_folder("Inbox")
    return [store.extract_message(i) for i in inbox.get_contents()]


def through_pst(data):
    out = os.path.join(scratch_dir(), "corpus.pst")
    if os.path.exists(out):
        os.remove(out)
    storage.MailStorageConverter.mbox_to_pst(on_disk(mbox_of(data), "corpus.mbox"), out).__exit__(None, None, None)
    (x,) = stored_messages(pst.PersonalStorage.from_file(out, False))
    return mapi_reads(x)


def through_pst_and_back(data):
    out = io.BytesIO()
    storage.MailStorageConverter.mbox_to_pst(io.BytesIO(mbox_of(data)), out).__exit__(None, None, None)
    (x,) = stored_messages(pst.PersonalStorage.from_stream(io.BytesIO(out.getvalue())))
    return mail_reading(x.to_mail_message(mapi.MailConversionOptions()))


def from_mail_message(data):
    m = read_one(mbox.MboxrdStorageReader(io.BytesIO(mbox_of(data)), None))
    return mapi_reads(mapi.MapiMessage.from_mail_message(m))


def as_mapi(data):
    return mapi_view(python_reads(data))


# One row per road: (name, the reading of a message's bytes, Python's reading of them as it
# shows there). A MailMessage is read by mail_reading's definition, a MapiMessage by the fields
# it has. A road that reads a message in another way is one more row.
ROADS = [
    ("MboxrdStorageReader, path", mboxrd_path, python_reading),
    ("MboxrdStorageReader, stream", mboxrd_stream, python_reading),
    ("MboxoStorageReader, path", mboxo_path, as_mboxo),
    ("mbox_to_pst, path: the stored MapiMessage", through_pst, as_mapi),
    ("mbox_to_pst, stream: to_mail_message of the stored message", through_pst_and_back, python_reading),
    ("MapiMessage.from_mail_message of the message read", from_mail_message, as_mapi),
    ("MailMessage.load, stream", lambda data: mail_reading(email.MailMessage.load(io.BytesIO(data))), python_reading),
]


def run_corpus():
    """{road: {"whole": n, "refused": n, "partial": [(label, field, ours, python's)]}}, and
    the refusals that are not the ones expected."""
    counts, wrong = {}, []
    for road, read, view in ROADS:
        c = counts[road] = {"whole": 0, "refused": 0, "partial": []}
        for label, make in CORPUS:
            data = corpus_bytes(make)
            try:
                got = read(data)
            except RuntimeError as e:
                c["refused"] += 1
                fmt = "EML" if road.startswith("MailMessage.load") else "MBOX"
                if label in KEPT_AS_MIME and ("Mapi" in road or "mbox_to_pst" in road):
                    if str(e) != CONVERT_REFUSAL % KEPT_AS_MIME[label]:
                        wrong.append((road, label, str(e)))
                elif label not in REFUSED or str(e) != REFUSAL % (REFUSED[label], fmt):
                    wrong.append((road, label, str(e)))
                continue
            if label in REFUSED or (label in KEPT_AS_MIME and ("Mapi" in road or "mbox_to_pst" in road)):
                wrong.append((road, label, "read, not refused"))
                continue
            want = view(data)
            for k, v in NOT_AS_PYTHON.get(label, {}).items():
                want[k] = [v] if isinstance(want[k], list) else v
            diffs = differences(got, want)
            if label in FRAGMENT_READ_APART and [d[0] for d in diffs] == ["parts"]:
                got_parts = [p for p in diffs[0][1] if p[0] == "message/partial"]
                diffs = [] if len(got_parts) == 1 and got_parts[0][1] == (("id", "1"), ("number", "1")) else diffs
            if diffs and not allowed(kinds_of(diffs, data)):
                c["partial"] += [(label,) + d for d in diffs]
            else:
                c["whole"] += 1
    return counts, wrong


class MimeCorpusTest(unittest.TestCase):
    def test_every_message_is_read_whole_or_refused_by_name_on_every_road(self):
        counts, wrong = run_corpus()
        self.assertEqual(wrong, [])
        for road, c in counts.items():
            with self.subTest(road=road):
                self.assertEqual(c["partial"], [])
                refused = len(REFUSED) + (len(KEPT_AS_MIME) if "Mapi" in road or "mbox_to_pst" in road else 0)
                self.assertEqual((c["whole"], c["refused"]), (len(CORPUS) - refused, refused))

    def test_the_corpus_has_every_shape(self):
        data = {label: corpus_bytes(make) for label, make in CORPUS}
        shapes = [b"multipart/related", b"message/rfc822", b"multipart/report", b"text/enriched",
                  b"charset=\"iso-2022-jp\"", b"name*0*=", b"name*=iso-8859-1''", b"Date: 28 Dec 2026 10:00\n"]
        for shape in shapes:
            with self.subTest(shape=shape):
                self.assertTrue(any(shape in d for d in data.values()), shape)



def read_mbox(data):
    return read_one(mbox.MboxrdStorageReader(io.BytesIO(mbox_of(data)), None))


def written(m):
    out = io.BytesIO()
    w = mbox.MboxrdStorageWriter(out, True)
    w.write_message(m)
    w.__exit__(None, None, None)
    return out.getvalue()


class ReadShapesTest(unittest.TestCase):
    def test_an_embedded_message_says_so_and_a_report_is_none(self):
        m = read_mbox(corpus_bytes(report))
        self.assertEqual(m.body, "Your message could not be delivered.")
        got = [(a.content_type.media_type, a.is_embedded_message) for a in m.attachments]
        self.assertEqual(got, [("message/delivery-status", False), ("message/rfc822", True)])
        inner = message_from_bytes(content(m.attachments[1]), policy=POLICY)
        self.assertEqual((str(inner["Subject"]), inner.get_content()), ("the original", "hello\n"))

    def test_inline_images_are_written_back_as_the_html_bodys_related_parts(self):
        for label, make in [("alternative holding related", inline_images), ("related at the top", related_at_top)]:
            with self.subTest(label):
                data = corpus_bytes(make)
                m = read_mbox(data)
                self.assertTrue(m.html_body and m.is_body_html)
                self.assertEqual(len(m.alternate_views), 0)
                text = written(m)
                again = python_reads(text.split(b"\n", 1)[1])
                want = python_reads(data)
                for field in ("text", "html", "leaves"):
                    self.assertEqual(again[field], want[field], field)
                self.assertEqual(mail_reads(read_one(mbox.MboxrdStorageReader(io.BytesIO(text), None))),
                                 mail_reads(m))
                ids = [r.content_id for r in m.linked_resources]
                x = mapi.MapiMessage.from_mail_message(m)
                # a picture the sender marked as an attachment (two.gif) is one
                names = [a.name for a in m.attachments]
                self.assertEqual(names, ["two.gif"] if make is inline_images else [])
                self.assertEqual([a.mime_tag.split("/")[0] for a in x.attachments], ["image"] * (len(ids) + len(names)))
                back = x.to_mail_message(mapi.MailConversionOptions())
                self.assertEqual(([a.name for a in back.attachments], [r.content_id for r in back.linked_resources]),
                                 (names, ids))


    def test_a_message_with_linked_resources_comes_back_whole_through_mbox_and_mapi(self):
        m = email.MailMessage("a@example.com", "b@example.com", "resources", "plain\n")
        m.html_body = '<p><img src="cid:r1"></p>'
        r = email.LinkedResource(io.BytesIO(b"\x89PNG"), email.mime.ContentType("image/png; name=r.png"))
        r.content_id = "r1"
        m.linked_resources.append(r)
        m.preamble, m.epilogue = "before", "after"
        for road, back in (("mbox", read_one(mbox.MboxrdStorageReader(io.BytesIO(written(m)), None))),
                           ("mapi", mapi.MapiMessage.from_mail_message(m).to_mail_message(mapi.MailConversionOptions()))):
            with self.subTest(road=road):
                self.assertEqual(mail_reads(back), mail_reads(m))
                if road == "mbox":
                    self.assertEqual((back.preamble, back.epilogue), ("before", "after"))


class HeaderValueTest(unittest.TestCase):
    """ContentType(text) and ContentDisposition(text) read what the text says, as Python's
    header registry reads it."""

    TYPES = ["image/gif; name=a.gif", 'text/plain; charset="UTF-8"; format=flowed',
             'Multipart/Mixed; BOUNDARY="a+b/c?d"', "text/plain; charset=koi8-r",
             "application/pdf; name*0*=utf-8''r%C3%A9sum%C3%A9; name*1=\" long.pdf\"",
             'application/octet-stream; name="=?utf-8?q?R=C3=B6.bin?="', "text/html"]
    DISPOSITIONS = ['inline; filename="x.png"', "ATTACHMENT; FILENAME=a.txt",
                    "attachment; filename*=utf-8''caf%C3%A9.csv; size=123; "
                    'creation-date="Mon, 28 Dec 2026 10:00:00 +0100"; read-date="28 Dec 2026 10:00"']

    def python(self, name, text):
        m = EmailMessage()
        m[name] = text
        return m[name]

    def test_a_content_type_reads_back_what_its_text_says(self):
        for text in self.TYPES:
            with self.subTest(text):
                c, h = email.mime.ContentType(text), self.python("Content-Type", text)
                self.assertEqual((c.media_type, c.char_set, c.name, c.boundary),
                                 (h.content_type, h.params.get("charset"), h.params.get("name"), h.params.get("boundary")))
                self.assertEqual(list(c.parameters.keys), list(h.params))
                for key in h.params:
                    self.assertTrue(c.parameters.contains_key(key.upper()))

    def test_a_disposition_reads_back_what_its_text_says(self):
        for text in self.DISPOSITIONS:
            with self.subTest(text):
                d, h = email.mime.ContentDisposition(text), self.python("Content-Disposition", text)
                self.assertEqual((d.disposition_type, d.inline, d.file_name),
                                 (h.content_disposition, h.content_disposition == "inline", h.params.get("filename")))
                self.assertEqual(list(d.parameters.keys), list(h.params))
                self.assertEqual(d.size, int(h.params.get("size", 0)))
                for prop, param in (("creation_date", "creation-date"), ("read_date", "read-date")):
                    if param in h.params:
                        want = parsedate_to_datetime(h.params[param])
                        self.assertEqual(getattr(d, prop), want.astimezone(datetime.timezone.utc) if want.tzinfo else want)

    def test_texts_that_are_no_value_and_charsets_not_read_are_refused(self):
        cases = [(email.mime.ContentType, "text/plain; charset=x-no-such",
                  'NotSupportedException): The reference managed side does not model the charset "x-no-such".'),
                 (email.mime.ContentType, "garbage", "FormatException): The specified content type is invalid."),
                 (email.mime.ContentType, "", "FormatException): The specified content type is invalid."),
                 (email.mime.ContentType, "text/plain\r\nX: y", "FormatException): The specified content type is invalid."),
                 (email.mime.ContentDisposition, "", "FormatException): The specified content disposition is invalid."),
                 (email.mime.ContentDisposition, "a/b; x=1", "FormatException): The specified content disposition is invalid."),
                 (lambda t: email.Attachment.create_attachment_from_string("hi", email.mime.ContentType(t)),
                  "text/plain; charset=koi8-r",
                  "NotSupportedException): The reference managed side does not model the charset 'koi8-r' for this text.")]
        for make, text, message in cases:
            with self.subTest(text=text):
                with self.assertRaises(RuntimeError) as cm:
                    make(text)
                self.assertEqual(str(cm.exception), "Proxy error(" + message)
        a = email.Attachment.create_attachment_from_string("hi", email.mime.ContentType("text/plain; charset=us-ascii"))
        self.assertEqual((a.content_type.char_set, content(a)), ("us-ascii", b"hi"))
        self.assertIsNone(email.mime.ContentType(None).media_type)

    def test_the_parameter_dictionary(self):
        d = email.mime.ContentType("text/plain; charset=utf-8").parameters
        d.add("X-One", "1")
        with self.assertRaises(RuntimeError) as cm:
            d.add("x-one", "2")
        self.assertEqual(str(cm.exception), "Proxy error(ArgumentException): An item with the same key has already "
                         "been added. Key: x-one")
        with self.assertRaises(RuntimeError):
            d.add(None, "v")
        d.remove("CHARSET")
        d.remove("never")
        d.remove(None)
        self.assertEqual((list(d.keys), d.contains_key("x-one"), d.contains_key("charset"), d.contains_key(None)),
                         (["x-one"], True, False, False))
        d.clear()
        self.assertEqual(list(d.keys), [])


if __name__ == "__main__":
    if os.environ.get("TARVEX_CORPUS_COUNTS"):
        counts, wrong = run_corpus()
        for road, c in counts.items():
            partial = len({label for label, _, _, _ in c["partial"]})
            print("%-62s whole %d, refused %d, partial %d" % (road, c["whole"], c["refused"], partial))
            for d in c["partial"]:
                print("   ", d)
        print("wrong refusals:", wrong)
    else:
        unittest.main()
