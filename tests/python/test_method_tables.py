"""Method-table order, checked over every class of a kind found in the module at
run time: every collection class (its list methods first, in its namespace's
order, then its own methods, then the cast family) and every class with static
setters (its own methods, `get_type`, the setters, then `_type_of` and the rest of
the cast family). The orders expected are written here, per namespace and class."""
import types
import unittest

import tarvex.email as email
from oracle import namespace_modules

METHOD = type(str.join)  # a C method of a type's method table
FIELD = type(vars(email.GlobalFormattingOptions)["page_header_format"])  # a static attribute

LIST = ["extend", "insert", "pop", "index", "count", "sort", "reverse", "copy", "append", "remove", "clear",
        "contains"]
CAST = ["get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable"]
CONTEXT = ["__enter__", "__exit__"]

# The methods a collection class starts with: LIST unless its namespace or the class itself is named here.
NAMESPACE_HEAD = {
    "tarvex.email": ["append", "extend", "insert", "pop", "index", "count", "sort", "reverse", "copy", "remove",
                     "clear", "contains"],
}
CLASS_HEAD = {
    "tarvex.email.MailMessageCollection": ["append", "remove", "clear", "contains", "extend", "insert", "pop",
                                           "index", "count", "sort", "reverse", "copy"],
    "tarvex.email.mime.HeaderCollection": ["append", "remove", "clear", "extend", "contains", "count", "copy"],
}
# What stands between a collection's list methods and the cast family (nothing unless named here).
OWN = {
    "tarvex.email.AlternateViewCollection": CONTEXT,
    "tarvex.email.AttachmentCollection": CONTEXT,
    "tarvex.email.LinkedResourceCollection": CONTEXT + ["remove_at"],
    "tarvex.email.MailAddressCollection": ["add_range", "add"],
    "tarvex.email.calendar.recurrences.ByDayCollection": ["add"],
    "tarvex.email.calendar.recurrences.ByNumberCollection": ["add"],
    "tarvex.email.calendar.recurrences.RecurrenceRuleCollection": ["add"],
    "tarvex.email.clients.imap.ImapFolderInfoCollection": ["add_range"],
    "tarvex.email.clients.imap.ImapMessageInfoCollection": ["add_range"],
    "tarvex.email.clients.pop3.Pop3MessageInfoCollection": ["get_message"],
    "tarvex.email.mapi.KnownPropertyList": ["find", "get_values", "index_of", "find_or_get_current"],
    "tarvex.email.mapi.MapiAttachmentCollection": ["add", "replace"],
    "tarvex.email.mapi.MapiRecipientCollection": ["add"],
    "tarvex.email.mapi.msg.MessageObjectPropertiesCollection": ["try_get_value"],
    "tarvex.email.mime.HeaderCollection": ["get", "add", "get_key", "get_decoded_value", "get_values", "add_",
                                           "insert", "set", "has_keys"],
    "tarvex.email.tools.logging.AppenderCollection": ["add", "add_range"],
}

# Every class with settable static attributes today, and its setters in attribute order; a class found
# with setters and not named here is held to the same rule.
SETTERS = {
    "tarvex.email.GlobalFormattingOptions": ["set_page_header_format", "set_header_format",
                                             "set_before_headers_format", "set_after_headers_format"],
    "tarvex.email.clients.google.GmailClient": ["set_default_timeout"],
    "tarvex.email.clients.imap.ImapClient": ["set_default_folder"],
    "tarvex.email.exceptions.ExceptionManager": ["set_ignore_all"],
    "tarvex.email.mapi.PropertyDescriptor": ["set_use_8_bit_string_as_unicode"],
    "tarvex.email.storage.MailStorageConverter": ["set_mbox_message_options"],
    "tarvex.email.tools.logging.Formatter": ["set_default_formatter"],
}
# The root's setters are ordinary methods in declaration order: they stand ahead of get_type.
SETTERS_AMONG_METHODS = {"tarvex.email.GlobalFormattingOptions"}


def classes():
    """Every wrapped class of every namespace module (nested classes too), by its full name; the generic
    wrappers and runtime adapters of `_glimmex` have orders of their own and are left out."""
    found, seen = {}, set()

    def visit(owner):
        for value in list(vars(owner).values()):
            if isinstance(value, type) and "get_type" in vars(value) and value not in seen:
                seen.add(value)
                found["%s.%s" % (value.__module__, value.__qualname__)] = value
                visit(value)
    for module in namespace_modules():
        visit(module)
    return found


def method_table(cls):
    """The names of the class's method table, in table order."""
    return [n for n, v in vars(cls).items()
            if isinstance(v, METHOD) or (isinstance(v, staticmethod) and isinstance(v.__func__,
                                                                                   types.BuiltinFunctionType))]


def setters_of(cls):
    """The static setters of the class, in the order of the attributes they set."""
    names = method_table(cls)
    return ["set_" + n for n, v in vars(cls).items() if isinstance(v, FIELD) and "set_" + n in names]


class CollectionMethodTableTest(unittest.TestCase):
    def test_list_methods_then_own_methods_then_cast_family(self):
        found = {name: cls for name, cls in classes().items()
                 if isinstance(vars(cls).get("length"), types.GetSetDescriptorType) and "append" in vars(cls)}
        self.assertGreaterEqual(len(found), 54)
        for name, cls in sorted(found.items()):
            with self.subTest(cls=name):
                head = CLASS_HEAD.get(name, NAMESPACE_HEAD.get(cls.__module__, LIST))
                self.assertEqual(method_table(cls), head + OWN.get(name, []) + CAST)
                getset = [n for n, v in vars(cls).items() if isinstance(v, types.GetSetDescriptorType)]
                self.assertEqual(getset[0], "length")
        self.assertEqual(sorted((set(OWN) | set(CLASS_HEAD)) - set(found)), [])  # every class named is found


class StaticSetterMethodTableTest(unittest.TestCase):
    def test_setters_follow_get_type(self):
        found = {name: cls for name, cls in classes().items() if setters_of(cls)}
        self.assertEqual({name: setters_of(found[name]) for name in SETTERS if name in found}, SETTERS)
        for name, cls in sorted(found.items()):
            with self.subTest(cls=name):
                setters = setters_of(cls)
                table = method_table(cls)
                own = [n for n in table if n not in setters and n not in CAST]
                if name in SETTERS_AMONG_METHODS:
                    self.assertEqual(table, setters + CAST)
                else:
                    self.assertEqual(table, own + CAST[:1] + setters + CAST[1:])


if __name__ == "__main__":
    unittest.main()
