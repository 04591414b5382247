"""The overload trial of multi-overload members when arguments do not fit:
the TypeError list holds every overload's own message in order (the
argument parser's texts are checked against the interpreter's own parser,
called through ctypes with the same keyword lists and converters of the same
rules), and the trial runs exactly the user code and managed calls it always
ran (counted dunder calls, the reference side's call log)."""
import ctypes
import io
import unittest

import tarvex.email as email
from tarvex.email import mime
from support import neutral  # noqa: E402
from oracle import Oracle, oid, type_name


# ---- an independent parser oracle ---------------------------------------------------------

_CONVERTER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.py_object, ctypes.c_void_p)
# A converter cannot raise through ctypes: it keeps its message here and
# returns 0, and the message replaces the parser's own "(unspecified)" text.
_refusal = []


def _refuse(text):
    _refusal.append(text)
    return 0


def _string(obj, out):
    return 1 if obj is None or isinstance(obj, str) else _refuse("can't build String from '%s'" % type_name(obj))


def _boolean(obj, out):
    return 1 if isinstance(obj, bool) else _refuse("can't build bool from '%s'" % type_name(obj))


def _int32(obj, out):
    # only exact ints in the cases below; range errors are not exercised
    if type(obj) is int:
        return 1
    return _refuse("integer argument expected, got '%s'" % type_name(obj))


def _array(obj, out):
    return 1 if obj is None or isinstance(obj, list) else _refuse("can't build Array value from '%s'" % type_name(obj))


def _header_collection(obj, out):
    return 1 if obj is None or isinstance(obj, mime.HeaderCollection) else _refuse(
        "can't build HeaderCollection value from '%s'" % type_name(obj))


_CONVERTERS = {k: _CONVERTER(f) for k, f in (("S", _string), ("B", _boolean), ("I", _int32), ("A", _array),
                                            ("H", _header_collection))}


def parse_error(signature, args, kwargs):
    """The message the interpreter's PyArg_ParseTupleAndKeywords gives for these
    arguments with "O&" units over `signature` ((keyword, kind) pairs), or None."""
    names = [ctypes.c_char_p(k.encode()) for k, _ in signature] + [None]
    kwlist = (ctypes.c_char_p * len(names))(*names)
    slots = [ctypes.c_void_p() for _ in signature]
    units = []
    for (_, kind), slot in zip(signature, slots):
        units += [_CONVERTERS[kind], ctypes.byref(slot)]
    parse = ctypes.pythonapi.PyArg_ParseTupleAndKeywords
    parse.restype = ctypes.c_int
    del _refusal[:]
    try:
        parse(ctypes.py_object(tuple(args)), ctypes.py_object(dict(kwargs)), b"O&" * len(signature), kwlist, *units)
    except (TypeError, SystemError) as e:
        # a refusing converter leaves no error: the parser then reports one of its own
        return _refusal[-1] if _refusal else str(e)
    return None


def sig(text):
    """'address:S display_name:S' -> (("address", "S"), ("display_name", "S"))."""
    return tuple(tuple(p.split(":")) for p in text.split())


MAIL_ADDRESS = [sig("address:S ignore_smtp_check:B"),
                sig("address:S display_name:S ignore_smtp_check:B"),
                sig("address:S display_name:S display_name_encoding:S"),
                sig("address:S display_name:S display_name_encoding:S ignore_smtp_check:B"),
                sig("address:S"),
                sig("address:S display_name:S")]
TIMEOUT = [sig("message:S"), sig("format:S parameters:A"), sig("format:S timeout:I"),
           sig("format:S command:S timeout:I"), sig("")]
HEADER_GET = [sig("index:I"), sig("name:S")]
HEADER_ADD = [sig("c:H"), sig("name:S value:S")]


class Counting(object):
    """Counts the dunder calls a converter could make."""

    def __init__(self):
        self.counts = {}

    def _count(self, name):
        self.counts[name] = self.counts.get(name, 0) + 1

    def __index__(self):
        self._count("index")
        return 1

    def __int__(self):
        self._count("int")
        return 1

    def __float__(self):
        self._count("float")
        return 1.0

    def __bool__(self):
        self._count("bool")
        return True

    def __len__(self):
        self._count("len")
        return 1

    def __iter__(self):
        self._count("iter")
        return iter(["x"])


class CountingList(list):
    def __init__(self, *a):
        list.__init__(self, *a)
        self.counts = {}

    def _count(self, name):
        self.counts[name] = self.counts.get(name, 0) + 1

    def __len__(self):
        self._count("len")
        return list.__len__(self)

    def __iter__(self):
        self._count("iter")
        return list.__iter__(self)

    def __getitem__(self, i):
        self._count("getitem")
        return list.__getitem__(self, i)


class CountingInt(int):
    calls = 0

    def __index__(self):
        CountingInt.calls += 1
        return int(self)


class RefusalListTest(Oracle):
    def setUp(self):
        Oracle.setUp(self)
        self.headers = mime.HeaderCollection()
        self.ref.reset()

    def members(self):
        return (("MailAddress", email.MailAddress, MAIL_ADDRESS),
                ("TimeoutException", email.TimeoutException, TIMEOUT),
                ("HeaderCollection.get", self.headers.get, HEADER_GET),
                ("HeaderCollection.add", self.headers.add, HEADER_ADD))

    # (member, args, kwargs): nothing matches; too many, too few, wrong types, keywords
    CASES = (
        ("MailAddress", (), {}),
        ("MailAddress", (1,), {}),
        ("MailAddress", (None, None, None, None, None), {}),
        ("MailAddress", ("a", "b", "c", "d", "e", "f"), {}),
        ("MailAddress", ("a", 1.5), {}),
        ("MailAddress", (b"a", "b"), {}),
        ("MailAddress", ("a", "b", 3), {}),
        ("MailAddress", ("a",), {"ignore_smtp_check": 1}),
        ("MailAddress", (), {"display_name": "n"}),
        ("MailAddress", (), {"address": 5, "display_name": "n"}),
        ("MailAddress", ("a",), {"address": "b"}),
        ("MailAddress", ("a",), {"nope": "b"}),
        ("MailAddress", ("a", "b"), {"nope": True, "display_name_encoding": "x"}),
        ("MailAddress", ("a", "b", "c", "d"), {"x": 1}),
        ("MailAddress", (True,), {"display_name": None, "ignore_smtp_check": "y"}),
        ("TimeoutException", (1,), {}),
        ("TimeoutException", ("f", None, "g", "h", "i"), {}),
        ("TimeoutException", ("f", 2.0, 3), {}),
        ("TimeoutException", ("f", "c", "t"), {}),
        ("TimeoutException", ("f", "c", 1, 2), {}),
        ("TimeoutException", (), {"timeout": 3}),
        ("TimeoutException", ("f",), {"command": "c"}),
        ("TimeoutException", (), {"format": None, "parameters": 1}),
        ("HeaderCollection.get", (), {}),
        ("HeaderCollection.get", (1.0,), {}),
        ("HeaderCollection.get", (1, 2), {}),
        ("HeaderCollection.get", (), {"key": 1}),
        ("HeaderCollection.add", ("n",), {}),
        ("HeaderCollection.add", (1, 2), {}),
        ("HeaderCollection.add", (None, "v", "w"), {}),
        ("HeaderCollection.add", (), {"value": "v"}),
    )

    def test_refusal_lists_match_the_interpreters_parser(self):
        members = {name: (fn, sigs) for name, fn, sigs in self.members()}
        for name, args, kwargs in self.CASES:
            fn, sigs = members[name]
            with self.subTest(member=name, args=args, kwargs=kwargs):
                expected = [parse_error(s, args, kwargs) for s in sigs]
                self.assertNotIn(None, expected)
                with self.assertRaises(TypeError) as cm:
                    fn(*args, **kwargs)
                self.assertEqual(self.assertErrorList(cm, len(sigs)), expected)
        # nothing was called on the managed side for refused arguments of built-in types
        self.assertEqual([e for e in self.ref.entries() if not e.startswith("GetTypeName")], [])

    def test_a_fitting_overload_still_wins_after_refusals(self):
        for args, entry in ((("a",), "ctor_004_MailAddress"), (("a", "b"), "ctor_005_MailAddress"),
                            (("a", True), "ctor_000_MailAddress"), (("a", "b", True), "ctor_001_MailAddress"),
                            (("a", "b", "utf-8"), "ctor_002_MailAddress"), (("a", "b", "utf-8", False), "ctor_003_MailAddress")):
            self.ref.reset()
            self.assertIs(type(email.MailAddress(*args)), email.MailAddress)
            self.assertEqual(self.ref.entries(), [entry])
        self.ref.reset()
        neutral("ctor_003_TimeoutException")  # the reference side keeps none of its arguments
        email.TimeoutException(format="f", command="c", timeout=7)
        self.assertEqual(self.ref.calls(), ['ctor_003_TimeoutException "f" "c" 7'])


class TrialSideEffectTest(Oracle):
    """The user code a failed trial runs, and how often, is part of the behaviour."""

    # (member, build args from a fresh counting object, expected counts)
    def test_counted_dunder_calls(self):
        cases = (
            (email.MailAddress, lambda c: (c,), {}),
            (email.MailAddress, lambda c: ("a", c), {}),
            (email.MailAddress, lambda c: ("a", "b", c), {}),
            (email.TimeoutException, lambda c: ("f", c), {}),
            (email.TimeoutException, lambda c: ("f", "c", c), {}),
            (email.TimeoutException, lambda c: (c, 1), {}),
        )
        for fn, make, expected in cases:
            c = Counting()
            with self.subTest(fn=fn, args=make(c)):
                with self.assertRaises(TypeError):
                    fn(*make(c))
                self.assertEqual(c.counts, expected)

    def test_counted_list_and_int_subclass_calls(self):
        # a list subclass is taken by the Array overload of TimeoutException whole
        lst = CountingList(["a", "b"])
        with self.assertRaises(TypeError):
            email.TimeoutException(1, lst)
        self.assertEqual(lst.counts, {})
        lst = CountingList(["a"])
        with self.assertRaises(TypeError):
            email.TimeoutException("f", lst, 1, 2)
        self.assertEqual(lst.counts, {})
        CountingInt.calls = 0
        for args in (("f", "c", CountingInt(3), 4), ("f", CountingInt(3), 5.0), (CountingInt(2),)):
            with self.assertRaises(TypeError):
                email.TimeoutException(*args)
        with self.assertRaises(TypeError):
            mime.HeaderCollection().get(CountingInt(1), 2)
        self.assertEqual(CountingInt.calls, 0)

    def test_wrapper_arguments_keep_their_managed_calls(self):
        # wrappers of other classes make the class converters ask the managed side
        msg = email.MailMessage()
        addr = email.MailAddress("a@x")
        headers = mime.HeaderCollection()
        cases = (
            (email.MailMessage, (msg, addr), {}),
            (email.MailMessage, (addr, msg, 1), {}),
            (email.MailMessage, (msg,), {}),
            (headers.add, (msg,), {}),
            (headers.add, (msg, "v", "w"), {}),
            (email.MailAddress, (msg,), {"display_name": "n"}),
        )
        logs = []
        for fn, args, kwargs in cases:
            self.ref.reset()
            with self.assertRaises(TypeError):
                fn(*args, **kwargs)
            logs.append(self.ref.call_log())
        self.assertEqual(logs, [
            ["btp_IsAssignable %s" % self.token(msg)],
            [],
            ["btp_IsAssignable %s" % self.token(msg)],
            ["btp_IsAssignable %s" % self.token(msg)],
            [],
            [],
        ])

    def token(self, obj):
        return oid(obj)

    def test_keywords_that_cannot_bind(self):
        # Overloads whose keywords cannot bind are passed over only when no converter of
        # theirs would see a wrapper: those that name the wrapper's keyword still ask the
        # managed side, once each, as a full trial does; the refusal lists every overload.
        import tarvex.email.clients.imap as imap
        c = imap.ImapClient()
        m = imap.ImapMessageInfoCollection()
        cases = (
            ((None,), {"message_info_set": [], "modification_sequence": 9, "commit_now": False},
             ["call_031_DeleteMessages"], None),
            # the two earlier overloads naming message_info_set still parse (and ask)
            ((None,), {"message_info_set": m, "commit_now": True},
             ["btp_IsAssignable", "btp_IsAssignable", "call_029_DeleteMessages"], None),
            ((None,), {"uid_set": m, "nope": 1}, ["btp_IsAssignable"] * 3, 32),
            ((), {"uid_set": [], "sequence_set": []}, [], 32),
        )
        for args, kwargs, entries, refused in cases:
            with self.subTest(kwargs=sorted(kwargs)):
                self.ref.reset()
                if refused is None:
                    neutral(entries[-1])
                    c.delete_messages(*args, **kwargs)
                else:
                    with self.assertRaises(TypeError) as cm:
                        c.delete_messages(*args, **kwargs)
                    self.assertErrorList(cm, refused)
                self.assertEqual([e for e in self.ref.entries() if e != "GetTypeName"], entries)



# ---- an exception that is no Exception stops the trial ------------------------------------

class _Raise(object):
    """What the stream converter's user code raises while armed, and how often it ran."""
    error = None
    calls = 0

    @classmethod
    def run(cls):
        cls.calls += 1
        if cls.error is not None:
            raise cls.error


class _RawProbe(io.RawIOBase):
    """isinstance(x, io.RawIOBase) runs this hook for a type it has not cached yet."""

    @classmethod
    def __subclasshook__(cls, sub):
        if getattr(sub, "probed", False):
            _Raise.run()
        return NotImplemented


class _Interrupt(BaseException):
    pass


class _Ordinary(Exception):
    pass


class StopTheTrialTest(Oracle):
    """An error raised while an argument is parsed that is no Exception (an interrupt, an exit)
    reaches the caller as raised, and no later overload is tried; an Exception is one overload's
    message in the TypeError list, as ever."""

    # (member call given the argument, the overloads whose converter asks for a stream)
    CALLS = (
        ("constructor", lambda message, a: email.Attachment(a), 3),
        ("method", lambda message, a: message.save(a), 2),
        ("static method", lambda message, a: email.MailMessage.load(a), 2),
    )
    # made anew for each case: a raised error's traceback holds the frames' objects
    ERRORS = (lambda: KeyboardInterrupt("Ctrl-C"), lambda: SystemExit(3), lambda: GeneratorExit("closed"),
              lambda: _Interrupt("mine"))

    def argument(self, route):
        """A fresh object, so the ABC caches hold nothing for it: the hook route makes a new
        type the hook is asked about, the other a `__class__` property that runs the code."""
        if route == "hook":
            return type("Probed", (object,), {"probed": True})()

        class Classy(object):
            @property
            def __class__(self):
                _Raise.run()
                return Classy
        return Classy()

    def trial(self, call, error, route):
        message = email.MailMessage("a@b.c", "d@e.f", "s", "b")
        _Raise.error, _Raise.calls = error, 0
        self.ref.reset()  # the log from here on
        try:
            call(message, self.argument(route))
        except BaseException as e:
            return e, _Raise.calls
        finally:
            _Raise.error = None
        self.fail("the call did not raise")

    def test_interrupts_pass_unchanged(self):
        for name, call, _ in self.CALLS:
            for make in self.ERRORS:
                for route in ("hook", "__class__"):
                    error = make()
                    with self.subTest(member=name, error=type(error).__name__, route=route):
                        raised, calls = self.trial(call, error, route)
                        self.assertIs(raised, error)
                        self.assertEqual(calls, 1)  # no later overload's converter ran
                        self.assertEqual(self.ref.calls(), [])

    def test_an_exception_is_still_one_overloads_message(self):
        for name, call, streams in self.CALLS:
            for route in ("hook", "__class__"):
                with self.subTest(member=name, route=route):
                    raised, calls = self.trial(call, _Ordinary("no stream here"), route)
                    self.assertIs(type(raised), TypeError)
                    self.assertEqual(calls, streams)
                    self.assertEqual(raised.args[0].count("no stream here"), streams)
                    self.assertEqual(self.ref.calls(), [])


if __name__ == "__main__":
    unittest.main()
