"""Every enumeration of every namespace, its cast members with the managed
side raising: the managed error comes out as the RuntimeError (not a False
or a status-0 result with the error left pending), and the next call answers
normally."""
import enum
import unittest

import tarvex.email as email
from oracle import Oracle, module_tree, oid

CASTS = (("_is_assignable", "btp_IsAssignable", "%s"), ("_cast_to", "btp_CastTo", "{0:%s}"),
         ("_cast_as", "btp_CastAs", "%s"))


def enumerations():
    """The enumeration classes of tarvex.email and its submodules, found from the modules."""
    found = {}
    for module in module_tree():
        for value in vars(module).values():
            if isinstance(value, enum.EnumMeta) and "_cast_to" in vars(value):
                found["%s.%s" % (value.__module__, value.__qualname__)] = value
    return [found[k] for k in sorted(found)]


class CastUnderRaiseTest(Oracle):
    def test_every_enumeration(self):
        classes = enumerations()
        self.assertGreater(len(classes), 150)
        carrier = email.MailMessage()
        raised = "Proxy error(InvalidOperationException): busy"
        for cls in classes:
            for member, entry, token in CASTS:
                with self.subTest(cls="%s.%s" % (cls.__module__, cls.__name__), member=member):
                    self.ref.reset()
                    self.ref.raise_next(entry, "InvalidOperationException", "busy")
                    with self.assertRaises(RuntimeError) as cm:
                        getattr(cls, member)(carrier)
                    self.assertEqual(str(cm.exception), raised)
                    result = getattr(cls, member)(carrier)  # nothing left over
                    if member == "_is_assignable":
                        self.assertIs(result, False)
                    else:
                        self.assertEqual((result.status, result.value), (0, None))
                    self.assertEqual(self.ref.calls(), ["%s %s" % (entry, token % oid(carrier))] * 2)


if __name__ == "__main__":
    unittest.main()
