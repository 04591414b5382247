// The header record of a bound entry table and a class's readiness record:
// what every table of managed entries carries beside its slots. Python-free.
#ifndef TARVEX_TABLE_STATE_H
#define TARVEX_TABLE_STATE_H

#include <string>

namespace tarvex {

// Header of every bound table: assembly name, failed flag, failure text.
struct TableState {
    const char* assembly = nullptr;
    bool failed = false;
    std::string text;
};

// A class's readiness, computed once from its own table and the tables and
// statuses it refers to.
struct BindingStatus {
    bool failed = false;
    bool referenced_failed = false;
    std::string text;
};

// A status-copy query: true (with the failure text copied out) when the table
// or status it asks about failed.
typedef bool (*StatusQuery)(std::string* text);

}  // namespace tarvex

#endif
