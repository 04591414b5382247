// Small helpers shared by the hand-written reference behaviours (the *_behaviours.cpp files
// that `behave` lines of the description put behind chosen entries): text properties from
// ASCII, the object elements of a list's storage, and appending an object element.
#ifndef TARVEX_REFCLR_BEHAVIOUR_SUPPORT_H
#define TARVEX_REFCLR_BEHAVIOUR_SUPPORT_H

#include <string>
#include <vector>

#include "elements.h"
#include "model.h"
#include "registry.h"

namespace tarvex_ref {
namespace behaviour {

inline std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Stores ASCII text as a string property.
inline void put(Object& o, const char* prop, const std::string& text) {
    std::u16string t = u16(text);
    model::put_text(o, prop, &t);
}

// The objects among the elements of the object's list storage, in order.
inline std::vector<ObjectPtr> objects_in(Object& list) {
    std::vector<ObjectPtr> out;
    lists::with_items(list, [&](lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type == lists::ElementType::Object && e.object) out.push_back(e.object);
    });
    return out;
}

// Appends an object element to the object's list storage.
inline void append(Object& list, const ObjectPtr& item) {
    lists::Element e;
    e.type = lists::ElementType::Object;
    e.object = item;
    lists::with_items(list, [&](lists::Items& items) { items.push_back(e); });
}

}  // namespace behaviour
}  // namespace tarvex_ref

#endif
