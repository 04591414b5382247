"""Every overload set of ImapClient, read from its binding description: each
overload called by its parameter names reaches its own entry (the call log
names it), and a call that fits none raises one TypeError whose list holds one
text per overload."""
import io
import os
import re
import unittest

import tarvex.email as email
import tarvex.email.clients as clients
import tarvex.email.clients.imap as imap
from oracle import Oracle, oid

API = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "api", "clients.imap", "50_client.api")


def read_members(path):
    """{python name: (managed name, [[(parameter, type), ...] per overload])} of ImapClient's
    overloaded members, and the constructors' parameter lists, in declaration order."""
    members, ctors, current = {}, [], None
    with open(path) as f:
        for line in f:
            m = re.match(r"  ctor \((.*)\)\s*$", line)
            if m:
                ctors.append(parse_params(m.group(1)))
                current = None
                continue
            m = re.match(r"  (?:method|static) (\w+) (\w+) ->", line)
            if m:
                current = members[m.group(1)] = (m.group(2), [])
                continue
            m = re.match(r"    \((.*)\)\s*$", line)
            if m and current is not None:
                current[1].append(parse_params(m.group(1)))
                continue
            if not line.startswith("    "):
                current = None
    return {k: v for k, v in members.items() if len(v[1]) > 1}, ctors


def parse_params(text):
    return [tuple(p.split(": ")) for p in text.split(", ")] if text else []


def sample(kind):
    """A value of the parameter type that only that type's converter takes as itself."""
    values = {
        "String": "s", "Int32": 3, "Int64": 2 ** 40, "Boolean": True, "Boolean?": False,
        "Array<CBE911FC>": ["a"], "Enumerable<CBE911FC>": ["u1", "u2"], "Enumerable<A4A29720>": [1, 2],
        "Enumerable<9DFA7BB7>": [], "Enumerable<B80952C0>": [],
        "ImapListFields": imap.ImapListFields.MAIN, "ListFoldersOptions": imap.ListFoldersOptions.REMOTE,
        "ListFoldersReturnOptions": imap.ListFoldersReturnOptions.CHILDREN,
        "clients.SecurityOptions": clients.SecurityOptions.SSL_IMPLICIT,
        "Out<ImapFolderInfo>": [None],
    }
    if kind in values:
        return values[kind]
    if kind == "MailMessage":
        return email.MailMessage()
    if kind == "Stream":
        return io.BytesIO()
    if kind == "ImapMessageFlags":
        return imap.ImapMessageFlags.answered
    if kind == "ImapIdentificationInfo":
        return imap.ImapIdentificationInfo()
    if kind == "clients.ITokenProvider":
        return clients.TokenProvider.Google.get_instance("id", "secret", "refresh")
    return None  # the other reference types: the null handle


MEMBERS, CTORS = read_members(API)


class OverloadSetTest(Oracle):
    def entry_lines(self):
        return [l for l in self.ref.calls() if l.split(" ", 1)[0].startswith(("call_", "ctor_"))]

    def test_description_is_read_whole(self):
        # 44 overloaded members with 326 overloads (and two single ones: 328), and the 17 constructors
        self.assertEqual(len(MEMBERS), 44)
        self.assertEqual(sum(len(o) for _, o in MEMBERS.values()), 326)
        self.assertEqual(len(CTORS), 17)
        self.assertEqual(len(MEMBERS["delete_messages"][1]) + len(MEMBERS["delete_message"][1]), 44)

    def test_each_constructor_by_keywords(self):
        for index, params in enumerate(CTORS):
            kwargs = {name: sample(kind) for name, kind in params}
            entry = "ctor_%03d_ImapClient" % index
            with self.subTest(entry=entry, params=[n for n, _ in params]):
                self.ref.reset()
                imap.ImapClient(**kwargs)
                lines = self.entry_lines()
                self.assertEqual(len(lines), 1, lines)
                self.assertEqual(lines[0].split(" ", 1)[0], entry)
                if "port" in kwargs:
                    self.assertIn(" 3", lines[0])

    def test_each_overload_by_keywords(self):
        c = imap.ImapClient()
        for name, (managed, overloads) in sorted(MEMBERS.items()):
            method = getattr(c, name)
            for index, params in enumerate(overloads):
                entry = "call_%03d_%s" % (index, managed)
                kwargs = {p: sample(kind) for p, kind in params}
                with self.subTest(entry=entry, params=[p for p, _ in params]):
                    self.ref.reset()
                    method(**kwargs)
                    lines = self.entry_lines()
                    self.assertEqual(len(lines), 1, lines)
                    self.assertEqual(lines[0].split(" ", 1)[0], entry)
                    self.assertTrue(lines[0].startswith("%s %s" % (entry, oid(c))), lines[0])
                    # the 64-bit modification sequence crosses unchanged
                    if any(kind == "Int64" for _, kind in params):
                        self.assertIn(" %d" % 2 ** 40, lines[0])

    def test_nothing_fits_lists_every_overload(self):
        c = imap.ImapClient()
        counts = []
        for name, (managed, overloads) in sorted(MEMBERS.items()):
            method = getattr(c, name)
            # positional: one argument more than the longest overload; by name: a parameter none has
            longest = max(len(o) for o in overloads)
            for args, kwargs in (((object(),) * (longest + 1), {}), ((), {"no_such_parameter": 1})):
                with self.subTest(member=name, positional=len(args)):
                    self.ref.reset()
                    with self.assertRaises(TypeError) as cm:
                        method(*args, **kwargs)
                    self.assertErrorList(cm, len(overloads))
                    self.assertEqual(self.entry_lines(), [])
            counts.append(len(overloads))
        self.assertEqual((min(counts), max(counts)), (2, 32))
        with self.assertRaises(TypeError) as cm:
            imap.ImapClient(no_such_parameter=1)
        self.assertErrorList(cm, 17)

    def test_wrong_type_at_each_position_names_that_position(self):
        # the error list keeps the overloads' order and each text the converter's own refusal
        c = imap.ImapClient()
        self.ref.reset()
        checked = 0
        for name, (managed, overloads) in sorted(MEMBERS.items()):
            for index, params in enumerate(overloads):
                if not params or params[-1][1] not in ("String", "Int32", "Boolean"):
                    continue
                kwargs = {p: sample(kind) for p, kind in params}
                kwargs[params[-1][0]] = 1.5  # no String, Int32 or Boolean converter takes a float
                with self.subTest(member=name, overload=index):
                    with self.assertRaises(TypeError) as cm:
                        getattr(c, name)(**kwargs)
                    errors = self.assertErrorList(cm, len(overloads))
                    self.assertIn("'float'", errors[index])
                    # an overload reports the first argument it refuses, before any it misses
                    wrong = params[-1][0]
                    for i, e in enumerate(errors):
                        if "'float'" in e:
                            self.assertIn(wrong, [p for p, _ in overloads[i]], (i, e))
                checked += 1
        self.assertGreater(checked, 100)
        self.assertEqual(self.entry_lines(), [])


if __name__ == "__main__":
    unittest.main()
