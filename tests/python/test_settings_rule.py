"""Every setting of a class whose methods do work is followed, refused by name, or listed with
its reason, by the one settings rule (refclr/interop/objects/options_rule.cpp, `kSettings`).

The classes: every class of the tarvex.email modules, found at run time, whose name ends in
Client, Reader, Writer, Engine, Analyzer or Validator (interfaces and static classes aside;
options objects are the same rule's, swept option by option by test_behaviour_arguments'
OptionsRuleTest). Each settable property of such a class, class-typed ones too, is set away
from its default on a new object and the class's work call is made: a setting the table marks
followed is set to each of two values on new objects, and the work's two outcomes differ (its
PROBES entry); one it lists must not be refused; any other must be refused by name,
"<Class>.<Property>". A row that names no setting of any class found is stale."""
import datetime
import enum
import os
import re
import shutil
import sys
import tempfile
import unittest

import tarvex.email as email
import support

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
RULE = os.path.join(ROOT, "refclr", "interop", "objects", "options_rule.cpp")
ROW = re.compile(r'\{"([\w.]+)", "(\*?\w+)", k(Followed|Listed|Own), "([^"]*)"\}')
WORKER = re.compile(r"(Client|Reader|Writer|Engine|Analyzer|Validator)$")
HOST = "settings.example.com"
OTHER_HOST = "other.settings.example.com"


def rows():
    """(managed class, setting, "Followed", "Listed" or "Own", what shows it or the reason)."""
    with open(RULE) as f:
        return ROW.findall(f.read())


def new_user():
    return support.new_user("settings")


def message(to, subject="s"):
    return email.MailMessage(to, to, subject, "b")


# A new object of each class that does work, and the call that does it (a class without one
# here can hold no setting that is neither followed nor listed).
def _smtp():
    from tarvex.email.clients import smtp
    return smtp.SmtpClient(HOST, 25, new_user(), "secret")


def _imap(user=None):
    from tarvex.email.clients import imap
    return imap.ImapClient(HOST, 993, user or new_user(), "secret")


def _pop3(user=None):
    from tarvex.email.clients import pop3
    return pop3.Pop3Client(HOST, 995, user or new_user(), "secret")


def _validator():
    from tarvex.email.tools import verifications
    return verifications.EmailValidator()


def _graph(tenant=None):
    from tarvex.email.clients import graph
    c = graph.GraphClient.get_client(None, tenant or support.new_user("tenant"))
    c.end_point = "https://graph.%s/v1.0" % HOST
    return c


def _activity(tenant=None):
    from tarvex.email.clients import activity
    c = activity.ActivityClient.get_client(None, tenant or support.new_user("tenant"))
    c.resource_id = "https://activity.%s" % HOST
    return c


def _gmail():
    from tarvex.email.clients import google
    return google.GmailClient.get_instance("token", new_user())


WORK = {
    "SmtpClient": (_smtp, lambda c: c.send(message(new_user()))),
    "ImapClient": (_imap, lambda c: c.select_folder("INBOX")),
    "Pop3Client": (_pop3, lambda c: c.get_message_count()),
    "EmailValidator": (_validator, lambda v: v.validate("ann@example.com", [])),
    "GraphClient": (_graph, lambda c: c.list_folders()),
    "ActivityClient": (_activity, lambda c: c.list_subscriptions()),
    "GmailClient": (_gmail, lambda c: c.list_messages()),
}


# ---- the probes of the followed settings ------------------------------------------------------
# (class, setting): (make, (value or value factory, value or value factory), work). The test
# sets the setting to each value on an object `make()` gives and compares what `work(object)`
# answers: the two must differ. The shared state a work reads is made once, under SHARED.
SHARED = {}


def shared(key, make):
    if key not in SHARED:
        SHARED[key] = make()
    return SHARED[key]


def mailbox_with_one():
    """A user of HOST who got one message (by SMTP)."""
    def make():
        user = new_user()
        _smtp().send(message(user))
        return user
    return shared("mailbox", make)


def delivered_at_host(c):
    """Sends one message to a new user; the messages that user holds on HOST."""
    user = new_user()
    c.send(message(user))
    return _pop3(user).get_message_count()


def imap_count(c):
    c.select_folder("INBOX")
    return len(c.list_messages())


def imap_folders(user):
    """Two folder informations of the user's IMAP mailbox: INBOX (one message) and an empty one."""
    def make():
        c = _imap(user)
        c.create_folder("Empty")
        return {f.name: f for f in c.list_folders()}
    return shared(("folders", user), make)


def imap_flag(c):
    c.select_folder("INBOX")
    c.add_message_flags(c.list_messages()[0].unique_id, _imap_flags().is_read)


def _imap_flags():
    from tarvex.email.clients import imap
    return imap.ImapMessageFlags


def imap_delete_and_count(c):
    c.select_folder("INBOX")
    c.append_message("INBOX", message(c.username))
    c.delete_message(c.list_messages()[0].unique_id)
    return len(c.list_messages())


def pickup_folder(n):
    def make():
        d = tempfile.mkdtemp(prefix="settings-pickup-")
        SHARED.setdefault("dirs", []).append(d)
        return d
    return shared(("pickup", n), make)


def _pickup_smtp():
    from tarvex.email.clients import smtp
    c = _smtp()
    c.delivery_method = smtp.SmtpDeliveryMethod.SPECIFIED_PICKUP_DIRECTORY
    return c


def pickup_send(c):
    """Sends one message; (files in each pickup folder, messages delivered to the recipient)."""
    user = new_user()
    c.send(message(user))
    return [len(os.listdir(pickup_folder(n))) for n in (1, 2)], _pop3(user).get_message_count()


def _delivery(name):
    from tarvex.email.clients import smtp
    return getattr(smtp.SmtpDeliveryMethod, name)


def graph_tenant():
    """A tenant whose own mailbox at HOST holds a folder 'Mine'."""
    def make():
        tenant = support.new_user("tenant")
        _graph(tenant).create_folder("Mine")
        return tenant
    return shared("graph", make)


def graph_names(c):
    return sorted(f.display_name for f in c.list_folders())


def _graph_users():
    from tarvex.email.clients import graph
    c = _graph(graph_tenant())
    c.resource = graph.ResourceType.USERS
    return c


def boss_folder():
    """A folder 'Boss' in the mailbox of the user boss@example.com of the Graph tenant."""
    def make():
        c = _graph_users()
        c.resource_id = "boss@example.com"
        c.create_folder("Boss")
    return shared("boss", make)


def _resource(name):
    from tarvex.email.clients import graph
    return getattr(graph.ResourceType, name)


def activity_tenant():
    """A tenant whose activity account at HOST holds one subscription."""
    def make():
        tenant = support.new_user("tenant")
        _activity(tenant).start_subscription("Audit.Exchange", None)
        return tenant
    return shared("activity", make)


def subscriptions(c):
    return len(c.list_subscriptions())


PROBES = {
    ("SmtpClient", "host"): (lambda: _smtp(), (HOST, OTHER_HOST), lambda c: delivered_at_host(c)),
    ("SmtpClient", "delivery_method"): (
        lambda: _smtp_with_pickup(), (lambda: _delivery("NETWORK"), lambda: _delivery("SPECIFIED_PICKUP_DIRECTORY")),
        pickup_send),
    ("SmtpClient", "pickup_directory_location"): (
        _pickup_smtp, (lambda: pickup_folder(1), lambda: pickup_folder(2)), pickup_send),
    ("Pop3Client", "host"): (lambda: _pop3(mailbox_with_one()), (HOST, OTHER_HOST), lambda c: c.get_message_count()),
    ("Pop3Client", "username"): (lambda: _pop3(), (mailbox_with_one, new_user), lambda c: c.get_message_count()),
    ("ImapClient", "host"): (lambda: _imap(mailbox_with_one()), (HOST, OTHER_HOST), imap_count),
    ("ImapClient", "username"): (lambda: _imap(), (mailbox_with_one, new_user), imap_count),
    ("ImapClient", "current_folder"): (
        lambda: _imap(mailbox_with_one()),
        (lambda: imap_folders(mailbox_with_one())["INBOX"], lambda: imap_folders(mailbox_with_one())["Empty"]),
        lambda c: len(c.list_messages())),
    ("ImapClient", "read_only"): (lambda: _imap(mailbox_with_one()), (True, False), imap_flag),
    ("ImapClient", "auto_commit"): (lambda: _imap(), (True, False), imap_delete_and_count),
    ("ImapClient", "delimiter"): (lambda: _imap(), ("/", "."),
                                  lambda c: (c.create_folder("A/B"), sorted(f.name for f in c.list_folders()))),
    ("GraphClient", "end_point"): (lambda: _graph(graph_tenant()),
                                   ("https://graph.%s/v1.0" % HOST, "https://graph.%s/v1.0" % OTHER_HOST), graph_names),
    ("GraphClient", "tenant_id"): (lambda: _graph(), (graph_tenant, lambda: support.new_user("tenant")), graph_names),
    ("GraphClient", "resource"): (lambda: _graph_with_id(), (lambda: _resource("ME"), lambda: _resource("USERS")),
                                  lambda c: (boss_folder(), graph_names(c))[1]),
    ("GraphClient", "resource_id"): (_graph_users, ("boss@example.com", "team@example.com"),
                                     lambda c: (boss_folder(), graph_names(c))[1]),
    ("ActivityClient", "tenant_id"): (lambda: _activity(), (activity_tenant, lambda: support.new_user("tenant")),
                                      subscriptions),
    ("ActivityClient", "resource_id"): (lambda: _activity(activity_tenant()),
                                        ("https://activity.%s" % HOST, "https://activity.%s" % OTHER_HOST),
                                        subscriptions),
}


def _smtp_with_pickup():
    c = _smtp()
    c.pickup_directory_location = pickup_folder(1)
    return c


def _graph_with_id():
    c = _graph(graph_tenant())
    c.resource_id = "boss@example.com"
    return c


# ---- values ---------------------------------------------------------------------------------
DEFAULTS = {"Int32": 0, "Boolean": False, "String": None}


def current(obj, m):
    """The setting's value on a new object; its kind's default when the getter refuses (a
    value never given that the model has no default for)."""
    try:
        return getattr(obj, m.pyname)
    except RuntimeError:
        return DEFAULTS.get(m.kind)


def other_value(obj, m):
    """A value of the setting's kind other than its current one: for a class-typed setting a new
    object of that class with one of its settings changed; None when none is made here."""
    value = current(obj, m)
    kind = m.kind
    if kind.startswith("Array<"):
        return ["192.0.2.1"] if not value else []
    if value is None and kind == "String":
        return "x-setting"
    if isinstance(value, datetime.datetime):
        return value + datetime.timedelta(days=1)
    if isinstance(value, str):
        return value + "-x"
    cls = resolve_kind(obj, kind)
    if value is None and isinstance(cls, type) and issubclass(cls, enum.Enum):
        return next(iter(cls.__members__.values()))  # a getter that refused: any member is a setting
    if value is None or (not isinstance(value, (bool, int, float, enum.Enum))):
        return new_of(type(value) if value is not None else cls, value)
    return support.other_number(value)


def resolve_kind(obj, kind):
    """The Python class of a setting's kind, from the module of the object's class or the one named."""
    parts = kind.split(".")
    mod = type(obj).__module__
    modules = [mod] + ["tarvex.email." + ".".join(parts[:-1])] if len(parts) > 1 else [mod]
    for name, module in sys.modules.items():
        if name.startswith("tarvex.email") and hasattr(module, parts[-1]) and name not in modules:
            modules.append(name)
    for name in modules:
        cls = getattr(sys.modules.get(name), parts[-1], None)
        if isinstance(cls, type):
            return cls
    return None


def new_of(cls, read=None):
    """A new object of the class, or of a class derived from it, or else the object the getter
    read, holding a value (one of its settings moved off its default); None when no object of
    the kind is made here (an interface no class here implements)."""
    if cls is None:
        return None
    obj = None
    kinds = [cls] + [k for m in list(sys.modules.values()) if getattr(m, "__name__", "").startswith("tarvex.email")
                     for k in vars(m).values() if isinstance(k, type) and k is not cls and issubclass(k, cls)]
    for k in kinds:
        try:
            obj = k()
            break
        except (TypeError, RuntimeError):
            continue
    if obj is None:
        obj = read
    if obj is None:
        return None
    for name in sorted(dir(type(obj))):
        attr = getattr(type(obj), name, None)
        if name.startswith("_") or not hasattr(attr, "__set__"):
            continue
        try:
            value = getattr(obj, name)
            setattr(obj, name, "x-setting" if value is None or isinstance(value, str) else support.other_number(value))
            return obj
        except (AttributeError, TypeError, ValueError, RuntimeError):
            continue
    return obj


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
    def setUp(self):
        self.probed = set()
        self.addCleanup(lambda: [shutil.rmtree(d, True) for d in SHARED.pop("dirs", [])])
        self.addCleanup(SHARED.clear)

    def outcome(self, call):
        try:
            return "answer", call()
        except Exception as e:  # noqa: BLE001 - the outcome compared is the exception's text
            return "raised", str(e)

    def answers(self, obj, work):
        """What the work answers, as a comparable value (objects by their text)."""
        how, got = self.outcome(lambda: work(obj))
        return how, repr(got) if how == "answer" and not isinstance(got, (int, str, list, tuple, type(None))) else got

    def followed(self, desc, m, where):
        self.probed.add((desc.name, m.pyname))
        probe = PROBES.get((desc.name, m.pyname))
        self.assertIsNotNone(probe, "%s is followed: PROBES names no two values and the work that tells them" % where)
        make, values, work = probe
        got = []
        for value in values:
            obj = make()
            setattr(obj, m.pyname, value() if callable(value) else value)
            got.append(self.answers(obj, work))
        refusal = support.refusal(desc.short, m.managed)
        for g in got:
            self.assertNotEqual(g, ("raised", refusal), where)
        self.assertNotEqual(got[0], got[1], "%s is followed, but two values give one outcome: %r" % (where, got[0]))

    def test_every_setting_is_followed_refused_or_listed(self):
        table = rows()
        used, unset = set(), []
        counts = {"followed": 0, "refused": 0, "listed": 0}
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
                        self.followed(desc, m, where)
                        counts["followed"] += 1
                        continue
                    if desc.name not in WORK:
                        self.assertIsNotNone(row, "%s: neither followed nor listed, and no work call" % where)
                        counts["listed"] += 1
                        continue
                    make, work = WORK[desc.name]
                    obj = make()
                    value = other_value(obj, m)
                    if value is None:  # an interface no class here implements
                        self.assertIsNotNone(row, "%s: no value made to show it refused" % where)
                        counts["listed"] += 1
                        unset.append(where)
                        continue
                    setattr(obj, m.pyname, value)
                    how, got = self.outcome(lambda: work(obj))
                    refusal = support.refusal(desc.short, m.managed)
                    if row is not None:
                        self.assertNotEqual(got, refusal, "%s is listed: %s" % (where, row[3]))
                        counts["listed"] += 1
                    else:
                        self.assertEqual(got, refusal)
                        counts["refused"] += 1
        self.assertEqual(sorted(set(r for r in table if r[2] != "Own") - used), [], "stale rows")
        self.assertEqual(sorted(set(PROBES) - self.probed), [], "probes of no followed setting")
        sys.stderr.write("\nsettings: followed %(followed)d (two values, two outcomes), refused %(refused)d, "
                         "listed %(listed)d (with reasons; %(unset)d of them not set: no object of the kind made)\n"
                         % dict(counts, unset=len(unset)))
        self.assertGreater(counts["refused"], 0)

    def test_values_read_but_never_given_are_no_settings(self):
        # a getter of a class-typed value never set gives a new object of its kind (and keeps
        # it): read so, it holds nothing, and the work is not refused for it
        for name, (make, work) in sorted(WORK.items()):
            obj = make()
            for attr in dir(type(obj)):
                if not attr.startswith("_") and type(getattr(type(obj), attr, None)).__name__ in ("getset_descriptor", "property"):
                    self.outcome(lambda: getattr(obj, attr))
            with self.subTest(cls=name):
                how, got = self.outcome(lambda: work(obj))
                self.assertFalse(how == "raised" and "does not model %s." % name in got, got)

    def test_ports_and_timeouts_in_range_and_never_invented(self):
        from tarvex.email.clients import imap, pop3, smtp
        for make in (lambda: smtp.SmtpClient(HOST), lambda: imap.ImapClient(HOST), lambda: pop3.Pop3Client(HOST)):
            c = make()
            name = type(c).__name__
            for setting in ("port", "timeout", "security_options"):
                with self.subTest(client=name, setting=setting), self.assertRaises(RuntimeError) as cm:
                    getattr(c, setting)
                self.assertIn("%s.%s was never given" % (name, "SecurityOptions" if setting == "security_options"
                                                        else setting.title()), str(cm.exception))
            for setting, bad in (("port", -1), ("port", 65536), ("timeout", -5), ("greeting_timeout", -1)):
                with self.subTest(client=name, setting=setting, value=bad), self.assertRaises(RuntimeError) as cm:
                    setattr(c, setting, bad)
                self.assertIn("ArgumentOutOfRangeException", str(cm.exception))
            c.port, c.timeout = 65535, 0
            self.assertEqual((c.port, c.timeout), (65535, 0))
        self.assertEqual(smtp.SmtpClient(HOST, 587).port, 587)
        for c in (_graph(), _activity(), _gmail(), _validator()):
            with self.subTest(client=type(c).__name__), self.assertRaises(RuntimeError) as cm:
                c.timeout = -1
            self.assertIn("ArgumentOutOfRangeException", str(cm.exception))


if __name__ == "__main__":
    unittest.main()
