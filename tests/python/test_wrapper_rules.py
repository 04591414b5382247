"""Rules every wrapper type of the module keeps, each checked over every type
it applies to (found from the module at run time): the runtime adapters' casts
of None, no type subclassable from Python, and the converters' reading of a
"btp_IsAssignable" answer that comes beside a managed error."""
import enum
import unittest

import tarvex.email as email
import tarvex.email.clients.imap as imap
import tarvex.email.mapi as mapi
import tarvex.email.tools.logging as logging
import tarvex.email.tools.search as search
import tarvex.email.tools.verifications as verifications
from tarvex.email.clients.smtp import models as smtp_models
from tarvex.email._glimmex import _interop
from oracle import Oracle, module_tree, type_name
from support import generic_answers_on


BUSY = "Proxy error(InvalidOperationException): busy"
# The runtime adapters whose `_cast_as` takes None like `_cast_to`; the others
# take only wrapped objects there.
CAST_AS_TAKES_NONE = ("_IDisposableWrapper", "_StreamWrapper")
DESCRIPTOR_TYPES = ("_FieldDescrType", "_InstanceMethodDescrType", "_StaticMethodDescrType",
                    "_MixMethodDescrType", "_MethodObjectType")


def module_classes():
    """Every class of the module tree: module attributes and the classes nested in them."""
    found, todo = [], [t for m in module_tree() for t in vars(m).values() if isinstance(t, type)]
    while todo:
        t = todo.pop()
        if t in found or not t.__module__.startswith("tarvex.email"):
            continue
        found.append(t)
        todo.extend(v for v in vars(t).values() if isinstance(v, type))
    return found


def module_types():
    """The classes of the module tree that are not enumeration classes."""
    return [t for t in module_classes() if not issubclass(t, enum.Enum)]


def descriptor_types():
    """The module's descriptor and method-object types: the types, other than
    wrapper types and enumeration classes, of the attributes in the classes'
    dictionaries and of what reading them through their class gives."""
    found = set()
    with generic_answers_on():  # a constant the reference side does not know gives its default
        for cls in module_classes():
            for name, value in vars(cls).items():
                for obj in (value, getattr(cls, name, None)):
                    t = type(obj)
                    if t.__module__ == "tarvex.email" and not issubclass(t, enum.Enum) and \
                            "_tarvex_clr_host" not in vars(t):
                        found.add(t)
    return found


class NoneCastTest(Oracle):
    def adapters(self):
        found = [t for t in vars(_interop).values() if isinstance(t, type) and hasattr(t, "_cast_to")]
        names = {t.__name__ for t in found}
        self.assertTrue(set(CAST_AS_TAKES_NONE) <= names and len(names) > len(CAST_AS_TAKES_NONE), names)
        return found

    def assertNoCast(self, result):
        self.assertEqual((result.status, result.value), (0, None))

    def test_cast_to_asks_with_a_null_record(self):
        for t in self.adapters():
            with self.subTest(type=t.__name__):
                self.ref.reset()
                self.assertNoCast(t._cast_to(None))
                self.assertCalls("btp_CastTo {0:null}")
                # The managed answer decides: its error is the method's.
                self.ref.raise_next("btp_CastTo", "InvalidOperationException", "busy")
                with self.assertRaises(RuntimeError) as cm:
                    t._cast_to(None)
                self.assertEqual(str(cm.exception), BUSY)

    def test_cast_as_of_none(self):
        for t in self.adapters():
            with self.subTest(type=t.__name__):
                self.ref.reset()
                self.ref.raise_next("btp_CastAs", "InvalidOperationException", "busy")
                if t.__name__ in CAST_AS_TAKES_NONE:
                    with self.assertRaises(RuntimeError) as cm:
                        t._cast_as(None)
                    self.assertEqual(str(cm.exception), BUSY)
                    self.assertCalls("btp_CastAs {0:null}")
                    self.ref.reset()
                    self.assertNoCast(t._cast_as(None))
                    self.assertCalls("btp_CastAs {0:null}")
                else:
                    # Only wrapped objects are asked about: no call, so the scripted raise stays unused.
                    self.assertNoCast(t._cast_as(None))
                    self.assertNoCalls()


class SubclassTest(unittest.TestCase):
    def assertNotBase(self, t):
        with self.assertRaises(TypeError) as cm:
            type("S", (t,), {})
        self.assertIn("is not an acceptable base type", str(cm.exception))

    def test_no_type_of_the_module_is_a_base_type(self):
        types = module_types()
        names = {t.__module__ for t in types}
        self.assertTrue({"tarvex.email", "tarvex.email._glimmex._interop", "tarvex.email._glimmex._generic"} <= names)
        for t in types:
            with self.subTest(type="%s.%s" % (t.__module__, t.__name__)):
                self.assertNotBase(t)

    def test_no_descriptor_type_is_a_base_type(self):
        types = descriptor_types()
        self.assertEqual(sorted(t.__name__ for t in types), sorted(DESCRIPTOR_TYPES))
        for t in types:
            with self.subTest(type=t.__name__):
                self.assertNotBase(t)


class AssignableBesideAnErrorTest(Oracle):
    """A no from "btp_IsAssignable" with a managed error pending is the
    converter's own TypeError, the managed error cleared; a yes beside it is
    the managed error. (The reference side's "raised" script makes the entry
    answer beside its scripted raise.)"""

    def rows(self):
        field = self.retyped("Tarvex.Email.Tools.Search.EnumComparisonField", search.EnumComparisonField)
        msg = email.MailMessage()
        # (converter kind, call with the object, the object, the converter's text, its place in an
        # overload error list or None for a single message)
        return (
            ("class", email.MailAddressCollection().append, msg, "can't build MailAddress value from '%s'", None),
            ("interface", logging.AppenderCollection().append, msg, "can't build IAppender value from '%s'", None),
            ("stream", verifications.MessageValidator.validate, msg, "can't build Stream from '%s'", 1),
            ("list", email.LinkedResourceRemovedEventArgs, msg, "can't build List value from '%s'", None),
            ("array", lambda o: setattr(mapi.MapiMessage(), "categories", o), msg,
             "can't build Array value from '%s'", None),
            ("array of a one-entry table", lambda o: logging.LoggerManager.create_logger("n", appenders=o), msg,
             "can't build Array value from '%s'", 1),
            ("IEnumerable of a table", imap.ImapMessageInfoCollection().add_range, msg,
             "can't build IEnumerable value from '%s'", None),
            ("IEnumerable of an element type", smtp_models.SmtpSend.create().add_messages, email.MailAddress("a@b.c"),
             "can't build IEnumerable value from '%s'", None),
            ("IList of an element type", lambda o: mapi.MapiProperty(1, values=o), msg,
             "can't build IList value from '%s'", 4),
            ("IList of a table", lambda o: imap.ImapFolderInfoCollectionBase(list=o), msg,
             "can't build IList value from '%s'", 1),
            ("IEnumerable of the runtime", field.not_in, logging.NullAppender(),
             "can't build IEnumerable value from '%s'", None),
        )

    def test_every_converter_kind(self):
        for kind, call, obj, text, place in self.rows():
            with self.subTest(converter=kind):
                self.ref.reset()
                self.ref.raise_next("btp_IsAssignable", "InvalidOperationException", "busy")
                with self.assertRaises(TypeError) as cm:
                    call(obj)
                self.assertIs(type(cm.exception), TypeError)
                message = str(cm.exception) if place is None else cm.exception.args[0][place]
                self.assertEqual(message, text % type_name(obj))
                self.assertIsNone(cm.exception.__context__)
                # The question was asked and raised.
                self.assertEqual(len(self.ref.calls("btp_IsAssignable")), 1)
                self.assertIn("! InvalidOperationException: busy", self.ref.call_log())

    def test_a_yes_beside_an_error_is_the_managed_error(self):
        for kind, call, obj, _, place in self.rows():
            with self.subTest(converter=kind):
                self.ref.reset()
                self.ref.raise_next("btp_IsAssignable", "InvalidOperationException", "busy")
                self.ref.script("btp_IsAssignable", "raised", 1)
                with self.assertRaises((RuntimeError, TypeError)) as cm:
                    call(obj)
                if place is None:
                    self.assertIs(type(cm.exception), RuntimeError)
                    self.assertEqual(str(cm.exception), BUSY)
                else:  # the overload's place in the dispatcher's list holds the managed error
                    self.assertEqual(cm.exception.args[0][place], BUSY)
                # Nothing but the question reached the managed side.
                self.assertEqual(self.ref.entries()[-1], "btp_IsAssignable")


if __name__ == "__main__":
    unittest.main()
