"""Every enumeration class of tarvex.email is the class the enum module's
functional call makes from its members (on interpreters whose enum module
builds them a faster way), with the reflection methods of the binding on top."""
import enum
import sys
import types
import unittest

import tarvex.email as email

# The binding's own attributes of every enumeration class.
BINDING = ("_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_as_uni_enum", "_cast_as", "_is_assignable",
           "get_type", "_tarvex_clr_castable_obj")


def enumerations():
    found, seen = [], set()

    def walk(module):
        for value in vars(module).values():
            if isinstance(value, type) and issubclass(value, enum.Enum):
                found.append(value)
            elif isinstance(value, types.ModuleType) and value.__name__.startswith("tarvex.email") \
                    and value not in seen:
                seen.add(value)
                walk(value)
    walk(email)
    return found


class EnumerationClassTest(unittest.TestCase):
    @unittest.skipUnless(hasattr(enum, "_test_simple_enum"), "the enum module has no class comparison")
    def test_same_class_as_the_functional_call(self):
        classes = enumerations()
        self.assertGreater(len(classes), 100)
        for cls in classes:
            with self.subTest(cls=cls.__qualname__):
                base = enum.IntFlag if issubclass(cls, enum.IntFlag) else enum.IntEnum
                reference = base(cls.__name__, [(n, m.value) for n, m in cls.__members__.items()],
                                 module=cls.__module__)
                for name in BINDING:
                    if name in vars(cls):
                        type.__setattr__(reference, name, vars(cls)[name])
                enum._test_simple_enum(reference, cls)

    def test_members_behave_as_their_base(self):
        for cls in enumerations():
            with self.subTest(cls=cls.__qualname__):
                members = list(cls.__members__.values())
                for m in members:
                    self.assertIs(cls(m.value), cls(int(m)))
                    self.assertIs(cls[m.name], m)
                if issubclass(cls, enum.IntFlag) and len(members) > 1:
                    a, b = members[0], members[-1]
                    self.assertEqual(int(a | b), int(a) | int(b))
                    self.assertIsInstance(a | b, cls)


if __name__ == "__main__":
    unittest.main()
