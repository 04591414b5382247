"""The reference side's call-log switch: TARVEX_REF_CALL_LOG=0 (read when the
library loads) and tarvex_ref_set_call_log turn the log off; members still
give the same results, scripts and counters still work, and nothing is logged."""
import ctypes
import json
import unittest

from support import INTEROP_PATH, reference, run_python

# Runs in a child: members with the log off, scripts, counters, and the
# switch turned back on at run time.
CHILD = """
import ctypes, gc, json
import tarvex.email as email
lib = ctypes.PyDLL(%r)
lib.tarvex_ref_call_log.restype = ctypes.c_int
lib.tarvex_ref_call_log.argtypes = (ctypes.c_char_p, ctypes.c_int)
lib.tarvex_ref_counter.restype = ctypes.c_longlong
lib.tarvex_ref_counter.argtypes = (ctypes.c_char_p,)
lib.tarvex_ref_set_call_log.restype = ctypes.c_int
lib.tarvex_ref_set_call_log.argtypes = (ctypes.c_int,)
lib.tarvex_ref_raise_next.argtypes = (ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p)
lib.tarvex_ref_script_next.argtypes = (ctypes.c_char_p, ctypes.c_char_p, ctypes.c_longlong, ctypes.c_char_p)
def log():
    n = lib.tarvex_ref_call_log(None, 0)
    buf = ctypes.create_string_buffer(n + 1)
    lib.tarvex_ref_call_log(buf, n + 1)
    return buf.value.decode().splitlines()
out = {}
lib.tarvex_ref_reset()
lib.tarvex_ref_set_generic_answers(1)  # create_read_receipt is not modelled
m = email.MailMessage("a@b.c", "d@e.f")
m.subject = "caf\\u00e9 \\U0001F600"
out["subject"] = m.subject
r = m.create_read_receipt("x@y.z", "body")
out["receipt"] = type(r).__name__
del r
lib.tarvex_ref_raise_next(b"get_Subject", b"InvalidOperationException", b"scripted")
try:
    m.subject
    out["raised"] = None
except Exception as e:
    out["raised"] = [type(e).__name__, str(e)]
lib.tarvex_ref_script_next(b"call_000_GetAlternateViewContent", b"string", 0, b"from a script")
out["scripted"] = m.get_alternate_view_content("text/plain")
out["after_script"] = m.get_alternate_view_content("text/plain")
out["freed"] = lib.tarvex_ref_counter(b"FreeInstance")
out["log_off"] = log()
out["was_on"] = lib.tarvex_ref_set_call_log(1)
m.subject
out["log_on"] = log()
out["was_on_again"] = lib.tarvex_ref_set_call_log(0)
m.subject
out["log_off_again"] = log()
del m
gc.collect()
out["live"] = lib.tarvex_ref_counter(b"live")
print("OUT " + json.dumps(out))
""" % INTEROP_PATH


class CallLogSwitch(unittest.TestCase):
    def child(self, **env):
        rc, out, err = run_python(CHILD, **env)
        self.assertEqual(rc, 0, err)
        for line in out.splitlines():
            if line.startswith("OUT "):
                return json.loads(line[4:])
        self.fail("no result: %s %s" % (out, err))

    def test_results_scripts_and_counters_without_the_log(self):
        off = self.child(TARVEX_REF_CALL_LOG="0")
        on = self.child()
        for got in (off, on):
            self.assertEqual(got["subject"], "caf\u00e9 \U0001F600")
            self.assertEqual(got["receipt"], "MailMessage")
            self.assertEqual(got["raised"], ["RuntimeError", "Proxy error(InvalidOperationException): scripted"])
            self.assertEqual(got["scripted"], "from a script")
            self.assertNotEqual(got["after_script"], "from a script")
            self.assertEqual(got["freed"], 1)
            self.assertEqual(got["live"], 0)
        self.assertEqual(off["raised"], on["raised"])
        # Off from the start: nothing, not even the raise line, is logged.
        self.assertEqual(off["log_off"], [])
        self.assertEqual(off["was_on"], 0)
        self.assertEqual(len(off["log_on"]), 1)
        self.assertRegex(off["log_on"][0], r"^get_Subject #\d+$")
        # Turned off again at run time: the log keeps its lines and stops growing.
        self.assertEqual(off["was_on_again"], 1)
        self.assertEqual(off["log_off_again"], off["log_on"])
        # The default is on.
        self.assertEqual(on["was_on"], 1)
        self.assertIn("! InvalidOperationException: scripted", on["log_off"])
        self.assertEqual(len(on["log_on"]), len(on["log_off"]) + 1)

    def test_other_values_leave_the_log_on(self):
        for value in ("1", "", "no", "00"):
            got = self.child(TARVEX_REF_CALL_LOG=value)
            self.assertEqual(got["was_on"], 1, value)
            self.assertTrue(got["log_off"], value)


if __name__ == "__main__":
    unittest.main()
