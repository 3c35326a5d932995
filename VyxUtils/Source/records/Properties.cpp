/*
 * Keeps named text properties in insertion order, together with the set of names deleted since the
 * last ResetChanged. Set and Delete move a name between the list and the deleted set, and lookups
 * scan the list by name. ResetChanged starts a new round of change tracking, and Clear empties
 * both containers.
 */
#include "VyxUtils/Source/records/Properties.h"

#include <algorithm>

#include "VyxUtils/Source/records/Constants.h"

namespace vyx {

// Linear scan that returns the first property with the name, or end(). Set never appends a name
// that is already present, so at most one entry matches.
Properties::PropertyVector::iterator Properties::Find(const std::string& name) {
    return std::find_if(properties_.begin(), properties_.end(),
                        [&](const Property& p) { return p.GetName() == name; });
}

Properties::PropertyVector::const_iterator Properties::Find(const std::string& name) const {
    return std::find_if(properties_.begin(), properties_.end(),
                        [&](const Property& p) { return p.GetName() == name; });
}

void Properties::Set(const std::string& name, const std::string& value) {
    // Without this erase, a name that was deleted and then set again would be reported both as
    // present and as deleted.
    deleted_.erase(name);
    auto it = Find(name);
    if (it != properties_.end()) {
        it->value_ = value;
        it->changed_ = true;
    } else {
        properties_.emplace_back(name, value);
    }
}

// Unlike the text overload, the changed flag comes from the argument, so copying in an unchanged
// property leaves the entry unchanged.
void Properties::Set(const Property& property) {
    deleted_.erase(property.GetName());
    auto it = Find(property.GetName());
    if (it != properties_.end()) {
        *it = property;
    } else {
        properties_.push_back(property);
    }
}

void Properties::Delete(const std::string& name) {
    deleted_.insert(name);
    auto it = Find(name);
    if (it != properties_.end()) properties_.erase(it);
}

// The returned reference points into the vector. A later Set that appends, or a Delete, can
// invalidate it, so copy the text if it must outlive those calls.
const std::string& Properties::Get(const std::string& name) const {
    auto it = Find(name);
    return it != properties_.end() ? it->GetValue() : EMPTY_PROPERTY_VALUE;
}

void Properties::ResetChanged() {
    deleted_.clear();
    for (Property& p : properties_) p.ResetChanged();
}

void Properties::Clear() {
    properties_.clear();
    deleted_.clear();
}

bool operator==(const Properties& a, const Properties& b) {
    if (a.properties_.size() != b.properties_.size()) return false;
    // The comparison depends on order: {a=1, b=2} and {b=2, a=1} compare unequal.
    for (std::size_t i = 0; i < a.properties_.size(); ++i) {
        if (a.properties_[i].GetName() != b.properties_[i].GetName() ||
            a.properties_[i].GetValue() != b.properties_[i].GetValue()) {
            return false;
        }
    }
    return true;
}

}  // namespace vyx
