"""A counted collection (MailMessage.to) through CPython's sequence C API and
through slice assignment from another managed collection: the int32 range is
tested before the element converter runs, and a step outside int32 reaches
"MpSetItems" as its sign."""
import ctypes
import unittest

import tarvex.email as email
from oracle import Oracle, oid

_api = ctypes.pythonapi
_api.PySequence_SetItem.restype = ctypes.c_int
_api.PySequence_SetItem.argtypes = (ctypes.py_object, ctypes.c_ssize_t, ctypes.py_object)


def addresses(*names):
    x = email.MailMessage().to
    for name in names:
        x.append(email.MailAddress(name + "@x"))
    return x


class SequenceSlotTest(Oracle):
    def test_set_item_tests_the_range_before_the_value(self):
        x = addresses("a", "b", "c")
        too_big = "the index (%d) is out of the INT32 range"
        cases = [(2 ** 31, 5, OverflowError, too_big % 2 ** 31, []),
                 (2 ** 31, email.MailAddress("d@x"), OverflowError, too_big % 2 ** 31, []),
                 (5, 5, TypeError, "can't build MailAddress value from 'int'", [])]
        for index, value, exc, text, calls in cases:
            with self.subTest(index=index, value=type(value).__name__):
                self.ref.reset()
                with self.assertRaises(exc) as cm:
                    _api.PySequence_SetItem(x, index, value)
                self.assertEqual(str(cm.exception), text)
                self.assertEqual(self.ref.calls(), calls)

    def test_slice_assignment_steps(self):
        x, y = addresses("a", "b", "c"), addresses("q")
        X, Y = oid(x), oid(y)
        cases = [(slice(0, 2, 2 ** 40), 0, 1), (slice(2, 0, -2 ** 40), 2, -1), (slice(None, None, 2 ** 31), 0, 1),
                 (slice(0, 3, 2 ** 31 - 1), 0, 2 ** 31 - 1), (slice(2, None, -2 ** 31), 2, -2 ** 31)]
        for key, start, step in cases:
            with self.subTest(key=key):
                self.ref.reset()
                x[key] = y
                self.assertEqual(self.ref.calls("MpSetItems"), ["MpSetItems %s {0:%s} %d 1 %d" % (X, Y, start, step)])


if __name__ == "__main__":
    unittest.main()
