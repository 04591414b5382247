// The type registry (managed full type name -> Python type) with its two
// type-key caches, and the functions that turn result handles into wrappers.
#include <stdlib.h>

#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "refusals.h"
#include "startup.h"
#include "wrapper.h"

namespace tarvex {

namespace {

struct NameHash {
    size_t operator()(const std::u16string& name) const {
        return static_cast<size_t>(hash_type_name(name));
    }
};

struct TypeRegistry {
    std::unordered_map<std::u16string, PyTypeObject*, NameHash> names;
    // Cache A (dynamic-type callbacks): found types only.
    std::mutex mutex_a;
    std::unordered_map<void*, PyTypeObject*> cache_a;
    // Cache B (result builders): found types and misses (null).
    std::mutex mutex_b;
    std::unordered_map<void*, PyTypeObject*> cache_b;
};

TypeRegistry& get_type_registry() {
    static TypeRegistry registry;  // thread-safe one-time initialisation
    return registry;
}

// Asks the managed side for the full type name of the object behind `handle`
// and looks it up in the name map. The name string is released here. `asked`
// is false when no name came back (the query is not answered from the cache
// then, since a pending error may have been the cause).
PyTypeObject* query_type(ManagedHandle handle, bool* asked) {
    *asked = false;
    GetTypeNameEntry get_type_name = exchange_host_api().get_type_name;
    if (!get_type_name) return nullptr;
    char16_t* name = get_type_name(handle);
    if (PyErr_Occurred()) {
        free(name);  // a name that came back beside a managed error is not used
        return nullptr;
    }
    if (!name) {
        *asked = true;
        return nullptr;
    }
    size_t length = 0;
    while (name[length]) ++length;
    std::u16string key(name, length);
    free(name);
    *asked = true;
    TypeRegistry& registry = get_type_registry();
    auto it = registry.names.find(key);
    return it == registry.names.end() ? nullptr : it->second;
}

// A new wrapper of `type` around `handle` (not null); on any failure the handle
// is given back and NULL is returned with the error.
PyObject* new_wrapper(PyTypeObject* type, ManagedHandle handle) {
    PyObject* obj = new_empty_wrapper(type);
    if (!obj) {
        free_instance(handle);
        return nullptr;
    }
    if (!is_module_wrapper(obj)) {
        // Only the module's own wrapper types can hold a handle.
        Py_DECREF(obj);
        free_instance(handle);
        raise_unknown_wrapper_type();
        return nullptr;
    }
    reinterpret_cast<WrapperObject*>(obj)->handle = handle;
    return obj;
}

// The lookup of a result builder; a pending error after the query gives the
// handle back and fails.
bool lookup_for_result(ManagedHandle handle, void* type_key, PyTypeObject** found) {
    *found = lookup_type_of_result(TypedHandle{handle, type_key});
    if (!*found && PyErr_Occurred()) {
        free_instance(handle);
        return false;
    }
    return true;
}

}  // namespace

uint64_t hash_type_name(const std::u16string& managed_name) {
    uint64_t hash = 14695981039346656037ull;
    for (char16_t unit : managed_name) {
        hash = (hash ^ static_cast<uint8_t>(unit & 0xFF)) * 1099511628211ull;
        hash = (hash ^ static_cast<uint8_t>(unit >> 8)) * 1099511628211ull;
    }
    return hash;
}

// Start-up calls these from C entry points: an allocation failure becomes MemoryError instead
// of an exception escaping into the interpreter.
int register_type(const std::u16string& managed_name, PyTypeObject* type) {
    try {
        get_type_registry().names[managed_name] = type;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return -1;
    }
    return 0;
}

int register_type(const char* managed_name, PyTypeObject* type) {
    std::u16string name;
    try {
        for (const char* p = managed_name; *p; ++p) name.push_back(static_cast<unsigned char>(*p));
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return -1;
    }
    return register_type(name, type);
}

PyTypeObject* find_registered_type(const std::u16string& managed_name) {
    TypeRegistry& registry = get_type_registry();
    auto it = registry.names.find(managed_name);
    return it == registry.names.end() ? nullptr : it->second;
}

PyTypeObject* lookup_type_by_key(ManagedHandle handle, void* type_key) {
    TypeRegistry& registry = get_type_registry();
    {
        std::lock_guard<std::mutex> lock(registry.mutex_a);
        auto it = registry.cache_a.find(type_key);
        if (it != registry.cache_a.end()) return it->second;
    }
    bool asked;
    PyTypeObject* found = query_type(handle, &asked);  // no lock held: may re-enter
    if (found) {
        std::lock_guard<std::mutex> lock(registry.mutex_a);
        registry.cache_a[type_key] = found;
    }
    return found;
}

PyTypeObject* lookup_type_of_result(const TypedHandle& result) {
    TypeRegistry& registry = get_type_registry();
    {
        std::lock_guard<std::mutex> lock(registry.mutex_b);
        auto it = registry.cache_b.find(result.type_key);
        if (it != registry.cache_b.end()) return it->second;
    }
    bool asked;
    PyTypeObject* found = query_type(result.handle, &asked);  // no lock held: may re-enter
    if (asked) {
        std::lock_guard<std::mutex> lock(registry.mutex_b);
        registry.cache_b[result.type_key] = found;
    }
    return found;
}

PyObject* wrap_handle(ManagedHandle handle, PyTypeObject* type) {
    if (!handle) Py_RETURN_NONE;
    return new_wrapper(type, handle);
}

PyObject* wrap_result(const TypedHandle& result, PyTypeObject* declared) {
    if (!result.handle) Py_RETURN_NONE;
    PyTypeObject* found;
    if (!lookup_for_result(result.handle, result.type_key, &found)) return nullptr;
    PyTypeObject* target = found && has_implicit_interface(found, declared) ? found : declared;
    return new_wrapper(target, result.handle);
}

PyObject* wrap_class_result(const ResultRecord& record, PyTypeObject* declared) {
    if (!record.value) Py_RETURN_NONE;
    if (record.kind == 2) {
        // A value that is already a Python object: wrapping its pointer as a handle would hand
        // a Python object to FreeInstance and to every managed call on the wrapper.
        PyObject* obj = static_cast<PyObject*>(record.value);
        Py_INCREF(obj);
        return obj;
    }
    PyTypeObject* target = declared;
    if (record.kind == 1) {
        PyTypeObject* found;
        if (!lookup_for_result(record.value, record.type_key, &found)) return nullptr;
        if (found) target = found;
    }
    return new_wrapper(target, record.value);
}

PyObject* wrap_interface_result(const ResultRecord& record, PyTypeObject* declared) {
    if (!record.value) Py_RETURN_NONE;
    if (record.kind == 2) {
        PyObject* obj = static_cast<PyObject*>(record.value);
        Py_INCREF(obj);
        return obj;
    }
    PyTypeObject* found;
    if (!lookup_for_result(record.value, record.type_key, &found)) return nullptr;
    if (found && has_implicit_interface(found, declared)) return new_wrapper(found, record.value);
    ManagedHandle handle = record.value;
    if (record.kind == 1) {
        BoxStcTargetEntry box = exchange_host_api().box_stc_target;
        if (!box) {
            free_instance(handle);
            PyErr_SetString(PyExc_SystemError, "BoxStcTarget is not bound");
            return nullptr;
        }
        handle = box(record.value);
        // The boxed object has a handle of its own: the value's handle is given back.
        if (handle != record.value) free_instance(record.value);
        if (PyErr_Occurred()) {
            free_instance(handle);
            return nullptr;
        }
        if (!handle) Py_RETURN_NONE;
    }
    return new_wrapper(declared, handle);
}

PyObject* wrap_stream_result(const ResultRecord& record, PyTypeObject* declared) {
    if (!record.value) Py_RETURN_NONE;
    if (record.kind == 2) {
        PyObject* obj = static_cast<PyObject*>(record.value);
        Py_INCREF(obj);
        return obj;
    }
    PyTypeObject* found;
    if (!lookup_for_result(record.value, record.type_key, &found)) return nullptr;
    return new_wrapper(found ? found : declared, record.value);
}

PyObject* wrap_by_dynamic_type(ManagedHandle handle, void* type_key) {
    if (!handle) Py_RETURN_NONE;
    PyTypeObject* type = lookup_type_by_key(handle, type_key);
    if (!type) {
        free_instance(handle);
        if (!PyErr_Occurred()) raise_unknown_wrapper_type();
        return nullptr;
    }
    return new_wrapper(type, handle);
}

int wrap_by_dynamic_type_status(ManagedHandle handle, void* type_key, PyObject** out) {
    *out = nullptr;
    if (!handle) {
        Py_INCREF(Py_None);
        *out = Py_None;
        return 1;
    }
    PyTypeObject* type = lookup_type_by_key(handle, type_key);
    if (!type) {
        free_instance(handle);
        return PyErr_Occurred() ? -1 : 0;
    }
    PyObject* obj = new_wrapper(type, handle);
    if (!obj) return -1;
    *out = obj;
    return 1;
}

}  // namespace tarvex
