"""Binding failures of the generic list, array, enumerable and enumerator types.

A list type is ready when its own "SiApiList_<H>" table and the enumerable table
of the same hash bound; an array type checks its own "SiApiArray_<H>" table, the
base `_ArrayWrapper` (the runtime "SiApiArray" table and what that refers to) and
the enumerable table; an enumerable type only its own "SiApiEnumerable_<H>"; an
enumerator type its own "SiApiEnumerator_<H>" and the "SiApiDisposable" table.
The first failure in that order decides: a failure of the own table is a plain
TypeError with its text, a failure further down the chain the TypeError "one or
more refereced type is not initialized" caused by one with that table's text.

A child interpreter runs with chosen entries missing on the reference side
(TARVEX_REF_MISSING_ENTRIES) and tries every probe twice: calling a type, its
`_type_of()`, members whose managed result has one of the types, casts that wrap
a managed object as one, and iteration. It reports both outcomes and how many
managed handles each probe left alive.
"""
import os
import unittest

from oracle import binding_text
from support import missing_entries_child


GENERIC = "Tarvex.Glimmex.Generic."
INTEROP = "Tarvex.Glimmex.Interop."
NOT_INITIALIZED = ["TypeError", "one or more refereced type is not initialized"]
NO_CONSTRUCTOR = [["TypeError", "type has no available constructor"]]

# Types probed directly (called and asked for `_type_of()`): a class element
# (Appointment F1A3EFF1, storage.pst.MessageInfo 19DD6FC8), String CBE911FC, the
# enumeration CalendarDay 91518E67, Int32 A4A29720 and Object F372CE9B.
TYPES = ("_ListWrapper_CBE911FC", "_ListWrapper_F1A3EFF1", "_ArrayWrapper_CBE911FC", "_ArrayWrapper_F1A3EFF1",
         "_ArrayWrapper_91518E67", "_IterableWrapper_CBE911FC", "_IterableWrapper_19DD6FC8",
         "_IterWrapper_CBE911FC", "_IterWrapper_A4A29720", "_IterWrapper_F372CE9B")

CHILD = r"""
import ctypes
import gc
import json
import sys
sys.path.insert(0, TESTS_DIR)
import support
import tarvex.email as email
from oracle import handle_of
from support import chain
from tarvex.email._glimmex import _generic

ref = support.reference()
ref.lib.tarvex_ref_list_append.restype = ctypes.c_int
ref.lib.tarvex_ref_list_append.argtypes = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_longlong,
                                           ctypes.c_char_p, ctypes.c_void_p)

def cast(cls, managed_type, *items):
    # A managed object of the given dynamic type, cast to `cls` (the cast wraps
    # its result as `cls`). The carrier class refers to no generic table.
    carrier = email.MhtSaveOptions()
    if ref.lib.tarvex_ref_set_object_type(handle_of(carrier), managed_type.encode()) != 1:
        raise RuntimeError("set_object_type")
    for kind, value, text in items:
        if ref.lib.tarvex_ref_list_append(handle_of(carrier), kind.encode(), value, text, None) != 1:
            raise RuntimeError("list_append")
    return cls._cast_to(carrier).value

days = lambda: cast(_generic._ArrayWrapper_91518E67, "System.Array`1[91518E67]", ("int", 2, None))
names = lambda: cast(_generic._IterableWrapper_CBE911FC, "System.Collections.Generic.List`1[CBE911FC]",
                     ("text", 0, b"a"))
numbers = lambda: cast(_generic._IterWrapper_A4A29720, "System.Collections.Generic.List`1+Enumerator[A4A29720]")

PROBES = {
    "saved_headers": lambda: email.MhtSaveOptions().saved_headers,
    "iterate saved_headers": lambda: list(email.MhtSaveOptions().saved_headers),
    "all_keys": lambda: email.MailMessage().headers.all_keys,
    "iterate all_keys": lambda: list(email.MailMessage().headers.all_keys),
    "check_signature": lambda: email.MailMessage().check_signature(),
    "iterate check_signature": lambda: list(email.MailMessage().check_signature()),
    "days": days,
    "iterate days": lambda: list(days()),
    "names": names,
    "iterate names": lambda: list(names()),
    "numbers": numbers,
    "iterate addresses": lambda: list(email.MailAddressCollection()),
}
for name in TYPES:
    PROBES[name + "()"] = getattr(_generic, name)
    PROBES[name + "._type_of()"] = getattr(_generic, name)._type_of

def attempt(fn):
    try:
        return ["ok", type(fn()).__name__]
    except Exception as e:
        return chain(e)

gc.disable()  # wrappers are freed by reference counting alone, without cycles
results = {}
for name, fn in sorted(PROBES.items()):
    live = ref.counter("live")
    first = attempt(fn)
    second = attempt(fn)
    results[name] = [first, second, ref.counter("live") - live]
print("OUT " + json.dumps(results))
""".replace("TYPES", repr(TYPES)).replace("TESTS_DIR", repr(os.path.dirname(os.path.abspath(__file__))))

OK = {
    "saved_headers": ["ok", "_ListWrapper_CBE911FC"],
    "iterate saved_headers": ["ok", "list"],
    "all_keys": ["ok", "_ArrayWrapper_CBE911FC"],
    "iterate all_keys": ["ok", "list"],
    "check_signature": ["ok", "_ArrayWrapper_292EBAD0"],
    "iterate check_signature": ["ok", "list"],
    "days": ["ok", "_ArrayWrapper_91518E67"],
    "iterate days": ["ok", "list"],
    "names": ["ok", "_IterableWrapper_CBE911FC"],
    "iterate names": ["ok", "list"],
    "numbers": ["ok", "_IterWrapper_A4A29720"],
    "iterate addresses": ["ok", "list"],
}
for _name in TYPES:
    OK[_name + "()"] = NO_CONSTRUCTOR
    OK[_name + "._type_of()"] = ["ok", "Type"]


def direct(*names):
    """The two direct probes of each type."""
    return tuple(p for n in names for p in (n + "()", n + "._type_of()"))


def own(table, entry):
    return [["TypeError", binding_text(table, entry)]]


def chained(table, entry):
    return [NOT_INITIALIZED, ["TypeError", binding_text(table, entry)]]


# Probes that need a MailMessage, whose own status reads "SiApiDisposable".
MESSAGE_USERS = ("all_keys", "iterate all_keys", "check_signature", "iterate check_signature")
ARRAY_PROBES = direct("_ArrayWrapper_CBE911FC", "_ArrayWrapper_F1A3EFF1", "_ArrayWrapper_91518E67") + (
    "all_keys", "iterate all_keys", "check_signature", "iterate check_signature", "days", "iterate days")
ITERATORS = direct("_IterWrapper_CBE911FC", "_IterWrapper_A4A29720", "_IterWrapper_F372CE9B") + (
    "numbers", "iterate saved_headers", "iterate all_keys", "iterate check_signature", "iterate days",
    "iterate names", "iterate addresses")


def run_child(missing):
    """{probe: [first outcome, second outcome, handles left alive]} with the
    (full table name, entry) pairs of `missing` unbindable."""
    return missing_entries_child(CHILD, missing)


class GenericReadinessTest(unittest.TestCase):
    def check(self, missing, failing):
        """`failing`: {probe: expected error chain}; every other probe behaves as
        with nothing missing. Each outcome repeats on the second try, and no
        probe leaves a managed handle alive."""
        results = run_child(missing)
        self.assertEqual(sorted(results), sorted(OK))
        for probe in sorted(OK):
            first, second, live = results[probe]
            with self.subTest(missing=missing, probe=probe):
                self.assertEqual(first, failing.get(probe, OK[probe]))
                self.assertEqual(second, first)
                self.assertEqual(live, 0)

    def run_cases(self, cases):
        """cases: (table, entry, (probes, expectation), ...)."""
        for case in cases:
            table, entry, groups = case[0], case[1], case[2:]
            failing = {}
            for probes, expect in groups:
                for probe in probes:
                    failing[probe] = expect(table, entry)
            self.check([(table, entry)], failing)

    def test_nothing_missing(self):
        self.check([], {})

    def test_list_types(self):
        self.run_cases((
            # own table, first and last of its 26 entries
            (GENERIC + "SiApiList_CBE911FC", "SqLength",
             (("saved_headers", "iterate saved_headers") + direct("_ListWrapper_CBE911FC"), own)),
            (GENERIC + "SiApiList_F1A3EFF1", "btp_IsAssignable", (direct("_ListWrapper_F1A3EFF1"), own)),
            # the enumerable table: referenced by the list, array and header
            # collection of String, but the enumerable type's own table
            (GENERIC + "SiApiEnumerable_CBE911FC", "GetEnumerator",
             (("saved_headers", "iterate saved_headers", "all_keys", "iterate all_keys")
              + direct("_ListWrapper_CBE911FC", "_ArrayWrapper_CBE911FC"), chained),
             (("names", "iterate names") + direct("_IterableWrapper_CBE911FC"), own)),
            # the two-entry enumerable of Appointment, read by its list and array types
            (GENERIC + "SiApiEnumerable_F1A3EFF1", "btp_IsAssignable",
             (direct("_ListWrapper_F1A3EFF1", "_ArrayWrapper_F1A3EFF1"), chained)),
        ))

    def test_array_types(self):
        self.run_cases((
            (GENERIC + "SiApiArray_CBE911FC", "SqLength",
             (("all_keys", "iterate all_keys") + direct("_ArrayWrapper_CBE911FC"), own)),
            (GENERIC + "SiApiArray_91518E67", "btp_IsAssignable",
             (("days", "iterate days") + direct("_ArrayWrapper_91518E67"), own)),
            (GENERIC + "SiApiArray_292EBAD0", "SqGetItem", (("check_signature", "iterate check_signature"), own)),
            # the one-entry enumerable of CalendarDay
            (GENERIC + "SiApiEnumerable_91518E67", "GetEnumerator",
             (("days", "iterate days") + direct("_ArrayWrapper_91518E67"), chained)),
            # the base type's own table fails every array type
            (INTEROP + "SiApiArray", "Sort", (ARRAY_PROBES, chained)),
            # the base type's referenced failure reaches the array types with its text
            (INTEROP + "SiApiEnumerable", "GetEnumerator", (ARRAY_PROBES, chained)),
        ))

    def test_enumerator_types(self):
        self.run_cases((
            # the arrays, lists and enumerables of String stay usable
            (GENERIC + "SiApiEnumerator_CBE911FC", "MoveNext",
             (("iterate saved_headers", "iterate all_keys", "iterate names") + direct("_IterWrapper_CBE911FC"),
              own)),
            # referenced by every enumerator type (and by MailMessage)
            (INTEROP + "SiApiDisposable", "btp_TypeOf", (ITERATORS + MESSAGE_USERS, chained)),
        ))

    def test_first_failure_in_the_chain_decides(self):
        # Several tables at once; each type reports the first failure of its chain.
        list_f1 = (GENERIC + "SiApiList_F1A3EFF1", "SqLength")
        enumerable_f1 = (GENERIC + "SiApiEnumerable_F1A3EFF1", "GetEnumerator")
        base = (INTEROP + "SiApiArray", "Sort")
        array_days = (GENERIC + "SiApiArray_91518E67", "SqLength")
        enumerator_numbers = (GENERIC + "SiApiEnumerator_A4A29720", "MoveNext")
        disposable = (INTEROP + "SiApiDisposable", "btp_TypeOf")
        enumerable_info = (GENERIC + "SiApiEnumerable_19DD6FC8", "btp_IsAssignable")
        failing = {}
        for probes, expected in (
                # own table before the enumerable table
                (direct("_ListWrapper_F1A3EFF1"), own(*list_f1)),
                # base type before the enumerable table
                (direct("_ArrayWrapper_F1A3EFF1", "_ArrayWrapper_CBE911FC"), chained(*base)),
                # own table before the base type
                (("days", "iterate days") + direct("_ArrayWrapper_91518E67"), own(*array_days)),
                # own table before "SiApiDisposable"
                (("numbers",) + direct("_IterWrapper_A4A29720"), own(*enumerator_numbers)),
                (direct("_IterWrapper_CBE911FC", "_IterWrapper_F372CE9B")
                 + ("iterate saved_headers", "iterate names", "iterate addresses"), chained(*disposable)),
                (MESSAGE_USERS, chained(*disposable)),
                (direct("_IterableWrapper_19DD6FC8"), own(*enumerable_info))):
            for probe in probes:
                failing[probe] = expected
        self.check([list_f1, enumerable_f1, base, array_days, enumerator_numbers, disposable, enumerable_info],
                   failing)

if __name__ == "__main__":
    unittest.main()
