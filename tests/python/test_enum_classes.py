"""Every enumeration class of tarvex.email is the class the enum module's
functional call makes from its members (the module builds them in C on 3.11
to 3.13), with the reflection methods of the binding on top, and with the
module that holds it as its `__module__`, so that its members pickle."""
import enum
import pickle
import sys
import types
import unittest

from oracle import module_tree

# The binding's own attributes of every enumeration class.
BINDING = ("_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_as_uni_enum", "_cast_as", "_is_assignable",
           "get_type", "_tarvex_clr_castable_obj")


def held_enumerations():
    """(holding module, enumeration class) for every enumeration of every
    namespace module."""
    return [(module, value) for module in module_tree() for value in vars(module).values()
            if isinstance(value, type) and issubclass(value, enum.Enum)]


def enumerations():
    return [cls for _, cls in held_enumerations()]


def functional(cls, module):
    """What the functional call makes of the class's members, placed in `module`."""
    base = enum.IntFlag if issubclass(cls, enum.IntFlag) else enum.IntEnum
    return base(cls.__name__, [(n, m.value) for n, m in cls.__members__.items()], module=module)


def pseudo_values(cls):
    """Values that are not members: a union of members, an unnamed bit, and
    the members' complement, where the class has them."""
    values = [m.value for m in cls.__members__.values()]
    out = []
    if issubclass(cls, enum.IntFlag) and values:
        union = 0
        for v in values:
            union |= v
        out += [values[0] | values[-1], union, union + 1 if union >= 0 else union - 1, ~values[0]]
    return [v for v in out if v not in values]


def attribute(value):
    """A class-dictionary value as plain data: a member's redirect by its own
    attributes, anything else by its repr (shared objects repr alike) and, for
    an object with attributes of its own (a function, a static method), by
    those too."""
    if isinstance(value, types.DynamicClassAttribute):
        return (type(value).__qualname__, sorted((k, repr(v)) for k, v in vars(value).items()))
    own = getattr(value, "__dict__", None)
    if isinstance(own, dict) and not isinstance(value, type):
        return (repr(value), sorted((k, repr(v)) for k, v in own.items()))
    return repr(value)


def same_lookups(reference, cls):
    """Looks up in `reference` the values not members that lookups have added
    to `cls`'s value map, in their order, so both maps hold the same entries."""
    values = set(m.value for m in cls.__members__.values())
    for v in list(cls._value2member_map_):
        if v not in values:
            reference(v)
    return reference


def surface(cls):
    """What a user sees of an enumeration class, as plain data."""
    members = list(cls.__members__.items())
    out = {
        "name": (cls.__name__, cls.__qualname__),
        "doc": (cls.__doc__, vars(cls).get("__doc__", "missing")),
        "bases": (cls.__bases__, cls.__mro__[1:]),
        "members": [(n, type(m.value), m.value, m.name, repr(m), str(m), format(m), "%s" % m, int(m))
                    for n, m in members],
        "iteration": [m.name for m in cls],
        # in order; the value map without the pseudo-members lookups have added
        "dict": [(k, attribute(v) if k != "_value2member_map_" else
                  [(x, repr(m)) for x, m in v.items() if cls.__members__.get(m._name_) is m])
                 for k, v in vars(cls).items() if k not in BINDING],
        "member_dicts": [[(k, repr(v)) for k, v in vars(m).items()] for _, m in members],
        # the maps as the functional call grows them (not presized)
        "sizes": [sys.getsizeof(getattr(cls, k, None))
                  for k in ("_member_map_", "_value2member_map_", "_member_names_")],
    }
    for attr in ("_boundary_", "_flag_mask_", "_all_bits_", "_singles_mask_", "_member_names_", "_value_repr_",
                 "_iter_member_"):
        out[attr] = repr(getattr(cls, attr, "missing"))
    pseudo = []
    for v in pseudo_values(cls):
        try:
            p = cls(v)
            pseudo.append((v, repr(p), str(p), int(p), [m.name for m in cls if m in p]))
        except ValueError as e:
            pseudo.append((v, "ValueError", str(e)))
    out["pseudo"] = pseudo
    return out


class EnumerationClassTest(unittest.TestCase):
    def test_same_surface_as_the_functional_call(self):
        held = held_enumerations()
        self.assertGreater(len(held), 100)
        for module, cls in held:
            with self.subTest(cls=cls.__qualname__, module=module.__name__):
                self.assertEqual(cls.__module__, module.__name__)
                self.assertIs(getattr(sys.modules[cls.__module__], cls.__qualname__), cls)
                reference = same_lookups(functional(cls, module.__name__), cls)
                self.assertEqual(surface(cls), surface(reference))
                self.assertEqual(cls.__module__, reference.__module__)

    def test_every_member_pickles_to_itself(self):
        for cls in enumerations():
            with self.subTest(cls=cls.__qualname__):
                for proto in (0, 2, pickle.HIGHEST_PROTOCOL):
                    self.assertIs(pickle.loads(pickle.dumps(cls, proto)), cls)
                    for m in cls.__members__.values():
                        self.assertIs(pickle.loads(pickle.dumps(m, proto)), m)
                    if issubclass(cls, enum.IntFlag) and len(cls) > 1:
                        union = list(cls)[0] | list(cls)[-1]
                        self.assertEqual(pickle.loads(pickle.dumps(union, proto)), union)

    @unittest.skipUnless(hasattr(enum, "_test_simple_enum"), "the enum module has no class comparison")
    def test_same_class_as_the_functional_call(self):
        classes = enumerations()
        self.assertGreater(len(classes), 100)
        for cls in classes:
            with self.subTest(cls=cls.__qualname__):
                reference = functional(cls, cls.__module__)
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


# Member lists the module's descriptions could hold, each built by the
# enumeration builder and by the functional call: (base, members).
BIG = 2 ** 63 - 1
BUILDER_CASES = (
    ("IntEnum", [("A", 1), ("B", 2), ("C", 7)]),
    ("IntEnum", []),
    ("IntEnum", [("ZERO", 0), ("NEG", -5), ("LOW", -BIG - 1), ("HIGH", BIG)]),
    ("IntEnum", [("A", 1), ("B", 2), ("FIRST", 1), ("AGAIN", 2)]),            # aliases
    ("IntFlag", [("A", 1), ("B", 2), ("C", 4)]),
    ("IntFlag", []),
    ("IntFlag", [("C", 4), ("A", 1), ("B", 2)]),                              # listed out of order
    ("IntFlag", [("NONE", 0), ("A", 1), ("AB", 3), ("B", 2), ("ALL", 7), ("C", 4)]),  # zero, multi-bit
    ("IntFlag", [("A", 1), ("ALSO_A", 1), ("AB", 3), ("ALSO_AB", 3), ("B", 2)]),      # aliases
    ("IntFlag", [("A", 1), ("ALL", -1), ("B", 2)]),                           # a negative member
    ("IntFlag", [("HIGH", 2 ** 62), ("TOP", BIG), ("ONE", 1)]),
    # names the enum module treats apart: on a base, special, private, refused
    ("IntEnum", [("real", 1), ("name", 2), ("value", 3), ("X", 4)]),
    ("IntFlag", [("numerator", 1), ("value", 2)]),
    ("IntEnum", [("_private", 1), ("A", 2)]),
    ("IntEnum", [("A", 1), ("mro", 2)]),
    ("IntEnum", [("A", 1), ("A", 2)]),
)


class BuilderEdgeTest(unittest.TestCase):
    """The builder over member lists beyond today's descriptions: the same class,
    or the same refusal, as the functional call."""

    def test_same_as_the_functional_call(self):
        import _tarvex_runtime_probe as probe
        module = "tarvex_tests.synthetic"
        for number, (base, members) in enumerate(BUILDER_CASES):
            with self.subTest(case=number, members=members):
                name = "Case%d" % number
                try:
                    reference = getattr(enum, base)(name, members, module=module)
                except Exception as e:
                    with self.assertRaises(type(e)) as caught:
                        probe.build_enum(name, base, members, module)
                    self.assertEqual(str(caught.exception), str(e))
                    continue
                built = probe.build_enum(name, base, members, module)
                self.assertIs(type(built), type(reference))
                self.assertEqual(built.__module__, module)
                self.assertEqual(surface(built), surface(reference))
                # the marker, then the reflection methods in their order
                self.assertEqual([k for k in vars(built) if k in BINDING], [BINDING[-1]] + list(BINDING[:-1]))


if __name__ == "__main__":
    unittest.main()
