"""The generator's member shapes beyond plain arguments and results: nullable
results, out-list parameters, overloads bound in another class's table
(via=) and item assignment. A description fixture is generated into a
temporary tree and the C signatures both sides get are read; descriptions the
generator must refuse are refused with their reason."""
import unittest

from test_codegen_widths import generate

FIXTURE = """\
class ShapeOther hash=0000DDDD
  method shared Shared
    (a: Int32)
    (b: String)
class ShapeHolder hash=0000CCCC status=ShapeOther btp=SqGetItem,SqSetItem,TypeOf,CastTo,ReInterpretObj,CastAs,IsAssignable item=ShapeHolder iter=enumerable
  method short_value ShortValue noargs -> Int16
  method maybe_int MaybeInt (tag: Int64) -> Int32?
  method maybe_flag MaybeFlag (tag: Int64) -> Boolean?
  method maybe_date MaybeDate (key: Int64) -> DateTime?
  method try_text TryText (tag: Int64, value: Out<String>, codepage: Int32) -> Boolean
  method try_date TryDate (value: Out<DateTime>) -> Boolean
  method try_holder TryHolder (value: Out<ShapeHolder>) -> Boolean
  method shared Shared
    (a: Int32)
    (b: String) via=ShapeOther
"""


class ShapeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        rc, err, cls.files = generate(FIXTURE)
        assert rc == 0, err

    def assertHas(self, name, *lines):
        missing = [line for line in lines if line not in self.files[name]]
        self.assertEqual(missing, [], "not in %s" % name)

    def test_extension_side(self):
        self.assertHas(
            "ext/amp_classes",
            "reinterpret_cast<int16_t (*)(ManagedHandle)>(amp_shape_holder_api()[0])",
            "return finish_int16(r);",
            "reinterpret_cast<int32_t (*)(ManagedHandle, int64_t, int32_t*)>(amp_shape_holder_api()[1])",
            "int32_t has = 0;",
            "return finish_nullable_int32(r, has);",
            "reinterpret_cast<uint8_t (*)(ManagedHandle, int64_t, int32_t*)>(amp_shape_holder_api()[2])",
            "reinterpret_cast<void (*)(ManagedHandle, int64_t, int32_t*, DateTimeRecord*)>(amp_shape_holder_api()[3])",
            "fn(handle_of(self), a0, &has, &r);",
            # the out list: the default in the parameter's place, the out record after every argument
            "UnicodeView a1d = {-1, 0, nullptr}; OutListGuard a1(convert_string, &a1d);",
            "convert_out_list, &a1.arg",
            "reinterpret_cast<uint8_t (*)(ManagedHandle, int64_t, const UnicodeView*, int32_t, StringResult*)>"
            "(amp_shape_holder_api()[4])",
            "auto r = fn(handle_of(self), a0, a1.arg.has_default ? &a1d : nullptr, a2, &out);",
            "return finish_out_string(r, out, a1.arg.list);",
            "reinterpret_cast<uint8_t (*)(ManagedHandle, int64_t, DateTimeRecord*)>(amp_shape_holder_api()[5])",
            "ManagedHandle a0d = nullptr; OutListGuard a0(convert_class<&amp_shape_holder_info>, &a0d);",
            "reinterpret_cast<uint8_t (*)(ManagedHandle, ManagedHandle, ManagedHandle*, ManagedHandle*)>"
            "(amp_shape_holder_api()[6])",
            "return finish_out_handle(r, found, out_handles, a0.arg.list, &amp_ShapeHolder_Type);",
            # overload 000 in the own table, overload 001 in the other class's
            "reinterpret_cast<void (*)(ManagedHandle, const UnicodeView*)>(amp_shape_other_api()[1])",
            "m.sq_ass_item = sq_set_item<&amp_shape_holder_info, &amp_shape_holder_info>;",
            "class_new<&amp_shape_holder_info>, iterable_iter,")
        text = self.files["ext/amp_classes"]
        entries = text[text.index("amp_shape_holder_entries["):]
        entries = entries[:entries.index("};")]
        self.assertIn('"call_000_Shared"', entries)
        self.assertNotIn('"call_001_Shared"', entries)
        self.assertIn('"btp_SqGetItem",\n    "btp_SqSetItem",', entries)

    def test_reference_side(self):
        self.assertHas(
            "refclr/amp_entries",
            "int16_t amp_shape_holder_call_000_ShortValue(ManagedHandle self)",
            "int32_t amp_shape_holder_call_000_MaybeInt(ManagedHandle self, int64_t a0, int32_t* has)",
            "uint8_t amp_shape_holder_call_000_MaybeFlag(ManagedHandle self, int64_t a0, int32_t* has)",
            "void amp_shape_holder_call_000_MaybeDate(ManagedHandle self, int64_t a0, int32_t* has, DateTimeRecord* out)",
            "uint8_t amp_shape_holder_call_000_TryText(ManagedHandle self, int64_t a0, const UnicodeView* a1, "
            "int32_t a2, StringResult* out)",
            "uint8_t amp_shape_holder_call_000_TryDate(ManagedHandle self, int64_t a0, DateTimeRecord* out)",
            "uint8_t amp_shape_holder_call_000_TryHolder(ManagedHandle self, ManagedHandle a0, ManagedHandle* found, "
            "ManagedHandle* out_handles)",
            "int32_t amp_shape_holder_btp_SqSetItem(ManagedHandle self, int32_t index, ManagedHandle value)",
            "void amp_shape_other_call_001_Shared(ManagedHandle self, const UnicodeView* a0)")
        self.assertNotIn("amp_shape_holder_call_001_Shared", self.files["refclr/amp_entries"])


class RefusalTest(unittest.TestCase):
    def test_refused_descriptions(self):
        other = "class O hash=0000DDDD\n  method m M (a: Int32) -> None\n"
        cases = (
            (other + "class H hash=0000CCCC status=O\n  method m M\n    (a: Int32)\n    (b: String) via=O\n",
             "O does not derive call_001_M"),
            (other + "class H hash=0000CCCC\n  method m M via=O (a: Int32) -> None\n",
             "the status of H does not fold in O"),
            ("class H hash=0000CCCC\n  method m M via=Nowhere (a: Int32) -> None\n", "via names unknown class Nowhere"),
            ("class H hash=0000CCCC\n  method m M\n    (a: Int32) when=O\n", "bad overload"),
            ("class H hash=0000CCCC\n  method m M (a: Out<Mystery>) -> Boolean\n", "unknown kind Out<Mystery>"),
            ("class H hash=0000CCCC\n  method m M (a: Out<Int32>) -> Int32\n", "exactly one, with a Boolean result"),
            ("class H hash=0000CCCC\n  method m M (a: Int64?) -> None\n", "is a result kind, not a parameter kind"),
            (other + "class H hash=0000CCCC\n  property p P Int32 via=O\n", "O does not derive get_P"),
            ("class H hash=0000CCCC\n  property p P Int32 set via=Nowhere\n", "via names unknown class Nowhere"),
            ("class H hash=0000CCCC\n  method m M (a: Out<Int32>) -> None\n", "Out<Int32> without a result"),
        )
        for text, message in cases:
            with self.subTest(message=message):
                rc, err, _ = generate(text)
                self.assertEqual(rc, 1)
                self.assertIn(message, err)


if __name__ == "__main__":
    unittest.main()
