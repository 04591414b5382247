"""Every setting of a class whose methods do work is followed, refused by name, or listed with
its reason, by the one settings rule (refclr/interop/objects/options_rule.h, `kSettings`).

The classes: every class of the tarvex.email modules, found at run time, whose name ends in
Client, Reader, Writer, Engine, Analyzer or Validator (interfaces and static classes aside;
options objects are the same rule's, swept option by option by test_behaviour_arguments'
OptionsRuleTest). Each settable property of such a class is set away from its default on a
new object and the class's work call is made: a setting the table marks followed names the
test that shows it; one it lists must not be refused; any other must be refused by name,
"<Class>.<Property>". A row that names no setting of any class found is stale."""
import datetime
import importlib
import os
import re
import sys
import unittest

import tarvex.email as email
import support

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
RULE = os.path.join(ROOT, "refclr", "interop", "objects", "options_rule.h")
ROW = re.compile(r'\{"([\w.]+)", "(\*?\w+)", k(Followed|Listed|Own), "([^"]*)"\}')
WORKER = re.compile(r"(Client|Reader|Writer|Engine|Analyzer|Validator)$")
HOST = "settings.example.com"


def rows():
    """(managed class, setting, "Followed" or "Listed", the test or the reason) of the table."""
    with open(RULE) as f:
        return ROW.findall(f.read())


def new_user():
    return support.new_user("settings")


# A new object of each class that does work, and the call that does it (a class without one
# here can hold no setting that is neither followed nor listed).
def _smtp():
    from tarvex.email.clients import smtp
    return smtp.SmtpClient(HOST, 25, new_user(), "secret")


def _send(c):
    user = new_user()
    c.send(email.MailMessage(user, user, "s", "b"))


def _imap():
    from tarvex.email.clients import imap
    return imap.ImapClient(HOST, 993, new_user(), "secret")


def _pop3():
    from tarvex.email.clients import pop3
    return pop3.Pop3Client(HOST, 995, new_user(), "secret")


def _validator():
    from tarvex.email.tools import verifications
    return verifications.EmailValidator()


WORK = {
    "SmtpClient": (_smtp, _send),
    "ImapClient": (_imap, lambda c: c.select_folder("INBOX")),
    "Pop3Client": (_pop3, lambda c: c.get_message_count()),
    "EmailValidator": (_validator, lambda v: v.validate("ann@example.com", [])),
}


def other_value(value, kind):
    """A value of the setting's kind other than its current one, or None when none is made here."""
    if value is None and kind.startswith("Array<"):
        return []
    if value is None:
        return "x-setting" if kind == "String" else None
    if isinstance(value, datetime.datetime):
        return value + datetime.timedelta(days=1)
    if isinstance(value, str):
        return value + "-x"
    return support.other_number(value)


def worker_classes():
    """(class, its description, the descriptions of it and its bases) of every class that does
    work, from the tarvex.email modules loaded now."""
    by_name = {}
    for ns in support.description():
        for c in ns.classes:
            by_name["%s.%s" % (ns.module, c.name)] = c
    found = []
    for name, module in sorted(sys.modules.items()):
        if not name.startswith("tarvex.email") or "._" in name:
            continue
        for attr, cls in sorted(vars(module).items()):
            desc = by_name.get("%s.%s" % (name, attr))
            if not isinstance(cls, type) or desc is None or desc.kind in ("interface", "static") or \
                    not WORKER.search(attr):
                continue
            chain = [by_name.get("%s.%s" % (k.__module__, k.__name__)) for k in cls.__mro__]
            found.append((cls, desc, [d for d in chain if d is not None]))
    return found


def row_for(chain, managed, table):
    """The table's row naming the setting for a class of that chain, or None."""
    names = set(d.managed_name for d in chain)
    for row in table:
        cls, name = row[0], row[1]
        named = managed.endswith(name[1:]) if name.startswith("*") else managed == name
        if named and cls in names:
            return row
    return None


class SettingsRuleTest(unittest.TestCase):
    def outcome(self, call):
        try:
            call()
        except Exception as e:  # noqa: BLE001 - the outcome compared is the exception's text
            return str(e)
        return None

    def test_every_setting_is_followed_refused_or_listed(self):
        table = rows()
        used, counts = set(), {"followed": 0, "refused": 0, "listed": 0}
        classes = worker_classes()
        self.assertGreater(len(classes), 15)
        for cls, desc, chain in classes:
            if any(other is not cls and issubclass(other, cls) for other, _, _ in classes):
                continue  # a base: its settings are those of each class derived from it
            settings = [(d, m) for d in chain for m in d.members if m.what == "property" and m.settable]
            for owner, m in settings:
                row = row_for(chain, m.managed, table)
                where = "%s.%s" % (desc.name, m.pyname)
                with self.subTest(setting=where):
                    if row is not None:
                        used.add(row)
                    if row is not None and row[2] == "Followed":
                        module, _, test = row[3].partition(".")
                        self.assertTrue(hasattr(importlib.import_module(module), test), row)
                        counts["followed"] += 1
                        continue
                    if desc.name not in WORK:
                        self.assertIsNotNone(row, "%s: neither followed nor listed, and no work call" % where)
                        counts["listed"] += 1
                        continue
                    make, work = WORK[desc.name]
                    obj = make()
                    value = other_value(getattr(obj, m.pyname), m.kind)
                    if value is None:
                        self.assertIsNotNone(row, "%s: no value made to show it refused" % where)
                        counts["listed"] += 1
                        continue
                    setattr(obj, m.pyname, value)
                    got = self.outcome(lambda: work(obj))
                    refusal = support.refusal(desc.short, m.managed)
                    if row is not None:
                        self.assertNotEqual(got, refusal, "%s is listed: %s" % (where, row[3]))
                        counts["listed"] += 1
                    else:
                        self.assertEqual(got, refusal)
                        counts["refused"] += 1
        self.assertEqual(sorted(set(r for r in table if r[2] != "Own") - used), [], "stale rows")
        sys.stderr.write("\nsettings: followed %(followed)d, refused %(refused)d, listed %(listed)d\n" % counts)
        self.assertGreater(counts["refused"], 0)


if __name__ == "__main__":
    unittest.main()
