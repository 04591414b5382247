// The string collection protocol of HeaderCollection and the IEnumerable-of-MailAddress
// argument converter (see generic_types.h).
#include "generic_types.h"

#include "adapters.h"
#include "class_templates.h"
#include "generated.h"
#include "members.h"
#include "startup.h"
#include "wrapper.h"

namespace tarvex {

#define GT_FN(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))

namespace {

ListOps make_header_collection_ops() {
    ListOps o = generic_collection_ops("HeaderCollection", ElementKind::String, convert_string, nullptr,
                                       TARVEX_GENERIC_COLLECTION_SLOTS("CBE911FC"));
    o.tables[2] = mime_header_collection_api;
    o.entries[kLeGetItem] = {2, static_cast<int8_t>(mime_header_collection_info.btp[kBtpSqGetItem])};
    o.entries[kLeGetNoCheck] = {2, static_cast<int8_t>(mime_header_collection_info.btp[kBtpSqGetItemNoCheck])};
    return o;
}

}  // namespace

const ListOps header_collection_ops = make_header_collection_ops();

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

}  // namespace tarvex
