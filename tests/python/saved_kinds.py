"""What a message written anew (the whole message, from its object model) gives back otherwise
than it read, by kind: the differences between Python's tree reading of a saved text and of its
source (mail_reading.tree_differences), each named by a narrow predicate, or by none (then the
message was not saved whole). An unchanged save, or an edit placed in the kept tree, takes none.

Each kind holds for one shape of difference and says why; `kinds_of_saved` names every
difference of a pair of trees, None for one no kind takes. A kind keyed by a whole field (any
change of a part's bytes) would hide every loss of that field; each predicate here looks at what
both sides hold."""
import datetime
import re
from email.utils import parsedate_to_datetime

from mail_reading import common_lines, line_ends, tree_differences

# The fields the writer writes first, in its own order, before the other headers in theirs.
WRITER_FIRST = ("subject", "date", "message-id", "from", "sender", "to", "cc", "bcc", "reply-to", "return-path",
                "importance", "priority", "x-priority", "x-msmail-priority", "disposition-notification-to")


def content_type(entity):
    for k, v in entity["headers"]:
        if k == "content-type" and isinstance(v, tuple):
            return v
    return None


def media(entity):
    ct = content_type(entity)
    return ct[0] if ct else ("text/plain" if entity["body"][0] == "bytes" else "?")


def shape(entity):
    """An entity's media types as a nested tuple: (media type, children)."""
    b = entity["body"]
    kids = b[3] if b[0] == "multipart" else b[1] if b[0] == "message" else ()
    return (media(entity), tuple(shape(k) for k in kids))


def at(entity, path):
    """The entity at a tree_differences path, or None."""
    for step in filter(None, path.split(".")):
        b = entity["body"]
        kids = b[3] if b[0] == "multipart" else b[1] if b[0] == "message" else ()
        k = int(step.lstrip("m")) - 1
        if k >= len(kids):
            return None
        entity = kids[k]
    return entity


def charset(entity):
    ct = content_type(entity)
    return dict(ct[1]).get("charset", "us-ascii") if ct else "us-ascii"


def decoded(data, name):
    try:
        return data.decode(name)
    except (LookupError, UnicodeDecodeError):
        return None


def instant(text):
    try:
        d = parsedate_to_datetime(text)
    except (TypeError, ValueError, IndexError):
        return None
    if d is None or d.tzinfo is None:
        return None
    try:
        return d.astimezone(datetime.timezone.utc)
    except OverflowError:  # an instant past the years datetime holds: as written
        return ("past the range", d.isoformat())


def mailboxes(groups_list):
    """The mailboxes of the values of one address header, groups and lines left aside."""
    return [box for groups in groups_list if isinstance(groups, tuple) for _, boxes in groups for box in boxes]


def alternative_in_related(ours, theirs):
    """multipart/alternative (text, multipart/related (html, resources)) written as
    multipart/related (multipart/alternative (text, html), resources)."""
    s, t = shape(ours), shape(theirs)
    if t[0] != "multipart/alternative" or s[0] != "multipart/related" or not t[1] or not s[1]:
        return False
    inner = t[1][-1]
    return inner[0] == "multipart/related" and s[1][0] == ("multipart/alternative", t[1][:-1] + inner[1][:1]) and \
        s[1][1:] == inner[1][1:]


def one_part_mixed(ours, theirs):
    """A multipart/mixed of one part (nested any number of times) written as that part."""
    s, t = shape(ours), shape(theirs)
    while t[0] == "multipart/mixed" and len(t[1]) == 1:
        t = t[1][0]
        if t == s:
            return True
    return False


def headerless_empty_part(theirs):
    """A part of no header and no byte: nothing a user reads."""
    return not theirs["headers"] and theirs["body"] == ("bytes", b"")


def empty_body_added(ours, theirs):
    """A multipart/mixed whose first part is no text written with an empty text/plain body
    first."""
    s, t = shape(ours), shape(theirs)
    kids = ours["body"][3] if ours["body"][0] == "multipart" else ()
    return s[0] == t[0] == "multipart/mixed" and len(s[1]) == len(t[1]) + 1 and s[1][1:] == t[1] and \
        s[1][0] == ("text/plain", ()) and kids[0]["body"] == ("bytes", b"") and t[1] != () and \
        t[1][0][0] != "text/plain"


MIME_NAMES = ("mime-version", "content-type", "content-transfer-encoding", "content-disposition", "content-id")


def kind_of_saved(d, ours_tree, theirs_tree, source=b""):
    """The kind of one tree difference (path, what, ours, theirs), or None; `source` the text
    read."""
    path, what, a, b = d
    ours, theirs = at(ours_tree, path), at(theirs_tree, path)
    if what == "part count" and len(a) < len(b) and [x for x in b if not headerless_empty_part(x)] == list(a):
        return "a part of no header and no byte left out"
    if what == "header order":
        rest = lambda names: [n for n in names if n not in WRITER_FIRST and n not in MIME_NAMES]
        mine, given = rest(a), rest(b)
        same = common_lines(mine, given) == common_lines(given, mine)
        return "the fields the model holds written in an order of its own" if same else None
    if what.startswith("header text "):  # its values alike: only the text they are written in differs
        return "a header's text written anew (its folding, quoting and encoded words)"
    if what == "header date" and len(a) == len(b) == 1 and a[0].endswith("+0000") and \
            instant(a[0]) is not None and instant(a[0]) == instant(b[0]):
        return "the Date written anew in UTC"
    name = what[len("header "):] if what.startswith("header ") else None
    if name in ("mime-version", "content-type", "content-transfer-encoding") and path == "" and \
            not a and content_type(ours) is None and ours["body"][0] == "bytes" and media(theirs) == "text/plain":
        return "a message of one text part written without MIME headers"
    if name == "mime-version" and path != "" and not a and b == ["1.0"]:
        return "a part's MIME-Version left out (the message's header, RFC 2045 section 4)"
    if name == "content-transfer-encoding" and len(a) <= 1 and len(b) <= 1:
        if ours["body"] == theirs["body"] or text_as_utf8(ours, theirs) or cr_in_base64(ours, theirs):
            return "a transfer encoding chosen anew"
        return None
    if name == "content-type" and len(a) == len(b) == 1 and a[0][0] == b[0][0]:
        others = lambda p: [x for x in p if x[0] != "charset"]
        if dict(a[0][1]).get("charset") == "utf-8" and others(a[0][1]) == others(b[0][1]) and \
                (ours["body"] == theirs["body"] or text_as_utf8(ours, theirs)):
            return "text written as UTF-8"
        if a[0][0] == "multipart/related" and [x for x in a[0][1] if x[0] != "type"] == list(b[0][1]):
            return "a related's type parameter written for its first part"
        if set(a[0][1]) < set(b[0][1]) and all(k not in ("charset", "name") for k, _ in set(b[0][1]) - set(a[0][1])) and \
                (a[0][0].startswith("multipart/") or a[0][0] in ("text/plain", "text/html") and file_name(theirs) is None):
            return "a body's or a multipart's Content-Type parameter the model has no place for left out"
        if [x for x in a[0][1] if x[0] != "name"] == [x for x in b[0][1] if x[0] != "name"] and \
                dict(a[0][1]).get("name") == file_name(ours) and "name" not in dict(b[0][1]):
            return "a file name written as the Content-Type's name too"
        return None
    if name == "content-disposition" and not b and len(a) == 1 and a[0][0] == "attachment" and \
            all(k == "filename" for k, _ in a[0][1]):
        return "a part without disposition written as an attachment"
    if name == "content-disposition" and not a and len(b) == 1 and b[0][0] == "inline" and not b[0][1] and \
            any(k == "content-id" for k, _ in theirs["headers"]) and related_member(theirs_tree, path):
        return "a linked resource's inline disposition left out"
    if name is not None and path != "" and not a and name not in MIME_NAMES:
        return "a part's other headers left out"
    if name in ADDRESS_NAMES:
        return address_kind_of_saved(a, b, source)
    if what == "bytes" and a == b + b"\n" and theirs["body"][0] == "bytes":
        return "a line break written after a text that ends without one"
    if what == "bytes" and text_as_utf8(ours, theirs):
        return "text written as UTF-8"
    if what == "bytes" and cr_in_base64(ours, theirs):
        return "a text's CR line ends kept, in base64"
    if what == "bytes" and undecodable_as_utf8(ours, theirs):
        return "text its charset does not decode written as UTF-8 with U+FFFD"
    return None


ADDRESS_NAMES = {"from", "sender", "to", "cc", "bcc", "reply-to"}


def address_kind_of_saved(a, b, source):
    mine, given = mailboxes(a), mailboxes(b)
    if mine == given and len(a) == 1 < len(b):
        return "repeated address lines written as one"
    names = lambda vs: [g for v in vs if isinstance(v, tuple) for g, _ in v if g is not None]
    if mine == given and names(b) and not names(a):
        if all(not boxes for v in b if isinstance(v, tuple) for g, boxes in v if g is not None):
            return "an empty group left out"
        return "a group's name lost"
    comments = [c.lower() for c in re.findall(r"\(([^()]*(?:\([^()]*\))?[^()]*)\)", source.decode("utf-8", "replace"))]
    if len(mine) == len(given) and mine != given and all(
            x == y or (x[0] == y[0] and y[1] is None and x[1] and
                       any(all(w in c for w in x[1].lower().split()) for c in comments)) for x, y in zip(mine, given)):
        return "a comment written as the display name"
    if re.search(rb"(?i)=\?[^?\s]+\?q\?=2C\?=", source.split(b"\n\n", 1)[0]) and mine[:1] == given[:1]:
        return "a comma in an encoded word between mailboxes, written as a list"
    return None


def file_name(entity):
    for k, v in entity["headers"]:
        if k == "content-disposition" and isinstance(v, tuple):
            return dict(v[1]).get("filename")
    return None


def related_member(tree, path):
    """Whether the entity at `path` is a part of a multipart/related."""
    up = path.rpartition(".")[0]
    parent = at(tree, up) if "." in path else tree
    return parent is not None and media(parent) == "multipart/related"


def cr_in_base64(ours, theirs):
    """A text part read with the CR line ends of its file, written in base64 (the writer's rule
    for a text holding CR)."""
    data = ours["body"][1] if ours["body"][0] == "bytes" else None
    return data is not None and b"\r" in data and line_ends(data) == theirs["body"][1]


def undecodable_as_utf8(ours, theirs):
    if not media(theirs).startswith("text/") or charset(ours) != "utf-8" or ours["body"][0] != "bytes" or \
            decoded(theirs["body"][1], charset(theirs)) is not None:
        return False
    try:
        given = theirs["body"][1].decode(charset(theirs), "replace")
    except LookupError:
        return False
    return decoded(ours["body"][1], "utf-8") == given


def part_header(h):
    """A header of the entity, not of the message: Content-*."""
    return h[0].startswith("content-")


def entity(headers, body):
    return {"headers": tuple(headers), "body": body}


def reshaped(ours, theirs, found, top=True):
    """`ours` and `theirs` with the known rewrites of the structure undone, each rewrite's kind
    added to `found`: (ours, theirs), to compare by tree_differences."""
    if alternative_in_related(ours, theirs):
        related, alt = ours, ours["body"][3][0]
        kids = alt["body"][3]
        inner = entity(related["headers"] if not top else [h for h in related["headers"] if part_header(h)],
                       ("multipart", "", "", (kids[-1],) + related["body"][3][1:]))
        head = [h for h in related["headers"] if not part_header(h)] if top else []
        ours = entity(head + [h for h in alt["headers"]], ("multipart", related["body"][1], related["body"][2],
                                                          kids[:-1] + (inner,)))
        found.add("an alternative holding its HTML's related written as a related holding the alternative")
    if one_part_mixed(ours, theirs):
        while shape(theirs) != shape(ours):
            inner = theirs["body"][3][0]
            head = [h for h in theirs["headers"] if not part_header(h)] if top else []
            theirs = entity(head + list(inner["headers"]), inner["body"])
        found.add("a multipart/mixed of one part written as that part")
    if empty_body_added(ours, theirs):
        b = ours["body"]
        ours = entity(ours["headers"], (b[0], b[1], b[2], b[3][1:]))
        found.add("an empty body written before a part that is no text")
    a, b = ours["body"], theirs["body"]
    if a[0] == b[0] and a[0] in ("multipart", "message") and len(a[-1]) == len(b[-1]):
        pairs = [reshaped(x, y, found, False) for x, y in zip(a[-1], b[-1])]
        ours = entity(ours["headers"], a[:-1] + (tuple(x for x, _ in pairs),))
        theirs = entity(theirs["headers"], b[:-1] + (tuple(y for _, y in pairs),))
    return ours, theirs


def text_as_utf8(ours, theirs):
    """A text part whose text is written in UTF-8: the same text in another charset's bytes."""
    if not media(theirs).startswith("text/") or charset(ours) != "utf-8" or ours["body"][0] != "bytes" or \
            theirs["body"][0] != "bytes":  # a text/* read as a multipart (a mutated type) holds no bytes
        return False
    mine, given = decoded(ours["body"][1], "utf-8"), decoded(theirs["body"][1], charset(theirs))
    return mine is not None and mine == given


def saved_differences(ours, theirs, source=b""):
    """The differences of a saved text's tree (ours) from its source's (theirs), each with its
    kind: [(difference, kind or None)], the rewrites of the structure undone first (their kinds
    with the difference None)."""
    found = set()
    ours, theirs = reshaped(ours, theirs, found)
    out = [(None, k) for k in sorted(found)]
    return out + [(d, kind_of_saved(d, ours, theirs, source)) for d in tree_differences(ours, theirs)]


# The kinds, each with its reason: what a message written anew (the whole message, from its object
# model) gives back otherwise than it read. An unchanged save and an edit placed in the tree take
# none of them (test_mail_oracle, test_mime_edit_outcomes).
SAVED = {
    "the Date written anew in UTC": "the writer writes the Date from the DateTime the model holds, in UTC",
    "the fields the model holds written in an order of its own": "the writer writes the fields it models first "
                                                                 "(Subject, Date, ids, addresses) and the MIME "
                                                                 "headers last; the other headers keep their order",
    "a transfer encoding chosen anew": "the writer picks each part's transfer encoding for the bytes it writes",
    "text written as UTF-8": "a text part is held as text and written in UTF-8",
    "a part's MIME-Version left out (the message's header, RFC 2045 section 4)": "the writer writes MIME-Version "
                                                                                  "once, in the message's header",
    "a related's type parameter written for its first part": "the writer names the related's first part's type",
    "an alternative holding its HTML's related written as a related holding the alternative":
        "the model keeps linked resources beside the views: the writer puts the related outside",
    "a part without disposition written as an attachment": "a part read without Content-Disposition is an "
                                                           "Attachment, and saved as one",
    "an empty body written before a part that is no text": "a message read with no body is written with an empty "
                                                           "text body",
    "a multipart/mixed of one part written as that part": "the model holds the part, not the mixed around it",
    "a text's CR line ends kept, in base64": "a text read with CR line ends holds them: the writer sends a text "
                                             "holding CR in base64",
    "text its charset does not decode written as UTF-8 with U+FFFD": "a text part is held as text: a byte its "
                                                                       "charset does not decode reads as U+FFFD",
    "a message of one text part written without MIME headers": "plain ASCII text is written without MIME headers",
    "repeated address lines written as one": "the model holds one list per address field",
    "a comment written as the display name": "\"a@x.org (Ann)\": the comment is read as the display name",
    "a part's other headers left out": "the writer writes a part's Content-* headers that the model reads, not "
                                       "its other headers",
    "a linked resource's inline disposition left out": "a LinkedResource has no content disposition to write",
    "a file name written as the Content-Type's name too": "the writer writes an attachment's name in both places",
    "a body's or a multipart's Content-Type parameter the model has no place for left out":
        "the bodies are texts and the model keeps no multipart: such parameters are not written",
    "an empty group left out": "the model holds no group: a group of no mailbox is not written",
    "a group's name lost": "the model holds no group: its mailboxes are written without its name",
    "a line break written after a text that ends without one": "the text saved ends with a line break",
    "a part of no header and no byte left out": "nothing a user reads: the reader keeps no empty part",
    "a header's text written anew (its folding, quoting and encoded words)": "the writer folds and encodes each "
                                                                              "line it writes its own way",
    "a comma in an encoded word between mailboxes, written as a list": "Python's email folds a long address list "
                                                                        "with a comma in an encoded word: the "
                                                                        "reader's mailboxes are written as a list",
}
