"""Every edit on every text the load accepts: inputs made by Python's email (compat32, SMTP and
default policies) and given 1 to 3 mutations, each loaded; a loaded one is read in a random
order and saved unchanged (byte for byte as read), then given each edit the model has on a
fresh load, read before or after the edit. After an edit, the edit or its save refuses by name,
or the saved text is the input with the edited field alone changed: Python's email reads it as
the edited model holds it (test_mail_oracle's judge and allowances), its other fields and top
header lines as the input's, and the next load reads what was set and saves it unchanged.

Input k of a seed is made from (seed, k) alone. `run` gives the counts and the faults; the
suite runs fixed seeds (test_mail_edit_fuzz), bench/fuzz_edits.py new ones for a given time."""
import collections
import datetime
import io
import random
import re
import reprlib
import time
from email import policy as email_policy

import tarvex.email as email
import test_mail_oracle as oracle
from mail_reading import POLICY, defects, mail_reading, other_header, part_key, python_message, python_reading, tree
from mail_roads import load, saved
from saved_kinds import saved_differences

SHOWN = reprlib.Repr()  # a fault's values shown, cut: a chain of embedded messages' readings doubles a level
SHOWN.maxlevel, SHOWN.maxstring, SHOWN.maxother, SHOWN.maxlist, SHOWN.maxtuple, SHOWN.maxdict = 8, 400, 400, 30, 30, 30
REFUSED = re.compile(r"Proxy error\(NotSupportedException\): The reference managed side does not (read|write) ")
POLICIES = (email_policy.compat32, email_policy.SMTP, email_policy.default)


# ---- seeds: messages Python's email writes ---------------------------------------------------

AWKWARD_NAMES = ["na\u00efve \u00fc.bin", 'a;b"c.bin', "n" * 120 + ".dat", "e=?x?.txt", "r\u00e9sum\u00e9 (1).pdf"]
GROUPS = ['Team: a@x.org, "q uoted"@y.org;', "undisclosed-recipients:;", '"a\\"b"@x.org, Ann <ann@x.org>',
          "=?utf-8?q?J=C3=B6rg?= <j@x.org>"]


def seed_message(rng):
    """A message of test_mail_oracle's shapes with what they lack (a preamble and an epilogue,
    a group, a quoted local part, an attachment of an awkward name), written under one of three
    policies."""
    m = python_message(oracle.python_made(rng))
    if rng.random() < 0.4:
        m["Cc" if "cc" not in m else "X-Group"] = rng.choice(GROUPS)
    if rng.random() < 0.3:
        m.replace_header("Subject", oracle.words(rng, rng.randrange(2, 30)))
    if m.is_multipart():
        if rng.random() < 0.5:
            m.preamble = rng.choice(["This is a multi-part message in MIME format.", "pre\namble", ""])
        if rng.random() < 0.5:
            m.epilogue = rng.choice(["epilogue", "end\nof it\n", ""])
        if rng.random() < 0.4 and m.get_content_type() == "multipart/mixed":
            m.add_attachment(oracle.blob(rng), "application", "octet-stream", filename=rng.choice(AWKWARD_NAMES))
    policy = rng.choice(POLICIES)
    try:
        return m.as_bytes(policy=policy)
    except Exception:  # a header this policy cannot write again: the default policy's text
        return m.as_bytes(policy=POLICY)


# ---- mutations, besides test_mail_oracle's -------------------------------------------------------

def _lines(data):
    return data.split(b"\n")


def head_end(data):
    m = re.search(rb"\r?\n\r?\n", data)
    return m.start() if m else len(data)


def cut(rng, data, other):
    return data[:rng.randrange(len(data) + 1)]


def bit_flips(rng, data, other):
    b = bytearray(data)
    for _ in range(rng.randrange(1, 9)):
        if b:
            b[rng.randrange(len(b))] ^= 1 << rng.randrange(8)
    return bytes(b)


def repeated_or_shuffled(rng, data, other):
    ls = _lines(data)
    i = rng.randrange(len(ls))
    if rng.random() < 0.5:
        ls[i:i + 1] = [ls[i]] * rng.choice([2, 3, 10, 200, 1000])
    else:
        w = ls[i:i + rng.randrange(2, 13)]
        rng.shuffle(w)
        ls[i:i + len(w)] = w
    return b"\n".join(ls)


def boundary_games(rng, data, other):
    bs = oracle.boundaries(data)
    if not bs:
        return data
    b = rng.choice(bs)
    d, close = b"--" + b, b"--" + b + b"--"
    kind = rng.randrange(7)
    if kind == 0:  # the closing delimiter first
        return data.replace(d + b"\n", close + b"\n" + d + b"\n", 1)
    if kind == 1:  # a CR after a delimiter
        return data.replace(d + b"\n", d + b"\r\n", 1)
    if kind == 2:  # the boundary given twice
        return data.replace(b"boundary=", b"boundary=other; boundary=", 1)
    if kind == 3:  # a second close, junk and a delimiter after the close
        return data.replace(close, close + b"\njunk\n" + d + b"\n" + close, 1)
    if kind == 4:  # an empty part header
        return data.replace(d + b"\n", d + b"\n\n" + d + b"\n", 1)
    if kind == 5:  # the close delimiter removed
        return data.replace(close, b"", 1)
    return data.replace(d + b"\n", d + rng.choice([b" ", b"\t", b"  "]) + b"\n")


def deep_nesting(rng, data, other):
    depth = rng.choice([31, 32, 33, 100, 1000])
    kind = rng.randrange(3)
    head = b"From: n@example.org\nSubject: deep\nMIME-Version: 1.0\n"
    if kind == 0:  # a boundary a level
        inner = data
        for k in range(depth):
            inner = b"Content-Type: multipart/mixed; boundary=d%d\n\n--d%d\n%s\n--d%d--\n" % (k, k, inner, k)
        return head + inner
    if kind == 1:  # one boundary for all
        inner = data
        for _ in range(depth):
            inner = b"Content-Type: multipart/mixed; boundary=one\n\n--one\n%s\n--one--\n" % inner
        return head + inner
    inner = data
    for k in range(min(depth, EMBEDDED_DEPTH)):  # message/rfc822 chains (Python's reading of one is slow)
        inner = head + b"Content-Type: message/rfc822\n\n" + inner
    return inner


EMBEDDED_DEPTH = 12
READ_BUDGET = 20.0  # seconds of one core for an input's first readings, past which the next load alone judges
LONG = [b"x", b"=", b"A", b"=?", b"\t", b";a=b", b" ", b"=?utf-8?q?abc?= "]


def long_line(rng, data, other):
    unit = rng.choice(LONG)
    line = unit * (rng.choice([1000, 70000]) // len(unit))
    ls = _lines(data)
    at = rng.randrange(len(ls))
    where = rng.randrange(3)
    ls.insert(at, line if where == 0 else b"X-Long: " + line if where == 1 else b" " + line)
    return b"\n".join(ls)


def nuls(rng, data, other):
    for _ in range(rng.choice([1, 2, 100])):
        i = rng.randrange(len(data) + 1)
        data = data[:i] + b"\x00" + data[i:]
    return data


ENDS = [b"\n", b"\r\n", b"\r", b"\n\r", b"\r\r\n"]


def line_ends(rng, data, other):
    ls = re.split(rb"\r\n|\r|\n", data)
    kind = rng.randrange(3)
    if kind == 0:
        return b"\r\n".join(ls)
    if kind == 1:
        return b"\r".join(ls)
    return b"".join(l + rng.choice(ENDS) for l in ls[:-1]) + ls[-1]


def header_games(rng, data, other):
    end = head_end(data)
    head, rest = data[:end], data[end:]
    kind = rng.randrange(7)
    if kind == 0:
        return head + b"\nno colon here" + rest
    if kind == 1:
        return head.replace(b"Subject:", b"Subject :", 1) + rest
    if kind == 2:
        return head + b"\nSubject: a second subject\nTo: second@x.org" + rest
    if kind == 3:
        return b"From sender@example.org Mon Dec 28 10:00:00 2026\n" + data
    if kind == 4:
        n = rng.choice([1000, 3000])
        return head + b"".join(b"\nX-H%d: v" % (k if rng.random() < 0.5 else 0) for k in range(n)) + rest
    if kind == 5:
        return head + b"\nX-Blank: v" + b"\n " * rng.choice([10, 1000]) + rest
    return head + b"\nReceived: from a\n\tby b;\n Mon, 28 Dec 2026 10:00:00 +0000" + rest


def cut_in_header(rng, data, other):
    end = head_end(data)
    folded = [m.start() for m in re.finditer(rb"\n[ \t]", data[:end])]
    if folded and rng.random() < 0.5:
        at = rng.choice(folded) + rng.randrange(1, 6)
    else:
        at = rng.randrange(end + 1)
    return data[:at] + rng.choice([b"", b"\n", b"\r\n"])


def enclosing_delimiter(rng, data, other):
    bs = oracle.boundaries(data)
    if not bs:
        return data
    b = rng.choice(bs)
    ls = _lines(data)
    at = rng.randrange(len(ls))
    ls.insert(at, rng.choice([b"--" + b, b"--" + b + b"--", b"--" + b + b" ", b"--" + b + b"\t"]))
    return b"\n".join(ls)


def no_blank_after_head(rng, data, other):
    m = re.search(rb"\r?\n(\r?\n)", data)
    return data[:m.start(1)] + data[m.end(1):] if m else data


def lenient_content(rng, data, other):
    kind = rng.randrange(5)
    if kind == 0:
        return re.sub(rb"(?m)^(Content-Type: [^\r\n]*)", rb"\1;", data, 1)
    if kind == 1:
        return data.replace(b"Content-Type:", b"Content-type:", 1)
    if kind == 2:
        return re.sub(rb"(?m)^(Content-Type: [^;\r\n]*;) ", b"\\1\n\t", data, 1)
    if kind == 3:
        return re.sub(rb"(?mi)^MIME-Version: 1.0\r?\n", b"", data, 1)
    return data.replace(b"Content-Type: ", b"Content-Type:", 1)


def splice(rng, data, other):
    n = rng.choice([1, 50, 2000])
    i, j = rng.randrange(len(data) + 1), rng.randrange(max(1, len(other) - n))
    return data[:i] + other[j:j + n] + data[i:]


def _oracle_mutation(f):
    return lambda rng, data, other: f(rng, data)


MUTATIONS = [cut, bit_flips, repeated_or_shuffled, boundary_games, deep_nesting, long_line, nuls, line_ends,
             header_games, cut_in_header, enclosing_delimiter, no_blank_after_head, lenient_content, splice] + \
    [_oracle_mutation(f) for f in oracle.MUTATIONS]


def make_input(seed, i):
    """Input i of a seed: a tenth as Python's email wrote it, the rest with 1 to 3 mutations."""
    rng = random.Random(seed * 10 ** 7 + i)
    data = seed_message(rng)
    if i % 10:
        other = seed_message(rng)
        for _ in range(rng.randrange(1, 4)):
            data = rng.choice(MUTATIONS)(rng, data, other)
    return data


def reads_rng(seed, i):
    """The choices of input i's reads (which, in what order, before or after each edit)."""
    return random.Random("%d/%d" % (seed, i))


# ---- reads ------------------------------------------------------------------------------------

def _content(part):
    s = part.content_stream
    s.seek(0)
    return s.read()


def _reads(m):
    return [
        lambda: [(k, list(m.headers.get_values(k))) for k in m.headers],
        lambda: [(a.address, a.display_name) for c in (m.to, m.cc, m.bcc, m.reply_to_list) for a in c] +
        [m.from_address and m.from_address.address, m.sender and m.sender.address],
        lambda: (m.subject, m.date, m.message_id, m.priority),
        lambda: m.body, lambda: m.html_body,
        lambda: [(a.name, a.content_type.media_type, _content(a)) for a in m.attachments],
        lambda: [(v.content_type.media_type, _content(v), [_content(r) for r in v.linked_resources])
                 for v in m.alternate_views],
        lambda: (m.preamble, m.epilogue),
    ]


def some_reads(rng, m):
    reads = _reads(m)
    rng.shuffle(reads)
    for r in reads[:rng.randrange(1, len(reads) + 1)]:
        r()


# ---- edits ------------------------------------------------------------------------------------

SUBJECT = "a fuzzed subject \u00e9"
BODY = "a new body\n"
HTML = "<p>a new body</p>"
ADDED = "added@example.org"
STRUCTURE = {"content-type", "content-transfer-encoding", "content-disposition", "mime-version", "content-id"}
PRIORITY = {"x-priority", "priority", "importance", "x-msmail-priority"}


def _when():
    return load(b"Date: Tue, 01 Dec 2026 09:30:00 -0500\n\nx\n").date


def other_header_name(m):
    """The first header of the message that is no field of the model and no MIME header."""
    names = [k for k in m.headers if other_header(k)]
    return names[0] if names else None


def _attachment():
    return email.Attachment(io.BytesIO(b"new attachment bytes"), "added.bin")


def _view():
    return email.AlternateView(io.BytesIO(b"a new view"), "text/enriched")


# (name, whether it applies to a loaded message, the edit, the reading fields it changes, the top
# header names it may write, the check of the next load)
EDITS = [
    ("subject", lambda m: True, lambda m: setattr(m, "subject", SUBJECT), {"subject"}, {"subject"},
     lambda m: m.subject == SUBJECT),
    ("date", lambda m: True, lambda m: setattr(m, "date", _when()), {"date"}, {"date"},
     lambda m: m.date == _when()),
    ("body", lambda m: True, lambda m: setattr(m, "body", BODY), {"parts", "order"}, STRUCTURE,
     lambda m: m.body == BODY),
    ("html body", lambda m: True, lambda m: setattr(m, "html_body", HTML), {"parts", "order"}, STRUCTURE,
     lambda m: m.html_body == HTML),
    ("address added", lambda m: True, lambda m: m.to.append(email.MailAddress(ADDED)), {"to"}, {"to"},
     lambda m: ADDED in [a.address for a in m.to]),
    ("address removed", lambda m: len(m.to) > 0, lambda m: m.to.remove(m.to[0]), {"to"}, {"to"}, None),
    ("header added", lambda m: True, lambda m: m.headers.add("X-Fuzz-Added", "yes"), {"headers"}, {"x-fuzz-added"},
     lambda m: list(m.headers.get_values("X-Fuzz-Added")) == ["yes"]),
    ("header removed", lambda m: other_header_name(m) is not None, lambda m: m.headers.remove(other_header_name(m)),
     {"headers"}, None, None),
    ("priority", lambda m: True, lambda m: setattr(m, "priority", email.MailPriority.HIGH), {"headers"}, PRIORITY,
     lambda m: m.priority == email.MailPriority.HIGH),
    ("attachment added", lambda m: True, lambda m: m.attachments.append(_attachment()), {"parts", "order"},
     STRUCTURE, lambda m: "added.bin" in [a.name for a in m.attachments]),
    ("attachment removed", lambda m: len(m.attachments) > 0, lambda m: m.attachments.remove(m.attachments[0]),
     {"parts", "order"}, STRUCTURE, None),
    ("attachment renamed", lambda m: len(m.attachments) > 0, lambda m: setattr(m.attachments[0], "name", "renamed.bin"),
     {"parts", "order"}, STRUCTURE, lambda m: "renamed.bin" in [a.name for a in m.attachments]),
    ("view added", lambda m: True, lambda m: m.alternate_views.append(_view()), {"parts", "order"}, STRUCTURE,
     lambda m: "text/enriched" in [v.content_type.media_type for v in m.alternate_views]),
    ("preamble", lambda m: True, lambda m: setattr(m, "preamble", "a new preamble"), {"preamble", "parts", "order"},
     STRUCTURE, lambda m: m.preamble == "a new preamble"),
    ("epilogue", lambda m: True, lambda m: setattr(m, "epilogue", "a new epilogue"), {"epilogue", "parts", "order"},
     STRUCTURE, lambda m: m.epilogue == "a new epilogue"),
]


# ---- the check of one input ---------------------------------------------------------------------

class Counts:
    def __init__(self):
        self.inputs = self.loaded = self.load_refused = self.edits = self.refused = self.saved_whole = 0
        # loaded inputs Python's email does not read (too deep), or not within READ_BUDGET: judged
        # without its reading (by their bytes and the next load alone, where too deep or slow)
        self.bytes_alone = 0
        self.allowed = collections.Counter()  # the oracle's kinds an edited save took
        self.refusals = collections.Counter()  # by edit
        self.faults = []  # (input number, data, edit or "", what went wrong)

    def line(self):
        return ("inputs %d, loaded %d (refused %d), saved as read %d, edits %d, refused %d, faults %d, "
                "not read by Python's email (too deep or slow) %d"
                % (self.inputs, self.loaded, self.load_refused, self.saved_whole, self.edits, self.refused,
                   len(self.faults), self.bytes_alone))


def refused(e):
    return isinstance(e, RuntimeError) and bool(REFUSED.match(str(e)))


def fault_kind(what):
    """A fault's kind, its values left out: what a reduction keeps."""
    return re.sub(r"'.*|\".*|\(.*", "", what).strip()


def check_input(data, rng, counts=None, mutated=True, only=None):
    """The faults of one input: [(edit or "", what)]; counts, when given, are added to; `only`
    names the one edit to make (a reduction's)."""
    counts = counts if counts is not None else Counts()
    counts.inputs += 1
    faults = []
    try:
        m = load(data)
    except Exception as e:
        if refused(e):
            counts.load_refused += 1
            return faults
        return [("", "the load raised %r" % (str(e)[:200],))]
    counts.loaded += 1
    deep = data.lower().count(b"message/rfc822") > EMBEDDED_DEPTH  # too slow for the readings: bytes alone
    try:
        some_reads(rng, m)
        first = saved(m)
        ours0 = None
        began = time.process_time()
        if not deep:
            try:
                ours0 = mail_reading(m)  # every read
            except RecursionError:  # an embedded message Python's email cannot read: bytes alone
                deep = True
        if first == data and saved(m) == data:
            counts.saved_whole += 1
        else:
            faults.append(("", "an unchanged save after reads is not the text read"))
    except Exception as e:
        return faults + [("", "a read or an unchanged save raised %r" % (str(e)[:200],))]
    try:
        if deep:
            raise RecursionError
        read0 = python_message(data)  # one parse, every reading of it
        python0 = python_reading(read0)
        tree0 = tree(read0)
        defects0 = defects(read0)
    except Exception:  # a text Python's email cannot read (nested too deep): the next load alone judges
        python0 = tree0 = defects0 = None
    if time.process_time() - began > READ_BUDGET:  # each edit's readings would take as long: bytes alone
        deep, ours0, python0 = True, None, None
    if python0 is None:
        counts.bytes_alone += 1
    for name, applies, edit, fields, names, reads_back in EDITS:
        before = rng.random() < 0.5
        if only is not None and name != only:
            continue
        try:
            m = load(data)
            if before:
                some_reads(rng, m)
            if not applies(m):
                continue
            counts.edits += 1
            header = other_header_name(m) if name == "header removed" else None
            try:
                edit(m)
                if not before:
                    some_reads(rng, m)
                text = saved(m)
            except Exception as e:
                if refused(e):
                    counts.refused += 1
                    counts.refusals[name] += 1
                    continue
                raise
            after = None if deep else mail_reading(m)
        except Exception as e:
            faults.append((name, "the edit or its save raised %r" % (str(e)[:200],)))
            continue
        # the message's own MIME headers are the writer's where the edit writes it anew
        named = (names if names is not None else {header.lower()}) | STRUCTURE
        faults += [(name, w) for w in judged(counts, data, text, ours0, after, python0, tree0, defects0, fields,
                                             named, reads_back, mutated)]
    return faults


def judged(counts, data, text, ours0, after, python0, tree0, defects0, fields, named, reads_back, mutated):
    """What an edited save gives otherwise than the edit names."""
    out = []
    if PRIORITY <= named:  # the priority lines are the writer's, which the model's headers do not list
        ours0, after, python0 = (_less(r, PRIORITY) for r in (ours0, after, python0))
    changed = {d[0] for d in oracle.differences(after, ours0)} - fields - {"part order"} if ours0 else ()
    if changed:
        out.append("the model changed %s" % sorted(changed))
    try:
        m2 = load(text)
        if ours0 is None:  # the bytes alone
            return out + (["the edited save loaded is not saved as read"] if saved(m2) != text else []) + \
                (["the next load does not read what was set"] if reads_back and not reads_back(m2) else [])
        again = _less(mail_reading(m2), PRIORITY) if PRIORITY <= named else mail_reading(m2)
        if saved(m2) != text:
            out.append("the edited save loaded is not saved as read")
    except Exception as e:
        return out + ["the next load raised %r" % (str(e)[:200],)]
    if reads_back is not None and not reads_back(m2):
        out.append("the next load does not read what was set")
    seen = _judge(counts, again, after, text, data, mutated, oracle.LOADED)
    if seen:
        out.append("the next load reads otherwise than the edited model (%s)" % seen)
    if python0 is None:
        return out
    try:
        read = python_message(text)
        theirs = python_reading(read)
        theirs = _less(theirs, PRIORITY) if PRIORITY <= named else theirs
        new = defects(read) - defects0
        saved_tree = tree(read)
    except Exception as e:
        return out + ["Python's email raised %r on the save" % (str(e)[:200],)]
    if new:
        out.append("a defect the input lacked: %s" % sorted(new))
    # a field the edit names reads as the model holds it; any other as the input read (by Python or
    # by the load: where the two read it otherwise, a placed edit keeps what Python read)
    parts = _as_the_model_read(_edited_parts(python0["parts"], ours0["parts"], after["parts"]), theirs["parts"],
                               python0["parts"], ours0["parts"], after["parts"])
    for field in python0:
        if field in fields:
            options = [after[field]] + ([parts] if field == "parts" else [])
            if field == "headers":  # the headers the edit does not name read as the input read
                options += [_with_named(r, after[field], named) for r in (python0[field], ours0[field])]
        else:
            options = [python0[field], ours0[field]]
        if theirs[field] in options or field == "order" and not oracle.differences(
                {field: after[field]}, {field: theirs[field]}):
            continue
        seen = _judge(counts, {field: after[field]}, {field: theirs[field]}, text, data, mutated, oracle.READ)
        if seen and field == "parts":
            seen = edited_parts_seen(counts, parts, theirs[field], text, data, mutated) and seen
        if seen:
            out.append("Python reads %s of the save otherwise (%s)" % (field, seen))
    for d, kind in saved_differences(saved_tree, tree0, data):
        if d is not None and d[0] == "" and d[1].startswith("header") and kind is None and \
                d[1].split(" ")[-1] not in named:
            out.append("a top %s not named by the edit changed (%r)" % (d[1], d[2:]))
    return out


def _with_named(headers, edited, named):
    """A reading's other headers with those of `named` as the edited model holds them."""
    out = {k: v for k, v in headers.items() if k not in named}
    out.update({k: v for k, v in edited.items() if k in named})
    return out


def _edited_parts(python, before, after):
    """Python's parts of the input with the edit's change of the model's parts made. A part whose
    content alone the edit changed, which Python read with a disposition or a content id the
    model's body does not keep (a one-part message's own lines), keeps them in Python's reading
    (an empty body too, which the model's reading does not list); a part gone that Python reads
    otherwise than the model (_body_lines_apart, or its content alone where no part of its type
    comes in its place) goes from Python's reading too; a part whose lines alone the edit changed
    keeps the content Python read."""
    gone, added, left, paired = list(before), [], list(python), set()
    for p in after:
        if p in gone:
            gone.remove(p)
        else:
            added.append(p)
    for p in gone:
        if p in left:
            left.remove(p)
            continue
        q = next((q for q in left if _body_lines_apart(p, q)), None)
        n = next((n for n in added if n[:6] == p[:6]), None)
        if q is not None:
            left.remove(q)
            if n is not None:
                k = added.index(n)
                added[k] = n[:2] + q[2:6] + n[6:]
                paired.add(k)
            continue
        # a part whose lines alone the edit changed (a rename), whose content Python read
        # otherwise than the model (its lines alike): the content stays as Python read it
        q = next((q for q in left if _content_apart(p, q)), None)
        n = next((n for n in added if n[0] == p[0] and n[6] == p[6]), None)
        if q is not None and n is not None:
            left.remove(q)
            k = added.index(n)
            added[k] = n[:6] + q[6:]
            paired.add(k)
        elif q is not None and not any(n[0] == p[0] for n in added):  # the part removed: gone from Python's too
            left.remove(q)
    # an empty body, which the model's reading lists as no part and Python's as an empty text,
    # whose content the edit set: its lines as Python read them (a text that ends in its header
    # block, a disposition among its lines)
    for k, n in enumerate(added):
        q = next((q for q in left if q[6:] == ("",) and n[6:] != ("",) and _body_lines_apart(n[:6] + ("",), q)), None)
        if q is not None and k not in paired and not any(p[0] == n[0] for p in before):
            left.remove(q)
            added[k] = n[:2] + q[2:6] + n[6:]
    return sorted(left + added, key=part_key)


def _as_the_model_read(parts, theirs, python, before, after):
    """The parts Python's email is to read in the save (`parts`, from its reading of the input),
    with the content of a part that Python read otherwise than the model in the input, read in
    the save as the model read it (before the edit and after: the edit left the content alone),
    taken as the model read it (as a field the edit does not name may read as either reader read
    it); the part's lines stay as judged."""
    out = list(parts)
    has = lambda reading, p: any(x[0] == p[0] and x[6] == p[6] for x in reading)
    for q in theirs:
        if q in out or len(q) != 7 or not (has(before, q) and has(after, q)):
            continue
        p = next((p for p in out if len(p) == 7 and p not in theirs and p[0] == q[0] and p[6] != q[6] and
                  has(python, p) and not has(before, p)), None)
        if p is not None:
            out[out.index(p)] = p[:6] + q[6:]
    return sorted(out, key=part_key)


def _content_apart(ours, python):
    """Whether two readings of a part differ by their content alone."""
    return len(ours) == len(python) == 7 and ours[:6] == python[:6] and ours[6] != python[6]


def _body_lines_apart(ours, python):
    """Whether two readings of a part differ only by a disposition (its parameters and file name
    too) and a content id that Python reads and the model's reading does not hold, by a body's
    Content-Type parameters the model has no place for (those of a text body, or that a mutation
    put there), by a media type that is no type (text/plain to the model, and bytes to Python where
    it is no text/ one), and by the U+FFFD of undecodable bytes (a run of them as one)."""
    if len(ours) != 7 or len(python) != 7 or ours == python:
        return False
    lines = ours[2:6] in ((None, (), None, None), python[2:6])
    no_type = ours[0] == "text/plain" and python[0] != ours[0] and oracle._no_media_type(python[0])
    undecodable = lambda t: re.sub("\ufffd+", "\ufffd", t)
    content = ours[6] == python[6] or isinstance(ours[6], str) and isinstance(python[6], str) and \
        undecodable(ours[6]) == undecodable(python[6]) or no_type and not python[0].startswith(("text/", "message/"))
    media = ours[0] == python[0] or no_type
    params = ours[1] == python[1] or oracle._body_parameters_lost(
        ours, python, oracle.BODY_PARAMETERS | oracle.MUTATION_PARAMETERS)
    return lines and media and content and params


def edited_parts_seen(counts, parts, theirs, text, source, mutated):
    """"" where Python reads the save's parts as its own reading of the input's, with the edit's
    change of the model's parts made (_edited_parts), but for kinds the judge allows: a part the
    two readers read otherwise in the input, kept as read beside an added part that the writer
    writes by an allowed kind; else what differs."""
    return _judge(counts, {"parts": parts}, {"parts": theirs}, text, source, mutated, oracle.READ)


def _less(reading, names):
    """A reading without the other headers of `names`."""
    if reading is None:
        return None
    return dict(reading, headers={k: v for k, v in reading["headers"].items() if k not in names})


def _judge(counts, ours, want, text, source, mutated, saved):
    """"" where two readings agree or differ by allowed kinds, else what differs."""
    diffs = oracle.differences(ours, want)
    if not diffs:
        return ""
    found = oracle.kinds_of(diffs, text, saved, source, mutated)
    if mutated:
        found = {oracle.MUTATED_READ + k if k in oracle.MUTATED_KINDS else k for k in found}
    if oracle.allowed(found):
        counts.allowed.update(found)
        return ""
    return "%s: %s" % (sorted(found), SHOWN.repr(diffs))


def run(seed, count, first=0, counts=None, stop=None):
    """The counts of inputs first..first+count-1 of a seed; `stop()` ends the run early."""
    counts = counts if counts is not None else Counts()
    for i in range(first, first + count):
        if stop is not None and stop():
            break
        data = make_input(seed, i)
        try:
            found = check_input(data, reads_rng(seed, i), counts, i % 10 != 0)
        except Exception as e:  # the check's own fault: shown as the input's
            found = [("", "the check raised %r" % (repr(e)[:200],))]
        for edit, what in found:
            counts.faults.append((i, data, edit, what))
    return counts


# ---- reduction --------------------------------------------------------------------------------

def still_fails(data, seed, i, edit, kind):
    """Whether a text still gives the fault (edit, kind) with input i's choices."""
    try:
        return any(e == edit and fault_kind(w) == kind for e, w in check_input(data, reads_rng(seed, i), only=edit or "-"))
    except Exception:
        return False


def reduced(data, fails, budget=400):
    """A simple delta reduction: chunks of lines, then of bytes, taken away while `fails` holds."""
    tries = [0]

    def attempt(candidate):
        tries[0] += 1
        return tries[0] <= budget and fails(candidate)

    for unit in ("lines", "bytes"):
        items = data.split(b"\n") if unit == "lines" else [bytes([c]) for c in data]
        join = (lambda xs: b"\n".join(xs)) if unit == "lines" else b"".join
        n = 2
        while len(items) >= 2 and tries[0] < budget:
            size = max(1, len(items) // n)
            progress = False
            for k in range(0, len(items), size):
                candidate = items[:k] + items[k + size:]
                if candidate and attempt(join(candidate)):
                    items, progress = candidate, True
                    n = max(n - 1, 2)
                    break
            if not progress:
                if size == 1:
                    break
                n = min(n * 2, len(items))
        data = join(items)
    return data
