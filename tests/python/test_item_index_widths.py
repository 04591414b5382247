"""The index of every sequence item slot of every namespace crosses to its
entry with the width the class's Part gives: int32 (beyond it OverflowError
with no call) for every class but MapiPropertyCollection, whose
"btp_SqGetItem" takes a Py_ssize_t. The classes are found from the module at
run time; the slot is reached through PySequence_GetItem (no length read for a
non-negative index) on a wrapper with a null handle, so an index that crosses
shows in the call log as the entry's argument and the reference side then
refuses the null handle."""
import ctypes
import unittest

from oracle import Oracle, module_tree

_api = ctypes.pythonapi
_api.PySequence_Check.restype = ctypes.c_int
_api.PySequence_Check.argtypes = (ctypes.py_object,)
_api.PySequence_GetItem.restype = ctypes.py_object
_api.PySequence_GetItem.argtypes = (ctypes.py_object, ctypes.c_ssize_t)

# The classes whose item index crosses as Py_ssize_t.
SSIZE = {"tarvex.email.mapi.MapiPropertyCollection"}
# The classes whose item slot calls their own table's "btp_SqGetItem"; every
# other item slot is the list protocol's "SqGetItem".
OWN_ENTRY = {"tarvex.email.MailAddress", "tarvex.email.personalinfo.EmailAddress",
             "tarvex.email.mime.HeaderCollection", "tarvex.email.mapi.MapiPropertyCollection"}
NULL_HANDLE = "Proxy error(ArgumentException): Value cannot be null. (Parameter 'handle')"


def item_slot_classes():
    """(full name, type) of every wrapper type of the module tree with a sequence item slot."""
    found = {}
    for m in module_tree():
        for value in vars(m).values():
            if isinstance(value, type) and value.__module__.startswith("tarvex.email"):
                try:
                    obj = value.__new__(value)
                except TypeError:  # the descriptor and version types make no instances
                    continue
                if _api.PySequence_Check(obj):
                    found["%s.%s" % (value.__module__, value.__name__)] = value
    return sorted(found.items())


class ItemIndexWidthTest(Oracle):
    def test_every_item_slot_passes_the_index_its_part_gives(self):
        classes = item_slot_classes()
        names = {n for n, _ in classes}
        self.assertGreater(len(classes), 100)
        self.assertLessEqual(SSIZE | OWN_ENTRY, names)
        for name, cls in classes:
            entry = "btp_SqGetItem" if name in OWN_ENTRY else "SqGetItem"
            with self.subTest(cls=name):
                obj = cls.__new__(cls)
                self.ref.reset()
                # the largest int32 reaches the entry unchanged
                with self.assertRaises(RuntimeError) as cm:
                    _api.PySequence_GetItem(obj, 2 ** 31 - 1)
                self.assertEqual(str(cm.exception), NULL_HANDLE)
                self.assertCalls("%s null 2147483647" % entry)
                self.ref.reset()
                if name in SSIZE:
                    for index in (2 ** 31, 2 ** 40):
                        with self.assertRaises(RuntimeError):
                            _api.PySequence_GetItem(obj, index)
                    self.assertCalls("%s null 2147483648" % entry, "%s null 1099511627776" % entry)
                else:
                    with self.assertRaises(OverflowError) as cm:
                        _api.PySequence_GetItem(obj, 2 ** 31)
                    self.assertEqual(str(cm.exception), "the index (2147483648) is out of the INT32 range")
                    self.assertNoCalls()
                del obj


if __name__ == "__main__":
    unittest.main()
