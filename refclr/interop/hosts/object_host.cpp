// Entries of Tarvex.Glimmex.Interop.ObjectHost: the System.Object services
// behind the shared wrapper slots (repr, hash, equality, type, dispose). The value
// objects of value_texts.h answer their own text, equality and hash.
#include "objects/model.h"
#include "core/registry.h"
#include "core/refusal_texts.h"
#include "hosts/value_texts.h"

namespace tarvex_ref {

// GetTypeName of ExchangeHost and of ObjectHost.
char16_t* type_name_entry(ManagedHandle handle) {
    return guarded<char16_t*>(nullptr, [&]() -> char16_t* {
        Call c("GetTypeName");
        if (c.handle(handle).begin()) {
            // A "raised" script: the name all the same, beside the pending error.
            ResultScript script;
            if (!take_result_script(c.entry(), "raised", &script)) return nullptr;
            ObjectPtr obj = live_object_of(handle);
            return obj ? make_u16(obj->type()) : nullptr;
        }
        ObjectPtr obj = require(handle);
        if (!obj) return nullptr;
        if (!u16_builder()) {
            raise_managed("InvalidOperationException", "No UTF-16 string builder is registered.");
            return nullptr;
        }
        return make_u16(obj->type());
    });
}

namespace {

constexpr const char* kType = "Tarvex.Glimmex.Interop.ObjectHost";
constexpr const char* kRuntimeType = "System.RuntimeType";

int32_t to_string_of(const char* entry, ManagedHandle handle, PyObjectRef* out_str) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        Call c(entry);
        if (c.handle(handle).ptr(out_str).begin()) {
            // A "raised" script: the text and its value all the same, beside the pending error.
            ResultScript script;
            if (!take_result_script(c.entry(), "raised", &script)) return 0;
            ObjectPtr obj = live_object_of(handle);
            if (out_str && obj && py_str_builder()) *out_str = make_py_str(obj->to_string());
            return static_cast<int32_t>(script.value);
        }
        if (!out_str) {
            raise_managed("ArgumentException", "Value cannot be null. (Parameter 'result')");
            return 0;
        }
        ObjectPtr obj = require(handle);
        if (!obj) return 0;
        if (!py_str_builder()) {
            refuse::no_str_builder();
            return 0;
        }
        std::u16string text;  // a value object's header text, else the type name
        PyObjectRef str = values::text_of(*obj, &text) ? make_py_str_u16(text) : make_py_str(obj->to_string());
        if (!str) return 0;  // the builder reported its own error
        *out_str = str;
        return 1;
    });
}

// The object id as a signed 32-bit hash. A script "int" of the entry answers
// its low 32 bits instead (so -1 and 0x80000000 can be answered).
int32_t hash_of(const char* entry, ManagedHandle handle) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        Call c(entry);
        if (c.handle(handle).begin()) return 0;
        ResultScript script;
        if (take_result_script(c.entry(), "int", &script))
            return static_cast<int32_t>(static_cast<uint32_t>(script.value));
        ObjectPtr obj = require(handle);
        int32_t value_hash = 0;
        if (obj && values::hash_of(*obj, &value_hash)) return value_hash;  // follows Equals
        // The object id: stable for the object's life and distinct between objects.
        return obj ? static_cast<int32_t>(obj->id) : 0;
    });
}

// The answer is one byte (1 equal, 0 not), handed back in the low byte of a
// 32-bit value: the entries are registered with this wider result type, so
// the bits above the byte are whatever the value holds, as with a real
// managed answer whose upper register bits are undefined. A script "int" of
// the entry gives the whole 32-bit value (0xFFFFFF00: "not equal" with every
// upper bit set).
uint32_t equals_of(const char* entry, ManagedHandle handle, const ObjectArg* other) {
    return guarded<uint32_t>(0, [&]() -> uint32_t {
        Call c(entry);
        if (c.handle(handle).object_arg(other).begin()) return 0;
        ResultScript script;
        if (take_result_script(c.entry(), "int", &script)) return static_cast<uint32_t>(script.value);
        ObjectPtr obj = require(handle);
        if (!obj) return 0;
        if (!other) {
            raise_managed("ArgumentException", "Value cannot be null. (Parameter 'other')");
            return 0;
        }
        if (!other->handle) return 0;  // None
        ObjectPtr rhs = require(other->handle);
        if (!rhs) return 0;
        int same = values::equals(*obj, *rhs);
        if (same >= 0) return static_cast<uint32_t>(same);
        return obj == rhs ? 1 : 0;
    });
}

int32_t type_of(const char* entry, ManagedHandle handle, ManagedHandle* out_type) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (Call(entry).handle(handle).ptr(out_type).begin()) return 0;
        if (!out_type) {
            raise_managed("ArgumentException", "Value cannot be null. (Parameter 'result')");
            return 0;
        }
        ObjectPtr obj = require(handle);
        if (!obj) return 0;
        *out_type = new_handle(model::runtime_type(obj->type()));
        return 1;
    });
}

int32_t ToStringOfObj(ManagedHandle h, PyObjectRef* out) { return to_string_of("ToStringOfObj", h, out); }
int32_t ToStringOfStc(ManagedHandle h, PyObjectRef* out) { return to_string_of("ToStringOfStc", h, out); }
int32_t GetHashOfObj(ManagedHandle h) { return hash_of("GetHashOfObj", h); }
int32_t GetHashOfStc(ManagedHandle h) { return hash_of("GetHashOfStc", h); }
uint32_t IsEqualsOfObj(ManagedHandle h, const ObjectArg* o) { return equals_of("IsEqualsOfObj", h, o); }
uint32_t IsEqualsOfStc(ManagedHandle h, const ObjectArg* o) { return equals_of("IsEqualsOfStc", h, o); }
int32_t GetObjType(ManagedHandle h, ManagedHandle* out) { return type_of("GetObjType", h, out); }
int32_t GetStcType(ManagedHandle h, ManagedHandle* out) { return type_of("GetStcType", h, out); }

// IsTypeOf(handle, type handle) -> 1 when the object's type is the one the
// System.RuntimeType object describes.
int32_t IsTypeOf(ManagedHandle handle, ManagedHandle type_handle) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (Call("IsTypeOf").handle(handle).handle(type_handle).begin()) return 0;
        ObjectPtr obj = require(handle);
        if (!obj) return 0;
        ObjectPtr type = require(type_handle);
        if (!type) return 0;
        return type->type() == kRuntimeType && type->described_type() == obj->type() ? 1 : 0;
    });
}

// GetTypeName(handle) -> the type name as a new UTF-16 string, as ExchangeHost's.
char16_t* GetTypeName(ManagedHandle handle) { return type_name_entry(handle); }

void Dispose(ManagedHandle handle) {
    guarded_void([&] {
        if (Call("Dispose").handle(handle).begin()) return;
        count("Dispose");
        ObjectPtr obj = require(handle);
        if (obj) {
            run_dispose_hooks(*obj);
            model::close_caller_stream(*obj);
            model::close_content_streams(*obj);
            model::close_kept_stream(*obj);
            obj->disposed = true;
        }
    });
}

const EntryDef kEntries[] = {
    {kType, "ToStringOfObj", entry_ptr(&ToStringOfObj)},
    {kType, "ToStringOfStc", entry_ptr(&ToStringOfStc)},
    {kType, "GetHashOfObj", entry_ptr(&GetHashOfObj)},
    {kType, "GetHashOfStc", entry_ptr(&GetHashOfStc)},
    {kType, "IsEqualsOfObj", entry_ptr(&IsEqualsOfObj)},
    {kType, "IsEqualsOfStc", entry_ptr(&IsEqualsOfStc)},
    {kType, "IsTypeOf", entry_ptr(&IsTypeOf)},
    {kType, "GetTypeName", entry_ptr(&GetTypeName)},
    {kType, "GetObjType", entry_ptr(&GetObjType)},
    {kType, "GetStcType", entry_ptr(&GetStcType)},
    {kType, "Dispose", entry_ptr(&Dispose)},
};
const EntryTable kRegistered(kEntries);

[[maybe_unused]] constexpr ToStringOfObjEntry kCheck0 = &ToStringOfObj;
[[maybe_unused]] constexpr GetHashOfObjEntry kCheck1 = &GetHashOfObj;
// IsEqualsOfObj is deliberately wider than IsEqualsOfObjEntry (see equals_of).
[[maybe_unused]] constexpr GetObjTypeEntry kCheck3 = &GetObjType;
[[maybe_unused]] constexpr DisposeEntry kCheck4 = &Dispose;

}  // namespace
}  // namespace tarvex_ref
