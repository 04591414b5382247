"""What a user reads of a message, defined once and read by two readers: Python's email package
(`python_reading`) and a loaded MailMessage (`mail_reading`). Two readings that compare equal
are the same message.

A reading is a dict:
- "subject", "message_id": the header's text (None when absent);
- "from", "sender", "to", "cc", "bcc", "reply_to": lists of (address, display name or None):
  of the first From and Sender line, of every To, Cc, Bcc and Reply-To line;
- "return_path": the reverse path's address as text ("" for the null path "<>"), or None;
- "date": an aware datetime in UTC, a naive one for a date without zone, or None;
- "headers": every other header but the MIME ones (Content-*, MIME-Version), by lower-case
  name, as the list of its values' text in order (the order of the names, and the repeats of
  the one-line fields, are the tree's);
- "preamble", "epilogue": the outermost multipart's, each line break as LF, the epilogue's last
  one left out (where the text ends is the save's), a run of bytes that are no UTF-8 as one
  U+FFFD ("" for none, or for a message of one part);
- "parts": every leaf part, sorted (the model lists bodies, views and attachments apart), each a tuple (media type, parameters, disposition type,
  disposition parameters, file name, content id, content): parameters a sorted tuple of
  (lower-case name, value) pairs, less the charset of a text part (its content is the text
  decoded by it), a Content-Type `name` among them; the disposition's less its file name (given
  apart, as the disposition's file name or else the type's name); the content is a text part's text (each line break, CR LF
  as MIME writes it, CR or LF, as LF), a message part's own reading, a report's header blocks, or
  else a digest of the decoded bytes;
- "order": the order the parts are read in: Python's, the leaves in the tree's order; the
  model's, each of its lists apart (the views with their linked resources, the message's
  linked resources, the attachments), as the model has no order across its lists but keeps
  the tree's within each. Two readings differ in "part order" when a list of the model holds
  parts in another order than the tree (or the other model's list) does.

Python's email reads with `policy.default`, as a careful user picks it: it decodes encoded
words and RFC 2231 parameters, gives the address headers parsed and keeps reading past
defects (which `defects` lists) rather than raising.

The whole of a message (`tree`), what a save must give back, is read by Python's email from
bytes: the module's side is the text it saves. An entity is a dict:
- "headers": every header line in order, repeats and all, each (lower-case name, value): the
  value of an address header its groups, each (group name or None, ((address, name), ...));
  of Content-Type (media type, parameters) and of Content-Disposition (type, parameters), the
  parameters in order as (lower-case name, value), a multipart's boundary left out (the tree
  is its structure); of Date and Resent-Date the text as written, unfolded; of any other
  header its text, encoded words decoded;
- "texts": each header line's text as written (its folding, quoting and encoded words), line
  breaks as LF, in the order of "headers";
- "body": ("multipart", preamble, epilogue, (entity, ...)), ("message", (entity, ...)) for a
  message part (an embedded message, or a report's header blocks), or ("bytes", the decoded
  bytes): a part sent as lines (any encoding but base64) with each line break as LF, a base64
  part's bytes exactly, CR LF kept. A preamble or epilogue is its text with line breaks as LF,
  "" when there is none."""
import datetime
import email
import functools
import hashlib
import os
import re
from email import message_from_bytes
from email import policy as email_policy

POLICY = email_policy.default
EPOCH = datetime.datetime(1, 1, 1)

ADDRESS_FIELDS = (("from", "From"), ("sender", "Sender"), ("to", "To"), ("cc", "Cc"), ("bcc", "Bcc"),
                  ("reply_to", "Reply-To"))
SINGLE = ("from", "sender")  # a field of one line: the first line is read (as Python's m[name] is)
FIELD_HEADERS = {"subject", "message-id", "date", "return-path"} | {h.lower() for _, h in ADDRESS_FIELDS}
REPORTS = ("message/delivery-status", "message/global-delivery-status", "message/disposition-notification",
           "message/feedback-report")
EMBEDDED = ("message/rfc822", "message/global")


def digest(data):
    return hashlib.sha1(bytes(data)).hexdigest()[:16]


def unescaped(text):
    """Python's reading of header bytes that are not ASCII (surrogate escapes) as the UTF-8
    they are."""
    return None if text is None else text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def lines(text):
    """Text with each line break, CR LF, CR or LF, as LF."""
    return text.replace("\r\n", "\n").replace("\r", "\n")


def epilogue(text):
    """Python's epilogue, its last line break left out as the model leaves it."""
    return text[:-1] if text.endswith("\n") else text


def around(text):
    """A preamble's or epilogue's text, which no charset names: bytes that are no UTF-8 as one
    U+FFFD a run."""
    return re.sub("\ufffd+", "\ufffd", text)


def other_header(name):
    n = name.lower()
    return n not in FIELD_HEADERS and not n.startswith("content-") and n != "mime-version"


def content_id(text):
    """A Content-ID's text, its angle brackets taken off."""
    if text is None:
        return None
    text = str(text).strip()
    if text.startswith("<") and text.endswith(">"):
        text = text[1:-1]
    return text or None


def return_path(text):
    """The reverse path a Return-Path header gives: the address between its brackets, "" for
    the null path "<>"."""
    if text is None:
        return None
    text = unescaped(text).strip()
    return text[1:-1].strip() if text.startswith("<") and text.endswith(">") else text


def utc(date):
    if date is None or date.tzinfo is None:
        return date
    try:
        return date.astimezone(datetime.timezone.utc)
    except OverflowError:  # an instant past the years datetime holds (31 Dec 9999 23:59 -0100): as written
        return ("past the range", date.isoformat())


def text_of(data, charset):
    """A text part's bytes decoded as Python's email decodes them (undecodable bytes as
    U+FFFD); a charset Python does not know leaves the bytes, each line break as LF (a text's line
    breaks are its lines', whatever its charset)."""
    try:
        return lines(bytes(data).decode(charset or "us-ascii", "replace"))
    except LookupError:
        return ("bytes", digest(line_ends(data)))
    except ValueError:  # a name holding a NUL, which names no codec either
        if "\0" not in charset:
            raise
        return ("bytes", digest(line_ends(data)))


def params_of(pairs, media, drop):
    return tuple(sorted((k.lower(), None if v is None else unescaped(str(v))) for k, v in pairs
                        if k.lower() not in drop and not (k.lower() == "charset" and media.startswith("text/"))))


def report_of(data):
    """A delivery or disposition report's header blocks, each its (name, value) pairs."""
    blocks = bytes(data).replace(b"\r\n", b"\n").strip(b"\n").split(b"\n\n")
    return tuple(tuple((k.lower(), str(v)) for k, v in message_from_bytes(b, policy=POLICY).items())
                 for b in blocks if b.strip())


def part_tuple(media, params, disposition, dparams, filename, cid, content):
    return (media, params, disposition, dparams, filename, cid, content)


# ---- Python's email ---------------------------------------------------------------------------

def python_message(data):
    return message_from_bytes(bytes(data), policy=POLICY)


def defects(m):
    """Every defect Python's email notes in a message: of its parts and of their headers."""
    found = set()
    for part in m.walk():
        found.update(type(d).__name__ for d in part.defects)
        for _, v in part.items():
            found.update(type(d).__name__ for d in getattr(v, "defects", ()))
    return found


def message_id(m):
    """The Message-ID's text as written, unfolded (newer email packages repair a broken one)."""
    for k, v in m.raw_items():
        if k.lower() == "message-id":
            return unescaped(re.sub(r"\r?\n([ \t])", r"\1", v).strip())
    return None


def _python_leaf(part, media, ct):
    params = params_of(ct.params.items() if ct is not None else (), media, ())
    d = part["Content-Disposition"]
    disposition = d.content_disposition if d is not None else None
    dparams = params_of(d.params.items(), "", ("filename",)) if d is not None else ()
    filename = unescaped(part.get_filename())
    cid = content_id(part["Content-ID"])
    if media in EMBEDDED and part.is_multipart():
        content = python_reading(part.get_payload()[0])
    elif media in REPORTS and part.is_multipart():
        content = tuple(tuple((k.lower(), str(v)) for k, v in p.items()) for p in part.get_payload())
    else:
        data = part.get_payload(decode=True) or b""
        charset = ct.params.get("charset") if ct is not None else None
        content = text_of(data, charset) if media.startswith("text/") else digest(data)
    return part_tuple(media, params, disposition, dparams, filename, cid, content)


def python_reading(data):
    """The reading of a message's bytes (or of an email.message.Message) by Python's email."""
    m = data if hasattr(data, "walk") else python_message(data)
    parts = []

    def walk(part):
        media = part.get_content_type()
        if part.is_multipart() and media not in EMBEDDED and media not in REPORTS:
            for p in part.get_payload():
                walk(p)
        elif media.startswith("multipart/"):  # no delimiter: Python reads its text as the body
            data = part.get_payload(decode=True) or b""
            parts.append(part_tuple("text/plain", (), None, (), None, None, text_of(data, "us-ascii")))
        else:
            parts.append(_python_leaf(part, media, part["Content-Type"]))

    walk(m)
    headers = [(k, v) for k, v in m.items()]
    first = {}
    for k, v in headers:
        first.setdefault(k.lower(), v)
    def addresses(name, lines):
        return [(unescaped(a.addr_spec) or None, unescaped(a.display_name) or None)
                for v in lines for a in getattr(v, "addresses", ())]
    reading = {name: addresses(name, [v for k, v in headers if k.lower() == header.lower()][:1 if name in SINGLE else None])
               for name, header in ADDRESS_FIELDS}
    date = first.get("date")
    outer = m.is_multipart() and m.get_content_type() not in EMBEDDED and m.get_content_type() not in REPORTS
    text = lambda name: None if name not in first else unescaped(str(first[name]))
    reading.update({
        "subject": text("subject"),
        "message_id": message_id(m),
        "date": utc(getattr(date, "datetime", None)) if date is not None else None,
        "return_path": return_path(text("return-path")),
        "preamble": around(unescaped(lines(m.preamble or ""))) if outer else "",
        "epilogue": around(epilogue(unescaped(lines(m.epilogue or "")))) if outer else "",
        "headers": headers_of((k, unescaped(str(v))) for k, v in headers),
        "parts": leaves(parts),
        "order": ("tree", tuple(unsorted_leaves(parts))),
    })
    return reading


EMPTY = ((None, (), None, None, ""), (None, (), None, None, digest(b"")))


def unsorted_leaves(parts):
    """The parts a user reads, in order: an empty part that names nothing holds nothing."""
    return [p for p in parts if p[2:] not in EMPTY]


def leaves(parts):
    return sorted(unsorted_leaves(parts), key=part_key)


SHORT = 100000  # the size of a value up to which its repr is its sort key


def part_key(part):
    """A part's sort key, which equal parts share: its repr, or where that is long, a digest built
    from those of its items, each found once (an embedded message's reading holds its parts twice,
    in "parts" and "order", so the repr of a chain of them doubles a level)."""
    memo = {}
    return (0, repr(part)) if _size(part, memo) <= SHORT else (1, _digest_of(part, {}))


def _size(x, memo):
    """About the length of x's repr (each item counted as often as it is held), found once an item."""
    if id(x) not in memo:
        if isinstance(x, dict):
            n = sum(len(repr(k)) + _size(v, memo) + 4 for k, v in x.items())
        elif isinstance(x, (tuple, list)):
            n = sum(_size(v, memo) + 2 for v in x)
        else:
            n = len(x) if isinstance(x, (str, bytes)) else 8
        memo[id(x)] = (n + 2, x)  # x held, so that its id stays its own
    return memo[id(x)][0]


def _digest_of(x, memo):
    if id(x) not in memo:
        if isinstance(x, dict):
            text = "{%s}" % ", ".join("%r: %s" % (k, _digest_of(v, memo)) for k, v in sorted(x.items()))
        elif isinstance(x, (tuple, list)):
            text = "%s%s" % (type(x).__name__, ", ".join(_digest_of(v, memo) for v in x))
        else:
            text = repr(x)
        memo[id(x)] = (hashlib.sha1(text.encode("utf-8", "surrogatepass")).hexdigest(), x)
    return memo[id(x)][0]


@functools.lru_cache(maxsize=4096)
def as_text(name, value):
    """A header line's value as Python's email reads its text (encoded words decoded)."""
    try:
        return unescaped(str(POLICY.header_factory(name, value)))
    except Exception:  # a value Python's parser cannot take: its text as given
        return value


def headers_of(pairs):
    got = {}
    for k, v in pairs:
        if other_header(k):
            got.setdefault(k.lower(), []).append(v)
    return got


# ---- a loaded MailMessage ---------------------------------------------------------------------

def _content(part):
    s = part.content_stream
    s.seek(0)
    return s.read()


def _pairs(parameters, known, header):
    """A parameter dictionary as (name, value) pairs: the values the model gives by property
    (`known`), the others as the part's header line holding them reads (the dictionary gives
    its keys only)."""
    given = header_params(*header) if header is not None else {}
    return [(k, known[k.lower()] if k.lower() in known else given.get(k.lower())) for k in parameters.keys]


@functools.lru_cache(maxsize=4096)
def header_params(name, value):
    return {k.lower(): v for k, v in getattr(POLICY.header_factory(name, value), "params", {}).items()}


def _header(part, name):
    h = getattr(part, "headers", None)
    if h is None or name not in list(h):
        return None
    values = list(h.get_values(name))
    return (name, values[0]) if values else None


_EMAIL_PACKAGE = os.path.dirname(os.path.abspath(email.__file__)) + os.sep


def raised_by_python_email(e):
    """Whether an exception came from inside Python's email package (its header parsers raise
    IndexError on some broken fields, such as "To: <"), not from the binding or this reading."""
    tb = e.__traceback__
    last = None
    while tb is not None:
        last = tb.tb_frame.f_code.co_filename
        tb = tb.tb_next
    return last is not None and os.path.abspath(last).startswith(_EMAIL_PACKAGE)


def _mail_leaf(part, text=None, media=None, disposition=None, filename=None):
    """A part of a MailMessage as a leaf; `text` and `media` for a body, which is text."""
    if part is None:
        return part_tuple(media, (), None, (), None, None, lines(text))
    ct = part.content_type
    media = (ct.media_type or "text/plain").lower()
    known = {"charset": ct.char_set, "name": ct.name, "boundary": ct.boundary}
    params = params_of(_pairs(ct.parameters, known, _header(part, "Content-Type")), media, ())
    d = getattr(part, "content_disposition", None)
    dtype = d.disposition_type.lower() if d is not None and d.disposition_type else None
    dparams = ()
    if d is not None:
        dparams = params_of(_pairs(d.parameters, {"filename": d.file_name}, _header(part, "Content-Disposition")),
                            "", ("filename",))
    cid = content_id(part.content_id)
    data = _content(part)
    if media in EMBEDDED:
        try:
            content = python_reading(data)
        except Exception as e:
            if not raised_by_python_email(e):
                raise
            content = ("bytes Python's email cannot read", digest(data))
    elif media in REPORTS:
        content = report_of(data)
    elif media.startswith("text/"):
        content = text_of(data, ct.char_set)
    else:
        content = digest(data)
    name = filename if filename is not None else ct.name
    # a name read as an empty parameter ("name=", "filename=\"\"") is a name, as Python's email reads it
    given = "name" in ct.parameters.keys or (d is not None and "filename" in d.parameters.keys)
    return part_tuple(media, params, dtype, dparams, name or ("" if given and name == "" else None), cid, content)


def _mail_addresses(collection):
    return [(a.address or None, a.display_name or None) for a in collection]


def mail_reading(m):
    """The reading of a loaded MailMessage."""
    parts = []
    if m.body:
        parts.append(_mail_leaf(None, m.body, "text/plain"))
    if m.html_body is not None:
        parts.append(_mail_leaf(None, m.html_body, "text/html"))
    for v in m.alternate_views:
        parts.append(_mail_leaf(v))
        parts += [_mail_leaf(r) for r in v.linked_resources]
    views = parts[len(parts) - sum(1 + len(v.linked_resources) for v in m.alternate_views):]
    resources = [_mail_leaf(r) for r in m.linked_resources]
    attachments = [_mail_leaf(a, filename=a.name) for a in m.attachments]
    parts += resources + attachments
    date = m.date
    one = lambda a: [] if a is None or not (a.address or a.display_name) else [(a.address or None, a.display_name or None)]
    reading = {
        "subject": m.subject,
        "message_id": m.message_id,
        "from": one(m.from_address), "sender": one(m.sender),
        "to": _mail_addresses(m.to), "cc": _mail_addresses(m.cc), "bcc": _mail_addresses(m.bcc),
        "reply_to": _mail_addresses(m.reply_to_list),
        "return_path": m.reverse_path.address if m.reverse_path is not None and m.reverse_path.address else
        ("" if "Return-Path" in list(m.headers) else None),
        "date": None if date.replace(tzinfo=None) == EPOCH else utc(date),
        "preamble": around(lines(m.preamble or "")),
        "epilogue": around(lines(m.epilogue or "")),
        "headers": headers_of((k, as_text(k, v)) for k in m.headers for v in m.headers.get_values(k)),
        "parts": leaves(parts),
        "order": ("lists", tuple(tuple(unsorted_leaves(g)) for g in (views, resources, attachments))),
    }
    return reading


# ---- the whole message --------------------------------------------------------------------------

TREE_ADDRESSES = {"from", "sender", "to", "cc", "bcc", "reply-to", "resent-from", "resent-sender", "resent-to",
                  "resent-cc", "resent-bcc", "resent-reply-to", "disposition-notification-to"}
AS_WRITTEN = {"date", "resent-date"}


def unfolded(text):
    return unescaped(re.sub(r"\r?\n(?=[ \t])|\r(?=[ \t])", "", text).strip())


def tree_value(name, raw, parsed):
    """A header's value in a tree reading (see the module's text); `parsed` Python's header
    object, or None where Python's parser raised on it."""
    if name in AS_WRITTEN or parsed is None:
        return unfolded(raw)
    if name in TREE_ADDRESSES and hasattr(parsed, "groups"):
        return tuple((unescaped(g.display_name) if g.display_name is not None else None,
                      tuple((unescaped(a.addr_spec) or None, unescaped(a.display_name) or None) for a in g.addresses))
                     for g in parsed.groups)
    if name == "content-type" and hasattr(parsed, "content_type"):
        media = parsed.content_type
        return (media, tuple((k.lower(), unescaped(str(v))) for k, v in parsed.params.items()
                             if not (k.lower() == "boundary" and media.startswith("multipart/"))))
    if name == "content-disposition" and hasattr(parsed, "content_disposition"):
        return (parsed.content_disposition, tuple((k.lower(), unescaped(str(v))) for k, v in parsed.params.items()))
    return unescaped(str(parsed))


def line_ends(data):
    return bytes(data).replace(b"\r\n", b"\n").replace(b"\r", b"\n")


def _tree_entity(part):
    headers, texts = [], []
    for k, raw in part.raw_items():
        try:
            parsed = POLICY.header_fetch_parse(k, raw)
        except Exception:  # a value Python's parser cannot take
            parsed = None
        headers.append((k.lower(), tree_value(k.lower(), raw, parsed)))
        texts.append(unescaped(lines(raw)))
    payload = part.get_payload()
    media = part.get_content_type()
    if isinstance(payload, list) and media.startswith("multipart/"):
        body = ("multipart", lines(part.preamble or ""), lines(part.epilogue or ""),
                tuple(_tree_entity(p) for p in payload))
    elif isinstance(payload, list):
        body = ("message", tuple(_tree_entity(p) for p in payload))
    else:
        data = part.get_payload(decode=True) or b""
        base64 = str(part.get("Content-Transfer-Encoding", "")).strip().lower() == "base64"
        body = ("bytes", bytes(data) if base64 else line_ends(data))
    return {"headers": tuple(headers), "texts": tuple(texts), "body": body}


def tree(data):
    """The whole reading of a message's bytes (or of an email.message.Message)."""
    return _tree_entity(data if hasattr(data, "walk") else python_message(data))


class _Any(object):
    def __repr__(self):
        return "ANY"


ANY = _Any()  # a value an expected tree does not compare: the writer's own (a new part's bytes, say)


def tree_differences(ours, python, path=""):
    """Where two tree readings differ: [(path, what, ours, Python's)]; path "" the message,
    "2.1" the first part of its second part, "2.m1" the first entity of a message part;
    what "header NAME" (the values of that name in order, a list), "header text NAME" (the
    texts of its lines as written, where their values agree), "header order" (the names in
    order, of the lines both sides hold: the first n lines of a name both hold n or more of),
    "body kind", "preamble", "epilogue", "part count" (the entities, the lists), "bytes".

    Either side may be an expected tree (`expected`): a header value ANY or a text None is
    not compared, and an entity marked "loose" has its listed headers compared alone."""
    diffs = []
    names = lambda e: [k for k, _ in e["headers"]]
    loose = ours.get("loose") or python.get("loose")
    for n in dict.fromkeys(names(python) + names(ours)):
        a = [v for k, v in ours["headers"] if k == n]
        b = [v for k, v in python["headers"] if k == n]
        if loose and not (a and b):
            continue
        if not _same(a, b):
            diffs.append((path, "header " + n, a, b))
            continue
        a, b = _texts(ours, n), _texts(python, n)
        if any(x != y and x is not None and y is not None for x, y in zip(a, b)):
            diffs.append((path, "header text " + n, a, b))
    if not loose and common_lines(names(ours), names(python)) != common_lines(names(python), names(ours)):
        diffs.append((path, "header order", names(ours), names(python)))
    a, b = ours["body"], python["body"]
    if a[0] != b[0]:
        return diffs + [(path, "body kind", a, b)]
    if a[0] == "bytes":
        return diffs + ([(path, "bytes", a[1], b[1])] if not _same(a[1], b[1]) else [])
    if a[0] == "multipart":
        diffs += [(path, w, x, y) for w, x, y in (("preamble", a[1], b[1]), ("epilogue", a[2], b[2])) if not _same(x, y)]
    mark = "" if a[0] == "multipart" else "m"
    if len(a[-1]) != len(b[-1]):
        return diffs + [(path, "part count", a[-1], b[-1])]
    for i, (x, y) in enumerate(zip(a[-1], b[-1])):
        diffs += tree_differences(x, y, (path + "." if path else "") + mark + str(i + 1))
    return diffs


def _same(x, y):
    """Equal, ANY matching anything (at any depth of a tuple or list)."""
    if x is ANY or y is ANY:
        return True
    if isinstance(x, (tuple, list)) and isinstance(y, (tuple, list)):
        return len(x) == len(y) and all(_same(a, b) for a, b in zip(x, y))
    return x == y


def _texts(entity, name):
    texts = entity.get("texts") or (None,) * len(entity["headers"])
    return [t for (k, _), t in zip(entity["headers"], texts) if k == name]


def common_lines(xs, ys):
    """The lines of names xs that ys holds too, in xs's order: each (name, its k-th line) for
    the k lines of that name both hold."""
    seen, out = {}, []
    for x in xs:
        k = seen[x] = seen.get(x, 0) + 1
        if k <= ys.count(x):
            out.append((x, k))
    return out


# ---- what an edit names ---------------------------------------------------------------------------
# An edit's expected tree is the source's tree with what the edit names set: tree_differences of
# the saved text's tree against it must be empty, so that everything the edit did not name reads
# as it did (its headers' texts too), and what it named reads as set.


def expected(entity):
    """A copy of a tree reading to be edited by the functions below."""
    b = entity["body"]
    if b[0] != "bytes":
        b = b[:-1] + ([expected(k) for k in b[-1]],)
    out = dict(entity, headers=list(entity["headers"]), body=list(b))
    out["texts"] = list(entity.get("texts") or [None] * len(entity["headers"]))
    return out


def entity_at(entity, path):
    """The entity at a path of child indexes (0-based) of an expected tree."""
    for k in path:
        entity = entity["body"][-1][k]
    return entity


def set_header(entity, name, values, text=None):
    """The lines of `name` given `values`: the lines read rewritten in place, more values as
    lines after the header block's last, fewer dropping the last lines; a line written anew
    has the writer's text (`text`: None, not compared)."""
    name = name.lower()
    at = [i for i, (k, _) in enumerate(entity["headers"]) if k == name]
    values = list(values)
    for i, v in zip(at, values):
        entity["headers"][i] = (name, v)
        entity["texts"][i] = text
    for i in reversed(at[len(values):]):
        del entity["headers"][i]
        del entity["texts"][i]
    for v in values[len(at):]:
        entity["headers"].append((name, v))
        entity["texts"].append(text)
    return entity


def written(media=None, data=None, parts=None, **headers):
    """An entity written anew by the writer: its media type, its content's bytes (None: not
    compared) or, for a multipart, its parts, and the headers named (by name with "_" for "-"),
    other headers its own."""
    given = [("content-type", (media, ANY))] if media else []
    given += [(k.replace("_", "-"), v) for k, v in headers.items()]
    body = ["multipart", ANY, ANY, list(parts)] if parts is not None else ["bytes", ANY if data is None else data]
    return {"headers": given, "texts": [None] * len(given), "loose": True, "body": body}


def frozen(entity):
    """An expected tree as a tree reading (lists as tuples), for tree_differences."""
    b = entity["body"]
    body = tuple(b[:-1]) + (tuple(frozen(k) for k in b[-1]),) if b[0] != "bytes" else tuple(b)
    return dict(entity, headers=tuple(entity["headers"]), texts=tuple(entity["texts"]), body=body)


def edit_differences(saved, want, unnamed=()):
    """Where the tree of a text saved after an edit (bytes) differs from the expected tree; the
    top header lines of the names `unnamed` left out of both."""
    ours, want = expected(tree(saved)), expected(frozen(want))
    for name in unnamed:
        set_header(ours, name, [])
        set_header(want, name, [])
    return tree_differences(frozen(ours), frozen(want))


def differences(ours, python):
    """The fields where two readings differ: [(field, ours, Python's)]; a part list by the
    parts only one side has."""
    diffs = []
    for k in python:
        a, b = ours.get(k), python[k]
        if a == b:
            continue
        if k == "order":
            if not order_agrees(a, b):
                diffs.append(("part order", a, b))
            continue
        if k == "parts":
            only_ours = [p for p in a if p not in b]
            only_python = [p for p in b if p not in a]
            diffs.append((k, only_ours, only_python))
        else:
            diffs.append((k, a, b))
    return diffs


def _common(xs, ys):
    """The items of xs that ys holds too, as many times as ys holds them, in xs's order."""
    left, out = list(ys), []
    for x in xs:
        if x in left:
            left.remove(x)
            out.append(x)
    return out


def _in_order(xs, ys):
    """Whether xs is a subsequence of ys."""
    it = iter(ys)
    return all(any(x == y for y in it) for x in xs)


def order_agrees(ours, theirs):
    """Whether two "order" values agree on the parts both read: each list of the model in the
    tree's order, or two models' lists in the same order."""
    if ours is None or theirs is None:
        return ours == theirs
    if ours[0] == theirs[0] == "lists":
        return len(ours[1]) == len(theirs[1]) and all(_common(a, b) == _common(b, a) for a, b in zip(ours[1], theirs[1]))
    if ours[0] == "tree" and theirs[0] == "tree":
        return _common(ours[1], theirs[1]) == _common(theirs[1], ours[1])
    lists, flat = (ours, theirs) if ours[0] == "lists" else (theirs, ours)
    return all(_in_order(_common(g, flat[1]), flat[1]) for g in lists[1])
