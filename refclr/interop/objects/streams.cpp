// Managed stream objects of the reference side: byte storage hung on objects
// whose type is assignable to "System.IO.Stream", the entries of
// "Tarvex.Glimmex.Interop.SiApiStream", and bytes read and written through a
// stream argument or a file name (model.h; the saved state's use of them is in
// streams.h). Python file objects (StreamArg kind 2) are driven through static
// callback table [8], registered by the extension with "SetPyStaticCallbacks".
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "objects/streams.h"

#include "objects/model.h"
#include "objects/property_store.h"
#include "core/registry.h"
#include "core/refusal_texts.h"
#include "objects/file_beside.h"
#include "../../common/text.h"

namespace tarvex_ref {
namespace model {
namespace streams_detail {

constexpr const char* kApiType = "Tarvex.Glimmex.Interop.SiApiStream";
constexpr const char* kMemoryStreamName = "System.IO.MemoryStream";
constexpr int64_t kMaxStreamLength = INT32_MAX;  // as the managed memory stream

const TypeDef kStreamTypes[] = {
    {kStreamTypeName, nullptr, nullptr, kClass},
    {kMemoryStreamName, kStreamTypeName, nullptr, kClass},
};
const TypeTable kStreamTypeRegistration(kStreamTypes);

constexpr int kStreamTableIndex = 8;

// The registered table, or null with InvalidOperationException.
const PyStreamCallbacks* py_stream_callbacks() {
    const auto* tables = static_cast<const void* const*>(callback("SetPyStaticCallbacks"));
    const auto* table = tables ? static_cast<const PyStreamCallbacks*>(tables[kStreamTableIndex]) : nullptr;
    if (!table || !table->write || !table->read || !table->flush || !table->can_read || !table->can_write) {
        raise_managed("InvalidOperationException", "No stream callbacks are registered.");
        return nullptr;
    }
    return table;
}

// The content of a stream made over a kept file object is gone when reading the file object
// failed, or when the stream was closed (with its owner, or itself): every later use raises
// then, so that it never reads or saves as empty.
enum class Unread : uint8_t { No, ReadFailed, Closed };

struct StreamStorage : ObjectExtension {
    std::mutex mu;  // a leaf lock
    std::vector<uint8_t> bytes;
    int64_t position = 0;
    bool closed = false;
    bool over_file_object = false;  // made to hold a kept Python file object's content
    Unread unread = Unread::No;
    uint64_t version = 0;  // counts the changes of `bytes` (stream_counts)
    // the bytes made when the content is first needed (put_stream_source), and the version they
    // stand for: until another change, the counts are the same before and after they are made
    std::function<void(std::vector<uint8_t>*)> source;
    uint64_t source_version = 0;
    // `again`: the source makes the same bytes at every call, from what it holds (a read
    // message's part, from the text the message keeps). It stays, and its bytes are let go
    // once a read has taken them to their end (let_go), to be made again by a later read: the
    // stream holds one form of its content. `made`: they are in `bytes` now; `sized`: they
    // were made once, and `made_size` is their size.
    bool again = false;
    bool made = false;
    bool sized = false;
    std::size_t made_size = 0;
    // the bytes value a source made by put_stream_value copies from, until it is made
    Value held;
};

// The bytes of a stream given a source made now, under the storage's lock (so that every caller
// sees them made); a source that makes them only once is let go.
void make_locked(StreamStorage& s) {
    if (!s.source || s.made) return;
    if (!s.again) {
        s.source(&s.bytes);  // (std::bad_alloc leaves the source for a later read)
        s.source = nullptr;
        s.held = Value();
        return;
    }
    s.source(&s.bytes);
    s.made = s.sized = true;
    s.made_size = s.bytes.size();
}

void fill(StreamStorage& s) {
    std::lock_guard<std::mutex> lock(s.mu);
    make_locked(s);
}

// Before a change of the bytes: they are made, and the stream's own from now on.
void own_locked(StreamStorage& s) {
    make_locked(s);
    s.source = nullptr;
    s.held = Value();
    s.again = s.made = s.sized = false;
}

// Bytes a source makes again are let go once read to their end (under the lock).
void let_go_locked(StreamStorage& s) {
    if (!s.made || s.position < static_cast<int64_t>(s.bytes.size())) return;
    std::vector<uint8_t>().swap(s.bytes);
    s.made = false;
}

// The content's size, also while bytes made again are let go (under the lock).
std::size_t size_locked(const StreamStorage& s) {
    return s.again && !s.made && s.sized ? s.made_size : s.bytes.size();
}

void raise_null(const char* what) {
    raise_managed("ArgumentNullException", std::string("Value cannot be null. (Parameter '") + what + "')");
}

void raise_closed() { raise_managed("ObjectDisposedException", "Cannot access a closed Stream."); }

// The storage of a stream object (made on first use); null after a raise.
StreamStorage* storage_of(Object& o) {
    const std::string& type = o.type();
    if (!is_assignable(type, kStreamTypeName)) {
        raise_managed("InvalidCastException",
                      "Unable to cast object of type '" + type + "' to type '" + kStreamTypeName + "'.");
        return nullptr;
    }
    StreamStorage* storage = nullptr;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        if (!o.ext) o.ext = std::make_unique<StreamStorage>();
        storage = dynamic_cast<StreamStorage*>(o.ext.get());
    }
    if (!storage) raise_managed("InvalidOperationException", "The object holds no stream storage.");
    return storage;
}

bool is_closed(const Object& o, StreamStorage& s) {
    std::lock_guard<std::mutex> lock(s.mu);
    return s.closed || o.disposed.load();
}

bool read_python(const PyStreamCallbacks& cb, PyObjectRef file, std::string* data);

// Reads failed while settling a kept file object on this thread (state_text looks).
thread_local TARVEX_REF_HOT_TLS uint64_t t_failed_sources = 0;

// Raises (and counts the failed source) when the storage's content is gone (Unread); false
// when it is there.
bool raise_unread(StreamStorage& s) {
    Unread unread;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        unread = s.unread;
    }
    if (unread == Unread::No) return false;
    if (unread == Unread::Closed)
        raise_closed();
    else
        raise_managed("NotSupportedException",
                      "The stream's content is not known: reading the file object it was given failed, and the "
                      "reference managed side reads a file object only once.");
    ++t_failed_sources;
    return true;
}

// A stream whose content is a kept Python file object takes it now: the file object is read
// to its end into the storage (the position stays) and its reference given back. Taking the
// reference first makes one caller the reader. A read that fails marks the storage, so that
// every later use raises too. False after a raise or a failed callback.
// `lazy`: bytes a source makes again, made once already, are not made now (the caller reads
// their size, or makes them for a read: load_bytes).
bool settle(Object& o, StreamStorage& s, bool lazy = false) {
    if (raise_unread(s)) return false;
    if (lazy) {
        std::lock_guard<std::mutex> lock(s.mu);
        if (!(s.again && s.sized)) make_locked(s);
    } else {
        fill(s);
    }
    PyObjectRef file = o.kept_stream.exchange(nullptr);
    if (!file) return true;
    std::string data;
    const PyStreamCallbacks* cb = py_stream_callbacks();
    bool ok = cb && read_python(*cb, file, &data);
    if (ok && data.size() > static_cast<std::size_t>(kMaxStreamLength)) {
        raise_managed("IOException", "Stream was too long.");
        ok = false;
    }
    {
        std::lock_guard<std::mutex> lock(s.mu);
        ++s.version;
        if (ok)
            s.bytes.assign(data.begin(), data.end());
        else
            s.unread = Unread::ReadFailed;
    }
    const ObjectApiCallbacks* api = object_api();
    if (api && api->release_object) api->release_object(file);
    if (!ok) ++t_failed_sources;
    return ok;
}

// The storage of a live stream handle; *keep holds the object. With `open`,
// a closed stream raises ObjectDisposedException and a kept file object is
// read (settle). Null after a raise.
StreamStorage* stream_of(ManagedHandle h, ObjectPtr* keep, bool open, bool lazy) {
    *keep = require(h);
    if (!*keep) return nullptr;
    StreamStorage* s = storage_of(**keep);
    if (!s) return nullptr;
    if (open && is_closed(**keep, *s)) {
        raise_closed();
        return nullptr;
    }
    if (open && !settle(**keep, *s, lazy)) return nullptr;
    return s;
}

bool check_count(const void* data, int32_t count) {
    if (count < 0) {
        raise_managed("ArgumentOutOfRangeException", "Non-negative number required. (Parameter 'count')");
        return false;
    }
    if (!data && count > 0) {
        raise_null("buffer");
        return false;
    }
    return true;
}

// Writes at the position (zero-filling a gap); false after a raise.
bool store_bytes(StreamStorage& s, const uint8_t* data, std::size_t count) {
    bool too_long = false;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        int64_t end = s.position + static_cast<int64_t>(count);
        if (count > static_cast<std::size_t>(kMaxStreamLength) || end > kMaxStreamLength) {
            too_long = true;
        } else {
            own_locked(s);
            if (static_cast<std::size_t>(end) > s.bytes.size()) s.bytes.resize(static_cast<std::size_t>(end), 0);
            if (count) std::memcpy(s.bytes.data() + s.position, data, count);
            s.position = end;
            ++s.version;
        }
    }
    if (too_long) raise_managed("IOException", "Stream was too long.");
    return !too_long;
}

std::size_t load_bytes(StreamStorage& s, uint8_t* data, std::size_t count) {
    std::lock_guard<std::mutex> lock(s.mu);
    std::size_t pos = static_cast<std::size_t>(s.position);
    if (s.again && pos < size_locked(s)) make_locked(s);
    std::size_t size = size_locked(s);
    std::size_t n = pos >= size ? 0 : std::min(count, size - pos);
    if (n) std::memcpy(data, s.bytes.data() + pos, n);
    s.position += static_cast<int64_t>(n);
    if (s.again) let_go_locked(s);
    return n;
}

// Script "int" of the entry answers a capability query (value != 0).
uint8_t capability(const Call& c, ManagedHandle h) {
    return guarded<uint8_t>(0, [&]() -> uint8_t {
        ResultScript script;
        if (take_result_script(c.entry(), "int", &script)) return script.value ? 1 : 0;
        ObjectPtr keep;
        StreamStorage* s = stream_of(h, &keep, false);
        if (!s) return 0;
        return is_closed(*keep, *s) ? 0 : 1;
    });
}

// ---- SiApiStream entries --------------------------------------------------------------------

uint8_t can_read(ManagedHandle h) {
    Call c("CanRead");
    c.handle(h);
    if (c.begin()) return 0;
    return capability(c, h);
}

uint8_t can_seek(ManagedHandle h) {
    Call c("CanSeek");
    c.handle(h);
    if (c.begin()) return 0;
    return capability(c, h);
}

uint8_t can_write(ManagedHandle h) {
    Call c("CanWrite");
    c.handle(h);
    if (c.begin()) return 0;
    return capability(c, h);
}

int64_t length(ManagedHandle h) {
    Call c("Length");
    c.handle(h);
    if (c.begin()) return 0;
    return guarded<int64_t>(0, [&]() -> int64_t {
        ObjectPtr keep;
        StreamStorage* s = stream_of(h, &keep, true, true);
        if (!s) return 0;
        std::lock_guard<std::mutex> lock(s->mu);
        return static_cast<int64_t>(size_locked(*s));
    });
}

int64_t position(ManagedHandle h) {
    Call c("Position");
    c.handle(h);
    if (c.begin()) return 0;
    return guarded<int64_t>(0, [&]() -> int64_t {
        ObjectPtr keep;
        StreamStorage* s = stream_of(h, &keep, true, true);
        if (!s) return 0;
        std::lock_guard<std::mutex> lock(s->mu);
        return s->position;
    });
}

void close(ManagedHandle h) {
    Call c("Close");
    c.handle(h);
    if (c.begin()) return;
    guarded_void([&] {
        ObjectPtr keep;
        StreamStorage* s = stream_of(h, &keep, false);
        if (!s) return;
        std::lock_guard<std::mutex> lock(s->mu);
        s->closed = true;
    });
}

void flush(ManagedHandle h) {
    Call c("Flush");
    c.handle(h);
    if (c.begin()) return;
    guarded_void([&] {
        ObjectPtr keep;
        stream_of(h, &keep, false);  // nothing is buffered; a closed stream flushes quietly
    });
}

int32_t read(ManagedHandle h, uint8_t* data, int32_t count) {
    Call c("Read");
    c.handle(h).ptr(data).i64(count);
    if (c.begin()) return 0;
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectPtr keep;
        StreamStorage* s = stream_of(h, &keep, true, true);
        if (!s || !check_count(data, count)) return 0;
        return static_cast<int32_t>(load_bytes(*s, data, static_cast<std::size_t>(count)));
    });
}

int64_t seek(ManagedHandle h, int64_t offset, int32_t whence) {
    Call c("Seek");
    c.handle(h).i64(offset).i64(whence);
    if (c.begin()) return -1;
    return guarded<int64_t>(-1, [&]() -> int64_t {
        ObjectPtr keep;
        StreamStorage* s = stream_of(h, &keep, true, true);
        if (!s) return -1;
        if (whence < 0 || whence > 2) {
            raise_managed("ArgumentException", "Invalid seek origin. (Parameter 'origin')");
            return -1;
        }
        const char* error_type = nullptr;
        const char* error = nullptr;
        int64_t target = 0;
        {
            std::lock_guard<std::mutex> lock(s->mu);
            int64_t base = whence == 0 ? 0 : whence == 1 ? s->position : static_cast<int64_t>(size_locked(*s));
            if (__builtin_add_overflow(base, offset, &target) || target > kMaxStreamLength) {
                error_type = "ArgumentOutOfRangeException";
                error = "Stream length must be non-negative and less than 2^31 - 1 - origin. (Parameter 'offset')";
            } else if (target < 0) {
                error_type = "IOException";
                error = "An attempt was made to move the position before the beginning of the stream.";
            } else {
                s->position = target;
            }
        }
        if (error) {
            raise_managed(error_type, error);
            return -1;
        }
        return target;
    });
}

int64_t set_length(ManagedHandle h, uint8_t at_current, int64_t size) {
    Call c("SetLength");
    c.handle(h).boolean(at_current).i64(size);
    if (c.begin()) return -1;
    return guarded<int64_t>(-1, [&]() -> int64_t {
        ObjectPtr keep;
        StreamStorage* s = stream_of(h, &keep, true);
        if (!s) return -1;
        bool bad = false;
        int64_t length = size;
        {
            std::lock_guard<std::mutex> lock(s->mu);
            if (at_current) length = s->position;
            if (length < 0 || length > kMaxStreamLength) {
                bad = true;
            } else {
                own_locked(*s);
                s->bytes.resize(static_cast<std::size_t>(length), 0);
                if (s->position > length) s->position = length;
                ++s->version;
            }
        }
        if (bad) {
            raise_managed("ArgumentOutOfRangeException",
                          "Stream length must be non-negative and less than 2^31 - 1 - origin. (Parameter 'value')");
            return -1;
        }
        return length;
    });
}

void write(ManagedHandle h, const uint8_t* data, int32_t count) {
    Call c("Write");
    c.handle(h).ptr(data).i64(count);
    if (c.begin()) return;
    guarded_void([&] {
        ObjectPtr keep;
        StreamStorage* s = stream_of(h, &keep, true);
        if (!s || !check_count(data, count)) return;
        store_bytes(*s, data, static_cast<std::size_t>(count));
    });
}

int32_t btp_is_assignable(const ObjectArg* src) {
    Call c("btp_IsAssignable");
    c.object_arg(src);
    if (c.begin()) return raised_answer(c.entry(), 0);
    return is_assignable_record(kStreamTypeName, src);
}

int32_t btp_type_of(ManagedHandle* out) {
    Call c("btp_TypeOf");
    if (c.begin()) return 0;
    return type_of(kStreamTypeName, out);
}

int32_t btp_cast_to(const ObjectArg* src, ManagedHandle* out) {
    Call c("btp_CastTo");
    c.object_arg(src);
    if (c.begin()) return -1;
    return cast_record(kStreamTypeName, src, out);
}

int32_t btp_reinterpret(ManagedHandle src, ManagedHandle* out) {
    Call c("btp_ReInterpretObj");
    c.handle(src);
    if (c.begin()) return 0;
    return reinterpret(kStreamTypeName, src, out);
}

int32_t btp_cast_as(const ObjectArg* src, ManagedHandle* out) {
    Call c("btp_CastAs");
    c.object_arg(src);
    if (c.begin()) return -1;
    return cast_record(kStreamTypeName, src, out);
}

const EntryDef kStreamEntries[] = {
    {kApiType, "CanRead", entry_ptr(&can_read)},
    {kApiType, "CanSeek", entry_ptr(&can_seek)},
    {kApiType, "CanWrite", entry_ptr(&can_write)},
    {kApiType, "Length", entry_ptr(&length)},
    {kApiType, "Position", entry_ptr(&position)},
    {kApiType, "Close", entry_ptr(&close)},
    {kApiType, "Flush", entry_ptr(&flush)},
    {kApiType, "Read", entry_ptr(&read)},
    {kApiType, "Seek", entry_ptr(&seek)},
    {kApiType, "SetLength", entry_ptr(&set_length)},
    {kApiType, "Write", entry_ptr(&write)},
    {kApiType, "btp_IsAssignable", entry_ptr(&btp_is_assignable)},
    {kApiType, "btp_TypeOf", entry_ptr(&btp_type_of)},
    {kApiType, "btp_CastTo", entry_ptr(&btp_cast_to)},
    {kApiType, "btp_ReInterpretObj", entry_ptr(&btp_reinterpret)},
    {kApiType, "btp_CastAs", entry_ptr(&btp_cast_as)},
};
const EntryTable kStreamEntryRegistration(kStreamEntries);

// ---- bytes through a stream argument or a file ---------------------------------------------

// Writes all of `data` to a Python file object; false after a raise or a
// failed callback (its Python error pending).
bool write_python(const PyStreamCallbacks& cb, PyObjectRef file, const std::string& data,
                  std::size_t chunk_size) {
    return python_writable(cb, file) && write_python_piece(cb, file, data, chunk_size) && cb.flush(file) >= 0;
}

bool python_writable(const PyStreamCallbacks& cb, PyObjectRef file) {
    int32_t writable = cb.can_write(file);
    if (writable < 0) return false;
    if (writable == 0) {
        raise_managed("NotSupportedException", "Stream does not support writing.");
        return false;
    }
    return true;
}

bool write_python_piece(const PyStreamCallbacks& cb, PyObjectRef file, std::string_view data,
                        std::size_t chunk_size) {
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    std::size_t left = data.size();
    while (left > 0) {
        int32_t chunk = static_cast<int32_t>(std::min<std::size_t>(left, chunk_size));
        int32_t n = cb.write(file, p, chunk);
        if (n < 0) return false;
        if (n == 0) {
            raise_managed("IOException", "The stream accepted no bytes.");
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// "CanRead" must answer 1; false after raising (0) or a failed callback.
bool python_readable(const PyStreamCallbacks& cb, PyObjectRef file) {
    int32_t readable = cb.can_read(file);
    if (readable < 0) return false;
    if (readable == 0) {
        raise_managed("NotSupportedException", "Stream does not support reading.");
        return false;
    }
    return true;
}

bool read_python(const PyStreamCallbacks& cb, PyObjectRef file, std::string* data) {
    if (!python_readable(cb, file)) return false;
    // each piece is read into a buffer that is never zero-filled (a string's resize would fill
    // the whole piece before the read), and what was read is appended
    std::unique_ptr<uint8_t[]> piece(new uint8_t[kStreamChunk]);
    for (;;) {
        int32_t n = cb.read(file, piece.get(), kStreamChunk);
        if (n > 0) data->append(reinterpret_cast<const char*>(piece.get()), static_cast<std::size_t>(std::min(n, kStreamChunk)));
        if (n <= 0) return n == 0;
    }
}

}  // namespace streams_detail

using namespace streams_detail;

bool stream_bytes(const Object& stream, std::vector<uint8_t>* out) {
    if (stream.kept_stream.load() && is_assignable(stream.type(), kStreamTypeName)) {
        Object& o = const_cast<Object&>(stream);  // its content is read now, once
        StreamStorage* s = storage_of(o);
        if (!s || !settle(o, *s)) return false;
    }
    StreamStorage* storage = nullptr;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        storage = dynamic_cast<StreamStorage*>(stream.ext.get());
    }
    if (!storage || raise_unread(*storage)) return false;
    std::lock_guard<std::mutex> lock(storage->mu);
    if (storage->again && !storage->made) {  // made for the caller alone
        storage->source(out);
        storage->sized = true;
        storage->made_size = out->size();
        return true;
    }
    make_locked(*storage);
    *out = storage->bytes;
    return true;
}

bool stream_counts(const Object& stream, uint64_t* version, uint64_t* size) {
    StreamStorage* storage = nullptr;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        storage = static_cast<StreamStorage*>(stream.ext.get());
        if (storage && typeid(*stream.ext) != typeid(StreamStorage)) storage = dynamic_cast<StreamStorage*>(stream.ext.get());
    }
    *version = UINT64_MAX;
    *size = 0;
    if (stream.kept_stream.load() || stream.disposed.load()) return false;
    if (!storage) return true;
    std::lock_guard<std::mutex> lock(storage->mu);
    if (storage->closed || storage->unread != Unread::No) return false;
    // bytes made from a source are the content it stood for: the same counts
    bool sourced = storage->source_version && storage->version == storage->source_version;
    *version = storage->version;
    *size = sourced ? UINT64_MAX : storage->bytes.size();
    return true;
}

void close_kept_stream(Object& stream) {
    if (!is_assignable(stream.type(), kStreamTypeName)) {
        stream.release_kept_stream();
        return;
    }
    StreamStorage* storage = nullptr;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        storage = dynamic_cast<StreamStorage*>(stream.ext.get());
    }
    PyObjectRef file = stream.kept_stream.exchange(nullptr);
    if (storage) {
        std::lock_guard<std::mutex> lock(storage->mu);
        storage->closed = true;
        if (file || storage->over_file_object) storage->unread = Unread::Closed;
    }
    stream.disposed = true;
    const ObjectApiCallbacks* api = file ? object_api() : nullptr;
    if (api && api->release_object) api->release_object(file);
}

void close_content_streams(Object& o) {
    std::vector<ObjectPtr> held;
    {
        std::lock_guard<std::mutex> lock(o.mu);
        if (const PropertyStore* store = store_of(o))
            for (const Entry* e = store->begin(); e != store->end(); ++e)
                if (e->value.kind == Kind::Object && !e->value.null && e->value.obj) held.push_back(e->value.obj);
    }
    for (const ObjectPtr& stream : held) {
        StreamStorage* storage = nullptr;
        {
            std::lock_guard<std::mutex> lock(state_mutex());
            storage = dynamic_cast<StreamStorage*>(stream->ext.get());
        }
        bool over_file = false;
        if (storage) {
            std::lock_guard<std::mutex> lock(storage->mu);
            over_file = storage->over_file_object;
        }
        if (over_file) close_kept_stream(*stream);
    }
}

ManagedHandle closing_caller_stream(ManagedHandle owner, bool closes) {
    ObjectPtr o = owner && closes ? require(owner) : nullptr;
    if (o) set_bool(*o, "ClosesCallerStream", 1);
    return owner;
}

void close_caller_stream(Object& owner) {
    int64_t closes = 0;
    if (!int_of(owner, "ClosesCallerStream", &closes) || !closes) return;
    if (PyObjectRef file = owner.kept_stream.load()) {
        if (const streams_detail::PyStreamCallbacks* cb = streams_detail::py_stream_callbacks()) cb->close(file);
    } else if (ObjectPtr base = object_of(owner, "BaseStream")) {
        close_kept_stream(*base);
    }
}

bool put_stream_bytes(Object& stream, const std::vector<uint8_t>& bytes) {
    StreamStorage* storage = storage_of(stream);
    if (!storage) return false;
    std::lock_guard<std::mutex> lock(storage->mu);
    storage->bytes = bytes;
    storage->source = nullptr;
    storage->held = Value();
    storage->again = storage->made = storage->sized = false;
    storage->position = 0;
    ++storage->version;
    return true;
}

bool put_stream_bytes(Object& stream, std::vector<uint8_t>&& bytes) {
    StreamStorage* storage = storage_of(stream);
    if (!storage) return false;
    std::lock_guard<std::mutex> lock(storage->mu);
    storage->bytes = std::move(bytes);
    storage->source = nullptr;
    storage->held = Value();
    storage->again = storage->made = storage->sized = false;
    storage->position = 0;
    ++storage->version;
    return true;
}

bool put_stream_source(Object& stream, std::function<void(std::vector<uint8_t>*)> source, bool again) {
    StreamStorage* storage = storage_of(stream);
    if (!storage) return false;
    std::lock_guard<std::mutex> lock(storage->mu);
    storage->bytes.clear();
    storage->source = std::move(source);
    storage->held = Value();
    storage->again = again;
    storage->made = storage->sized = false;
    storage->position = 0;
    storage->source_version = ++storage->version;
    return true;
}

namespace {
// The bytes a stream's remaking source makes, for another object's deferred bytes.
class StreamSourceBytes : public BytesSource {
public:
    explicit StreamSourceBytes(std::function<void(std::vector<uint8_t>*)> source) : source_(std::move(source)) {}
    Units make() const override {
        Units bytes;
        source_(&bytes);
        return bytes;
    }

private:
    std::function<void(std::vector<uint8_t>*)> source_;
};
}  // namespace

bool stream_source_bytes(const Object& stream, Value* out) {
    if (stream.kept_stream.load() || stream.disposed.load()) return false;
    StreamStorage* storage = nullptr;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        storage = dynamic_cast<StreamStorage*>(stream.ext.get());
    }
    if (!storage) return false;
    std::function<void(std::vector<uint8_t>*)> source;
    {
        std::lock_guard<std::mutex> lock(storage->mu);
        if (!storage->source || storage->closed || storage->unread != Unread::No) return false;
        if (storage->held.kind == Kind::Bytes) {  // put_stream_value's, not made yet: the value itself
            *out = storage->held;
            return true;
        }
        if (!storage->again) return false;
        source = storage->source;
    }
    *out = Value::of_deferred_bytes(std::make_unique<StreamSourceBytes>(std::move(source)));
    return true;
}

bool put_stream_value(Object& stream, Value bytes) {
    if (bytes.kind != Kind::Bytes || bytes.null || !bytes.bytes) return false;
    StreamStorage* storage = storage_of(stream);
    if (!storage) return false;
    std::lock_guard<std::mutex> lock(storage->mu);
    storage->bytes.clear();
    storage->source = [copied = bytes](std::vector<uint8_t>* out) {
        out->assign(copied.bytes->data(), copied.bytes->data() + copied.bytes->size());
    };
    storage->held = std::move(bytes);
    storage->again = storage->made = storage->sized = false;
    storage->position = 0;
    storage->source_version = ++storage->version;
    return true;
}

bool stream_source_pending(const Object& stream) {
    StreamStorage* storage = nullptr;
    {
        std::lock_guard<std::mutex> lock(state_mutex());
        storage = dynamic_cast<StreamStorage*>(stream.ext.get());
    }
    if (!storage) return false;
    std::lock_guard<std::mutex> lock(storage->mu);
    return storage->source && !storage->made;
}

bool read_stream_bytes(const StreamArg* s, std::string* data) {
    return guarded<bool>(false, [&]() -> bool {
        if (!data) {
            raise_null("data");
            return false;
        }
        if (!s || !s->value) {
            raise_null("stream");
            return false;
        }
        if (s->kind == 0) {
            ObjectPtr keep;
            StreamStorage* storage = stream_of(s->value, &keep, true);
            if (!storage) return false;
            std::lock_guard<std::mutex> lock(storage->mu);
            std::size_t pos = static_cast<std::size_t>(storage->position);
            if (pos < storage->bytes.size())
                data->append(reinterpret_cast<const char*>(storage->bytes.data()) + pos, storage->bytes.size() - pos);
            storage->position = static_cast<int64_t>(std::max(pos, storage->bytes.size()));
            if (storage->again) let_go_locked(*storage);
            return true;
        }
        if (s->kind == 2) {
            const PyStreamCallbacks* cb = py_stream_callbacks();
            return cb && read_python(*cb, s->value, data);
        }
        raise_managed("ArgumentException", "The stream argument has kind " + std::to_string(s->kind) + ".");
        return false;
    });
}

bool keep_stream_source(Object& stream, const StreamArg* s) {
    return guarded<bool>(false, [&]() -> bool {
        if (!s || s->kind != 2 || !s->value) {
            raise_managed("ArgumentException", "A Python file object is expected. (Parameter 'stream')");
            return false;
        }
        const ObjectApiCallbacks* api = object_api();
        if (!api || !api->retain_object || !api->release_object) {
            refuse::no_object_api();
            return false;
        }
        StreamStorage* storage = is_assignable(stream.type(), kStreamTypeName) ? storage_of(stream) : nullptr;
        api->retain_object(s->value);
        stream.release_kept_stream();
        stream.kept_stream.store(s->value);
        if (storage) {
            std::lock_guard<std::mutex> lock(storage->mu);
            storage->over_file_object = true;
            storage->unread = Unread::No;
            storage->source = nullptr;
            storage->held = Value();
            storage->again = storage->made = storage->sized = false;
        }
        return true;
    });
}

bool content_bytes(const Object& stream, std::vector<uint8_t>* out) {
    uint64_t failed = t_failed_sources;
    if (stream_bytes(stream, out)) return true;
    out->clear();
    return t_failed_sources == failed;
}

bool state_text(const Object& o, std::string* out) {
    uint64_t failed = t_failed_sources;
    *out = save_state(o);
    return t_failed_sources == failed;
}

ObjectPtr copy_whole(const Object& o, const char* failure) {
    std::string state, saved;
    if (!state_text(o, &state)) return nullptr;
    ObjectPtr copy = new_object(o.type().c_str());
    if (!load_state(copy, state, &saved)) {
        raise_managed("InvalidOperationException", failure);
        return nullptr;
    }
    return copy;
}

bool state_pieces(const Object& o, const StatePut& put) {
    uint64_t failed = t_failed_sources;
    bool ok = save_state_in_pieces(o, kStatePiece, [&](const std::string& piece) {
        return t_failed_sources == failed && put(piece);
    });
    return ok && t_failed_sources == failed;
}

bool write_state_python(PyObjectRef file, const Object& o, std::size_t chunk, const std::function<bool()>& first,
                        int64_t* size) {
    const PyStreamCallbacks* cb = py_stream_callbacks();
    if (!cb) return false;
    int64_t written = 0;
    bool ok = state_pieces(o, [&](const std::string& piece) {
        if (written == 0 && ((first && !first()) || !python_writable(*cb, file))) return false;
        if (!write_python_piece(*cb, file, piece, chunk)) return false;
        written += static_cast<int64_t>(piece.size());
        return true;
    });
    if (!ok || cb->flush(file) < 0) return false;
    if (size) *size = written;
    return true;
}

StateFile write_state_file(const Object& o, const std::function<std::FILE*()>& open, std::FILE** f, int* err) {
    *f = nullptr;
    bool failed = false;
    bool ok = false;
    try {
        ok = state_pieces(o, [&](const std::string& piece) {
            if (!*f && !(*f = open())) return false;
            if (std::fwrite(piece.data(), 1, piece.size(), *f) == piece.size()) return true;
            *err = errno;
            failed = true;
            return false;
        });
    } catch (...) {
        if (*f) std::fclose(*f);  // a save that could not be made (no memory) closes what it opened
        *f = nullptr;
        throw;
    }
    if (ok) return StateFile::Written;
    if (failed) return StateFile::Failed;
    if (*f) std::fclose(*f);
    *f = nullptr;
    return StateFile::NotWritten;
}

// The storage of a stream object that can take bytes: raises for another type and
// for a closed stream; a kept file object is read first.
static StreamStorage* writable_storage(Object& stream) {
    StreamStorage* storage = storage_of(stream);
    if (storage && is_closed(stream, *storage)) {
        raise_closed();
        return nullptr;
    }
    if (storage && !settle(stream, *storage)) return nullptr;
    return storage;
}

bool write_object_stream_bytes(Object& stream, const std::string& data) {
    return guarded<bool>(false, [&]() -> bool {
        StreamStorage* storage = writable_storage(stream);
        return storage && store_bytes(*storage, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    });
}

bool write_python_bytes(PyObjectRef file, const std::string& data) {
    return guarded<bool>(false, [&]() -> bool {
        if (!file) {
            raise_null("stream");
            return false;
        }
        const PyStreamCallbacks* cb = py_stream_callbacks();
        return cb && write_python(*cb, file, data);
    });
}

int64_t stream_position(const StreamArg* s) {
    return guarded<int64_t>(-1, [&]() -> int64_t {
        if (!s || !s->value) {
            raise_null("stream");
            return -1;
        }
        if (s->kind == 0) {
            ObjectPtr keep;
            StreamStorage* storage = stream_of(s->value, &keep, true);
            if (!storage) return -1;
            std::lock_guard<std::mutex> lock(storage->mu);
            return storage->position;
        }
        const PyStreamCallbacks* cb = s->kind == 2 ? py_stream_callbacks() : nullptr;
        if (s->kind != 2) raise_managed("ArgumentException", "The stream argument has kind " + std::to_string(s->kind) + ".");
        return cb ? cb->position(s->value) : -1;
    });
}

bool replace_object_stream_bytes(Object& stream, int64_t start, const std::string& data) {
    return guarded<bool>(false, [&]() -> bool {
        StreamStorage* storage = writable_storage(stream);
        if (!storage) return false;
        {
            std::lock_guard<std::mutex> lock(storage->mu);
            own_locked(*storage);
            storage->bytes.resize(static_cast<std::size_t>(std::max<int64_t>(start, 0)), 0);
            storage->position = static_cast<int64_t>(storage->bytes.size());
            ++storage->version;
        }
        return store_bytes(*storage, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    });
}

bool replace_python_bytes(PyObjectRef file, int64_t start, const std::string& data) {
    return guarded<bool>(false, [&]() -> bool {
        const PyStreamCallbacks* cb = py_stream_callbacks();
        if (!cb) return false;
        if (cb->seek(file, start, 0) < 0) return false;
        if (!write_python(*cb, file, data, kStateWriteChunk)) return false;
        return cb->set_length(file, start + static_cast<int64_t>(data.size())) >= 0;
    });
}

bool replace_python_state(PyObjectRef file, int64_t start, const Object& o) {
    return guarded<bool>(false, [&]() -> bool {
        const PyStreamCallbacks* cb = py_stream_callbacks();
        if (!cb) return false;
        auto cut = [&] { return replace_python_bytes(file, start, std::string()) && cb->seek(file, start, 0) >= 0; };
        int64_t size = 0;
        return write_state_python(file, o, kStateWriteChunk, cut, &size) && cb->set_length(file, start + size) >= 0;
    });
}

bool write_state_stream(const StreamArg* s, const Object& o) {
    return guarded<bool>(false, [&]() -> bool {
        if (s && s->value && s->kind == 2) return write_state_python(s->value, o, kStateWriteChunk, nullptr, nullptr);
        return write_stream_bytes(s, save_state(o));
    });
}

std::FILE* create_file(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) raise_path_error(errno, name, false);
    return f;
}

bool write_stream_bytes(const StreamArg* s, const std::string& data) {
    return guarded<bool>(false, [&]() -> bool {
        if (!s || !s->value) {
            raise_null("stream");
            return false;
        }
        if (s->kind == 0) {
            ObjectPtr keep = require(s->value);
            return keep && write_object_stream_bytes(*keep, data);
        }
        if (s->kind == 2) return write_python_bytes(s->value, data);
        raise_managed("ArgumentException", "The stream argument has kind " + std::to_string(s->kind) + ".");
        return false;
    });
}

bool write_stream_text(const StreamArg* s, std::string_view head, std::string_view rest) {
    return guarded<bool>(false, [&]() -> bool {
        if (!s || !s->value) {
            raise_null("stream");
            return false;
        }
        if (s->kind == 0) {
            ObjectPtr keep = require(s->value);
            StreamStorage* storage = keep ? writable_storage(*keep) : nullptr;
            if (!storage) return false;
            std::string joined;
            if (!head.empty()) rest = joined.append(head).append(rest);
            return store_bytes(*storage, reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
        }
        if (s->kind != 2) {
            raise_managed("ArgumentException", "The stream argument has kind " + std::to_string(s->kind) + ".");
            return false;
        }
        // the head (a text made for this save) in pieces as other writes, the kept text in one "Write"
        // (more only where the file takes less): an io.BytesIO then copies it once into a
        // buffer of its size, where pieces would make it grow, and copy what it holds, about
        // once a piece
        // (an empty text is one write of no bytes: the file still sees the save)
        const PyStreamCallbacks* cb = py_stream_callbacks();
        static const uint8_t kNone = 0;
        return cb && python_writable(*cb, s->value) && write_python_piece(*cb, s->value, head, kStreamChunk) &&
               write_python_piece(*cb, s->value, rest, INT32_MAX) &&
               (!head.empty() || !rest.empty() || cb->write(s->value, &kNone, 0) >= 0) && cb->flush(s->value) >= 0;
    });
}

bool peek_stream_bytes(const StreamArg* s, std::string* data) {
    return guarded<bool>(false, [&]() -> bool {
        if (!data) {
            raise_null("data");
            return false;
        }
        if (s && s->value && s->kind == 0) {
            ObjectPtr keep;
            StreamStorage* storage = stream_of(s->value, &keep, true);
            if (!storage) return false;
            std::lock_guard<std::mutex> lock(storage->mu);
            std::size_t pos = static_cast<std::size_t>(storage->position);
            data->clear();
            if (pos < storage->bytes.size())
                data->assign(reinterpret_cast<const char*>(storage->bytes.data()) + pos, storage->bytes.size() - pos);
            return true;
        }
        if (!s || !s->value || s->kind != 2) return read_stream_bytes(s, data);
        const PyStreamCallbacks* cb = py_stream_callbacks();
        if (!cb) return false;
        // A stream that cannot seek is read as it is: its position cannot be put back.
        int32_t seekable = cb->can_seek ? cb->can_seek(s->value) : 0;
        if (seekable < 0) return false;
        int64_t start = seekable == 1 && cb->position ? cb->position(s->value) : -1;
        if (seekable == 1 && start < 0) return false;
        if (!read_stream_bytes(s, data)) return false;
        return start < 0 || (cb->seek && cb->seek(s->value, start, 0) >= 0);
    });
}

bool read_object_stream_at(Object& stream, int64_t offset, std::size_t max, std::string* out) {
    return guarded<bool>(false, [&]() -> bool {
        out->clear();
        StreamStorage* storage = storage_of(stream);
        if (!storage) return false;
        if (is_closed(stream, *storage)) {
            raise_closed();
            return false;
        }
        fill(*storage);
        std::lock_guard<std::mutex> lock(storage->mu);
        std::size_t at = static_cast<std::size_t>(std::max<int64_t>(offset, 0));
        if (at < storage->bytes.size())
            out->assign(reinterpret_cast<const char*>(storage->bytes.data()) + at,
                        std::min(max, storage->bytes.size() - at));
        return true;
    });
}

int32_t python_can_seek(PyObjectRef file) {
    return guarded<int32_t>(-1, [&]() -> int32_t {
        const PyStreamCallbacks* cb = py_stream_callbacks();
        if (!cb) return -1;
        if (!cb->can_seek || !cb->seek) return 0;
        int32_t readable = cb->can_read(file);
        if (readable <= 0) {
            if (readable == 0) raise_managed("NotSupportedException", "Stream does not support reading.");
            return -1;
        }
        return cb->can_seek(file);
    });
}

bool read_python_at(PyObjectRef file, int64_t offset, std::size_t max, std::string* out, std::size_t keep) {
    return guarded<bool>(false, [&]() -> bool {
        const PyStreamCallbacks* cb = py_stream_callbacks();
        if (!cb || !cb->seek || cb->seek(file, offset, 0) < 0) {
            if (cb && !cb->seek) raise_managed("NotSupportedException", "Stream does not support seeking.");
            out->clear();
            return false;
        }
        out->resize(keep + max);  // on a text of that size already (a piece of a loop reused), no fill
        std::size_t got = 0;
        while (got < max) {
            int32_t want = static_cast<int32_t>(std::min<std::size_t>(max - got, INT32_MAX));
            int32_t n = cb->read(file, reinterpret_cast<uint8_t*>(&(*out)[keep + got]), want);
            if (n < 0) {
                out->clear();
                return false;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(std::min(n, want));
        }
        out->resize(keep + got);
        return true;
    });
}

}  // namespace model
}  // namespace tarvex_ref
