"""The value kinds: one record per kind, holding everything every writer needs to know of it.

A kind of the description that names no class, enumeration, generic collection or out list is
one row here. Every column is given for every kind; NO says the kind is not used that way (a
member using it so is a description error). The columns:

  group         "value" (a parameter and mostly a result), "result" (a result only) or
                "nullable" (a has-value flag beside the value)
  arg           value kinds: the extension's argument record (declaration, converter, converter
                target, value passed to the entry, the entry's C type, the reference side's log
                call), "@" standing for the record's name; nullable kinds: (value C type, value
                converter, log call of the value) of the record convert_optional fills
  result        value and result kinds: (entry return C type, out-record C type or None, the
                extension's finishing, the reference side's neutral body); nullable kinds:
                (entry return C type, finisher)
  ref_property  value and result kinds: the reference property (getter return C type, getter
                out type, getter body, setter body, setter value C type, setter log), "%s, %s"
                in the bodies standing for the target object and the property name (setter body
                None: the value is one the property store cannot hold, and a set refuses); nullable
                kinds: (getter C type, getter out parameters, the stored value handed back, the
                answer while nothing is stored, its neutral value, setter value C type, setter
                log, the store of the value)
  keep          the reference constructor's keep of an argument in a property of the same
                kind: an expression answering true, "%s, %s, %s" standing for the target, the
                property name and the argument
  out           as the element of an out list Out<E>: (C type of the default, its initialiser,
                element converter, log call of the default, C type of the out record, finisher)
  pure          kinds with an argument: True when its converter, given an argument of an exact
                built-in type (str, int, bool, float, None, bytes), runs no Python code and
                makes no managed call (the overload dispatcher tries such overloads first)
  refused       kinds with an argument: the constant (runtime/values.h) of the exact built-in
                types its converter refuses whatever the value, "0" for none (an overload
                whose argument is of one of them is skipped without parsing)
  stub_element  the stub type as the element of a collection (never None in the type)
  tag_types     the MAPI property types (the tag's low 16 bits) a typed MAPI property of the
                kind is stored as
  stub_param    the stub type of a parameter (None accepted where the converter takes it)
  stub_result   the stub type of a result
"""
from errors import DescriptionError

NO = None
COLUMNS = ("group", "arg", "result", "ref_property", "keep", "out", "pure", "refused", "stub_element", "tag_types",
           "stub_param", "stub_result")
GROUPS = ("value", "result", "nullable")

# name -> {column: value}, in the order the rows are written
KINDS = {}
ORDER = []


def kind(name, **columns):
    KINDS[name] = columns
    ORDER.append(name)


kind("String", group="value",
     arg=("UnicodeView @ = {-1, 0, nullptr};", "convert_string", "&@", "&@", "const UnicodeView*", "view(%s)"),
     result=("PyObjectRef", None, "finish_object(r)", "return model::result_string(c);"),
     ref_property=("PyObjectRef", None, "return model::get_string(%s, %s);", "model::set_string(%s, %s, v);",
                   "const UnicodeView*", "view(%s)"),
     keep="keep::text(%s, %s, %s)",
     out=("UnicodeView", "{-1, 0, nullptr}", "convert_string", "view(%s)", "StringResult", "finish_out_string"),
     pure=True, refused="kRefusedByString", stub_element="str", tag_types=(0x001F, 0x001E),
     stub_param="Optional[str]", stub_result="Optional[str]")
kind("Boolean", group="value",
     arg=("uint8_t @ = 0;", "convert_bool", "&@", "@", "uint8_t", "boolean(%s)"),
     result=("uint8_t", None, "finish_bool(r)", "return model::result_bool(c);"),
     ref_property=("uint8_t", None, "return model::get_bool(%s, %s);", "model::set_bool(%s, %s, v);",
                   "uint8_t", "boolean(%s)"),
     keep="(model::set_bool(%s, %s, %s), true)", out=NO,
     pure=True, refused="kRefusedByBool", stub_element=NO, tag_types=(0x000B,),
     stub_param="bool", stub_result="bool")
kind("Int32", group="value",
     arg=("int32_t @ = 0;", "convert_int32", "&@", "@", "int32_t", "i64(%s)"),
     result=("int32_t", None, "finish_int32(r)", "return static_cast<int32_t>(model::result_int(c, 0));"),
     ref_property=("int32_t", None, "return static_cast<int32_t>(model::get_int(%s, %s));",
                   "model::set_int(%s, %s, v);", "int32_t", "i64(%s)"),
     keep="(model::set_int(%s, %s, %s), true)",
     out=("int32_t", "0", "convert_int32", "i64(%s)", "int32_t", "finish_out_int32"),
     pure=True, refused="kRefusedByInteger", stub_element="int", tag_types=(0x0003, 0x0002),
     stub_param="int", stub_result="int")
kind("Int64", group="value",
     arg=("int64_t @ = 0;", "convert_int64", "&@", "@", "int64_t", "i64(%s)"),
     result=("int64_t", None, "finish_int64(r)", "return model::result_int(c, 0);"),
     ref_property=("int64_t", None, "return model::get_int(%s, %s);", "model::set_int(%s, %s, v);",
                   "int64_t", "i64(%s)"),
     keep="(model::set_int(%s, %s, %s), true)",
     out=("int64_t", "0", "convert_int64", "i64(%s)", "int64_t", "finish_out_int64"),
     pure=True, refused="kRefusedByInteger", stub_element="int", tag_types=(0x0014,),
     stub_param="int", stub_result="int")
kind("UInt32", group="value",
     arg=("uint32_t @ = 0;", "convert_uint32", "&@", "@", "uint32_t", "i64(%s)"),
     result=("uint32_t", None, "finish_uint32(r)", "return static_cast<uint32_t>(model::result_int(c, 0));"),
     ref_property=("uint32_t", None, "return static_cast<uint32_t>(model::get_int(%s, %s));",
                   "model::set_int(%s, %s, v);", "uint32_t", "i64(%s)"),
     keep="(model::set_int(%s, %s, %s), true)", out=NO,
     pure=True, refused="kRefusedByInteger", stub_element=NO, tag_types=NO,
     stub_param="int", stub_result="int")
kind("UInt16", group="value",
     arg=("uint16_t @ = 0;", "convert_uint16", "&@", "@", "uint16_t", "i64(%s)"),
     result=("uint16_t", None, "finish_uint16(r)", "return static_cast<uint16_t>(model::result_int(c, 0));"),
     ref_property=("uint16_t", None, "return static_cast<uint16_t>(model::get_int(%s, %s));",
                   "model::set_int(%s, %s, v);", "uint16_t", "i64(%s)"),
     keep="(model::set_int(%s, %s, %s), true)", out=NO,
     pure=True, refused="kRefusedByInteger", stub_element=NO, tag_types=NO,
     stub_param="int", stub_result="int")
kind("Double", group="value",
     arg=("double @ = 0;", "convert_double", "&@", "@", "double", "f64(%s)"),
     result=("double", None, "finish_double(r)", "return model::result_double(c);"),
     ref_property=("double", None, "return model::get_double(%s, %s);", "model::set_double(%s, %s, v);",
                   "double", "f64(%s)"),
     keep="(model::set_double(%s, %s, %s), true)", out=NO,
     pure=True, refused="kRefusedByNumber", stub_element=NO, tag_types=NO,
     stub_param="float", stub_result="float")
kind("Single", group="value",
     arg=("float @ = 0;", "convert_single", "&@", "@", "float", "f64(%s)"),
     result=("float", None, "finish_double(r)", "return static_cast<float>(model::result_double(c));"),
     ref_property=("float", None, "return static_cast<float>(model::get_double(%s, %s));",
                   "model::set_double(%s, %s, v);", "float", "f64(%s)"),
     keep="(model::set_double(%s, %s, %s), true)", out=NO,
     pure=True, refused="kRefusedByNumber", stub_element=NO, tag_types=NO,
     stub_param="float", stub_result="float")
kind("DateTime", group="value",
     arg=("int64_t @ = 0;", "convert_datetime", "&@", "@", "int64_t", "datetime(%s)"),
     result=("void", "DateTimeRecord", "finish_datetime(r)", "model::result_datetime(c, out);"),
     ref_property=("void", "DateTimeRecord", "model::get_datetime(%s, %s, out);",
                   "model::set_datetime(%s, %s, v);", "int64_t", "datetime(%s)"),
     keep="(model::set_datetime(%s, %s, %s), true)",
     out=("int64_t", "0", "convert_datetime", "datetime(%s)", "DateTimeRecord", "finish_out_datetime"),
     pure=False, refused="0", stub_element="_dt.datetime", tag_types=(0x0040,),
     stub_param="Union[_dt.date, _dt.time]", stub_result="_dt.datetime")
kind("TimeSpan", group="value",
     arg=("int64_t @ = 0;", "convert_timespan", "&@", "@", "int64_t", "i64(%s)"),
     result=("int64_t", None, "finish_timespan(r)", "return model::result_int(c, 0);"),
     ref_property=("int64_t", None, "return model::get_int(%s, %s);", "model::set_int(%s, %s, v);",
                   "int64_t", "i64(%s)"),
     keep="(model::set_int(%s, %s, %s), true)", out=NO,
     pure=False, refused="0", stub_element=NO, tag_types=NO,
     stub_param="_dt.timedelta", stub_result="_dt.timedelta")
kind("Guid", group="value",
     arg=("GuidValue @ = {};", "convert_guid", "&@", "&@", "const GuidValue*", "guid(%s)"),
     result=("void", "GuidValue", "finish_guid(r)", "*out = GuidValue{};"),
     ref_property=("void", "GuidValue", "model::get_guid(%s, %s, out);", "model::set_guid(%s, %s, v);",
                   "const GuidValue*", "guid(%s)"),
     keep="(model::set_guid(%s, %s, %s), true)", out=NO,
     pure=False, refused="0", stub_element="_uuid.UUID", tag_types=NO,
     stub_param="_uuid.UUID", stub_result="_uuid.UUID")
kind("Decimal", group="value",
     arg=("DecimalValue @ = {0, 0, 0, 0};", "convert_decimal", "&@", "&@", "const DecimalValue*", "decimal(%s)"),
     result=("void", "DecimalValue", "finish_decimal(r)", "*out = DecimalValue{0, 0, 0, 0};"),
     ref_property=("void", "DecimalValue", "model::get_decimal(%s, %s, out);",
                   "model::set_decimal(%s, %s, v);", "const DecimalValue*", "decimal(%s)"),
     keep="(model::set_decimal(%s, %s, %s), true)", out=NO,
     pure=False, refused="0", stub_element=NO, tag_types=NO,
     stub_param="_decimal.Decimal", stub_result="_decimal.Decimal")
kind("Bytes", group="value",
     arg=("ByteArrayGuard @;", "convert_bytes", "&@.arg", "get_byte_array_payload(&@.arg)",
          "const ByteArrayPayload*", "bytes(%s)"),
     result=("PyObjectRef", None, "finish_object(r)", "return model::result_string(c);"),
     ref_property=("PyObjectRef", None, "return model::get_bytes(%s, %s);", "model::set_bytes(%s, %s, v);",
                   "const ByteArrayPayload*", "bytes(%s)"),
     keep="(model::set_bytes(%s, %s, %s), true)", out=NO,
     pure=True, refused="kRefusedByBytes", stub_element="bytearray", tag_types=NO,
     stub_param="Optional[_typeshed.ReadableBuffer]", stub_result="Optional[bytearray]")
kind("Stream", group="value",
     arg=("StreamArg @ = {0, nullptr};", "convert_stream", "&@", "&@", "const StreamArg*", "stream(%s)"),
     result=("void", "ResultRecord", "finish_stream_record(r, &StreamWrapper_Type)",
             "model::result_record(c, \"System.IO.Stream\", out);"),
     # a set stream is kept as a constructor keeps one; None clears it
     ref_property=("void", "ResultRecord", "model::get_result_record(%s, %s, \"System.IO.Stream\", out);",
                   "keep::set_stream(%s, %s, v);", "const StreamArg*", "stream(%s)"),
     keep="keep::stream(%s, %s, %s)", out=NO,
     pure=False, refused="0", stub_element="Union[_interop._StreamWrapper, IO[bytes]]", tag_types=NO,
     stub_param="Union[IO[bytes], _interop._StreamWrapper, None]",
     stub_result="Union[_interop._StreamWrapper, IO[bytes], None]")
kind("Object", group="value",
     arg=("VariantRecord @ = {0, nullptr};", "convert_variant", "&@", "&@", "const VariantRecord*", "variant(%s)"),
     result=("PyObjectRef", None, "finish_object(r)", "return model::result_string(c);"),
     # no setter body: the property store cannot hold an object value, so a set refuses
     ref_property=("PyObjectRef", None, "return model::get_string(%s, %s);", None,
                   "const VariantRecord*", "variant(%s)"),
     keep=NO, out=NO,
     pure=False, refused="0", stub_element="Any", tag_types=NO,
     stub_param="Any", stub_result="Any")
kind("None", group="value", arg=NO,
     result=("void", None, None, None),
     ref_property=NO, keep=NO, out=NO,
     pure=NO, refused=NO, stub_element=NO, tag_types=NO,
     stub_param=NO, stub_result="None")
# A managed enumeration value wrapped by the reflection module (its Enum class): the entry gets
# the value's handle; the record's reference is dropped on every way out.
kind("ReflectionEnum", group="value",
     arg=("EnumArgGuard @;", "convert_reflection_enum", "&@.arg", "@.arg.value", "ManagedHandle", "handle(%s)"),
     result=NO, ref_property=NO, keep=NO, out=NO,
     pure=False, refused="0", stub_element=NO, tag_types=NO,
     stub_param="Any", stub_result=NO)
# A non-generic enumerable (the runtime's convert_ienumerable): its {kind; handle or object} record.
kind("IEnumerable", group="value",
     arg=("GenericArg @ = {0, nullptr};", "convert_ienumerable", "&@", "&@", "const GenericArg*", "generic(%s)"),
     result=NO, ref_property=NO, keep=NO, out=NO,
     pure=False, refused="0", stub_element=NO, tag_types=NO,
     stub_param="Optional[Iterable[Any]]", stub_result=NO)

# Result kinds only: a sign-extended int16 and an offset date (an aware datetime).
kind("Int16", group="result", arg=NO,
     result=("int16_t", None, "finish_int16(r)", "return static_cast<int16_t>(model::result_int(c, 0));"),
     ref_property=NO, keep=NO, out=NO,
     pure=NO, refused=NO, stub_element=NO, tag_types=NO,
     stub_param=NO, stub_result="int")
kind("DateTimeOffset", group="result", arg=NO,
     result=("void", "DateTimeRecord", "finish_datetime_offset(r)", "model::result_datetime(c, out);"),
     # read-only: the stored date with offset 0
     ref_property=("void", "DateTimeRecord", "model::get_datetime(%s, %s, out);",
                   "(void)v; (void)%s; (void)%s;", "int64_t", "datetime(%s)"),
     keep=NO, out=NO,
     pure=NO, refused=NO, stub_element=NO, tag_types=NO,
     stub_param=NO, stub_result="_dt.datetime")

# Nullable kinds: a has-value flag beside the value; a flag left at 0 is None. As parameters
# (DateTime?, Int32?, Boolean?) None leaves the flag 0 and the value 0; the entry gets the int32
# flag, then the value. As properties the setter stores the flag beside the value (its
# `.HasValue` slot); the getter hands the stored value back with the flag set, or answers as a
# nullable result (a scripted "int", else the flag 0) while nothing was stored.
kind("Int32?", group="nullable",
     arg=("int32_t", "convert_int32", "i64(%s)"),
     result=("int32_t", "finish_nullable_int32"),
     ref_property=("int32_t", ["int32_t* has"], ["    return static_cast<int32_t>(model::get_int(*o, %s));"],
                   "return static_cast<int32_t>(model::nullable_int(c, has));", "0", "int32_t", "i64(v)",
                   "model::set_int(*o, %s, has ? v : 0);"),
     keep=NO, out=NO,
     pure=False, refused="0", stub_element=NO, tag_types=NO,
     stub_param="Optional[int]", stub_result="Optional[int]")
kind("Int64?", group="nullable", arg=NO,
     result=("int64_t", "finish_nullable_int64"),
     ref_property=NO, keep=NO, out=NO,
     pure=NO, refused=NO, stub_element=NO, tag_types=NO,
     stub_param=NO, stub_result="Optional[int]")
kind("Int16?", group="nullable", arg=NO,
     result=("int16_t", "finish_nullable_int16"),
     ref_property=NO, keep=NO, out=NO,
     pure=NO, refused=NO, stub_element=NO, tag_types=NO,
     stub_param=NO, stub_result="Optional[int]")
# logged on the reference side as "true", "false", or "null" for a flag of 0
kind("Boolean?", group="nullable",
     arg=("uint8_t", "convert_bool", None),
     result=("uint8_t", "finish_nullable_bool"),
     ref_property=("uint8_t", ["int32_t* has"], ["    return model::get_bool(*o, %s);"],
                   "return static_cast<uint8_t>(model::nullable_int(c, has));", "0", "uint8_t", "boolean(v)",
                   "model::set_bool(*o, %s, has != 0 && v != 0);"),
     keep=NO, out=NO,
     pure=False, refused="0", stub_element=NO, tag_types=NO,
     stub_param="Optional[bool]", stub_result="Optional[bool]")
# DateTime? returns void and fills a record
kind("DateTime?", group="nullable",
     arg=("int64_t", "convert_datetime", "datetime(%s)"),
     result=("void", "finish_nullable_datetime"),
     ref_property=("void", ["int32_t* has", "DateTimeRecord* out"],
                   ["    model::get_datetime(*o, %s, out);", "    return;"], "model::nullable_datetime(c, has, out);",
                   "", "int64_t", "datetime(v)", "model::set_datetime(*o, %s, has ? v : 0);"),
     keep=NO, out=NO,
     pure=False, refused="0", stub_element=NO, tag_types=NO,
     stub_param="Union[_dt.date, _dt.time, None]", stub_result="Optional[_dt.datetime]")


def check_rows(rows, order):
    """Every kind has every column, a known group, and a stub type wherever it crosses."""
    for name in order:
        columns = rows[name]
        for column in COLUMNS:
            if column not in columns:
                raise DescriptionError("codegen/kind_table.py: kind %s has no %s column (give it, or NO where "
                                       "the kind is not used that way)" % (name, column))
        for column in columns:
            if column not in COLUMNS:
                raise DescriptionError("codegen/kind_table.py: kind %s: unknown column %s" % (name, column))
        if columns["group"] not in GROUPS:
            raise DescriptionError("codegen/kind_table.py: kind %s: group is one of %s" % (name, ", ".join(GROUPS)))
        for column in ("pure", "refused"):
            if (columns["arg"] is NO) != (columns[column] is NO):
                raise DescriptionError("codegen/kind_table.py: kind %s: arg and %s are given together"
                                       % (name, column))
        if columns["pure"] not in (True, False, NO):
            raise DescriptionError("codegen/kind_table.py: kind %s: pure is True or False" % name)
        for crossing, stub in (("arg", "stub_param"), ("result", "stub_result")):
            if (columns[crossing] is NO) != (columns[stub] is NO):
                raise DescriptionError("codegen/kind_table.py: kind %s: %s and %s are given together"
                                       % (name, crossing, stub))


check_rows(KINDS, ORDER)


def row(name):
    """The kind's columns, or None for a name that is no value kind."""
    return KINDS.get(name)


def column(name):
    """{kind: value} of one column, for the kinds used that way."""
    return dict((k, KINDS[k][name]) for k in ORDER if KINDS[k][name] is not NO)


def group(name):
    """The kinds of one group, in table order."""
    return tuple(k for k in ORDER if KINDS[k]["group"] == name)


def arg(name, a):
    """A value kind's argument record for the record named a."""
    record = KINDS[name]["arg"]
    return tuple(part.replace("@", a) if part else part for part in record)
