// The generic object model behind generated class entries: managed types
// (name, base, interfaces, kind) with real assignability, a property store on
// every object, one static object per type, scripted method results, casts,
// reflection and enumerations.
//
// A generated source registers its types and entries at static initialisation:
//
//   static const char* const kMailIfaces[] = {"Tarvex.Email.IMessage", nullptr};
//   static const model::TypeDef kTypes[] = {
//       {"Tarvex.Email.MailMessage", "System.Object", kMailIfaces, model::kClass},
//   };
//   static const model::TypeTable kTypeReg(kTypes);
//
// and its entries call the functions below after Call(...).begin():
//
//   ObjectPtr o = require(h); if (!o) return nullptr;
//   return model::get_string(*o, "Subject");
//
// Conventions: every function validates its pointers (a null type or property
// name, out slot or record raises ArgumentException) and a bad handle raises
// like require(); after a raise the function returns its neutral value (null,
// 0, false; status functions -1 where the contract says "-1 with an error
// pending", else 0). No C++ exception leaves these functions. Python callbacks
// are never called while a lock is held.
#ifndef TARVEX_REFCLR_MODEL_H
#define TARVEX_REFCLR_MODEL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interop_abi.h"
#include "core/registry.h"
#include "objects/property_store.h"
#include "objects/saved_state.h"

namespace tarvex_ref {
namespace model {

// ---- types --------------------------------------------------------------------------
enum TypeKind : int32_t { kClass = 0, kInterface = 1, kStatic = 2, kEnum = 3 };

struct TypeDef {
    const char* name;               // managed full name
    const char* base;               // managed full name of the base class, or null
    const char* const* interfaces;  // null-terminated array of interface names, or null
    TypeKind kind;
};

// Registers types; a later registration of the same name replaces it. The
// strings are copied.
void register_types(const TypeDef* defs, std::size_t count);

struct TypeTable {
    template <std::size_t N>
    explicit TypeTable(const TypeDef (&defs)[N]) {
        register_types(defs, N);
    }
};

// True when the type is registered; *kind is set then (kind may be null).
bool find_type(const std::string& type_name, TypeKind* kind = nullptr);

// True when a value of from_type may be used as to_type: the same name, any
// type to "System.Object", or to_type reached from from_type through bases and
// interfaces (an interface's interfaces too), transitively.
bool is_assignable(const std::string& from_type, const std::string& to_type);
// The same for a target named by a C string (no text is made for it).
bool is_assignable(const std::string& from_type, const char* to_type);

// A key equal for all objects of one managed type name and distinct between
// names; stable for the life of the process.
void* type_key(const std::string& type_name);
// The name a key stands for; "" for null or a pointer type_key never gave.
std::string type_key_name(const void* key);

// ---- objects --------------------------------------------------------------------------
// The one static object of a type (holds its static properties); made on first
// use and kept for the life of the process. Null only when out of memory.
ObjectPtr static_object(const std::string& type_name);

// A new "System.RuntimeType" object describing type_name (text = type_name).
ObjectPtr runtime_type(const std::string& type_name);

// Copies the property store of from into to (stored objects are shared).
void copy_properties(const Object& from, Object& to);

// New object of that type and a handle to it; null (ArgumentException) for a null name.
ManagedHandle construct(const char* type_name);
// construct, and when s is a Python file object (kind 2) the new object keeps it
// for later calls with one reference (Object::kept_stream).
ManagedHandle construct_keeping_stream(const char* type_name, const StreamArg* s);

// ---- properties -----------------------------------------------------------------------
// Each property keeps the kind it was set with; reading it as another kind
// raises InvalidCastException. Never set: strings and bytes are None, numbers
// 0, bools false, dates 0, guids and decimals zero, objects see get_object.

// A new str (str builder), or a new reference to None (object API callbacks)
// when never set or set to None. Null with InvalidOperationException without the callback.
PyObjectRef get_string(Object& o, const char* prop);
// Stores the text as UTF-16; a view of length -1 stores None.
void set_string(Object& o, const char* prop, const UnicodeView* value);

uint8_t get_bool(Object& o, const char* prop);
void set_bool(Object& o, const char* prop, uint8_t value);  // stored as 0 or 1

// Int32, Int64, UInt16, UInt32 and enumeration properties: int64 storage. Never set: 0, or
// `unset` (the first member of an enumeration that has no member of value 0).
int64_t get_int(Object& o, const char* prop);
int64_t get_int(Object& o, const char* prop, int64_t unset);
void set_int(Object& o, const char* prop, int64_t value);

double get_double(Object& o, const char* prop);
void set_double(Object& o, const char* prop, double value);

// *out = {value, 0}; 1, or 0 after a raise.
int32_t get_datetime(Object& o, const char* prop, DateTimeRecord* out);
void set_datetime(Object& o, const char* prop, int64_t value);

int32_t get_guid(Object& o, const char* prop, GuidValue* out);  // 1, or 0 after a raise
void set_guid(Object& o, const char* prop, const GuidValue* value);

int32_t get_decimal(Object& o, const char* prop, DecimalValue* out);  // 1, or 0 after a raise
void set_decimal(Object& o, const char* prop, const DecimalValue* value);

// A new bytearray (bytes builder), or a new reference to None when never set or set to None.
PyObjectRef get_bytes(Object& o, const char* prop);
// Copies the bytes; a null payload or length -1 stores None.
void set_bytes(Object& o, const char* prop, const ByteArrayPayload* value);

// A listing is an information object a server or a store gave for one of its messages: what
// it answered at that time. Its object getters (get_object, get_typed, get_result_record) give
// objects of its own, never the stored ones it was made sharing: at the first of them every
// object it holds is replaced by a copy (one graph, so objects it holds twice stay one), made
// then and not when it is listed, so a listing costs no copy for what is never read. The kinds
// are the types assignable to one of kListingTypes.
bool is_listing(const Object& o);
// Whether a kept listing may be given again by a later listing: not disposed, and none of its
// objects given out (what was done to them is no part of what the server answers).
bool listing_reusable(const Object& o);

// A NEW handle to the stored object. Never set and declared_type a registered
// kClass type: an object of declared_type is made, stored and returned. Never
// set otherwise, or set to null: null (no raise).
ManagedHandle get_object(Object& o, const char* prop, const char* declared_type);
// Stores the handle's object (validated); a null handle stores null.
void set_object(Object& o, const char* prop, ManagedHandle value);

// Interface- and polymorphic-typed properties: *out = {new handle, type_key of
// the object's dynamic type}, or {null, null}; made on first use as get_object.
// 1, or 0 after a raise.
int32_t get_typed(Object& o, const char* prop, const char* declared_type, TypedHandle* out);
// Stores the record's object (validated); a null handle stores null.
void set_record(Object& o, const char* prop, const ObjectArg* value);
// *out = {1, new handle, type_key of the dynamic type}, or {0, null, null} for
// null; made on first use as get_object. 1, or 0 after a raise.
int32_t get_result_record(Object& o, const char* prop, const char* declared_type, ResultRecord* out);

// ---- C++ access to the property store (hand-written behaviour; no Python callbacks) ----
// The text of a String property; false when never set, None, or of another kind.
bool text_of(Object& o, const char* prop, std::u16string* out);
void put_text(Object& o, const char* prop, const std::u16string* value);  // null: None
// Stores a text whose units the source makes when they are first read (a write as put_text;
// the making of the units later is none).
void put_deferred_text(Object& o, const char* prop, std::unique_ptr<const TextSource> source);
// True while such a text's units are not made yet.
bool text_pending(Object& o, const char* prop);
// The bytes of a Byte[] property; false when never set, None, or of another kind.
bool bytes_of(Object& o, const char* prop, std::vector<uint8_t>* out);
void put_bytes(Object& o, const char* prop, const std::vector<uint8_t>* value);  // null: None
// True when the store holds the property (set, kept, loaded or copied; None included): what a
// read-only property's getter answers; one never written refuses.
bool written(Object& o, const char* prop);
// An integer, bool or DateTime property's value; false when never set or of another kind.
bool int_of(Object& o, const char* prop, int64_t* out);
// The stored object; null when never set, null, or of another kind.
ObjectPtr object_of(Object& o, const char* prop);
// Whether o has a property whose name begins with `prefix`; `names` (interned) are all the names
// of that prefix the caller stores. The store's order is left as it is: a store in name order is
// searched for the prefix, one holding names taken at its end is asked for each of `names`
// through their hash (sorting them in would cost a walk of the store).
bool has_prefixed(Object& o, std::string_view prefix, const std::vector<const std::string*>& names);
// The stored object; when there is none, a new object of type_name is stored and returned.
ObjectPtr child_of(Object& o, const char* prop, const char* type_name);
void put_object(Object& o, const char* prop, const ObjectPtr& value);  // null: null
// What the graph reached from an object was at a read (object_mark.cpp): each object reached
// with its counts of changes and of fills (note_change, note_fill), and each stream's content
// counts. It is as read while no object of it changed: every write to a property, an element or
// a type moves its object's count, so equal counts leave the same objects reached. An object a
// read made since for a property never set is as none while it holds nothing; a content not
// held here (a kept file object not read yet, a Python element) is never as read.
struct GraphStamp {
    struct Seen {
        ObjectPtr object;
        uint32_t changes;
        uint8_t fills;
        int32_t stream = -1;  // its content's mark in `streams`, for a stream object
    };
    std::vector<Seen> seen;
    std::vector<std::pair<uint64_t, uint64_t>> streams;  // stream_counts
    bool unknown = false;
    bool held = false;  // whether the first object holds anything (a property, element, content or member value)
};
// The stamp of the graph reached from o; `skip` (an interned name, or null): a property of o
// left out with all it reaches.
void stamp_graph(const ObjectPtr& o, GraphStamp* out, const std::string* skip = nullptr);
// Whether nothing of the stamped graph changed since (`skip` as stamped).
bool as_read(const GraphStamp& s, const std::string* skip = nullptr);
// Whether o holds anything, as GraphStamp::held tells.
bool holds_anything(const Object& o);

// One property of an object as read: its value (text and bytes shared) and, for an object,
// the stamp of its graph. Kept in name order; an object holding nothing is left out.
struct PropertyStamp {
    const std::string* name;  // interned
    Value value;
    GraphStamp graph;
    bool changed = false;  // stands for a change made before it was taken (a copy's of its original's)
};
// `apart` (or null) names properties left out of both.
void stamp_properties(const Object& o, std::vector<PropertyStamp>* out, bool (*apart)(const std::string&) = nullptr);
// The names (interned, in name order) of o's properties that are not as `read` has them: a
// value other than read's (texts and bytes by content), an object other or changed, one read
// and gone, one new (but an object holding nothing).
void changed_properties(const Object& o, const std::vector<PropertyStamp>& read, std::vector<const std::string*>* out,
                        bool (*apart)(const std::string&) = nullptr);

// A copy of the object graph reached from o (save_state, then load_state).
ObjectPtr copy_graph(const Object& o);

// ---- streams (streams.cpp); the saved state itself is declared in saved_state.h ----------
// Managed stream objects: any object whose type is assignable to
// "System.IO.Stream" ("System.IO.Stream" and "System.IO.MemoryStream" are
// registered) gets byte storage on first use: a readable, writable, seekable
// byte store with a position, closed by "Close" or by ObjectHost "Dispose".
// The "Tarvex.Glimmex.Interop.SiApiStream" entries work on it.
constexpr const char* kStreamTypeName = "System.IO.Stream";
// The bytes of a stream object's storage (false when it has none), and storage of those
// bytes given to a stream object (position 0); save_state carries them as an "x" line.
bool stream_bytes(const Object& stream, std::vector<uint8_t>* out);
// The content of a stream object: its bytes, none for one without storage (never written);
// false only after a raise or a failed callback (a kept file object that could not be read, a
// closed stream), so a content that is not known is never taken as empty.
bool content_bytes(const Object& stream, std::vector<uint8_t>* out);
bool put_stream_bytes(Object& stream, const std::vector<uint8_t>& bytes);
// Counts of a stream object's content that change with every write of it: its count of changes
// (UINT64_MAX for one without storage, never written) and its size (UINT64_MAX for bytes made
// from a source); false for a content not held here (a kept file object not read yet, a closed
// or disposed stream, a failed read).
bool stream_counts(const Object& stream, uint64_t* version, uint64_t* size);
bool put_stream_bytes(Object& stream, std::vector<uint8_t>&& bytes);  // the bytes moved in
// A stream object (position 0) whose bytes `source` makes when its content is first needed
// (a read, its length, stream_bytes, a seek from the end): a part of a read message is decoded
// so only when it is read. Its counts are the same before and after the bytes are made.
// `again`: the source makes the same bytes at every call, and the stream keeps them only
// while a read is under way: they are let go once read to their end, and stream_bytes makes
// them for its caller alone, until a change makes them the stream's own.
bool put_stream_source(Object& stream, std::function<void(std::vector<uint8_t>*)> source, bool again = false);
// For such a stream whose source makes its bytes again (and unchanged since): bytes whose
// units that source makes when they are first read (Value::of_deferred_bytes), which keep them;
// false for any other stream.
bool stream_source_bytes(const Object& stream, Value* out);
// A stream object (position 0) whose content is a bytes value's (another object's, shared, not
// copied): its bytes are copied out of the value when the content is first needed, and kept
// (deferred bytes are made then); until then stream_source_bytes gives the value itself. False
// for a value that is no bytes (the stream untouched).
bool put_stream_value(Object& stream, Value bytes);
// True while such a stream holds no bytes of its source's (not made yet, or let go again).
bool stream_source_pending(const Object& stream);
// A stream object whose content is a Python file object (StreamArg kind 2), kept with one
// reference (Object::kept_stream) and read, from its position then to its end, when the
// content is first needed: the SiApiStream entries that touch the bytes (not Close, Flush or
// the capability queries), stream_bytes (save_state), and the stream forms of save and load.
// The reference is given back after that read, at Dispose, or when the object dies. A read
// that fails raises then (or leaves the Python error pending), and every later use of the
// stream raises NotSupportedException: its content is not known, so it never reads as empty.
// False after raising (a null or non-Python argument, no object API callbacks).
bool keep_stream_source(Object& stream, const StreamArg* s);
// Dispose of a stream object: closed, its kept file object's reference given back; when it was
// made over a file object, a later use of its content (a save too) raises
// ObjectDisposedException, whether the content was read before or not (never empty bytes).
void close_kept_stream(Object& stream);
// Dispose of an object that holds content streams (an attachment, a view): every stream its
// properties hold that was made over a Python file object is closed with it, as the managed
// library disposes the content stream with its owner.
void close_content_streams(Object& o);
// A reader or writer over a caller's stream whose leave_open is false (`closes`) closes that
// stream (its kept Python file object, or the managed stream it holds) at Dispose; the owner
// given back.
ManagedHandle closing_caller_stream(ManagedHandle owner, bool closes);
void close_caller_stream(Object& owner);  // Dispose: the caller's stream closed when so marked
// save_state(o) into *out; false when reading a kept file object's content failed on the
// way (its error is pending, so nothing more may call into Python).
bool state_text(const Object& o, std::string* out);
// A new object of o's type holding a copy of o's whole graph, its kept content streams read
// now (a clone, a conversion, a copy a client stores); null after a raise: a failed read (its
// error pending), or InvalidOperationException `failure` when the state does not load back.
ObjectPtr copy_whole(const Object& o, const char* failure);
// state_text's rule over save_state_in_pieces (kStatePiece): once reading a kept file object's
// content has failed on the way, put is not called again and the result is false.
bool state_pieces(const Object& o, const StatePut& put);
// The state of o written to a Python file object from its position as it is made
// (state_pieces): at the first piece `first` (when given; false stops), then "CanWrite" must
// answer 1; each piece in "Write" calls of at most chunk bytes; at the end "Flush". *size (when
// given) gets the bytes written. False after a raise or a failed callback.
bool write_state_python(PyObjectRef file, const Object& o, std::size_t chunk, const std::function<bool()>& first,
                        int64_t* size);
// The state of o written to a file as it is made (state_pieces): open() runs at the first piece,
// so a state that cannot be made leaves the file untouched as a whole save did; it gives the
// file or null after raising. Written: every piece is in *f, open (the caller closes it).
// NotWritten: a raise or a failed read (*f, when it was opened, is closed). Failed: a write
// failed with *err (*f still open).
enum class StateFile { Written, NotWritten, Failed };
StateFile write_state_file(const Object& o, const std::function<std::FILE*()>& open, std::FILE** f, int* err);

// The piece size of other reads and writes of a Python file object (read_python, write_python).
constexpr int32_t kStreamChunk = 81920;
// The largest "Write" of a save or a store's write-back to a Python file object
// (write_state_python, replace_python_bytes, replace_python_state): 1 MB, a view of the
// state (no copy on this side). A large save makes a few hundred times fewer calls than
// 80 KB pieces did, and 1 MB is what the extension keeps as its reused buffer for a
// file object that is not an io.BytesIO, so such a write is copied into memory it owns
// without a new allocation per call.
constexpr std::size_t kStateWriteChunk = std::size_t(1) << 20;

// Raw bytes through the same roads (the MBOX reader and writer, the storage converter).
// Reading a stream argument takes the rest of it (kind 0 from its position, kind 2 by
// "CanRead" and "Read"); writing appends at the position (kind 2 by "CanWrite", "Write"
// and "Flush"). A file is read whole; written whole, or appended to with `append`. Each
// returns false after a raise or a failed callback (its Python error pending).
bool read_stream_bytes(const StreamArg* s, std::string* data);
// read_stream_bytes, then the stream is put back where it was (kind 0 always, kind 2
// when "CanSeek" answers 1, by "Position" and "Seek").
bool peek_stream_bytes(const StreamArg* s, std::string* data);
bool write_stream_bytes(const StreamArg* s, const std::string& data);
// A managed stream object (kept by a writer) and a Python file object (Object::kept_stream).
bool write_object_stream_bytes(Object& stream, const std::string& data);
bool write_python_bytes(PyObjectRef file, const std::string& data);
// The position of a stream argument (kind 0 the managed stream's, kind 2 by "Position");
// -1 after a raise or a failed callback.
int64_t stream_position(const StreamArg* s);
// The bytes from `start` on become `data`: the managed stream is cut there and written;
// the Python file object is sought there ("Seek"), written, and cut after it ("SetLength").
bool replace_object_stream_bytes(Object& stream, int64_t start, const std::string& data);
bool replace_python_bytes(PyObjectRef file, int64_t start, const std::string& data);
// replace_python_bytes with the state of o, written as it is made: the stream is cut at start
// before the first piece ("Seek", "SetLength"), sought there again, written in "Write" calls of
// at most kStateWriteChunk bytes and cut after the state. False after a raise or a failed callback.
bool replace_python_state(PyObjectRef file, int64_t start, const Object& o);
// write_stream_bytes with the state of o: to a Python file object as it is made
// (write_state_python, kStateWriteChunk), to a managed stream whole.
bool write_state_stream(const StreamArg* s, const Object& o);
// A file opened for writing ("wb"): made or truncated; null after raising the error a failed
// open of a file to write raises.
std::FILE* create_file(const std::string& name);
// Up to `max` bytes from `offset` on (fewer at the end), without reading the rest: a managed
// stream's storage (its position unchanged), a Python file object ("Seek", then "Read"), a
// file. False after a raise or a failed callback. *out is replaced; one already `max` bytes long
// (a piece of a loop reused) is read into without being filled first. With `keep`, the first
// `keep` bytes of *out stay and the bytes read follow them.
bool read_object_stream_at(Object& stream, int64_t offset, std::size_t max, std::string* out);
bool read_python_at(PyObjectRef file, int64_t offset, std::size_t max, std::string* out, std::size_t keep = 0);
bool read_file_at(const std::string& name, int64_t offset, std::size_t max, std::string* out, std::size_t keep = 0);
// Whether a Python file object can be read at an offset: "CanRead" must answer 1 (0 raises
// NotSupportedException), then "CanSeek"'s answer; -1 after a raise or a failed callback.
int32_t python_can_seek(PyObjectRef file);
// A file name argument as UTF-8 (null, empty, NUL-holding or bad text raise); then the file.
bool path_text(const UnicodeView* path, std::string* out);
bool read_file_bytes(const std::string& name, std::string* data);
bool write_file_bytes(const std::string& name, const std::string& data, bool append);
// The text `head` then `rest` (a view of text kept elsewhere), written as write_stream_bytes and
// write_file_bytes write one text, but to a Python file object `head` in "Write" calls of at
// most kStreamChunk bytes and `rest` in one (more where the file takes fewer bytes). False
// after a raise or a failed callback.
bool write_stream_text(const StreamArg* s, std::string_view head, std::string_view rest);
bool write_file_text(const std::string& name, std::string_view head, std::string_view rest);

// ---- method results (scripts: tarvex_ref_script_next, per entry of c) --------------
// Script "handle": a new handle to the scripted object; "type": a new object
// of that type; otherwise a new object of declared_type.
ManagedHandle result_object(const Call& c, const char* declared_type);
// A new object of `type` with the string properties Name = name and CanonicalName = prefix
// followed by name (a descriptor constant).
ObjectPtr named_object(const char* type, const char* name, const char* prefix);
// result_object, except that an object made for declared_type (no script) gets
// the string properties Name = name and CanonicalName = prefix followed by name.
ManagedHandle named_result_object(const Call& c, const char* declared_type, const char* name,
                                  const char* prefix);
// Script "string": its text (NULL text: None); script "null": no object at all
// (a null result without a raise); otherwise "" (new str).
PyObjectRef result_string(const Call& c);
// The same with the text `dflt` (UTF-8) in place of "": a constant's value.
PyObjectRef result_string(const Call& c, const char* dflt);
// Script "int": its value; otherwise dflt.
int64_t result_int(const Call& c, int64_t dflt = 0);
// Script "int": value != 0; otherwise false.
uint8_t result_bool(const Call& c);
// Script "int": its text parsed as a double when given, else its value; otherwise 0.
double result_double(const Call& c);
// Script "int": *out = {value, 0}; otherwise {0, 0}. 1, or 0 after a raise.
int32_t result_datetime(const Call& c, DateTimeRecord* out);
// The object as result_object, with the type_key of its dynamic type; script "null":
// the zeroed record {null, null} (a null result). 1; a raise leaves the record
// zeroed and the error pending.
int32_t result_typed(const Call& c, const char* declared_type, TypedHandle* out);
// Kind from script "kind" (default 1). Kinds 0 and 1: the object as
// result_object, type_key of declared_type (0) or of the dynamic type (1).
// Kind 2: value is a borrowed None. Other kinds pass through with the object
// (so the bridge's refusal can be tested). Script "null": the zeroed record
// {0, null, null} (a null result). 1, or 0 after a raise.
int32_t result_record(const Call& c, const char* declared_type, ResultRecord* out);

// ---- casts and reflection ------------------------------------------------------------
// *out = new handle of a new RuntimeType object describing type_name; 1, or 0 after a raise.
int32_t type_of(const char* type_name, ManagedHandle* out);
// None source: 0. The object assignable to target: *out = a new handle to
// the same object, 1. Otherwise 0. -1 after a raise (bad handle, null pointer).
int32_t cast_record(const char* target, const ObjectArg* source, ManagedHandle* out);
int32_t cast_handle(const char* target, ManagedHandle source, ManagedHandle* out);
// Script "assignable" of the current entry first; then whether the object's
// dynamic type is assignable to target; None: 0. 0 after a raise.
int32_t is_assignable_handle(const char* target, ManagedHandle source);
int32_t is_assignable_record(const char* target, const ObjectArg* source);
// Assignable: *out = a new handle, 1. Otherwise InvalidCastException and 0.
int32_t reinterpret(const char* target, ManagedHandle object, ManagedHandle* out);

// ---- enumerations (objects of an enum type carry Object::enum_value) ---------------
// Boxed member of enum_type: *out = its value, 1; None or another type: 0; -1 after a raise.
// Each has an int32 and an int64 form (and a uint8 form for the out slots of byte-based
// enumerations): the value crosses as the enumeration's width.
int32_t enum_cast_record(const char* enum_type, const ObjectArg* source, int32_t* out);
int32_t enum_cast_record(const char* enum_type, const ObjectArg* source, int64_t* out);
int32_t enum_cast_record(const char* enum_type, const ObjectArg* source, uint8_t* out);
int32_t enum_cast_handle(const char* enum_type, ManagedHandle source, int32_t* out);
int32_t enum_cast_handle(const char* enum_type, ManagedHandle source, int64_t* out);
int32_t enum_cast_handle(const char* enum_type, ManagedHandle source, uint8_t* out);
// Boxed member of enum_type: *out = value, 1; otherwise InvalidCastException and 0.
int32_t enum_reinterpret(const char* enum_type, ManagedHandle object, int32_t* out);
int32_t enum_reinterpret(const char* enum_type, ManagedHandle object, int64_t* out);
int32_t enum_reinterpret(const char* enum_type, ManagedHandle object, uint8_t* out);
// *out = new handle of a new boxed member of enum_type with that value; 1, or 0 after a raise.
int32_t enum_as_uni_enum(const char* enum_type, int32_t value, ManagedHandle* out);
int32_t enum_as_uni_enum(const char* enum_type, int64_t value, ManagedHandle* out);
// *out = new handle of a RuntimeType object describing enum_type; 1, or 0 after a raise.
int32_t enum_get_type(const char* enum_type, int32_t value, ManagedHandle* out);
int32_t enum_get_type(const char* enum_type, int64_t value, ManagedHandle* out);

}  // namespace model
}  // namespace tarvex_ref

#endif
