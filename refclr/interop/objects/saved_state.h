// The saved state of an object graph (saved_state.cpp): the text save_state writes and
// load_state reads, a load read in pieces from a source, and save and load through a stream
// argument or a file name. model.h includes it, so every user of the object model has it.
#ifndef TARVEX_REFCLR_SAVED_STATE_H
#define TARVEX_REFCLR_SAVED_STATE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "interop_abi.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace model {

// The state of the object graph reached from o, as text: every object met
// through object properties and object elements of list storage (each once,
// so shared objects and cycles are kept), numbered in the order first met
// (properties in name order, then elements in order). Per object: its dynamic
// type, its properties of every kind (object properties as references), the
// member value of an enumeration object and its list storage (Python-object
// elements are saved as null). Deterministic.
//   TarvexRefObject 2
//   object 0 <type>          one block per object, the root first
//   s <name> u<hex units>    (b, i, t, d, g, m, y as well; "-" for None)
//   o <name> <n or ->        an object property
//   v <value>                the member value of an enumeration object
//   list                     list storage follows: e n | e i <v> | e t <v> |
//   e o <n or ->             e s u<hex> | e y x<hex> | e o <n>
//   end
std::string save_state(const Object& o);
// save_state(o) handed to put in pieces as it is made: a piece once the text reaches `piece`
// bytes, given between objects with no object's lock held (so put may call into Python), and
// the rest at the end; the pieces joined are save_state(o), and a large state is never held
// whole. False as soon as put returns false (nothing more is made or given).
using StatePut = std::function<bool(const std::string& piece)>;
bool save_state_in_pieces(const Object& o, std::size_t piece, const StatePut& put);
// The piece size of a save written to a file or a Python file object: a state smaller than
// this is made whole before the first byte is written, as a whole save would.
constexpr std::size_t kStatePiece = std::size_t(4) << 20;
// Reads text made by save_state (or the one-object text "TarvexRefObject 1",
// "type <name>", properties, "end") into root: its property store is replaced
// and, when the text holds list storage for it, its elements; the other objects
// are made anew. *saved_type receives the root's saved type. False for
// malformed text (nothing raised, root unchanged).
bool load_state(const ObjectPtr& root, const std::string& text, std::string* saved_type);
// Saved state read in pieces: read(to, cap) puts up to cap bytes at `to` and gives their
// count, 0 at the end, -1 after a failure (its error pending).
struct StateSource {
    virtual ~StateSource() = default;
    virtual int64_t read(char* to, std::size_t cap) = 0;
};
enum class SourceLoad { Loaded, Empty, Refused, OtherKind, Failed };
// load_state over a source, read as the text is parsed, so that a large state is never held
// whole. Empty: the source gave no byte. Refused: the data is not saved state load_state
// accepts; the source has been read to its end, as a whole read would. OtherKind: whole saved
// state whose root was saved as a type a load of declared_type does not read (when given: one
// not assignable to it, but any MAPI item for a MAPI message; its type in *saved_type). Failed: a read failed. The root is changed only when Loaded.
SourceLoad load_state_from(const ObjectPtr& root, StateSource& source, std::string* saved_type,
                           const char* declared_type = nullptr);
// The same over data read whole; Empty for no data.
SourceLoad load_state_as(const ObjectPtr& root, const std::string& text, const char* declared_type,
                         std::string* saved_type);
// The message of the NotSupportedException a load raises for another kind's saved state.
std::string other_kind_message(const std::string& saved_type, const std::string& declared_type);
// True when data opens with the header line save_state writes (or the one-object
// text's): the mark of this side's own saved state.
bool has_state_header(const std::string& data);
// The type of the root object of saved state; false for data load_state refuses.
bool saved_root_type(const std::string& data, std::string* type);
// The message of the NotSupportedException every load raises for data that is not
// this side's own saved state.
extern const char* const kForeignDataMessage;

// Writes save_state(o) to the stream argument: kind 0 at the managed stream's
// position (whole); kind 2 through static callback table [8] as it is made
// (write_state_python: "CanWrite" must answer 1, then "Write" of each piece as it is
// made, at most kStateWriteChunk bytes a call, then "Flush").
// A null stream raises ArgumentNullException; a failed callback returns at
// once with the Python error pending (nothing is raised over it).
void save_to_stream(Object& o, const StreamArg* s);
// Reads the rest of the stream (kind 0 from its position, kind 2 by "CanRead"
// and "Read" in chunks) and makes a new object of the saved type, with the
// saved properties; state saved from a type not assignable to declared_type
// raises NotSupportedException (other_kind_message), except that a MAPI message
// load reads any MAPI item's state as a message of declared_type. No data (an empty stream or file) gives a new declared_type object
// with no properties; data that is not saved state load_state accepts (a mail
// file written by another program, say) raises NotSupportedException with
// kForeignDataMessage. A new handle, or null after a raise or a failed callback.
ManagedHandle load_from_stream(const StreamArg* s, const char* declared_type);

// The same with a file name (a view): save makes or truncates the file and writes the
// state as it is made (write_state_file); load reads it whole. A null name raises ArgumentNullException,
// an empty one ArgumentException; a missing file FileNotFoundException, a
// missing directory DirectoryNotFoundException, a refused one
// UnauthorizedAccessException, other failures IOException.
void save_to_path(Object& o, const UnicodeView* path);
ManagedHandle load_from_path(const UnicodeView* path, const char* declared_type);
// The loaded object itself (no handle); null after a raise or a failed callback.
ObjectPtr read_object_from_stream(const StreamArg* s, const char* declared_type);
ObjectPtr read_object_from_path(const UnicodeView* path, const char* declared_type);
// read_object_from_stream for a load that reads other data too: data that opens with the
// state header (or no data) loads as there (a Python file object's state parsed as it
// arrives); any other data is read whole and `other` gives the load's answer (null after
// raising), and may take the data as its own.
using OtherData = std::function<ObjectPtr(std::string& data)>;
ObjectPtr read_object_or_other(const StreamArg* s, const char* declared_type, const OtherData& other);
// The object of data already read, as those two make it (no data: a new empty object;
// data that is not saved state raises NotSupportedException); null after the raise.
ObjectPtr object_from_data(const std::string& data, const char* declared_type);

}  // namespace model
}  // namespace tarvex_ref

#endif
