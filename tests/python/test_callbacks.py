"""The callbacks registered with the managed side, called through the
pointers the managed side received, as managed code calls them."""
import ctypes
import sys
import unittest

import _tarvex_probe as probe
import support
from support import reference, run_python


def units(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return [data[i] | (data[i + 1] << 8) for i in range(0, len(data), 2)]


class RegistrationTest(unittest.TestCase):
    def test_order_of_registration_and_init_services(self):
        code = """
import sys; sys.path.insert(0, %r)
import support
log = support.reference().call_log()
print("\\n".join(l.split()[0] for l in log))
""" % support.os.path.dirname(support.__file__)
        rc, out, err = run_python(code)
        self.assertEqual(rc, 0, err)
        self.assertEqual(out.split(), [
            "SetExceptionCallback", "SetCatchAndClearErrorCallback", "SetU16StrBuilderCallback",
            "SetPyStrBuilderCallback", "SetPyUnraisableStrBuilderCallback", "SetPyObjApiCallbacks",
            "SetPyStaticCallbacks", "SetPyGenericCallbacks", "SetPyBytesBuilderCallback",
            "InitServices"])

    def test_every_callback_is_registered(self):
        ref = reference()
        for name in ("SetExceptionCallback", "SetCatchAndClearErrorCallback", "SetU16StrBuilderCallback",
                     "SetPyStrBuilderCallback", "SetPyUnraisableStrBuilderCallback", "SetPyObjApiCallbacks",
                     "SetPyStaticCallbacks", "SetPyGenericCallbacks", "SetPyBytesBuilderCallback"):
            self.assertTrue(ref.callback(name), name)


class ExceptionCallbackTest(unittest.TestCase):
    def setUp(self):
        self.address = reference().callback("SetExceptionCallback")

    def test_proxy_error_text(self):
        for first, second, text in (("InvalidOperation", "bad state", "Proxy error(InvalidOperation): bad state"),
                                    (None, "bad state", "Proxy error(<unknown>): bad state"),
                                    ("X", None, "Proxy error(X): <unknown>"),
                                    ("\U0001F600", "", "Proxy error(\U0001F600): ")):
            with self.subTest(first=first, second=second):
                with self.assertRaises(RuntimeError) as cm:
                    probe.raise_proxy(self.address, first, second)
                self.assertEqual(str(cm.exception), text)

    def test_references_pass_to_the_callback(self):
        first, second = "first-%d" % id(self), "second-%d" % id(self)
        before = sys.getrefcount(first), sys.getrefcount(second)
        for _ in range(20):
            with self.assertRaises(RuntimeError):
                probe.raise_proxy(self.address, first, second)
        self.assertEqual((sys.getrefcount(first), sys.getrefcount(second)), before)

    def test_raised_by_the_managed_side(self):
        ref = reference()
        with self.assertRaises(RuntimeError) as cm:
            ref.lib.tarvex_ref_raise(b"ArgumentException", b"value")
        self.assertEqual(str(cm.exception), "Proxy error(ArgumentException): value")
        with self.assertRaises(RuntimeError) as cm:
            ref.lib.tarvex_ref_raise(None, b"value")
        self.assertEqual(str(cm.exception), "Proxy error(<unknown>): value")


def raised(exc):
    try:
        raise exc
    except BaseException as e:
        return e


class ErrorTextCallbackTest(unittest.TestCase):
    def setUp(self):
        self.address = reference().callback("SetCatchAndClearErrorCallback")

    def test_with_traceback_uses_format_exception(self):
        import traceback
        exc = raised(ValueError("x"))
        rc, text, view_ok, pending, _ = probe.format_error(self.address, exc)
        self.assertEqual(rc, 0)
        self.assertTrue(view_ok)
        self.assertFalse(pending)
        self.assertEqual(text, "".join(traceback.format_exception(ValueError, exc, exc.__traceback__)))
        self.assertTrue(text.endswith("ValueError: x\n"))
        self.assertTrue(text.startswith("Traceback"))

    def test_without_traceback_uses_format_exception_only(self):
        rc, text, view_ok, pending, _ = probe.format_error(self.address, KeyError("k"))
        self.assertEqual((rc, text, view_ok, pending), (0, "KeyError: 'k'\n", True, False))

    def test_nothing_pending(self):
        rc, text, _, pending, untouched = probe.format_error(self.address, None)
        self.assertEqual((rc, text, pending, untouched), (-1, None, False, True))

    def test_without_traceback_module_falls_back_and_reports(self):
        code = """
import sys, io
sys.path.insert(0, %r)
import support, _tarvex_probe as probe
address = support.reference().callback("SetCatchAndClearErrorCallback")
saved = sys.modules.get("traceback")
sys.modules["traceback"] = None
captured = io.StringIO()
sys.stderr = captured
result = probe.format_error(address, ValueError("x"))
sys.stderr = sys.__stderr__
sys.modules["traceback"] = saved
print(repr(result[:4]))
print("UNRAISABLE" if "FormatCallbackException" in captured.getvalue() else "SILENT")
""" % support.os.path.dirname(support.__file__)
        rc, out, err = run_python(code)
        self.assertEqual(rc, 0, err)
        self.assertEqual(out.splitlines(), ["(0, 'ValueError: x', True, False)", "UNRAISABLE"])

    def test_fallback_name_and_unprintable_value(self):
        class Odd(Exception):
            def __str__(self):
                raise RuntimeError("no text")
        code_result = probe.format_error(self.address, Odd())
        # the traceback module prints unprintable values itself
        self.assertEqual(code_result[0], 0)
        self.assertIn("Odd", code_result[1])
        self.assertFalse(code_result[3])


class BuilderCallbackTest(unittest.TestCase):
    def test_str_builder(self):
        address = reference().callback("SetPyStrBuilderCallback")
        # Each kind of str (equality also fails for a str not in its narrowest kind).
        for text in ("", "plain", "\x00nul\x00", "\u00e9t\u00e9 \u00ff", "\u00e9\u4e2d", "\ue000\uffff",
                     "\U0001F600", "a\U0010FFFFb", "\ufeffbom stays"):
            with self.subTest(text=text):
                self.assertEqual(probe.build_str(address, units(text)), text)
        for lone in ([0xD800, 0x0041], [0x0041, 0xDC00], [0xDBFF]):
            with self.subTest(units=lone), self.assertRaises(UnicodeDecodeError):
                probe.build_str(address, lone)

    def test_str_builder_that_reports(self):
        address = reference().callback("SetPyUnraisableStrBuilderCallback")
        self.assertEqual(probe.build_str_report(address, units("ok")), ("ok", False))
        import io
        saved, sys.stderr = sys.stderr, io.StringIO()
        try:
            result = probe.build_str_report(address, [0xD800, 0x0041])
            report = sys.stderr.getvalue()
        finally:
            sys.stderr = saved
        self.assertEqual(result, (None, False))
        self.assertIn("FormatCallbackException", report)

    def test_bytearray_builder(self):
        address = reference().callback("SetPyBytesBuilderCallback")
        for data in (b"", b"\x00\xffabc"):
            result = probe.build_bytes(address, data)
            self.assertIs(type(result), bytearray)
            self.assertEqual(result, data)

    def test_negative_counts_are_refused(self):
        # (callback, message): called with a count of -1 and a valid pointer
        builder = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.c_void_p, ctypes.c_int32)
        data = ctypes.create_string_buffer(b"abcd")
        for name, message in (("SetPyStrBuilderCallback", "negative string length"),
                              ("SetPyBytesBuilderCallback", "negative byte count")):
            for count in (-1, -2 ** 31):
                with self.subTest(callback=name, count=count):
                    fn = builder(reference().callback(name))
                    with self.assertRaises(ValueError) as cm:
                        fn(ctypes.addressof(data), count)
                    self.assertEqual(str(cm.exception), message)

    def test_u16_builder(self):
        address = reference().callback("SetU16StrBuilderCallback")
        self.assertEqual(probe.build_u16(address, units("Tarvex.Email")), units("Tarvex.Email") + [0])
        self.assertEqual(probe.build_u16(address, []), [0])

    def test_object_api(self):
        address = reference().callback("SetPyObjApiCallbacks")
        self.assertIsNone(probe.object_api(address, 0, None))
        obj = object()
        before = sys.getrefcount(obj)
        probe.object_api(address, 1, obj)
        self.assertEqual(sys.getrefcount(obj), before + 1)
        probe.object_api(address, 2, obj)
        self.assertEqual(sys.getrefcount(obj), before)
        probe.object_api(address, 1, None)  # NULL is ignored
        probe.object_api(address, 2, None)


if __name__ == "__main__":
    unittest.main()
