// The kept tree's shared helpers (kept_tree.h), and the copy of a message's tree for its clone
// (copy_tree), mapped to the clone's own items.
#include "mime/kept_tree.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/interner.h"
#include "objects/model.h"
#include "objects/model_helpers.h"

namespace tarvex_ref {
namespace mime {
namespace kept_tree {

Tree* tree_of(Object& mail) {
    std::lock_guard<std::mutex> lock(state_mutex());
    ObjectExtension* e = mail.ext.get();  // Tree is final: its type is compared, not searched for
    return e && typeid(*e) == typeid(Tree) ? static_cast<Tree*>(e) : nullptr;
}

bool listed(const std::string& name) {
    return name == "Attachments" || name == "AlternateViews" || name == "LinkedResources";
}

// A view is stamped but for its linked resources, which are stamped one by one.
const std::string* view_skip() {
    static const std::string* name = intern_name("LinkedResources");
    return name;
}

Items items_of(Object& owner, const char* name, bool views, bool stamped) {
    Items out;
    if (ObjectPtr list = model::object_of(owner, name)) {
        std::vector<ObjectPtr> objects = behaviour::objects_in(*list);
        out.resize(objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) {
            out[i].first = std::move(objects[i]);
            if (stamped) model::stamp_graph(out[i].first, &out[i].second, views ? view_skip() : nullptr);
        }
    }
    return out;
}

void marks_of(Object& mail, Marks* marks, Lists* lists) {
    bool stamped = marks != nullptr;
    if (marks) {
        model::stamp_properties(mail, marks, listed);
    }
    lists->attached = items_of(mail, "Attachments", false, stamped);
    lists->views = items_of(mail, "AlternateViews", true, stamped);
    lists->resources = items_of(mail, "LinkedResources", false, stamped);
    lists->view_resources.clear();
    for (const auto& v : lists->views)
        lists->view_resources.emplace_back(v.first, items_of(*v.first, "LinkedResources", false, stamped));
}

}  // namespace kept_tree

using namespace kept_tree;

void copy_tree(Object& from, Object& to) {
    Tree* tp = tree_of(from);
    if (!tp || tree_of(to)) return;
    const Tree& t = *tp;
    Marks copy_marks;
    Lists was, copy;
    marks_of(from, nullptr, &was);
    marks_of(to, &copy_marks, &copy);  // its properties stamped but its lists
    // the copy's items by the original's, one list after the other (the copy holds the same
    // lists in the same order); an item read and gone since stands for a new object of its own
    std::unordered_map<const Object*, ObjectPtr> by;
    auto pair_up = [&](const Items& a, const Items& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) by.emplace(a[i].first.get(), b[i].first);
        return true;
    };
    if (!pair_up(was.attached, copy.attached) || !pair_up(was.views, copy.views) ||
        !pair_up(was.resources, copy.resources) || was.view_resources.size() != copy.view_resources.size())
        return;
    for (std::size_t i = 0; i < was.view_resources.size(); ++i)
        if (!pair_up(was.view_resources[i].second, copy.view_resources[i].second)) return;
    auto mapped = [&](const ObjectPtr& p) -> ObjectPtr {
        if (!p) return p;
        auto it = by.find(p.get());
        if (it != by.end()) return it->second;
        return by.emplace(p.get(), new_object_like(*p)).first->second;
    };
    // the copy's own stamps, by item
    std::unordered_map<const Object*, const model::GraphStamp*> own;
    for (const Items* l : {&copy.attached, &copy.views, &copy.resources})
        for (const auto& e : *l) own.emplace(e.first.get(), &e.second);
    for (const auto& v : copy.view_resources)
        for (const auto& e : v.second) own.emplace(e.first.get(), &e.second);
    // a stamp as read: the copy's own where the original's item is still as read, else one that
    // is never as read (the change is the copy's too)
    model::GraphStamp changed;
    changed.unknown = true;
    auto items = [&](const Items& read, const Items& in_original, const std::string* skip) {
        std::unordered_map<const Object*, bool> still;
        for (const auto& e : in_original) still.emplace(e.first.get(), true);
        Items out;
        for (const auto& item : read) {
            ObjectPtr c = mapped(item.first);
            auto mine = own.find(c.get());
            bool as_read = still.count(item.first.get()) && model::as_read(item.second, skip) && mine != own.end();
            out.emplace_back(c, as_read ? *mine->second : changed);
        }
        return out;
    };
    auto c = std::make_unique<Tree>(t.kept);
    c->envelope = t.envelope;
    c->nodes = t.nodes;
    for (Node& n : c->nodes) n.item = mapped(n.item);
    c->kept_only = t.kept_only;
    c->eol = t.eol;
    c->headers = t.headers;
    c->headers_read = t.headers_read;
    // the properties: the copy's own where the original's is as read; one read and changed since
    // stands changed
    std::vector<const std::string*> gone;
    model::changed_properties(from, t.marks, &gone, listed);
    auto changed_since = [&](const std::string* name) { return std::find(gone.begin(), gone.end(), name) != gone.end(); };
    for (model::PropertyStamp& m : copy_marks)
        if (!listed(*m.name) && !changed_since(m.name)) c->marks.push_back(std::move(m));
    for (const model::PropertyStamp& m : t.marks)
        if (changed_since(m.name)) {
            c->marks.push_back(model::PropertyStamp{m.name, model::Value(), model::GraphStamp()});
            c->marks.back().changed = true;
        }
    std::sort(c->marks.begin(), c->marks.end(), [](const auto& a, const auto& b) { return *a.name < *b.name; });
    c->attached = items(t.attached, was.attached, nullptr);
    c->views = items(t.views, was.views, view_skip());
    c->resources = items(t.resources, was.resources, nullptr);
    for (const auto& v : t.view_resources) {
        Items in_original;
        for (const auto& w : was.view_resources)
            if (w.first == v.first) in_original = w.second;
        c->view_resources.emplace_back(mapped(v.first), items(v.second, in_original, nullptr));
    }
    std::lock_guard<std::mutex> lock(state_mutex());
    if (!to.ext) to.ext = std::move(c);
}

}  // namespace mime
}  // namespace tarvex_ref
