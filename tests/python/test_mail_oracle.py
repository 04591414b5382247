"""Python's email as the independent reader: messages made with Python's email package and
mutated (line and byte edits, boundary games, parameters, encodings, nesting), each read by
MailMessage.load (path and stream) and by the MBOX reader, and compared with Python's reading
by mail_reading's definition. Each is read whole or refused by name, never in part; each
message loaded is saved, and the saved text loads as the same message and reads in Python as
the same message, with no defect the original lacked; saved unchanged it is the text read (its
tree, every header's text as written too), and saved after a Subject edit it is that text with
the Subject as set and every other line, part and byte as read.

The inputs are made from one seed (TARVEX_ORACLE_SEED, default 1) and number
(TARVEX_ORACLE_COUNT, default 800; a tenth under the address sanitizer); each run prints its
counts. TARVEX_ORACLE_SHOW=1 prints each disagreement."""
import base64
import binascii
import datetime
import io
import os
import random
import re
import sys
import unittest
from email import utils as email_utils
from email.message import EmailMessage
from email.utils import format_datetime, formataddr
from urllib.parse import unquote

import tarvex.email as email
import tarvex.email.storage.mbox as mbox
from mail_reading import (POLICY, defects, differences, digest, expected, frozen, mail_reading, python_message,
                          python_reading, set_header, text_of, tree, tree_differences)
from mail_roads import load as load_stream, load_path, saved

REFUSAL = re.compile(r"Proxy error\(NotSupportedException\): The reference managed side does not read (.*) in "
                     r"(EML|MBOX) text\.$")


# ---- messages made by Python's email ------------------------------------------------------------

NAMES = ["Ann Lee", "Doe, Jane", "J\u00f6rg M\u00fcller", "\u674e\u96f7", "O'Brien", "Bob"]
WORDS = ["hello", "caf\u00e9", "r\u00e9sum\u00e9", "\u65e5\u672c\u8a9e", "\u041f\u0440\u0438\u0432\u0435\u0442",
         "plain", "report", "from", "=?", "a;b", "line"]
CHARSETS = ["utf-8", "iso-8859-1", "koi8-r", "shift_jis", "iso-8859-2", "us-ascii"]
TEXT_CTES = ["7bit", "8bit", "quoted-printable", "base64"]


def words(rng, n, ascii_only=False):
    pool = [w for w in WORDS if not ascii_only or w.isascii()] if hasattr(str, "isascii") else \
        [w for w in WORDS if not ascii_only or all(ord(c) < 128 for c in w)]
    return " ".join(rng.choice(pool) for _ in range(n))


def address(rng, i):
    box = "user%d@example%d.org" % (i, rng.randrange(3))
    return box if rng.random() < 0.4 else formataddr((rng.choice(NAMES), box))


def text_for(rng, charset):
    """A text the charset can carry, with a line break or two."""
    pool = {"koi8-r": "\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440", "shift_jis": "\u65e5\u672c\u8a9e\u306e\u6587",
            "iso-8859-1": "caf\u00e9 cr\u00e8me", "iso-8859-2": "\u017b\u00f3\u0142\u0107", "us-ascii": "plain text"}
    line = pool.get(charset, words(rng, 4))
    return "\n".join(line + " %d" % k for k in range(rng.randrange(1, 4))) + "\n"


def set_text(rng, part, subtype="plain"):
    charset = rng.choice(CHARSETS)
    cte = rng.choice(TEXT_CTES if charset != "us-ascii" else ["7bit", "quoted-printable", "base64"])
    if cte == "7bit" and charset not in ("us-ascii", "iso-2022-jp"):
        cte = "8bit"
    text = text_for(rng, charset)
    if subtype == "html":
        text = "<p>" + text.replace("\n", "</p>\n<p>") + "</p>\n"
    part.set_content(text, subtype=subtype, charset=charset, cte=cte)


def blob(rng):
    return bytes(rng.randrange(256) for _ in range(rng.randrange(0, 300)))


def attach(rng, m, i):
    kind = rng.randrange(5)
    if kind == 0:
        m.add_attachment(blob(rng), "application", rng.choice(["pdf", "octet-stream", "zip"]),
                         filename=rng.choice(["a.pdf", "r\u00e9sum\u00e9 %d.bin" % i, "x y;z.dat", "long " * 20 + ".bin"]))
    elif kind == 1:
        m.add_attachment(b"\x89PNG\r\n\x1a\n" + blob(rng), "image", "png", cid="<img%d@example.org>" % i,
                         disposition=rng.choice(["inline", "attachment"]))
    elif kind == 2:
        charset = rng.choice(CHARSETS)
        m.add_attachment(text_for(rng, charset), subtype=rng.choice(["csv", "plain"]), charset=charset,
                         filename="t%d.txt" % i)
    elif kind == 3:
        inner = EmailMessage()
        inner["From"], inner["To"], inner["Subject"] = address(rng, 9), address(rng, 8), words(rng, 3)
        set_text(rng, inner)
        m.add_attachment(inner)
    else:
        m.add_attachment(blob(rng), "application", "octet-stream", cte=rng.choice(["base64", "base64"]))


def python_made(rng):
    m = EmailMessage()
    m["From"] = address(rng, 0)
    m["To"] = ", ".join(address(rng, i) for i in range(1, rng.randrange(2, 5)))
    for name, p in (("Cc", 0.4), ("Bcc", 0.2), ("Reply-To", 0.3), ("Sender", 0.2)):
        if rng.random() < p:
            m[name] = address(rng, rng.randrange(10, 20))
    m["Subject"] = words(rng, rng.randrange(1, 8))
    when = datetime.datetime(rng.randrange(1971, 2037), rng.randrange(1, 13), rng.randrange(1, 29),
                             rng.randrange(24), rng.randrange(60), rng.randrange(60),
                             tzinfo=datetime.timezone(datetime.timedelta(minutes=rng.randrange(-720, 841, 15))))
    m["Date"] = format_datetime(when)
    m["Message-ID"] = "<%d.%d@example.org>" % (rng.randrange(10 ** 9), rng.randrange(100))
    if rng.random() < 0.3:
        m["Return-Path"] = rng.choice(["<>", "<bounce@example.org>"])
    for k in range(rng.randrange(3)):
        m["X-Oracle-%d" % k] = words(rng, rng.randrange(1, 5))
    shape = rng.randrange(5)
    if shape == 0:
        set_text(rng, m, rng.choice(["plain", "html"]))
    else:
        set_text(rng, m)
        if shape in (2, 3, 4):
            html = EmailMessage()
            set_text(rng, html, "html")
            m.add_alternative(html.get_content(), subtype="html")
            if shape == 3:
                h = m.get_payload()[1]
                h.add_related(b"GIF89a" + blob(rng), "image", "gif", cid="<r%d@example.org>" % rng.randrange(99))
        for i in range(rng.randrange(0 if shape else 1, 4)):
            attach(rng, m, i)
    for i, part in enumerate(m.walk()):
        if part.get_content_maintype() == "multipart":
            part.set_boundary("=_b%d_%d" % (i, rng.randrange(1000)))
    return m.as_bytes(policy=POLICY)


# ---- mutations ----------------------------------------------------------------------------------

def boundaries(data):
    return re.findall(rb'boundary="?([^";\r\n]+)"?', data)


def split_lines(data):
    return data.split(b"\n")


def line_edit(rng, data):
    ls = split_lines(data)
    i, j = rng.randrange(len(ls)), rng.randrange(len(ls))
    kind = rng.randrange(5)
    if kind == 0:
        del ls[i]
    elif kind == 1:
        ls[i:i] = [ls[i]] * rng.randrange(1, 4)
    elif kind == 2:
        ls[i], ls[j] = ls[j], ls[i]
    elif kind == 3:
        ls.insert(i, b"")
    else:
        return data[:rng.randrange(len(data) + 1)]
    return b"\n".join(ls)


def byte_edit(rng, data):
    if not data:
        return data
    i = rng.randrange(len(data))
    kind = rng.randrange(4)
    if kind == 0:
        return data[:i] + bytes([data[i] ^ (1 << rng.randrange(8))]) + data[i + 1:]
    if kind == 1:
        return data[:i] + bytes([rng.choice(b"\x00\t\r =:;\"<>()\\?%\x7f\x80\xff")]) + data[i:]
    if kind == 2:
        return data[:i] + data[i + 1:]
    return data[:i] + rng.choice([b"x" * 1000, b"=" * 80, b"\t" * 50]) + data[i:]


def boundary_game(rng, data):
    bs = boundaries(data)
    if not bs:
        return data
    b = rng.choice(bs)
    d, close = b"--" + b, b"--" + b + b"--"
    kind = rng.randrange(7)
    if kind == 0:  # no closing delimiter
        return data.replace(close, b"")
    if kind == 1:  # blanks after a delimiter
        return data.replace(d + b"\n", d + rng.choice([b" \n", b"\t\n", b"  \t \n"]), 1)
    if kind == 2:  # a body line that only begins with the delimiter
        return data.replace(d + b"\n", d + b"-not\nbody\n" + d + b"\n", 1)
    if kind == 3:  # closed early
        return data.replace(d + b"\n", close + b"\n", 1)
    if kind == 4:  # an empty part
        return data.replace(d + b"\n", d + b"\n\n" + d + b"\n", 1)
    if kind == 5:  # no delimiter at all
        return re.sub(rb"(?m)^--" + re.escape(b) + rb"(--)?[ \t]*\n", b"", data)
    return data.replace(b"boundary=" + b, b"boundary=" + b[:1], 1).replace(b'boundary="' + b, b'boundary="' + b[:1], 1)


PARAMETERS = [b'; name*0*=utf-8\'\'r%C3%A9; name*1="sum.txt"', b'; filename*0="a"; filename*2="c"',
              b"; name*99999999999=x", b"; name*-1=x", b"; charset*=utf-8''utf-8",
              b'; name="a\\"b.txt"', b'; name="unterminated', b"; x-extra=1", b"; filename*=utf-8''%zz",
              b'; name="=?utf-8?q?R=C3=B6.bin?="', b"; size=123; creation-date=\"Mon, 28 Dec 2026 10:00:00 +0100\""]


def parameter_edit(rng, data):
    heads = [m.end() for m in re.finditer(rb"(?mi)^Content-(Type|Disposition):[^\n]*", data)]
    if not heads:
        return data
    at = rng.choice(heads)
    return data[:at] + rng.choice(PARAMETERS) + data[at:]


DATES = [b"Tuesday, 29-Dec-26 10:00:00 GMT", b"29 Dec 26 10:00 EST", b"Tue, 29 Dec 2026 10:00 UT",
         b"Fri, 31 Dec 9999 23:59:59 -1200", b"Sat, 1 Jan 10000 00:00:00 +0000", b"Mon, 28 Dec!2026 10:00:00 +",
         b"Mon, 28 Dec 2026 10:00:00 PDT", b"28 Dec 2026 25:61:61 +0000", b"0"]
HEADER_VALUES = [(b"Subject", b"=?utf-8?q?cut"), (b"Subject", b"=?x-unknown?q?abc?="), (b"Subject", b"a\x00b"),
                 (b"From", b"not an address"), (b"From", b"\"Quoted only\""), (b"To", b"undisclosed-recipients:;"),
                 (b"Cc", b"a@x.org (Ann (the boss))"), (b"Return-Path", b"<>"), (b"Message-ID", b"no-brackets@x"),
                 (b"X-Long", b"v" * 1200), (b"Reply-To", b"a@x.org, b@y.org, \"C, D\" <c@z.org>")]


def header_edit(rng, data):
    """A Date, or another header, given a value that is obsolete, out of range or no value."""
    if rng.random() < 0.5:
        return re.sub(rb"(?m)^Date: [^\n]*", b"Date: " + rng.choice(DATES), data, 1)
    name, value = rng.choice(HEADER_VALUES)
    return name + b": " + value + b"\n" + data


def encoding_edit(rng, data):
    kind = rng.randrange(7)
    if kind == 0:
        return data.replace(b"\n", b"\r\n")
    if kind == 1:  # CRLF before the delimiters only
        return re.sub(rb"\n(--)", rb"\r\n\1", data)
    if kind == 2:
        return data.replace(b"\n", b"\r")
    if kind == 3:
        return data.replace(b"charset=\"utf-8\"", rng.choice([b"charset=\"latin-1\"", b"charset=\"x-bogus\"",
                                                                 b"charset=\"utf-16\"", b"charset=\"iso-2022-jp\""]), 1)
    if kind == 4:
        return data.replace(b"Content-Transfer-Encoding: base64", rng.choice(
            [b"Content-Transfer-Encoding: quoted-printable", b"Content-Transfer-Encoding: BASE64 ",
             b"Content-Transfer-Encoding: binary", b"Content-Transfer-Encoding: x-uuencode"]), 1)
    if kind == 5:  # a base64 part as the raw bytes it holds, labelled binary or 8bit
        m = re.search(rb"Content-Transfer-Encoding: base64\n\n([A-Za-z0-9+/=\n]+)\n", data)
        if not m:
            return data
        try:
            raw = base64.b64decode(m.group(1))
        except binascii.Error:  # a run a line edit cut: no bytes to label
            return data
        cte = rng.choice([b"binary", b"8bit"])
        return data[:m.start()] + b"Content-Transfer-Encoding: " + cte + b"\n\n" + raw + b"\n" + data[m.end():]
    return data.replace(b"Content-Type: text/plain", rng.choice(
        [b"Content-Type: text", b"Content-Type: 0uext/plain", b"Content-Type: text/plai", b"Content-Type: multipart/digest"]), 1)


def nesting(rng, data):
    head, sep, body = data.partition(b"\n\n")
    depth = rng.choice([1, 2, 5, 31, 32, 40])
    if rng.random() < 0.5:  # the message as an attachment, message/rfc822 in mixed, `depth` times
        for k in range(min(depth, 8)):
            data = (b"From: n@example.org\nSubject: wrap %d\nMIME-Version: 1.0\n"
                    b"Content-Type: multipart/mixed; boundary=w%d\n\n--w%d\nContent-Type: message/rfc822\n\n" % (k, k, k)
                    + data + b"\n--w%d--\n" % k)
        return data
    heads = [l for l in head.split(b"\n") if not l.lower().startswith((b"content-", b"mime-version", b" ", b"\t"))]
    inner = b"\n".join(l for l in head.split(b"\n") if l not in heads) + b"\n\n" + body
    for k in range(depth):
        inner = b"Content-Type: multipart/mixed; boundary=n%d\n\n--n%d\n%s\n--n%d--\n" % (k, k, inner, k)
    return b"\n".join(heads) + b"\nMIME-Version: 1.0\n" + inner


MUTATIONS = [line_edit, byte_edit, boundary_game, parameter_edit, encoding_edit, nesting, header_edit]


ENVELOPE = b"From sender@example.org Mon Dec 28 10:00:00 2026\n"


def inputs(seed, count):
    """(number, bytes): a fifth as Python wrote them, the rest with 1 to 3 mutations."""
    for i in range(count):
        rng = random.Random(seed * 10 ** 7 + i)
        data = python_made(rng)
        if i % 20 == 10:  # an .eml as a mailbox program writes one: its envelope line first
            data = ENVELOPE + data
        if i % 5:
            for _ in range(rng.randrange(1, 4)):
                data = rng.choice(MUTATIONS)(rng, data)
        yield i, data


# ---- where this side reads otherwise, on purpose or not yet -------------------------------------

def kind_of(refusal):
    """A refusal's kind: what it names, its quoted values left out."""
    m = REFUSAL.match(refusal)
    return re.sub(r'".*"', '"..."', m.group(1)) if m else None


# ---- what a difference is ---------------------------------------------------------------------

FIELDS = ("media type", "parameters", "disposition", "disposition parameters", "file name", "content id",
          "content")


def paired(ours, python):
    """The parts only one side has, paired by their likeness (the most fields alike): [(ours
    or None, Python's or None)]."""
    left, pairs = list(python), []
    for p in ours:
        best = max(left, key=lambda q: sum(a == b for a, b in zip(p, q)), default=None)
        if best is not None and sum(a == b for a, b in zip(p, best)) >= 3:
            left.remove(best)
            pairs.append((p, best))
        else:
            pairs.append((p, None))
    return pairs + [(None, q) for q in left]


def header_block(data):
    end = re.search(rb"\r?\n\r?\n", data)
    return data[:end.start()] if end else data


def kinds_of(diffs, data, saved=False, source=None, mutated=False, embedded=False):
    """The kinds of a reading's differences, by what differs and what the text holds: a set of
    names (the keys of KINDS); for a `mutated` text, the kinds of MUTATED_KINDS first; `embedded`
    for the reading of an embedded message."""
    found = set()
    given = data if source is None else source
    for d in diffs:
        field = d[0]
        if field == "defects":
            found.add("a defect the original lacked: " + ", ".join(d[1]))
        elif field == "refused after its save":
            found.add("the saved text refused")
        elif field == "return_path":
            found.add("Return-Path as read" if saved else "Return-Path read otherwise")
        elif field in ("from", "sender", "to", "cc", "bcc", "reply_to"):
            kind = mutated_address_kind(d[1], d[2], given) if mutated else None
            found.add(kind or address_kind(d[1], d[2], given))
        elif field == "text" and isinstance(d[1], str) and isinstance(d[2], str) and d[2].endswith("\r") and \
                d[1] == d[2][:-1] + "\n":
            found.add("a CR-ended text's last line break read as LF")
        elif field == "part order":
            found.add("a list of the model in another order than the tree's")
        elif field == "epilogue" and mutated and mutated_epilogue_kind(d[1], d[2], given):
            found.add(mutated_epilogue_kind(d[1], d[2], given))
        elif field == "date" and d[1] is None and past_the_range(d[2]):
            found.add("a Date past a DateTime's last day read as none")
        elif field == "date" and mutated and mutated_date_kind(d[1], d[2], given):
            found.add(mutated_date_kind(d[1], d[2], given))
        elif field in ("subject", "message_id", "date", "headers", "preamble", "epilogue"):
            found.add(field.replace("_", " ") if field != "headers" else "other headers")
        elif field == "parts" and mutated and broken_multipart_read_as_text(d[1], d[2], given):
            found.add("a multipart whose media type a byte edit broke read as its text")
        elif field == "parts":
            for p, q in paired(d[1], d[2]):
                if p and q and isinstance(p[6], dict) and isinstance(q[6], dict):
                    if p[:6] != q[:6]:  # the part's own fields (an edit's), each of its kind
                        head = lambda r: r[:6] + (None,)
                        kind = mutated_part_kind(head(p), head(q), given, saved, embedded) if mutated else None
                        found |= {kind} if kind else part_kind(head(p), head(q), saved, b"multipart/" in data.lower())
                    found |= kinds_of(differences(p[6], q[6]), b"", saved, given, mutated, True)  # an embedded message
                else:
                    kind = mutated_part_kind(p, q, given, saved, embedded) if mutated else None
                    found |= {kind} if kind else part_kind(p, q, saved, b"multipart/" in data.lower())
    if len(found & {"subject", "message id", "date", "other headers", "an address"}) >= 3:
        found = {"the header block ends elsewhere"}  # what follows in the parts is its consequence
    return found


def comments(data):
    """The comments of a text's header block, lower case: "(Ann (the boss))" gives "ann the boss"."""
    text = header_block(data).decode("utf-8", "replace")
    return [re.sub(r"[()]", "", c).lower() for c in re.findall(r"\((?:[^()]|\([^()]*\))*\)", text)]


def past_the_range(date):
    """Whether a date reading is of an instant past the years a datetime holds (mail_reading.utc)."""
    return isinstance(date, tuple) and date[:1] == ("past the range",)


def unquoted(text):
    """A local part as Python writes it (a quoted string where it holds specials: `"\\\\"` for
    one backslash) as the text it stands for."""
    if len(text) >= 2 and text[0] == text[-1] == '"':
        return re.sub(r"\\(.)", r"\1", text[1:-1], flags=re.S)
    return text


def address_kind(ours, python, data=b""):
    """A mailbox with no full address that this side keeps as a display name with no address, where
    Python reads its text as a local part with no domain; a display name that is a comment of the
    text read; else any other difference."""
    if len(ours) == len(python) and all(a == b or (a[0] is None and b[1] is None and b[0] and a[1] == unquoted(b[0]))
                                        for a, b in zip(ours, python)):
        return "a mailbox with no address read as a name"
    if re.search(rb"(?i)=\?[^?\s]+\?q\?=2C\?=", header_block(data)) and ours[:1] == python[:1]:
        return "a comma in an encoded word between mailboxes"
    said = comments(data)
    if len(ours) == len(python) and all(a == b or (a[0] == b[0] and b[1] is None and a[1] and any(
            all(w in c for w in a[1].lower().split()) for c in said)) for a, b in zip(ours, python)):
        return "a comment read as the display name"
    return "an address"


def part_kind(p, q, saved, multipart):
    """The kinds of difference between a part as read here (p) and as Python reads it (q): one
    for each field that differs."""
    if q is None:
        return {"an empty part read" if p[0] == "text/plain" and p[6] == "" else "a part Python does not read"}
    if p is None:
        if q[:6] == ("text/plain", (), None, (), None, None) and multipart:
            return {"a multipart with no delimiter"}
        if saved and q[0] == "text/plain" and q[6] == "" and q[2] == "attachment":
            return {"an empty part written as an attachment"}
        return {"a part lost"}
    found = set()
    for k in range(7):
        if p[k] != q[k]:
            found.add(field_kind(FIELDS[k], p, q, saved))
    return found


# Which two readings of a saved text a judge compares (its `saved`): the next load's against the
# model's it was saved from (LOADED), or the model's against Python's reading of the save (READ).
LOADED, READ = "the next load against the model", "the model against Python's reading"


def written_as_attachment(p, q, saved):
    """A part the model holds with no disposition that the save gives as an attachment: the
    reading of the save says attachment where the model's says none (never the other way: a
    disposition dropped)."""
    if saved == LOADED:
        return p[2] == "attachment" and q[2] is None
    return saved == READ and p[2] is None and q[2] == "attachment"


# The Content-Type parameters of a text body the model has no place for (RFC 3676's): the bodies
# are texts, decoded by their charset.
BODY_PARAMETERS = {"format", "delsp"}


def _body_parameters_lost(p, q, names):
    """A body read here with no parameters where Python reads parameters of `names` alone."""
    return not p[1] and q[1] and q[0] in ("text/plain", "text/html") and p[2] is None and p[4] is None and \
        all(k in names for k, _ in q[1])


# The parameters the mutations put on a Content-Type that no text body has: the disposition's, a
# multipart's, one of the parameter edits (PARAMETERS); and "charset" a byte edit changed.
MUTATION_PARAMETERS = {"x-extra", "filename", "size", "creation-date", "boundary"}


def _flipped_charset(name):
    """"charset" with one byte changed, put in or taken out."""
    word = "charset"
    if len(name) == len(word):
        return sum(a != b for a, b in zip(name, word)) == 1
    longer, shorter = (name, word) if len(name) > len(word) else (word, name)
    return len(longer) == len(shorter) + 1 and any(longer[:i] + longer[i + 1:] == shorter for i in range(len(longer)))


def field_kind(field, p, q, saved):
    if field == "disposition":
        if written_as_attachment(p, q, saved):
            return "a disposition written as attachment"
        if p[2] is None and q[2] == "inline" and p[5] is not None and not q[3]:
            return "a linked resource's disposition lost"
        if p[2] is None and q[2] == "attachment" and p[5] is not None and not q[3] and p[4] == q[4]:
            return "an attachment disposition of a related's part lost"
        if p[2] is None and q[2] == "inline" and not q[3] and p[0] in ("text/plain", "text/html") and p[4] is None:
            return "a body's disposition lost"
        return "a part's disposition lost" if p[2] is None else "a disposition changed"
    if field == "parameters" and _body_parameters_lost(p, q, BODY_PARAMETERS):
        return "a body's parameters lost"
    mine, read = (q, p) if saved == LOADED else (p, q)  # the model's part, and the save's
    if field == "parameters" and saved and mine[4] and "name" not in dict(mine[1]) and \
            sorted(mine[1] + (("name", mine[4]),)) == list(read[1]):
        return "a file name written as the Content-Type's name too"
    if field == "parameters" and p[5] is not None and dict(p[1]).keys() == dict(q[1]).keys() and \
            all(v is None or v == dict(q[1])[k] for k, v in p[1]):
        return "a linked resource's parameter values unread"
    if field == "media type" and q[0] == "text/plain":
        return "a media type that is no type"
    if field == "content":
        if isinstance(q[6], dict) and isinstance(p[6], dict):
            return "an embedded message changed"
        if isinstance(q[6], str) and isinstance(p[6], str) and q[6] == p[6] + "\r":
            return "a CR before a delimiter"
        if isinstance(q[6], str) and "\ufffd" in q[6] and "\ufffd" not in str(p[6]):
            return "undecodable text read otherwise"
        if not q[0].startswith(("text/", "message/")):
            return "a part's bytes changed"
        if p[0] == "message/rfc822" and not isinstance(p[6], dict) or q[0] == "message/rfc822" and not isinstance(q[6], dict):
            return "an embedded message changed"
    return "a part's %s changed" % field


# ---- what a mutated text may read otherwise -----------------------------------------------------
# Each kind names the edit a mutation made and what the reader does with it: a predicate on the
# two readings of a part (ours p, Python's q, all their other fields alike), of an address list
# or of a date, and on the text read. Counted by seed in MUTATED_OPEN; a difference none of them
# (nor an allowance) takes is partial.

TOKEN = re.compile(r"[!#$%&'*+.^_`|~0-9A-Za-z-]+\Z")
TOKEN_BYTES = rb"[!#$%&'*+.^_`|~0-9A-Za-z-]"


def _alike(p, q, *fields):
    """Whether two part readings hold the same but in `fields` (indexes); the file name (4)
    stands for the Content-Type's name too, where each side's is its file name (or the two
    names are alike)."""
    if 4 in fields and 1 not in fields:
        name = lambda r: dict(r[1]).get("name")
        named = lambda r: name(r) in (None, r[4])
        unnamed = lambda r: tuple(x for x in r[1] if x[0] != "name")
        return (name(p) == name(q) or named(p) and named(q)) and unnamed(p) == unnamed(q) and _alike(p, q, 1, *fields)
    return all(p[k] == q[k] for k in range(7) if k not in fields)


def _no_media_type(text):
    kind, _, sub = text.partition("/")
    return not (TOKEN.match(kind) and TOKEN.match(sub))


def _unclosed(data):
    """Whether a boundary the text gives has no closing delimiter line."""
    return any(not re.search(rb"(?m)^--" + re.escape(b.rstrip()) + rb"--", data) for b in boundaries(data))


def _closed_first(data):
    """Whether a boundary's first delimiter line in the text is its closing one."""
    for b in boundaries(data):
        m = re.search(rb"(?:^|(?<=[\r\n]))--" + re.escape(b.rstrip()) + rb"(--)?[ \t]*(?=[\r\n]|\Z)", data)
        if m and m.group(1):
            return True
    return False


BARE_TEXT = ("text/plain", (), None, (), None, None)


def mutated_part_kind(p, q, data, saved=False, embedded=False):
    """The kind of MUTATED_KINDS that takes a part read here as `p` and by Python as `q` from
    the mutated text `data` (of an `embedded` message's reading), or None."""
    if p is None and q is not None and q[:6] == BARE_TEXT and isinstance(q[6], str) and _closed_first(data) and \
            re.search(rb"(?:^|(?<=[\r\n]))" + re.escape(q[6].split("\n")[0].encode()) + rb"(?=[\r\n]|\Z)", data):
        return "a multipart closed before its first delimiter read with no part"
    if p is None or q is None:
        return None
    texts = isinstance(p[6], str) and isinstance(q[6], str) and p[6] != q[6] and _alike(p, q, 6)
    named = [k for k, _ in q[1]]
    if _alike(p, q, 1) and _body_parameters_lost(p, q, BODY_PARAMETERS | MUTATION_PARAMETERS | set(filter(
            _flipped_charset, named))) and not _body_parameters_lost(p, q, BODY_PARAMETERS):
        return "a body's parameter a mutation put there lost"
    if texts and embedded and q[6] == p[6] + "\n" and _unclosed(data):
        return "an embedded message's last text, its multipart unclosed, given the delimiter's line break by Python"
    if embedded and isinstance(p[6], str) and isinstance(q[6], str) and p[6] != q[6] and _alike(p, q, 6) and \
            not p[0].startswith(("text/", "message/")) and b"\r\n" in data and re.search(rb"\r(?!\n)", data):
        return "a part sent as lines in an embedded message of mixed line ends read with LF line breaks"
    if texts and re.search(rb"(?i)charset=\"?utf-16", data) and \
            re.search(rb"(?i)content-transfer-encoding: *(8bit|binary)", data):
        return "a text labelled UTF-16 that is not read by its line breaks"
    cut = isinstance(q[6], str) and q[6].rstrip("\ufffd")
    if texts and re.search(rb"=\r(?!\n)", data) and cut and p[6].startswith(cut) and len(p[6]) > len(q[6]):
        return "a quoted-printable soft break ended by a bare CR read as one"
    if p[:6] == BARE_TEXT and isinstance(p[6], str) and "Content-Type: multipart/" in p[6] and \
            "Content-Type: multipart/" not in str(q[6]) and \
            re.search(rb"(?m)^Content-Type: multipart/%s+[^;\r\n%s]+%s+;" % (TOKEN_BYTES, TOKEN_BYTES[1:-1], TOKEN_BYTES), data):
        return "a multipart whose media type a byte edit broke read as its text"
    if p[4] in (None, "") and q[4] and _alike(p, q, 4) and re.search(
            rb"(?i)%s+=(?:\"(?:[^\"\\\n]|\\.)*\"|[^;\s\"]+)[ \t]*\r?\n?[ \t]+" % TOKEN_BYTES + re.escape(b"filename*0*="),
            data):
        return "a file name after a value with no \";\" before it read as none"
    if p[4] and q[4] and "filename*0*=" in p[4] and _alike(p, q, 4) and \
            re.search(rb"(?i)filename\*=[^;\s\"]+[ \t]*\r?\n[ \t]+" + re.escape(b"filename*0*="), data):
        return "RFC 2231 sections after a file name value with no \";\" before them read as its text"
    if p[5] is not None and p[4] and p[4] == q[4] and dict(p[1]).get("name") == p[4] and \
            dict(q[1]).get("name") not in (None, p[4]) and _alike(p, q, 1):
        return "a linked resource's file name read as its type's name"
    run = re.search("==+", p[4] or "")
    resource = p[2] is None and q[2] == "inline" and p[5] is not None and not q[3]  # its disposition allowed
    if run and q[4] and (_alike(p, q, 4) or resource and _alike(p, q, 2, 4)):
        head, tail = p[4][:run.start()], q[4][run.start():]
        if q[4].startswith(head) and p[4].endswith(tail) and \
                re.fullmatch(r"=+(?:%?[0-9A-Fa-f]{2})*", p[4][run.start():len(p[4]) - len(tail)]):
            return "a run of \"=\" a byte edit put in an RFC 2231 section kept in the name"
        kept = p[4][run.start():len(p[4]) - len(tail)]
        if q[4].startswith(head) and p[4].endswith(tail) and any(
                kept == unquote(m.group(1).decode("latin-1")) for m in re.finditer(
                    rb"(?i)filename\*\d+\*=[^;\r\n=]*(=+[^;\r\n]*)", data)):
            return "a run of \"=\" a byte edit put in an RFC 2231 section kept with the rest of the section"
    ends = saved and isinstance(p[6], str) and isinstance(q[6], str) and _alike(p, q, 6)
    if ends and {p[6], q[6]} == {p[6].rstrip("\n"), p[6].rstrip("\n") + "\n"} and p[6] != q[6]:
        return "a text a cut left without a line break saved with one"
    if isinstance(p[6], str) and isinstance(q[6], str) and p[6] != q[6] and "==" in p[6] + q[6] and \
            re.sub("=+", "=", p[6]) == re.sub("=+", "=", q[6]) and _alike(p, q, 6):
        return "a run of \"=\" in quoted-printable text decoded otherwise"
    if p[4] is None and q[4] == "" and _alike(p, q, 4) and re.search(rb"(?i)name\*(-\d+|\d{6,})=", data):
        return "a name of a section number out of range read as none"
    if p[4] in (None, "") and q[4] and _alike(p, q, 4) and re.search(rb"(?i)filename\*1\*?=", data) and \
            not re.search(rb"(?i)filename\*0\*?=", data):
        return "a file name whose first RFC 2231 section was cut read as none"
    if p[4] and q[4] and p[4] != q[4] and p[4].strip() == q[4] and _alike(p, q, 4):
        return "a file name ending in a blank kept with it"
    if p[0] == "text/plain" and q[0] != p[0] and _no_media_type(q[0]) and isinstance(p[6], str) and \
            _alike(p, q, 0, 1, 6) and not [x for x in p[1] if x not in q[1]]:
        return "a media type that is no token read as text/plain"
    if p[2] and q[2] and p[2] != q[2] and p[2].startswith(q[2]) and not TOKEN.match(p[2]) and _alike(p, q, 2):
        return "a disposition type a mutation split kept whole"
    if p[2] is None and q[2] == "inline" and p[5] is None and q[5] is None and p[0].startswith("image/") and \
            not p[3] and _alike(p, q, 2, 3) and re.search(rb"(?i)multipart/related", data):
        return "a related's picture whose Content-ID a mutation cut read as a linked resource"
    if p[2] is None and q[2] == "inline" and p[5] is not None and not p[3] and q[3] and _alike(p, q, 2, 3) and \
            re.search(rb"(?i)content-disposition: inline;", data) and re.search(rb"(?i)multipart/related", data):
        return "a linked resource's disposition given a parameter"
    if p[4] and q[4] and p[4] != q[4] and _alike(p, q, 4):
        for value in re.findall(rb"(?i)filename\*\d+\*?=([^;\r\n]*)", data):
            bad = re.search(rb"[\\\x00-\x1f\x7f]", value)
            if bad and p[4].replace(value[bad.start():].decode("latin-1"), "", 1) == q[4]:
                return "a byte that is no attribute character a byte edit put in an RFC 2231 section kept in the name"
    if p[6] != q[6] and _alike(p, q, 6) and _qp_equals_at_line_end(p, q, data):
        return "a \"==\" at a quoted-printable line end decoded otherwise"
    bs = boundaries(data)
    if embedded and texts and q[6] == p[6] + "\n" and len(bs) != len(set(bs)):
        return "a text in a multipart whose boundary an enclosing one uses too given a line break by Python"
    return None


def _qp_as_read(raw):
    """Quoted-printable bytes as the reader decodes them: "=" and two hexadecimal digits a byte,
    "=" at a line end (or the text's) a soft line break, any other "=" kept."""
    return re.sub(rb"=([0-9A-Fa-f]{2})|=(?:\r\n|\r|\n|\Z)", lambda m: bytes([int(m.group(1), 16)]) if m.group(1) else b"", raw)


def _qp_equals_at_line_end(p, q, data):
    """Whether p and q are a quoted-printable part of the text holding "==" at a line end, as the
    reader decodes it and as Python's email does."""
    if not re.search(rb"==(?:\r\n|\r|\n)", data):
        return False
    try:
        parts = [x for x in python_message(data).walk() if not x.is_multipart() and
                 str(x.get("Content-Transfer-Encoding", "")).strip().lower() == "quoted-printable"]
    except Exception:
        return False
    for part in parts:
        raw = part._payload  # what get_payload(decode=True) decodes; with decode=False, the charset's text
        if isinstance(raw, str):  # Python's own choice between the two
            raw = raw.encode("ascii", "surrogateescape") if email_utils._has_surrogates(raw) else \
                raw.encode("raw-unicode-escape")
        if b"==" not in raw:
            continue
        mine, theirs = _qp_as_read(raw), part.get_payload(decode=True) or b""
        if p[0].startswith("text/"):
            charset = part.get_content_charset()
            if (text_of(mine, charset), text_of(theirs, charset)) == (p[6], q[6]):
                return True
        elif (digest(mine), digest(theirs)) == (p[6], q[6]):
            return True
    return False


def broken_multipart_read_as_text(ours, python, data):
    """Whether the parts only this side reads (`ours`) are one text that holds the delimiter lines
    of a multipart whose subtype is no token ("multipart/:mixed"), and every part only Python
    reads has its words in that text: Python reads that multipart's parts, this side its text."""
    heads = re.findall(rb'(?mi)^Content-Type: multipart/([^;\r\n]*);\s*boundary="?([^";\r\n]+)', data)
    broken = [b.decode("latin-1") for sub, b in heads if not TOKEN.match(sub.decode("latin-1").strip())]
    if len(ours) != 1 or ours[0][:6] != BARE_TEXT or not isinstance(ours[0][6], str) or not python:
        return False
    text = ours[0][6]
    words = lambda q: re.findall(r"[A-Za-z0-9<>/;=]{2,}", q[6]) if isinstance(q[6], str) else [None]
    return any("--" + b in text for b in broken) and all(all(w in text for w in words(q)) for q in python)


def mutated_address_kind(ours, python, data=b""):
    """The kind of MUTATED_KINDS that takes an address list read here as `ours` and by Python
    as `python` from the mutated text `data`, or None."""
    if len(ours) > len(python) >= 1 and ours[:len(python)] == python and \
            re.search(rb"[^\r\n]\x8a[A-Za-z][A-Za-z-]*:", header_block(data)):
        return "a header a bit flip of its line break joined to an address line read as more mailboxes"
    runs = [a for a in ours if a[0] and set(a[0]) == {"="} and a[1] is None]
    if runs and [a for a in ours if a not in runs] == python:
        return "an address list item of \"=\" runs kept as a mailbox"
    if len(ours) == len(python) and ours != python and all(
            a == b or a[1] == b[1] and a[0] and b[0] and a[0].startswith(b[0]) and re.search(
                re.escape(b[0].encode()) + rb"[ \t]{2,}" + re.escape(a[0][len(b[0]):].encode()), data)
            for a, b in zip(ours, python)):
        return "blanks a mutation put in an address read as folding white space"
    if not ours and python and re.search(rb"<\([^)\n]*>", data):
        return "a mailbox with an unclosed comment in its brackets read as none"
    if len(python) == 1 and len(ours) == 2 and ours[0][0] is None and python[0][1] is None and \
            python[0][0] == '"%s"' % ours[0][1] and re.search(rb"[^\s<>]> <[^<>\s]+@", data):
        return "a stray \">\" after a display name read as ending a mailbox of no address"
    if len(ours) == len(python) and all(a == b or a[1] and "\\" in a[1] and b[1] is None and a[0] and
                                        b[0] == '"%s"' % a[1].replace("\\", "\\\\") for a, b in zip(ours, python)) and \
            re.search(rb"[^,<>\"\r\n]*\\[^,<>\"\r\n]* <[^<>\s]+@", data):
        return "a backslash a byte edit put in a display name kept in it"
    return None


def mutated_epilogue_kind(ours, python, data=b""):
    """The kind of MUTATED_KINDS that takes an epilogue read here as `ours` and by Python as
    `python` from the mutated text `data`, or None."""
    first = ours.split("\n", 1)[0].encode("utf-8")
    if ours and not python and _closed_first(data) and \
            re.search(rb"(?:^|(?<=[\r\n]))--[^\r\n]*--[ \t]*(?:\r\n|\r|\n)" + re.escape(first) + rb"(?=[\r\n]|\Z)", data):
        return "a multipart closed before its first delimiter read with the rest as its epilogue"
    return None


def mutated_date_kind(ours, python, data=b""):
    """The kind of MUTATED_KINDS that takes a date read here as `ours` and by Python as
    `python` from the mutated text `data`, or None."""
    if ours is None and python is not None and re.search(rb"(?mi)^Date:[!-/:-@\[-`{-~]", header_block(data)):
        return "a Date whose value a byte edit began with a symbol read as none"
    if ours is None and python is not None and re.search(rb"(?mi)^Date:[^\r\n]*\d\t{2,}\d", header_block(data)):
        return "a run of tabs a byte edit put in a Date's time or zone read as no date"
    zone = re.search(rb"(?mi)^Date:.*\d\d:\d\d(?::\d\d)? +(\S+)\r?$", header_block(data))
    if ours is None and isinstance(python, datetime.datetime) and python.tzinfo is None and zone and \
            not re.fullmatch(rb"[+-]\d{4}|[A-Za-z]{1,5}", zone.group(1)):
        return "a Date whose zone a byte edit made no zone read as none"
    return None


MUTATED_KINDS = {
    "a body's parameter a mutation put there lost":
        "a parameter or bit edit put a parameter no text has (a disposition's, a multipart's, x-extra, \"charset\" "
        "a byte edit changed) on a body's Content-Type: the bodies are texts, with no place for it",
    "RFC 2231 sections after a file name value with no \";\" before them read as its text":
        "a parameter edit put \"filename*=utf-8''%zz\" before \"filename*0*=\" with no \";\" between: the value ends "
        "at the syntax error, which the reader keeps as text of the name; Python's parser reads on and joins the sections",
    "a linked resource's file name read as its type's name":
        "a parameter edit gave a related's picture a disposition file name: a LinkedResource has no disposition, so "
        "its name is its type's name, which Python reads from the Content-Type as written",
    "a run of \"=\" a byte edit put in an RFC 2231 section kept with the rest of the section":
        "\"=\" is no attribute character: the reader keeps the section as written, Python ends its value at the "
        "\"=\" and drops the rest of that section",
    "a header a bit flip of its line break joined to an address line read as more mailboxes":
        "a bit flip made the line break before a header the byte 0x8A: the address line holds that header's text, "
        "which the reader reads on as mailboxes after the colon, Python as one local part",
    "a Date whose value a byte edit began with a symbol read as none":
        "\"Date:$Sun, ...\": a date-time never begins with a symbol (RFC 5322 section 3.3), so the reader reads no "
        "date; Python skips to the first token it knows",
    "a name of a section number out of range read as none":
        "\"name*99999999999=x\" (or a negative section) names no section of a parameter: the reader "
        "reads no name, Python's get_filename gives \"\"",
    "a file name whose first RFC 2231 section was cut read as none":
        "a line edit cut \"filename*0*\": the sections left (*1, *2) are no parameter value without "
        "section 0 (RFC 2231 section 3); Python joins them",
    "a file name ending in a blank kept with it":
        "a cut long name ends in an encoded blank: the reader keeps the name as written, Python strips it",
    "a media type that is no token read as text/plain":
        "a byte edit made the media type no token (RFC 2045 section 5.2: read as text/plain); Python "
        "keeps the text, so it decodes the content otherwise",
    "a disposition type a mutation split kept whole":
        "\"attachm ent\": the reader keeps the type as written, Python takes its first token",
    "a related's picture whose Content-ID a mutation cut read as a linked resource":
        "a picture of a related whose Content-ID line a mutation cut, broke or moved is still the related's "
        "resource, which keeps no disposition; Python reads an inline part without an id",
    "a text a cut left without a line break saved with one":
        "a line edit cut a text's last line break: the writer ends the text it saves with one",
    "a run of \"=\" in quoted-printable text decoded otherwise":
        "a byte edit put a run of \"=\" in quoted-printable text: \"==\" is no encoding (RFC 2045 section "
        "6.7), which the reader and Python's email keep differently",
    "blanks a mutation put in an address read as folding white space":
        "a byte edit put a run of tabs in an address: the reader takes it as folding white space "
        "(RFC 5322 section 4.4) and joins the address, Python ends the address at it",
    "a mailbox with an unclosed comment in its brackets read as none":
        "\"<(a@x.org>\": a comment opened in the brackets is never closed, so the reader reads no mailbox; "
        "Python reads the display name as a local part",
    "a linked resource's disposition given a parameter":
        "a parameter edit put a parameter in an inline picture's disposition: the picture of a related is a "
        "LinkedResource, which keeps no disposition (the reading's allowance for its \"inline\")",
    "an address list item of \"=\" runs kept as a mailbox":
        "a byte edit put a run of \"=\" in a list: the reader keeps it as an address, Python drops it",
    "a multipart closed before its first delimiter read with the rest as its epilogue":
        "a boundary edit closed a multipart before its first delimiter: what follows the closing delimiter is "
        "its epilogue (RFC 2046 section 5.1.1), which the tree keeps; Python reads it as the part's text",
    "a multipart closed before its first delimiter read with no part":
        "a boundary edit closed a multipart before its first delimiter: what comes before is its preamble "
        "(RFC 2046 section 5.1.1), which the tree keeps; Python reads the preamble as the part's text",
    "an embedded message's last text, its multipart unclosed, given the delimiter's line break by Python":
        "an embedded message whose multipart lost its closing delimiter ends at the enclosing delimiter, whose "
        "line break is the delimiter's (RFC 2046 section 5.1.1); Python leaves it in the last text",
    "a text labelled UTF-16 that is not read by its line breaks":
        "an encoding edit labelled 8-bit text UTF-16, which MIME text cannot be (its line breaks are CR LF "
        "octets, RFC 2046 section 4.1.1): the reader takes the line breaks first, Python decodes the octets whole",
    "a quoted-printable soft break ended by a bare CR read as one":
        "in a text of CR line ends \"=\" ends a line as a soft break (RFC 2045 section 6.7): the reader joins "
        "the lines; Python's decoder knows only LF line ends and cuts the text at the broken octet",
    "a multipart whose media type a byte edit broke read as its text":
        "a byte edit put a blank or a byte that is no token character in \"multipart/mixed\": no media type, "
        "so text/plain (RFC 2045 section 5.2) and the parts are its text; Python takes the first token",
    "a file name after a value with no \";\" before it read as none":
        "a parameter edit left a quoted value with no \";\" before the next parameter: the parameters end at "
        "the syntax error, Python's parser reads on and finds the file name",
    "a run of \"=\" a byte edit put in an RFC 2231 section kept in the name":
        "\"=\" is no attribute character: the reader keeps the section as written, Python ends its value at the "
        "\"=\" and drops the rest of that section",
    "a stray \">\" after a display name read as ending a mailbox of no address":
        "\"Name> <a@x.org>\": the reader reads the name as a mailbox of no address and the address as the "
        "next; Python reads all of it as one local part and loses the address",
    "a backslash a byte edit put in a display name kept in it":
        "\"Ann Lee\\ <a@x.org>\", \"\\O'Brien <a@x.org>\": the reader keeps the name with its backslash and the "
        "address; Python reads all of it as one local part and loses the address",
    "a part sent as lines in an embedded message of mixed line ends read with LF line breaks":
        "an embedded message is given in one line-end convention, LF; a part a mutation left with no base64 "
        "transfer encoding is lines, whose CR LF Python keeps in a message whose other lines end in a bare CR",
    "a run of tabs a byte edit put in a Date's time or zone read as no date":
        "\"22:4<tabs>3:32\", \"+10<tabs>00\": a time or zone split by white space is no date (RFC 5322 section "
        "3.3): the reader reads none, Python takes the pieces it finds",
    "a byte that is no attribute character a byte edit put in an RFC 2231 section kept in the name":
        "\"%2\\0\": a backslash or control is no attribute character (RFC 2231 section 7): the reader keeps the "
        "section as written, Python ends its value there and drops the rest of that section",
    "a \"==\" at a quoted-printable line end decoded otherwise":
        "\"==\" is no encoding (RFC 2045 section 6.7): the reader keeps the first \"=\" and reads the second as "
        "a soft line break; Python's decoder reads both as one \"=\" and keeps the line break",
    "a text in a multipart whose boundary an enclosing one uses too given a line break by Python":
        "a message nested twice holds two multiparts of one boundary (RFC 2046 section 5.1.1 forbids it): the "
        "inner delimiter ends the outer part there; Python leaves the line break before it in the text",
    "a Date whose zone a byte edit made no zone read as none":
        "a Date whose zone is neither an offset nor a zone name gives no instant: the reader reads no date, "
        "Python gives the time with no zone",
}


# Kinds of difference taken by name, each with its reason: what this side reads or writes
# otherwise than Python's email on purpose, or does not model. Any kind not named here or in OPEN
# is partial.
ALLOWANCES = {
    "a body's parameters lost": "the bodies are texts (body, html_body): RFC 3676's format and delsp, which "
                                "the model has no place for, are not kept",
    "a body's disposition lost": "the bodies are texts: an inline disposition of the body part is not kept",
    "a linked resource's disposition lost": "a LinkedResource has no content disposition to keep",
    "a linked resource's parameter values unread": "a LinkedResource's parameter dictionary gives its keys, "
                                                   "not the values of those other than charset and name",
    "a disposition written as attachment": "a part read without Content-Disposition is an Attachment, and saved "
                                           "as one",
    "a CR before a delimiter": "the CR LF before a delimiter line is the delimiter's (RFC 2046 section 5.1.1); "
                               "Python keeps the CR in the part",
    "a mailbox with no address read as a name": "a mailbox with no full address (\"not an address\") is kept as a "
                                                "display name with no address; Python reads its text as a local part",
    "a Date past a DateTime's last day read as none": "a Date whose instant is past 31 Dec 9999 UTC "
                                                      "(\"Fri, 31 Dec 9999 23:59:59 -1200\") is no DateTime: "
                                                      "the model reads no date, its line is kept as read",
    "a comment read as the display name": "\"a@x.org (Ann)\": the comment is the display name; Python gives none",
    "a file name written as the Content-Type's name too": "the writer writes an attachment's file name as its "
                                                          "type's name where the type has none",
}

# What still differs with the MIME reader's and writer's mends: each kind with where it lies and
# the inputs it may take in a run of 800 inputs, by seed (the counts of the runs that set them:
# a run may take fewer, never more; a mend lowers its counts, and removes its row at 0;
# oracle_bounds.py sets the counts of these tables from a run of each seed).
OPEN = {
}

# The inputs of each kind a mutated text may read otherwise (MUTATED_READ), by seed: the kinds of
# MUTATED_KINDS, each a predicate on the two readings and the text read, named by its reason (a
# difference none of them takes is partial).
MUTATED_OPEN = {
    "a body's parameter a mutation put there lost": {1: 24, 2: 19, 3: 13},
    "a multipart closed before its first delimiter read with the rest as its epilogue": {1: 7, 2: 8, 3: 7},
    "a name of a section number out of range read as none": {1: 2, 2: 3, 3: 5},
    "a media type that is no token read as text/plain": {1: 3, 2: 1, 3: 3},
    "an embedded message's last text, its multipart unclosed, given the delimiter's line break by Python": {1: 3, 3: 2},
    "a disposition type a mutation split kept whole": {2: 2},
    "a text labelled UTF-16 that is not read by its line breaks": {3: 2},
    "a Date whose zone a byte edit made no zone read as none": {2: 1},
    "a backslash a byte edit put in a display name kept in it": {3: 1},
    "a byte that is no attribute character a byte edit put in an RFC 2231 section kept in the name": {1: 1},
    "a file name after a value with no \";\" before it read as none": {2: 1},
    "a file name ending in a blank kept with it": {1: 1},
    "a file name whose first RFC 2231 section was cut read as none": {1: 1},
    "a mailbox with an unclosed comment in its brackets read as none": {2: 1},
    "a multipart closed before its first delimiter read with no part": {2: 1},
    "a multipart whose media type a byte edit broke read as its text": {3: 1},
    "a part sent as lines in an embedded message of mixed line ends read with LF line breaks": {2: 1},
    "a quoted-printable soft break ended by a bare CR read as one": {1: 1},
    "a run of \"=\" a byte edit put in an RFC 2231 section kept in the name": {3: 1},
    "a run of \"=\" in quoted-printable text decoded otherwise": {3: 1},
    "a stray \">\" after a display name read as ending a mailbox of no address": {1: 1},
    "an address list item of \"=\" runs kept as a mailbox": {1: 1},
}

SEEDS = (1, 2, 3)  # the seeds whose counts are set, for runs of COUNT inputs
COUNT = 800


def over_bounds(counts, seed):
    """The kinds a run took more often than their bounds for its seed: [(kind, count, bound)]."""
    bound = lambda k: OPEN[k][1].get(seed, 0) if k in OPEN else MUTATED_OPEN.get(k[len(MUTATED_READ):], {}).get(seed, 0)
    out = [(k, n, bound(k)) for k, n in counts.allowed.items() if k not in ALLOWANCES]
    return [x for x in out if x[1] > x[2]]


MUTATED_READ = "a mutated text read otherwise: "  # and the kind; a text Python made has no such kind


def allowed(found):
    taken = dict(ALLOWANCES, **OPEN)
    return bool(found) and all(k in taken or k.startswith(MUTATED_READ) for k in found)


# ---- the roads ----------------------------------------------------------------------------------

SEPARATOR = b"From oracle@example.org Mon Dec 28 10:00:00 2026\n"


def unenveloped(data):
    """The message an .eml holds after its envelope line: in a mailbox its envelope is the
    mailbox's separator line."""
    return data.split(b"\n", 1)[1] if envelope(data) is not None and b"\n" in data else data


def read_mbox(data):
    data = unenveloped(data)
    text = SEPARATOR + re.sub(rb"(?m)^(>*From )", rb">\1", data) + (b"" if data.endswith(b"\n") else b"\n")
    m = mbox.MboxrdStorageReader(io.BytesIO(text + b"\n"), None).read_next_message()
    assert m is not None
    return m


# (name, reader, the text Python reads for it: the MBOX format ends each message with a line
# break)
ROADS = [("load, stream", load_stream, lambda d: d),
         ("load, path", load_path, lambda d: d),
         ("MBOX reader", read_mbox, lambda d: unenveloped(d) if d.endswith(b"\n") else unenveloped(d) + b"\n")]


class Counts:
    def __init__(self):
        self.inputs = self.whole = self.python_cannot = 0
        self.refused, self.allowed, self.partial, self.wrong = {}, {}, [], []
        self.partial_inputs, self.kinds, self.by_allowance = 0, {}, 0  # inputs read in part, and by kind
        self.taken, self.seen = set(), set()  # this input's allowances taken and partial kinds
        self.saved_whole = self.saved_other = 0  # inputs saved as read, and otherwise
        self.edited = 0  # inputs whose Subject edit rewrote its line alone
        self.mutant = (None, None)
        self.mutated = False  # this input is mutated (not as Python's email wrote it)
        self.cases = []  # (label, differences, kinds) of each reading taken by a kind of a mutated text

    def add(self, table, key):
        table[key] = table.get(key, 0) + 1

    def lines(self):
        out = ["inputs %d, whole %d (of them %d by an allowance), refused %d, partial %d, Python cannot read %d" % (
            self.inputs, self.whole, self.by_allowance, sum(self.refused.values()), self.partial_inputs,
            self.python_cannot)]
        out += ["  refused: %5d  %s" % (n, k) for k, n in sorted(self.refused.items(), key=lambda x: -x[1])]
        out += ["  %s: %5d  %s" % ("allowed" if k in ALLOWANCES else "open", n, k)
                for k, n in sorted(self.allowed.items(), key=lambda x: -x[1])]
        out += ["  partial: %5d  %s" % (n, k) for k, n in sorted(self.kinds.items(), key=lambda x: -x[1])]
        out += ["saved as read %d of %d loaded; a Subject edit placed alone in %d" % (
            self.saved_whole, self.saved_whole + self.saved_other, self.edited)]
        out += ["  wrong refusal: %s" % (w,) for w in self.wrong[:10]]
        return out


def judge(counts, label, data, ours, want, extra=(), saved=False, source=None):
    """Whole, allowed or partial: True when whole (allowances taken count too)."""
    diffs = differences(ours, want) + list(extra)
    if not diffs:
        return True
    found = kinds_of(diffs, data, saved, source, counts.mutated)
    if counts.mutated:  # what a mutated text reads otherwise by a kind of MUTATED_KINDS, counted
        found = {MUTATED_READ + k if k in MUTATED_KINDS else k for k in found}
    if not allowed(found):
        counts.partial.append((label, diffs, found))
        counts.seen |= {k for k in found if not allowed({k})}
        return False
    if any(k.startswith(MUTATED_READ) for k in found):
        counts.cases.append((label, diffs, found))
    counts.taken |= found
    return True


def run(seed, count, given=None, mutant=(None, None)):
    """The counts of a run over the inputs of a seed (or the `given` (number, bytes) pairs);
    `mutant` (view, tree[, edited]), each a function or None, changes the module's side of each
    reading: its reading of a loaded message, the tree of what it saves, and the tree of what it
    saves after an edit alone."""
    counts = Counts()
    counts.mutant = tuple(mutant) + (None,) * (3 - len(mutant))
    for i, data in (inputs(seed, count) if given is None else given):
        try:
            original = python_message(data)
            want = {}
            for _, _, view in ROADS:
                v = view(data)
                if v not in want:
                    want[v] = python_reading(original if v is data else python_message(v))
            want_defects = defects(original)
        except Exception:  # a text Python's own parser raises on: nothing to compare with
            counts.python_cannot += 1
            continue
        counts.inputs += 1
        counts.taken, counts.seen = set(), set()
        counts.mutated = i % 5 != 0
        outcome = []
        for road, read, view in ROADS:
            label = "%d %s" % (i, road)
            try:
                m = read(data)
            except RuntimeError as e:
                kind = kind_of(str(e))
                if kind is None:
                    counts.wrong.append((label, str(e)[:200]))
                outcome.append(("refused", kind))
                continue
            try:
                ours = mail_reading(m)
                if mutant[0] is not None:
                    ours = mutant[0](ours)
            except Exception as e:  # a getter that raises: the message is not read whole
                kind = "a getter raises %s" % type(e).__name__
                counts.partial.append((label, [("getter", repr(e)[:200])], {kind}))
                counts.seen.add(kind)
                outcome.append(("partial", None))
                continue
            ok = judge(counts, label, view(data), ours, want[view(data)])
            if ok and road != "load, path":
                ok = roundtrip(counts, label, m, ours, want_defects, data)
            if ok and road == "load, stream":
                ok = saved_as_read(counts, label, m, data, i < 0 or i % EDIT_EVERY == 0)
            outcome.append(("whole" if ok else "partial", None))
        for k in counts.seen:
            counts.add(counts.kinds, k)
        if counts.seen:
            counts.partial_inputs += 1
        elif counts.taken:
            for k in counts.taken:
                counts.add(counts.allowed, k)
        if all(o == "whole" for o, _ in outcome):
            counts.whole += 1
            counts.by_allowance += bool(counts.taken)
        elif all(o == "refused" for o, _ in outcome) and len({k for _, k in outcome}) == 1:
            counts.add(counts.refused, outcome[0][1])
        elif not any(o == "partial" for o, _ in outcome):
            counts.wrong.append(("%d" % i, "the roads answer differently: %s" % outcome))
    return counts


# The inputs also saved after an edit: every other one (and each given to run), which keeps the
# run's time near what it was without.
EDIT_EVERY = 2


def saved_as_read(counts, label, m, data, edit):
    """Python's tree reading of the saved text is its source's, every header's text as written
    too: an unchanged save is the text read, so no kind of what a save written anew gives back
    otherwise (SAVED) is taken. Then, with `edit`, an edit of the Subject rewrites its line
    alone."""
    source = enveloped_tree(data)
    ours = enveloped_tree(saved(m))
    if counts.mutant[1] is not None:
        ours = counts.mutant[1](ours)
    diffs = enveloped_differences(ours, source)
    if diffs:
        counts.partial.append((label + ", saved", diffs, {"saved otherwise"}))
        counts.seen.add("saved otherwise")
        counts.saved_other += 1
        return False
    counts.saved_whole += 1
    return edited_as_named(counts, label, m, source) if edit else True


def envelope(data):
    """An .eml's leading mbox envelope line ("From " and a sender), or None: Python's email keeps it
    apart from the message, so its tree does not hold it."""
    return data.split(b"\n", 1)[0].rstrip(b"\r") if data.startswith(b"From ") else None


def enveloped_tree(data):
    return dict(tree(data), envelope=envelope(data))


def enveloped_differences(ours, theirs):
    """tree_differences, and the envelope lines of two enveloped trees."""
    diffs = tree_differences(ours, theirs)
    if ours.get("envelope") != theirs.get("envelope"):
        diffs.append(("", "envelope", ours.get("envelope"), theirs.get("envelope")))
    return diffs


EDITED = "an edited subject"


def edited_as_named(counts, label, m, source):
    """A message read with one Subject line, its Subject changed: Python's tree of the saved text
    is the source's with that line as set, and every other line, its text, the tree and each part
    as read."""
    if [k for k, _ in source["headers"]].count("subject") != 1:
        return True
    m.subject = EDITED
    want = expected(source)
    set_header(want, "subject", [EDITED])
    ours = enveloped_tree(saved(m))
    for mutant in counts.mutant[1:]:
        ours = mutant(ours) if mutant is not None else ours
    diffs = enveloped_differences(ours, frozen(want))
    if diffs:
        counts.partial.append((label + ", edited", diffs, {"edited otherwise"}))
        counts.seen.add("edited otherwise")
        return False
    counts.edited += 1
    return True


def roundtrip(counts, label, m, ours, want_defects, source):
    """The message saved loads as the same message, and Python reads the saved text as it
    with no defect the original lacked."""
    try:
        text = saved(m)
        again = mail_reading(load_stream(text))
    except Exception as e:
        kinds = kinds_of([("refused after its save", str(e)[:200])], b"", True, source)
        if allowed(kinds):
            counts.taken |= kinds
            return True
        counts.partial.append((label + ", saved", [("refused after its save", str(e)[:200])], kinds))
        counts.seen |= {k for k in kinds if not allowed({k})}
        return False
    if not judge(counts, label + ", saved and loaded", text, again, ours, saved=LOADED, source=source):
        return False
    try:
        python = python_message(text)
        new = defects(python) - want_defects
        theirs = python_reading(python)
    except Exception as e:  # Python's email raises on the saved text
        kind = "Python's email raises on the saved text"
        if allowed({kind}):
            counts.taken.add(kind)
            return True
        counts.partial.append((label + ", saved and read by Python", [("python raised", repr(e)[:200])], {kind}))
        counts.seen.add(kind)
        return False
    return judge(counts, label + ", saved and read by Python", text, ours, theirs,
                 [("defects", sorted(new), [])] if new else [], saved=READ, source=source)


def share():
    seed = int(os.environ.get("TARVEX_ORACLE_SEED", "1"))
    count = int(os.environ.get("TARVEX_ORACLE_COUNT", "0")) or 800
    if "libasan" in os.environ.get("LD_PRELOAD", "") and "TARVEX_ORACLE_COUNT" not in os.environ:
        count //= 10
    return seed, count


class MailOracleTest(unittest.TestCase):
    def check(self, seed, count):
        counts = run(seed, count)
        print("\ntest_mail_oracle: TARVEX_ORACLE_SEED=%d TARVEX_ORACLE_COUNT=%d" % (seed, count), file=sys.stderr)
        for line in counts.lines():
            print("test_mail_oracle: " + line, file=sys.stderr)
        if os.environ.get("TARVEX_ORACLE_SHOW"):
            for label, diffs, found in counts.partial:
                print(label, sorted(found), file=sys.stderr)
                for d in diffs:
                    print("    " + repr(d)[:600], file=sys.stderr)
        self.assertEqual(counts.wrong, [])
        self.assertEqual([label for label, _, _ in counts.partial], [])
        if seed in SEEDS and count == COUNT:
            self.assertEqual(over_bounds(counts, seed), [])
            self.assertGreaterEqual(counts.whole, (FLOOR if sys.version_info >= (3, 10) else FLOOR_BEFORE_3_10)[seed])
        self.assertGreater(counts.whole, counts.inputs // 2)

    def test_every_message_is_read_whole_or_refused_by_name_and_saved_whole(self):
        self.check(*share())

    # Two more seeds on the interpreter CI runs most: new inputs of the same kinds.
    @unittest.skipUnless(sys.version_info[:2] == (3, 11) and "TARVEX_ORACLE_SEED" not in os.environ,
                         "the other seeds run on 3.11")
    def test_with_seed_2(self):
        self.check(2, share()[1])

    @unittest.skipUnless(sys.version_info[:2] == (3, 11) and "TARVEX_ORACLE_SEED" not in os.environ,
                         "the other seeds run on 3.11")
    def test_with_seed_3(self):
        self.check(3, share()[1])


FLOOR = {1: 612, 2: 631, 3: 610}  # the inputs read whole by seed (618, 637, 616 when set), less 1%
# Python's email before 3.10 writes some of the generated messages otherwise, so seed 1 gives other
# inputs there (584-586 whole on 3.6-3.9 when set), less 1%
FLOOR_BEFORE_3_10 = {1: 578}



if __name__ == "__main__":
    unittest.main()
