// The scripted stand-ins of the host tables and the managed entries that
// `_tarvex_runtime_probe` (runtime_probe.cpp, its only includer) compiles the wrapper
// runtime against: each entry logs a line to the call log and answers from the
// configuration the tests set.
#pragma once
#include <Python.h>

#include <map>
#include <string>
#include <vector>

#include "class_templates.h"
#include "members.h"
#include "wrapper.h"

namespace {

std::vector<std::string> g_log;
std::map<std::string, long long> g_cfg;
std::map<long long, std::u16string> g_type_names;

long long cfg(const char* key, long long fallback) {
    auto it = g_cfg.find(key);
    return it == g_cfg.end() ? fallback : it->second;
}

long long num(const void* p) { return static_cast<long long>(reinterpret_cast<intptr_t>(p)); }
void* ptr(long long v) { return reinterpret_cast<void*>(static_cast<intptr_t>(v)); }

void log_line(const std::string& line) { g_log.push_back(line); }
void log_entry(const char* entry) { log_line(entry); }
void log_entry(const char* entry, long long a) { log_line(std::string(entry) + " " + std::to_string(a)); }
void log_entry(const char* entry, long long a, long long b) {
    log_line(std::string(entry) + " " + std::to_string(a) + " " + std::to_string(b));
}
void log_entry(const char* entry, long long a, long long b, long long c) {
    log_line(std::string(entry) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
             std::to_string(c));
}

// Configured with raise_<entry>: the entry raises RuntimeError "<entry> failed".
// Configured with quiet_<entry>: the entry reports failure without an error.
bool raises(const char* entry) {
    if (cfg((std::string("quiet_") + entry).c_str(), 0)) return true;
    if (!cfg((std::string("raise_") + entry).c_str(), 0)) return false;
    PyErr_Format(PyExc_RuntimeError, "%s failed", entry);
    return true;
}

// An out slot must come in cleared: a stale value would be taken for a result
// the entry never gave. A slot that is not is logged as "stale <entry>".
template <typename T>
void check_out(const char* entry, const T* out) {
    if (out && *out) log_line(std::string("stale ") + entry);
}

// ---- the ObjectHost and ExchangeHost stand-ins ---------------------------------------------

int32_t to_string_of_obj(ManagedHandle h, PyObjectRef* out) {
    log_entry("ToStringOfObj", num(h));
    if (raises("ToStringOfObj")) return 0;
    if (cfg("repr_none", 0)) return 0;
    *out = PyUnicode_FromFormat("managed#%lld", num(h));
    return *out ? 1 : 0;
}

int32_t get_hash_of_obj(ManagedHandle h) {
    log_entry("GetHashOfObj", num(h));
    if (raises("GetHashOfObj")) return -1;
    return static_cast<int32_t>(cfg("hash", 7));
}

uint8_t is_equals_of_obj(ManagedHandle h, const ObjectArg* other) {
    log_entry("IsEqualsOfObj", num(h), other->kind, num(other->handle));
    if (raises("IsEqualsOfObj")) return 0;
    return static_cast<uint8_t>(cfg("equals", 1));
}

int32_t get_obj_type(ManagedHandle h, ManagedHandle* out) {
    log_entry("GetObjType", num(h));
    check_out("GetObjType", out);
    if (raises("GetObjType")) return 0;
    *out = ptr(cfg("obj_type", 0x5000));
    return 1;
}

void dispose(ManagedHandle h) {
    log_entry("Dispose", num(h));
    raises("Dispose");
}

char16_t* get_type_name(ManagedHandle h) {
    log_entry("GetTypeName", num(h));
    if (raises("GetTypeName")) return nullptr;
    auto it = g_type_names.find(num(h));
    std::u16string name = it == g_type_names.end() ? u"Probe.Unregistered" : it->second;
    auto* out = static_cast<char16_t*>(malloc((name.size() + 1) * sizeof(char16_t)));
    for (size_t i = 0; i < name.size(); ++i) out[i] = name[i];
    out[name.size()] = 0;
    return out;
}

ManagedHandle box_stc_target(ManagedHandle h) {
    log_entry("BoxStcTarget", num(h));
    if (raises("BoxStcTarget")) return nullptr;
    return ptr(num(h) + cfg("box_offset", 0x100));
}

// ---- btp stand-ins ------------------------------------------------------------------------

int32_t btp_type_of(ManagedHandle* out) {
    log_entry("btp_TypeOf");
    check_out("btp_TypeOf", out);
    if (raises("btp_TypeOf")) return 0;
    *out = ptr(cfg("type_of", 0x6000));
    return 1;
}

int32_t cast_status() { return static_cast<int32_t>(cfg("cast_status", 1)); }

int32_t btp_cast_to_record(const ObjectArg* source, ManagedHandle* out) {
    log_entry("btp_CastTo", source->kind, num(source->handle));
    if (raises("btp_CastTo")) return -1;
    *out = ptr(cfg("cast_out", 0x7000));
    return cast_status();
}

int32_t btp_cast_as_record(const ObjectArg* source, ManagedHandle* out) {
    log_entry("btp_CastAs", source->kind, num(source->handle));
    if (raises("btp_CastAs")) return -1;
    *out = ptr(cfg("cast_out", 0x7000));
    return cast_status();
}

int32_t btp_cast_as_handle(ManagedHandle source, ManagedHandle* out) {
    log_entry("btp_CastAs", num(source));
    if (raises("btp_CastAs")) return -1;
    *out = ptr(cfg("cast_out", 0x7000));
    return cast_status();
}

int32_t btp_is_assignable_handle(ManagedHandle source) {
    log_entry("btp_IsAssignable", num(source));
    if (raises("btp_IsAssignable")) return 0;
    return static_cast<int32_t>(cfg("assignable", 1));
}

int32_t btp_is_assignable_record(const ObjectArg* source) {
    log_entry("btp_IsAssignable", source->kind, num(source->handle));
    if (raises("btp_IsAssignable")) return 0;
    return static_cast<int32_t>(cfg("assignable", 1));
}

int32_t btp_reinterpret(ManagedHandle object, ManagedHandle* out) {
    log_entry("btp_ReInterpretObj", num(object));
    check_out("btp_ReInterpretObj", out);
    if (raises("btp_ReInterpretObj")) return 0;
    *out = ptr(cfg("reinterpret_out", 0x8000));
    return 1;
}

int32_t btp_enum_cast_to(const ObjectArg* source, int32_t* out) {
    log_entry("btp_CastTo", source->kind, num(source->handle));
    if (raises("btp_CastTo")) return -1;
    *out = static_cast<int32_t>(cfg("enum_value", 2));
    return cast_status();
}

int32_t btp_enum_cast_as(ManagedHandle source, int32_t* out) {
    log_entry("btp_CastAs", num(source));
    if (raises("btp_CastAs")) return -1;
    *out = static_cast<int32_t>(cfg("enum_value", 2));
    return cast_status();
}

int32_t btp_enum_reinterpret(ManagedHandle object, int32_t* out) {
    log_entry("btp_ReInterpretObj", num(object));
    check_out("btp_ReInterpretObj", out);
    if (raises("btp_ReInterpretObj")) return 0;
    *out = static_cast<int32_t>(cfg("enum_value", 2));
    return 1;
}

int32_t btp_enum_as_uni_enum(int32_t value, ManagedHandle* out) {
    log_entry("btp_AsUniEnum", value);
    check_out("btp_AsUniEnum", out);
    if (raises("btp_AsUniEnum")) return 0;
    *out = ptr(0x9000 + value);
    return 1;
}

int32_t btp_enum_get_type(int32_t value, ManagedHandle* out) {
    log_entry("btp_GetType", value);
    check_out("btp_GetType", out);
    if (raises("btp_GetType")) return 0;
    *out = ptr(0xA000 + value);
    return 1;
}

// The 64-bit forms of an enumeration's entries: the value crosses as int64.
int32_t btp_enum64_cast_to(const ObjectArg* source, int64_t* out) {
    log_entry("btp_CastTo", source->kind, num(source->handle));
    if (raises("btp_CastTo")) return -1;
    *out = cfg("enum_value", 2);
    return cast_status();
}

int32_t btp_enum64_cast_as(ManagedHandle source, int64_t* out) {
    log_entry("btp_CastAs", num(source));
    if (raises("btp_CastAs")) return -1;
    *out = cfg("enum_value", 2);
    return cast_status();
}

int32_t btp_enum64_reinterpret(ManagedHandle object, int64_t* out) {
    log_entry("btp_ReInterpretObj", num(object));
    check_out("btp_ReInterpretObj", out);
    if (raises("btp_ReInterpretObj")) return 0;
    *out = cfg("enum_value", 2);
    return 1;
}

int32_t btp_enum64_as_uni_enum(int64_t value, ManagedHandle* out) {
    log_entry("btp_AsUniEnum", value);
    if (raises("btp_AsUniEnum")) return 0;
    *out = ptr(0x9000);
    return 1;
}

int32_t btp_enum64_get_type(int64_t value, ManagedHandle* out) {
    log_entry("btp_GetType", value);
    if (raises("btp_GetType")) return 0;
    *out = ptr(0xA000);
    return 1;
}

template <class F>
void* entry(F f) {
    return reinterpret_cast<void*>(f);
}

// A class table with its slots in an order of its own, so that the btp index
// column is what finds them.
void* const* class_api() {
    static void* slots[6] = {entry(btp_reinterpret), entry(btp_is_assignable_handle),
                             entry(btp_cast_as_handle), entry(btp_cast_to_record),
                             entry(btp_type_of), nullptr};
    return slots;
}

void* const* interface_api() {
    static void* slots[5] = {entry(btp_type_of), entry(btp_cast_to_record),
                             entry(btp_cast_as_record), entry(btp_is_assignable_record), nullptr};
    return slots;
}

void* const* static_api() {
    static void* slots[1] = {entry(btp_type_of)};
    return slots;
}

void* const* enum_api() {
    static void* slots[7] = {entry(btp_type_of),          entry(btp_enum_cast_to),
                             entry(btp_enum_reinterpret), entry(btp_enum_as_uni_enum),
                             entry(btp_enum_cast_as),     entry(btp_is_assignable_handle),
                             entry(btp_enum_get_type)};
    return slots;
}

void* const* wide_enum_api() {
    static void* slots[7] = {entry(btp_type_of),            entry(btp_enum64_cast_to),
                             entry(btp_enum64_reinterpret), entry(btp_enum64_as_uni_enum),
                             entry(btp_enum64_cast_as),     entry(btp_is_assignable_handle),
                             entry(btp_enum64_get_type)};
    return slots;
}

const tarvex::BindingStatus& ok_status() {
    static tarvex::BindingStatus status;
    return status;
}

const tarvex::BindingStatus& failed_status() {
    static tarvex::BindingStatus status{true, false, "Broken binding failed"};
    return status;
}

const tarvex::BindingStatus& referenced_status() {
    static tarvex::BindingStatus status{true, true, "Base binding failed"};
    return status;
}

// ---- reflection stand-ins: ("Type", handle), ("Enum", handle), ("Object", handle) ------------

PyObject* reflection_tuple(const char* kind, void* handle) {
    return Py_BuildValue("(sL)", kind, num(handle));
}
PyObject* make_type(void* handle) { return reflection_tuple("Type", handle); }
PyObject* make_enum(void* handle) { return reflection_tuple("Enum", handle); }
PyObject* make_object(void* handle) { return reflection_tuple("Object", handle); }
int get_handle(const char* kind, PyObject* obj, void** out) {
    if (!PyTuple_Check(obj) || PyTuple_GET_SIZE(obj) != 2) return 0;
    PyObject* tag = PyTuple_GET_ITEM(obj, 0);
    if (!PyUnicode_Check(tag) || PyUnicode_CompareWithASCIIString(tag, kind) != 0) return 0;
    long long v = PyLong_AsLongLong(PyTuple_GET_ITEM(obj, 1));
    if (v == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return 0;
    }
    *out = ptr(v);
    return 1;
}
int get_object_handle(PyObject* obj, void** out) { return get_handle("Object", obj, out); }
int get_type_handle(PyObject* obj, void** out) { return get_handle("Type", obj, out); }

}  // namespace
