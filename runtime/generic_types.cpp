// The generic wrapper types built so far and the list records shared with the
// collection classes (see generic_types.h).
#include "generic_types.h"

#include "adapters.h"
#include "class_templates.h"
#include "generated.h"
#include "members.h"
#include "startup.h"
#include "wrapper.h"

namespace tarvex {

#define GT_FN(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))

// ---- list records --------------------------------------------------------------------------

#define GT_LIST_OPS(H, KIND, CONVERT, TYPE)                                                              \
    constexpr ListOps list_ops_##H = generic_list_ops("SiApiCntList_" #H, ElementKind::KIND, CONVERT, TYPE, \
                                                      TARVEX_GENERIC_LIST_SLOTS(#H),                          \
                                                      TARVEX_GENERIC_COLLECTION_SLOTS(#H));
#define GT_CLASS_LIST_OPS(H, TYPE, INFO) GT_LIST_OPS(H, Handle, convert_class<&INFO>, &TYPE)

GT_CLASS_LIST_OPS(0511A397, email_EmlValidationError_Type, email_eml_validation_error_info)
GT_CLASS_LIST_OPS(0F9E8401, mapi_msg_MessageObjectProperty_Type, mapi_msg_message_object_property_info)
GT_CLASS_LIST_OPS(2DA0B2FA, email_MailAddress_Type, email_mail_address_info)
GT_CLASS_LIST_OPS(50CC8C2A, email_ElementProcessingException_Type, email_element_processing_exception_info)
GT_CLASS_LIST_OPS(69161880, email_LinkedResource_Type, email_linked_resource_info)
GT_LIST_OPS(9F8DCB2C, DateTime, convert_datetime, nullptr)
GT_CLASS_LIST_OPS(B80952C0, email_MailMessage_Type, email_mail_message_info)
GT_CLASS_LIST_OPS(C3139974, email_Attachment_Type, email_attachment_info)
GT_LIST_OPS(CBE911FC, String, convert_string, nullptr)
GT_CLASS_LIST_OPS(CF27EED4, email_AlternateView_Type, email_alternate_view_info)
GT_CLASS_LIST_OPS(E0E2070E, mapi_msg_MessageObjectRecipientEntity_Type,
                  mapi_msg_message_object_recipient_entity_info)
GT_CLASS_LIST_OPS(E2AD3CEF, mapi_msg_MessageObjectAttachmentEntity_Type,
                  mapi_msg_message_object_attachment_entity_info)
GT_LIST_OPS(F372CE9B, Object, convert_variant, nullptr)

#undef GT_CLASS_LIST_OPS
#undef GT_LIST_OPS

namespace {

constexpr ListOps col_ops_2DA0B2FA =
    generic_collection_ops("SiApiCntCollection_2DA0B2FA", ElementKind::Handle,
                           convert_class<&email_mail_address_info>, &email_MailAddress_Type,
                           TARVEX_GENERIC_COLLECTION_SLOTS("2DA0B2FA"));
constexpr ListOps col_ops_C3139974 =
    generic_collection_ops("SiApiCntCollection_C3139974", ElementKind::Handle, convert_class<&email_attachment_info>,
                           &email_Attachment_Type, TARVEX_GENERIC_COLLECTION_SLOTS("C3139974"));
constexpr ListOps col_ops_E7C32114 =
    generic_collection_ops("SiApiCntCollection_E7C32114", ElementKind::Int64, convert_int64, nullptr,
                           TARVEX_GENERIC_COLLECTION_SLOTS("E7C32114"));

// The read-only string collection's own table: "SqLength" 0, "SqContains" 1,
// "SqGetItem" 2, "SqGetItemNoCheck" 3, "IndexBy" 4, "CountOf" 5.
constexpr ListOps ro_ops_CBE911FC = {
    "SiApiReadOnlyCollection_CBE911FC",
    ElementKind::String,
    convert_string,
    nullptr,
    {TARVEX_GENERIC_SLOTS(ReadOnlyCollection, "CBE911FC"), nullptr, nullptr},
    {{0, 0}, {0, 2}, {0, 3}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1},
     {0, -1}, {0, -1}, {0, -1}, {0, 4}, {0, 5}, {0, -1}, {0, -1}, {0, -1}, {0, 1}, {0, -1}},
    0};

ListOps make_header_collection_ops() {
    ListOps o = generic_collection_ops("HeaderCollection", ElementKind::String, convert_string, nullptr,
                                       TARVEX_GENERIC_COLLECTION_SLOTS("CBE911FC"));
    o.tables[2] = mime_header_collection_api;
    o.entries[kLeGetItem] = {2, static_cast<int8_t>(mime_header_collection_info.btp[kBtpSqGetItem])};
    o.entries[kLeGetNoCheck] = {2, static_cast<int8_t>(mime_header_collection_info.btp[kBtpSqGetItemNoCheck])};
    return o;
}

template <long I>
bool generic_failed(std::string* text) {
    return generic_table_failed_at(I, text);
}

// Own table I, then the referenced queries.
template <long I, StatusQuery... Q>
const BindingStatus& generic_status() {
    static const StatusQuery queries[] = {nullptr, Q...};
    static const BindingStatus s = compute_binding_status(*generic_table_state_at(I), queries + 1, sizeof...(Q));
    return s;
}

PyObject* self_iter(PyObject* self) {
    Py_INCREF(self);
    return self;
}

}  // namespace

const ListOps header_collection_ops = make_header_collection_ops();

// ---- iterator types -------------------------------------------------------------------------

#define GT_CAST_FAMILY(INFO)                                                                     \
    {"_type_of", GT_FN(type_of<&INFO>), METH_NOARGS | METH_STATIC, nullptr},                     \
        {"_cast_to", GT_FN(cast_to<&INFO>), METH_O | METH_STATIC, nullptr},                      \
        {"_cast_from", GT_FN(shared_cast_from), METH_O, nullptr},                                \
        {"_reinterpret_obj", GT_FN(reinterpret_obj<&INFO>), METH_O | METH_STATIC, nullptr},      \
        {"_cast_as", GT_FN(cast_as<&INFO>), METH_O | METH_STATIC, nullptr},                      \
        {"_is_assignable", GT_FN(is_assignable<&INFO>), METH_O | METH_STATIC, nullptr},          \
        {"get_type", GT_FN(wrapper_get_type), METH_NOARGS, nullptr}

#define GT_ITER(H, KIND, ELEMENT)                                                                             \
    namespace {                                                                                               \
    constexpr long kEnumerator_##H = generic_table_index(GenericKind::Enumerator, #H);                       \
    static_assert(kEnumerator_##H >= 0, "enumerator table " #H);                                              \
    }                                                                                                         \
    extern const ClassInfo gt_iter_info_##H;                                                                  \
    PyMethodDef gt_iter_methods_##H[] = {GT_CAST_FAMILY(gt_iter_info_##H),                                    \
                                         {"__enter__", GT_FN(wrapper_enter), METH_NOARGS, nullptr},           \
                                         {"__exit__", GT_FN(wrapper_exit), METH_VARARGS, nullptr},            \
                                         {nullptr, nullptr, 0, nullptr}};                                     \
    PyTypeObject rt_IterWrapper_##H##_Type = make_wrapper_type(                                               \
        {"tarvex.email._glimmex._generic._IterWrapper_" #H, nullptr, gt_iter_methods_##H, nullptr, nullptr,   \
         class_new<&gt_iter_info_##H>, self_iter, 0, nullptr, nullptr,                                         \
         generic_enumerator_next<kEnumerator_##H, ElementKind::KIND, ELEMENT>});                               \
    const ClassInfo gt_iter_info_##H = {&rt_IterWrapper_##H##_Type,                                           \
                                        "_IterWrapper_" #H,                                                   \
                                        generic_slots<kEnumerator_##H>,                                       \
                                        generic_status<kEnumerator_##H, copy_si_api_disposable_status>,       \
                                        {1, 2, -1, -1, -1, 3, 4, -1, -1, -1},                                 \
                                        kCastInterface};

GT_ITER(0511A397, Handle, &email_EmlValidationError_Type)
GT_ITER(0F9E8401, Handle, &mapi_msg_MessageObjectProperty_Type)
GT_ITER(2DA0B2FA, Handle, &email_MailAddress_Type)
GT_ITER(50CC8C2A, Handle, &email_ElementProcessingException_Type)
GT_ITER(69161880, Handle, &email_LinkedResource_Type)
GT_ITER(9F8DCB2C, DateTime, nullptr)
GT_ITER(B80952C0, Handle, &email_MailMessage_Type)
GT_ITER(C3139974, Handle, &email_Attachment_Type)
GT_ITER(CBE911FC, String, nullptr)
GT_ITER(CF27EED4, Handle, &email_AlternateView_Type)
GT_ITER(E0E2070E, Handle, &mapi_msg_MessageObjectRecipientEntity_Type)
GT_ITER(E2AD3CEF, Handle, &mapi_msg_MessageObjectAttachmentEntity_Type)
GT_ITER(E7C32114, Int64, nullptr)
GT_ITER(F372CE9B, Object, nullptr)
#undef GT_ITER

#define GT_ENUMERABLE_ITER(H) \
    generic_enumerable_iter<generic_table_index(GenericKind::Enumerable, #H), &rt_IterWrapper_##H##_Type>

// ---- list types --------------------------------------------------------------------------------

#define GT_ILIST(H, h)                                                                                       \
    extern const ClassInfo gt_ilist_info_##H;                                                                \
    PyMethodDef gt_ilist_methods_##H[] = {TARVEX_LIST_IMETHODS(&list_ops_##H), TARVEX_LIST_CMETHODS(&list_ops_##H), \
                                          GT_CAST_FAMILY(gt_ilist_info_##H), {nullptr, nullptr, 0, nullptr}};    \
    PyGetSetDef gt_ilist_getset_##H[] = {TARVEX_LIST_LENGTH(&list_ops_##H), {nullptr, nullptr, nullptr, nullptr, nullptr}}; \
    PySequenceMethods gt_ilist_sequence_##H = ListSlots<&list_ops_##H>::list_sequence();                      \
    PyMappingMethods gt_ilist_mapping_##H = ListSlots<&list_ops_##H>::list_mapping();                         \
    PyTypeObject rt_IListWrapper_##H##_Type = make_wrapper_type(                                              \
        {"tarvex.email._glimmex._generic._IListWrapper_" #H, nullptr, gt_ilist_methods_##H, gt_ilist_getset_##H, \
         nullptr, class_new<&gt_ilist_info_##H>, GT_ENUMERABLE_ITER(H), 0, &gt_ilist_sequence_##H,            \
         &gt_ilist_mapping_##H});                                                                             \
    const ClassInfo gt_ilist_info_##H = {&rt_IListWrapper_##H##_Type,                                         \
                                         "_IListWrapper_" #H,                                                 \
                                         TARVEX_GENERIC_LIST_SLOTS(#H),                                       \
                                         ilist_wrapper_##h##_status,                                          \
                                         {15, 16, -1, -1, -1, 17, 18, -1, -1, -1},                            \
                                         kCastInterface};

GT_ILIST(50CC8C2A, 50cc8c2a)
GT_ILIST(9F8DCB2C, 9f8dcb2c)
GT_ILIST(B80952C0, b80952c0)
GT_ILIST(CBE911FC, cbe911fc)
GT_ILIST(F372CE9B, f372ce9b)
#undef GT_ILIST

// ---- counted collection types ----------------------------------------------------------------------

#define GT_ICOL(H)                                                                                            \
    namespace {                                                                                               \
    constexpr long kCollection_##H = generic_table_index(GenericKind::CntCollection, #H);                    \
    constexpr long kEnumerable_##H = generic_table_index(GenericKind::Enumerable, #H);                       \
    }                                                                                                         \
    extern const ClassInfo gt_icol_info_##H;                                                                  \
    PyMethodDef gt_icol_methods_##H[] = {                                                                     \
        GT_CAST_FAMILY(gt_icol_info_##H),                                                                     \
        TARVEX_LIST_METHOD(&col_ops_##H, append, METH_O),                                                     \
        TARVEX_LIST_METHOD(&col_ops_##H, remove, METH_O),                                                     \
        TARVEX_LIST_METHOD(&col_ops_##H, clear, METH_NOARGS),                                                 \
        TARVEX_LIST_METHOD(&col_ops_##H, extend, METH_O),                                                     \
        TARVEX_LIST_METHOD(&col_ops_##H, contains, METH_O),                                                   \
        TARVEX_LIST_METHOD(&col_ops_##H, count, METH_O),                                                      \
        {"copy", GT_FN(ListSlots<&col_ops_##H>::col_copy), METH_NOARGS, nullptr},                              \
        {nullptr, nullptr, 0, nullptr}};                                                                      \
    PyGetSetDef gt_icol_getset_##H[] = {TARVEX_LIST_LENGTH(&col_ops_##H), {nullptr, nullptr, nullptr, nullptr, nullptr}}; \
    PySequenceMethods gt_icol_sequence_##H = ListSlots<&col_ops_##H>::col_sequence(true);                      \
    PyTypeObject rt_IColWrapper_##H##_Type = make_wrapper_type(                                               \
        {"tarvex.email._glimmex._generic._IColWrapper_" #H, nullptr, gt_icol_methods_##H, gt_icol_getset_##H,  \
         nullptr, class_new<&gt_icol_info_##H>, GT_ENUMERABLE_ITER(H), 0, &gt_icol_sequence_##H});            \
    const ClassInfo gt_icol_info_##H = {&rt_IColWrapper_##H##_Type,                                           \
                                        "_IColWrapper_" #H,                                                   \
                                        generic_slots<kCollection_##H>,                                       \
                                        generic_status<kCollection_##H, generic_failed<kEnumerable_##H>>,     \
                                        {8, 9, -1, -1, -1, 10, 11, -1, -1, -1},                               \
                                        kCastInterface};

GT_ICOL(2DA0B2FA)
GT_ICOL(C3139974)
GT_ICOL(E7C32114)
#undef GT_ICOL

// ---- the read-only string collection ------------------------------------------------------------------

namespace {
constexpr long kReadOnly_CBE911FC = generic_table_index(GenericKind::ReadOnlyCollection, "CBE911FC");
constexpr long kList_CBE911FC = generic_table_index(GenericKind::CntList, "CBE911FC");
constexpr long kCollection_CBE911FC = generic_table_index(GenericKind::CntCollection, "CBE911FC");
constexpr long kEnumerable_CBE911FC = generic_table_index(GenericKind::Enumerable, "CBE911FC");
}  // namespace

extern const ClassInfo gt_ro_info_CBE911FC;
#define RO(name) ListSlots<&ro_ops_CBE911FC>::name
#define RW(name) ListSlots<&list_ops_CBE911FC>::name
PyMethodDef gt_ro_methods_CBE911FC[] = {
    GT_CAST_FAMILY(gt_ro_info_CBE911FC),
    {"index", GT_FN(RO(index)), METH_VARARGS, nullptr},
    {"count", GT_FN(RO(count)), METH_O, nullptr},
    {"copy", GT_FN(RO(copy)), METH_NOARGS, nullptr},
    {"contains", GT_FN(RO(contains)), METH_O, nullptr},
    {"extend", GT_FN(RW(extend)), METH_O, nullptr},
    {"insert", GT_FN(RW(insert)), METH_VARARGS, nullptr},
    {"pop", GT_FN(RW(pop)), METH_VARARGS, nullptr},
    {"sort", GT_FN(RW(sort)), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"reverse", GT_FN(RW(reverse)), METH_NOARGS, nullptr},
    {"append", GT_FN(RW(append)), METH_O, nullptr},
    {"remove", GT_FN(RW(remove)), METH_O, nullptr},
    {"clear", GT_FN(RW(clear)), METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};
PyGetSetDef gt_ro_getset_CBE911FC[] = {TARVEX_LIST_LENGTH(&ro_ops_CBE911FC),
                                       {nullptr, nullptr, nullptr, nullptr, nullptr}};
PySequenceMethods gt_ro_sequence_CBE911FC = [] {
    PySequenceMethods m = {};
    m.sq_length = RO(len);
    m.sq_concat = RO(concat);
    m.sq_repeat = RO(repeat);
    m.sq_item = RO(sq_item);
    m.sq_ass_item = RW(sq_ass_item);
    m.sq_contains = RO(sq_contains);
    m.sq_inplace_concat = RW(inplace_concat);
    m.sq_inplace_repeat = RW(inplace_repeat);
    return m;
}();
PyMappingMethods gt_ro_mapping_CBE911FC = [] {
    PyMappingMethods m = {};
    m.mp_length = RO(len);
    m.mp_subscript = RO(subscript);
    m.mp_ass_subscript = RW(ass_subscript);
    return m;
}();
#undef RO
#undef RW
PyTypeObject rt_ReadOnlyColWrapper_CBE911FC_Type = make_wrapper_type(
    {"tarvex.email._glimmex._generic._ReadOnlyColWrapper_CBE911FC", nullptr, gt_ro_methods_CBE911FC,
     gt_ro_getset_CBE911FC, nullptr, class_new<&gt_ro_info_CBE911FC>, GT_ENUMERABLE_ITER(CBE911FC), 0,
     &gt_ro_sequence_CBE911FC, &gt_ro_mapping_CBE911FC});
const ClassInfo gt_ro_info_CBE911FC = {
    &rt_ReadOnlyColWrapper_CBE911FC_Type,
    "_ReadOnlyColWrapper_CBE911FC",
    generic_slots<kReadOnly_CBE911FC>,
    generic_status<kReadOnly_CBE911FC, generic_failed<kList_CBE911FC>, generic_failed<kCollection_CBE911FC>,
                   generic_failed<kEnumerable_CBE911FC>>,
    {6, 7, -1, 8, -1, 9, 10, -1, -1, -1},
    kCastClass};

// ---- argument converters -------------------------------------------------------------------------------

int convert_enumerable_2da0b2fa(PyObject* obj, void* out) {
    constexpr long kTable = generic_table_index(GenericKind::Enumerable, "2DA0B2FA");
    GenericArg* arg = static_cast<GenericArg*>(out);
    if (obj == Py_None) {
        arg->kind = 0;
        arg->value = nullptr;
        return 1;
    }
    ObjectArg record = {0, nullptr};
    if (extract_wrapper_record(obj, &record)) {
        // The readiness of this argument is the enumerable table's alone (never a referenced failure).
        static const BindingStatus status = [] {
            BindingStatus s;
            s.failed = generic_table_failed_at(kTable, &s.text);
            return s;
        }();
        if (raise_if_not_ready(status)) return 0;
        auto assignable = reinterpret_cast<BtpIsAssignableRecordEntry>(generic_table_slots_at(kTable)[1]);
        uint8_t yes = assignable(&record);
        if (PyErr_Occurred()) return 0;
        if (yes) {
            arg->kind = record.kind;
            arg->value = record.handle;
            return 1;
        }
    } else if (is_iterable(obj)) {
        arg->kind = 2;
        arg->value = obj;
        return 1;
    }
    PyErr_Format(PyExc_TypeError, "can't build IEnumerable value from '%s'", Py_TYPE(obj)->tp_name);
    return 0;
}

// ---- the module's part ------------------------------------------------------------------------------------

int add_generic_types(PyObject* generic) {
    PyTypeObject* const iterator_ifaces[] = {&rt_IDisposableWrapper_Type, &rt_IterWrapper_Type};
    PyTypeObject* const iterable[] = {&rt_IterableWrapper_Type};
    PyTypeObject* const iterable_b80952c0[] = {&rt_IterableWrapper_Type, &rt_IterableWrapper_B80952C0_Type};
    PyTypeObject* const iterable_cbe911fc[] = {&rt_IterableWrapper_Type, &rt_IterableWrapper_CBE911FC_Type};
    PyTypeObject* const read_only[] = {&rt_IListWrapper_CBE911FC_Type, &rt_IterableWrapper_CBE911FC_Type,
                                       &rt_IterableWrapper_Type, &rt_IListWrapper_Type, &rt_IColWrapper_Type};
    struct Step {
        PyTypeObject* type;
        PyTypeObject* const* ifaces;
        size_t count;
    };
#define GT_ITER_STEP(H) {&rt_IterWrapper_##H##_Type, iterator_ifaces, 2},
    const Step steps[] = {
        TARVEX_ITER_HASHES(GT_ITER_STEP)
        {&rt_IListWrapper_50CC8C2A_Type, iterable, 1},
        {&rt_IListWrapper_9F8DCB2C_Type, iterable, 1},
        {&rt_IListWrapper_B80952C0_Type, iterable_b80952c0, 2},
        {&rt_IListWrapper_CBE911FC_Type, iterable_cbe911fc, 2},
        {&rt_IListWrapper_F372CE9B_Type, iterable, 1},
        {&rt_IColWrapper_2DA0B2FA_Type, iterable, 1},
        {&rt_IColWrapper_C3139974_Type, iterable, 1},
        {&rt_IColWrapper_E7C32114_Type, iterable, 1},
        {&rt_ReadOnlyColWrapper_CBE911FC_Type, read_only, 5},
    };
#undef GT_ITER_STEP
    for (const Step& s : steps) {
        if (PyType_Ready(s.type) < 0) {
            raise_type_init_error(kCodeTypeReady, s.type->tp_name);
            return -1;
        }
    }
    for (const Step& s : steps) {
        if (mark_wrapper_type(s.type, s.ifaces, s.count) < 0) return -1;
        const char* dot = strrchr(s.type->tp_name, '.');
        if (add_type(generic, s.type, dot ? dot + 1 : s.type->tp_name) < 0) return -1;
    }
    return 0;
}

}  // namespace tarvex
