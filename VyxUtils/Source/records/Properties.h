// Named text values with changed flags (lobby data, member data, user data).
// A set also remembers the names deleted since its last reset, so that only
// the changes need to be sent.
#pragma once

#include <cstddef>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "VyxUtils/Source/records/Changable.h"

namespace vyx {

class Property : public IChangable {
public:
    // Empty name and value; the changed flag is cleared.
    Property() = default;
    // A new property is changed.
    Property(std::string name, std::string value)
        : name_(std::move(name)), value_(std::move(value)), changed_(true) {}
    Property(const Property&) = default;
    Property& operator=(const Property&) = default;

    const std::string& GetName() const { return name_; }
    const std::string& GetValue() const { return value_; }
    bool IsChanged() const override { return changed_; }
    void ResetChanged() override { changed_ = false; }

private:
    friend class Properties;
    std::string name_;
    std::string value_;
    bool changed_ = false;
};

class Properties {
public:
    using PropertyVector = std::vector<Property>;
    using const_iterator = PropertyVector::const_iterator;
    using iterator = PropertyVector::iterator;
    using DeletedSet = std::set<std::string>;

    // Visits only the changed properties, in vector order.
    class ChangedIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Property;
        using difference_type = std::ptrdiff_t;
        using pointer = const Property*;
        using reference = const Property&;

        ChangedIterator() = default;
        ChangedIterator(const_iterator position, const_iterator end)
            : position_(position), end_(end) {
            Skip();
        }
        reference operator*() const { return *position_; }
        pointer operator->() const { return &*position_; }
        ChangedIterator& operator++() {
            ++position_;
            Skip();
            return *this;
        }
        ChangedIterator operator++(int) {
            ChangedIterator copy = *this;
            ++*this;
            return copy;
        }
        friend bool operator==(const ChangedIterator& a, const ChangedIterator& b) {
            return a.position_ == b.position_;
        }
        friend bool operator!=(const ChangedIterator& a, const ChangedIterator& b) {
            return !(a == b);
        }

    private:
        void Skip() {
            while (position_ != end_ && !position_->IsChanged()) ++position_;
        }
        const_iterator position_;
        const_iterator end_;
    };

    // Forgets a deletion of the name; replaces the value (marking it changed,
    // also when the value is the same) or appends a new changed property.
    void Set(const std::string& name, const std::string& value);
    // Forgets a deletion of its name; copies name, value and changed flag over
    // the property of that name or appends a copy.
    void Set(const Property& property);
    // Records the name as deleted (also when there is no such property) and
    // removes the property; the others keep their order.
    void Delete(const std::string& name);
    // The value, or a reference to the shared empty text when there is none.
    const std::string& Get(const std::string& name) const;

    std::size_t GetCount() const { return properties_.size(); }
    bool IsEmpty() const { return properties_.empty(); }
    // No range check: callers check the index against GetCount.
    const Property& GetByIndex(std::size_t index) const { return properties_[index]; }

    const_iterator begin() const { return properties_.begin(); }
    const_iterator end() const { return properties_.end(); }
    DeletedSet::const_iterator DeletedBegin() const { return deleted_.begin(); }
    DeletedSet::const_iterator DeletedEnd() const { return deleted_.end(); }
    const PropertyVector& GetPropertyList() const { return properties_; }
    const DeletedSet& GetDeletedNames() const { return deleted_; }

    ChangedIterator ChangedBegin() const {
        return ChangedIterator(properties_.begin(), properties_.end());
    }
    ChangedIterator ChangedEnd() const {
        return ChangedIterator(properties_.end(), properties_.end());
    }

    // Empties the deleted names and clears every property's changed flag.
    void ResetChanged();
    // Empties both the properties and the deleted names.
    void Clear();

    // Same names and values position by position; changed flags are ignored.
    friend bool operator==(const Properties& a, const Properties& b);
    friend bool operator!=(const Properties& a, const Properties& b) { return !(a == b); }

private:
    PropertyVector::iterator Find(const std::string& name);
    PropertyVector::const_iterator Find(const std::string& name) const;

    PropertyVector properties_;
    DeletedSet deleted_;
};

}  // namespace vyx
