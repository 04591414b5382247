"""MapiMessageReader and the two MAPI exception wrapper classes of
tarvex.email.mapi: constructors over a path or a stream, the read methods,
the context manager, the cast family and the binding failures of their own
tables, driven through the reference managed side. Its call log is the oracle
for which entry ran and with what."""
import gc
import io
import os
import tempfile
import unittest

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.pymirel as pymirel
from oracle import Oracle, binding_text, oid
from support import generic_answers_on, missing_entries_child, touch

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
READER = NS + "MapiMess_AA10FDE7"
PARSE = NS + "MapiMess_2D3B6585"
ACCESS = NS + "FileAcce_FDEC950C"
DISPOSABLE = "Tarvex.Glimmex.Interop.SiApiDisposable"
CAST_FAMILY = ["get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable"]
EXCEPTIONS = (mapi.MapiMessageParseException, mapi.FileAccessViolationException)


class ClassShapeTest(unittest.TestCase):
    def test_members_in_table_order(self):
        for cls, own in ((mapi.MapiMessageReader, ["__enter__", "__exit__", "read_message", "read_attachments"]),
                         (mapi.MapiMessageParseException, []), (mapi.FileAccessViolationException, [])):
            with self.subTest(cls=cls.__name__):
                d = vars(cls)
                self.assertEqual([k for k in d if k in own + CAST_FAMILY], own + CAST_FAMILY)
                self.assertFalse([k for k, v in d.items() if type(v).__name__ == "getset_descriptor"])
                self.assertIs(d["_tarvex_clr_host"], None)
                self.assertIs(d["_tarvex_clr_castable_obj"], None)
                self.assertEqual(cls.__bases__, (object,))

    def test_interface_sets(self):
        disposable = {email._glimmex._interop._IDisposableWrapper}
        self.assertEqual(mapi.MapiMessageReader._additional_interfaces, disposable)
        self.assertEqual(mapi.MapiMessageReader._implicit_interfaces, disposable)
        for cls in EXCEPTIONS:
            self.assertNotIn("_additional_interfaces", vars(cls))
            self.assertNotIn("_implicit_interfaces", vars(cls))

    @generic_answers_on()
    def test_exception_wrappers_are_not_python_exceptions(self):
        for cls in EXCEPTIONS:
            with self.subTest(cls=cls.__name__):
                self.assertFalse(issubclass(cls, BaseException))
                with self.assertRaises(TypeError) as cm:
                    raise cls("boom")
                self.assertEqual(str(cm.exception), "exceptions must derive from BaseException")


class ConstructorTest(Oracle):
    @generic_answers_on()
    def test_overload_choice(self):
        path = os.path.join(tempfile.gettempdir(), "message.msg")
        for cls, args, call in (
                (mapi.MapiMessageReader, (path,), 'ctor_000_MapiMessageReader "%s"' % path),
                (mapi.MapiMessageReader, ("",), 'ctor_000_MapiMessageReader ""'),
                (mapi.MapiMessageReader, (None,), "ctor_000_MapiMessageReader null"),
                (mapi.MapiMessageReader, (io.BytesIO(),), "ctor_001_MapiMessageReader stream{2}"),
                (mapi.MapiMessageParseException, (), "ctor_000_MapiMessageParseException"),
                (mapi.MapiMessageParseException, ("bad header",), 'ctor_001_MapiMessageParseException "bad header"'),
                (mapi.MapiMessageParseException, (None,), "ctor_001_MapiMessageParseException null"),
                (mapi.FileAccessViolationException, (), "ctor_000_FileAccessViolationException"),
                (mapi.FileAccessViolationException, ("denied",), 'ctor_001_FileAccessViolationException "denied"'),
                (mapi.FileAccessViolationException, (None,), "ctor_001_FileAccessViolationException null")):
            with self.subTest(cls=cls.__name__, args=args):
                if cls is mapi.MapiMessageReader and not isinstance(args[0], io.BytesIO):
                    self.neutral("ctor_000_MapiMessageReader")  # the file is opened at once
                obj = cls(*args)
                self.assertIs(type(obj), cls)
                self.assertCalls(call)
                self.ref.reset()

    @generic_answers_on()
    def test_keywords(self):
        mapi.MapiMessageReader(path=os.devnull)
        mapi.MapiMessageReader(stream=io.BytesIO())
        mapi.MapiMessageParseException(message="m")
        self.assertEntries("ctor_000_MapiMessageReader", "ctor_001_MapiMessageReader",
                           "ctor_001_MapiMessageParseException")

    def test_binary_file_object(self):
        with tempfile.TemporaryFile() as f:
            mapi.MapiMessage("a@x.org", "b@x.org", "s", "b").save(f)
            f.seek(0)
            self.ref.reset()
            mapi.MapiMessageReader(f)
        self.assertEntries("ctor_001_MapiMessageReader")

    def test_refusal_lists(self):
        for cls, args, kwargs, expected in (
                (mapi.MapiMessageReader, (5,), {}, ["can't build String from 'int'", "can't build Stream from 'int'"]),
                (mapi.MapiMessageReader, (b"a.msg",), {},
                 ["can't build String from 'bytes'", "can't build Stream from 'bytes'"]),
                (mapi.MapiMessageReader, (io.StringIO("text"),), {},
                 ["can't build String from '_io.StringIO'", "can't build Stream from '_io.StringIO'"]),
                (mapi.MapiMessageParseException, ("a", "b"), {},
                 ["function takes at most 0 arguments (2 given)", "function takes at most 1 argument (2 given)"]),
                (mapi.FileAccessViolationException, (3,), {},
                 ["function takes at most 0 arguments (1 given)", "can't build String from 'int'"])):
            with self.subTest(cls=cls.__name__, args=args):
                with self.assertRaises(TypeError) as cm:
                    cls(*args, **kwargs)
                self.assertEqual(self.assertErrorList(cm, 2), expected)
        # no argument: each overload's parser names its missing argument (the wording is the interpreter's)
        with self.assertRaises(TypeError) as cm:
            mapi.MapiMessageReader()
        for error, keyword in zip(self.assertErrorList(cm, 2), ("'path'", "'stream'")):
            self.assertIn(keyword, error)
        self.assertNoCalls()

    def test_managed_errors_pass_through(self):
        for cls, entry, args in ((mapi.MapiMessageReader, "ctor_000_MapiMessageReader", ("a.msg",)),
                                 (mapi.MapiMessageReader, "ctor_001_MapiMessageReader", (io.BytesIO(),)),
                                 (mapi.MapiMessageParseException, "ctor_001_MapiMessageParseException", ("m",)),
                                 (mapi.FileAccessViolationException, "ctor_000_FileAccessViolationException", ())):
            with self.subTest(entry=entry):
                self.ref.raise_next(entry, "FileNotFoundException", "no such file")
                with self.assertRaises(RuntimeError) as cm:
                    cls(*args)
                self.assertEqual(str(cm.exception), "Proxy error(FileNotFoundException): no such file")


class ReadTest(Oracle):
    def reader(self):
        touch("a.msg")  # a reader reads the file it names
        r = mapi.MapiMessageReader("a.msg")
        self.ref.reset()
        return r

    def test_every_read_calls_its_entry_and_wraps_anew(self):
        r = self.reader()
        for name, entry, cls in (("read_message", "call_000_ReadMessage", mapi.MapiMessage),
                                 ("read_attachments", "call_000_ReadAttachments", mapi.MapiAttachmentCollection)):
            with self.subTest(name=name):
                first, second = getattr(r, name)(), getattr(r, name)()
                self.assertIs(type(first), cls)
                self.assertIsNot(first, second)
                self.assertNotEqual(hash(first), hash(second))
                self.assertNotEqual(hash(first), hash(r))
                self.assertEqual(self.ref.calls(), ["%s %s" % (entry, oid(r))] * 2)
                self.ref.reset()

    def test_a_null_message_is_none(self):
        r = self.reader()
        self.ref.script("call_000_ReadMessage", "null", 0)
        self.assertIsNone(r.read_message())
        self.assertIs(type(r.read_message()), mapi.MapiMessage)

    def test_results_outlive_the_reader(self):
        r = self.reader()
        message, attachments = r.read_message(), r.read_attachments()
        del r
        gc.collect()
        self.assertIs(type(message), mapi.MapiMessage)
        self.assertEqual(type(attachments.get_type()).__name__, "Type")

    def test_read_methods_take_no_arguments(self):
        r = self.reader()
        for name in ("read_message", "read_attachments"):
            with self.subTest(name=name):
                with self.assertRaises(TypeError) as cm:
                    getattr(r, name)(1)
                self.assertTrue(str(cm.exception).endswith("%s() takes no arguments (1 given)" % name), cm.exception)
                with self.assertRaises(TypeError):
                    getattr(r, name)(x=1)
        self.assertNoCalls()

    def test_managed_errors_pass_through(self):
        r = self.reader()
        for name, entry in (("read_message", "call_000_ReadMessage"), ("read_attachments", "call_000_ReadAttachments")):
            with self.subTest(name=name):
                self.ref.raise_next(entry, "MapiMessageParseException", "corrupt")
                with self.assertRaises(RuntimeError) as cm:
                    getattr(r, name)()
                self.assertEqual(str(cm.exception), "Proxy error(MapiMessageParseException): corrupt")

    def test_context_manager_disposes_and_keeps_the_handle(self):
        r = self.reader()
        with r as entered:
            self.assertIs(entered, r)
        self.assertCalls("Dispose %s" % oid(r))
        self.ref.reset()
        r.read_message()
        self.assertCalls("call_000_ReadMessage %s" % oid(r))

    def test_an_object_without_handle_is_refused_by_the_managed_side(self):
        r = mapi.MapiMessageReader.__new__(mapi.MapiMessageReader)
        for name in ("read_message", "read_attachments"):
            with self.subTest(name=name):
                with self.assertRaises(RuntimeError):
                    getattr(r, name)()


class CastTest(Oracle):
    def test_each_class_casts_on_its_own_table(self):
        for cls, interop, make in ((mapi.MapiMessageReader, READER, lambda: mapi.MapiMessageReader(os.devnull)),
                                   (mapi.MapiMessageParseException, PARSE, mapi.MapiMessageParseException),
                                   (mapi.FileAccessViolationException, ACCESS, mapi.FileAccessViolationException)):
            with self.subTest(cls=cls.__name__):
                obj = make()
                self.ref.reset()
                self.assertIs(type(cls._type_of()), pymirel.Type)
                self.assertEqual(self.ref.calls("btp_TypeOf"), ["btp_TypeOf"])
                r = cls._cast_to(obj)
                self.assertIs(type(r.value), cls)
                self.assertEqual(hash(r.value), hash(obj))
                self.assertIs(type(cls._cast_as(obj).value), cls)
                self.assertIs(cls._is_assignable(obj), True)
                self.assertIs(cls._is_assignable(email.MailMessage()), False)

    def test_a_managed_object_of_the_type_casts_to_the_class(self):
        for cls in (mapi.MapiMessageReader,) + EXCEPTIONS:
            with self.subTest(cls=cls.__name__):
                self.retyped("Tarvex.Email.Mapi." + cls.__name__, cls)


class LeakTest(Oracle):
    @generic_answers_on()
    def test_members_give_every_handle_back(self):
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(30):
            r = mapi.MapiMessageReader(io.BytesIO())
            with r:
                results = (r.read_message(), r.read_attachments(), mapi.MapiMessageReader._cast_as(r).value,
                           mapi.MapiMessageParseException("m"), mapi.FileAccessViolationException())
            self.ref.script("call_000_ReadMessage", "null", 0)
            r.read_message()
            for bad in (lambda: mapi.MapiMessageReader(5), lambda: mapi.MapiMessageParseException(1, 2)):
                try:
                    bad()
                except TypeError:
                    pass
            del r, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


# ---- Failed bindings --------------------------------------------------------------------------


CHILD = r'''
import io, json, os
import tarvex.email.mapi as mapi
CASES = {
    "reader path": lambda: mapi.MapiMessageReader(os.devnull),
    "reader stream": lambda: mapi.MapiMessageReader(io.BytesIO()),
    "reader new": lambda: mapi.MapiMessageReader.__new__(mapi.MapiMessageReader),
    "reader type_of": lambda: mapi.MapiMessageReader._type_of(),
    "reader cast_to": lambda: mapi.MapiMessageReader._cast_to(mapi.MapiMessageParseException()),
    "parse": lambda: mapi.MapiMessageParseException(),
    "parse message": lambda: mapi.MapiMessageParseException("m"),
    "parse is_assignable": lambda: mapi.MapiMessageParseException._is_assignable(mapi.FileAccessViolationException()),
    "access": lambda: mapi.FileAccessViolationException("m"),
    "access type_of": lambda: mapi.FileAccessViolationException._type_of(),
}
print("OUT " + json.dumps({k: run(v) for k, v in CASES.items()}))
'''


def run_child(missing):
    return missing_entries_child(CHILD, missing)


class BindingFailureTest(unittest.TestCase):
    READER_CASES = ["reader path", "reader stream", "reader new", "reader type_of", "reader cast_to"]

    def check(self, missing, failing, working):
        results = run_child(missing)
        for case in failing:
            with self.subTest(case=case):
                self.assertEqual(results[case], [["TypeError", binding_text(*missing[0])]])
        for case, result in working:
            with self.subTest(case=case):
                self.assertEqual(results[case], result)

    def test_reader(self):
        self.check([(READER, "btp_IsAssignable")], self.READER_CASES,
                   [("parse", ["ok", "MapiMessageParseException"]), ("access", ["ok", "FileAccessViolationException"])])

    def test_reader_stops_at_the_first_missing_entry(self):
        self.check([(READER, "call_000_ReadMessage")], self.READER_CASES, [])

    def test_reader_depends_on_the_disposable_table(self):
        results = run_child([(DISPOSABLE, "btp_TypeOf")])
        for case in self.READER_CASES:
            with self.subTest(case=case):
                got = results[case]
                self.assertEqual(got[0], ["TypeError", "one or more refereced type is not initialized"])
                self.assertEqual(got[1], ["TypeError", binding_text(DISPOSABLE, "btp_TypeOf")])
        self.assertEqual(results["parse message"], ["ok", "MapiMessageParseException"])

    def test_parse_exception(self):
        self.check([(PARSE, "ctor_001_MapiMessageParseException")], ["parse", "parse message", "parse is_assignable",
                                                                    "reader cast_to"],
                   [("access", ["ok", "FileAccessViolationException"]), ("reader path", ["ok", "MapiMessageReader"])])

    def test_file_access_violation_exception(self):
        self.check([(ACCESS, "btp_TypeOf")], ["access", "access type_of", "parse is_assignable"],
                   [("parse", ["ok", "MapiMessageParseException"]), ("reader stream", ["ok", "MapiMessageReader"])])


if __name__ == "__main__":
    unittest.main()
