// A table keyed by the archive library's serializer objects (one per type):
// a few hundred entries at most, looked up once per object written or read.
// Sorted, so a lookup is a short binary search and the table grows without
// an allocation per entry. Caller: one archive, one thread.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace persistence {

template <class Value>
class type_table {
public:
    const Value* find(const void* type) const noexcept {
        const auto it = position(type);
        return it != entries_.end() && it->first == type ? &it->second : nullptr;
    }
    bool contains(const void* type) const noexcept { return find(type) != nullptr; }
    // Adds the entry, or replaces its value.
    void set(const void* type, const Value& value) {
        const auto it = position(type);
        if (it != entries_.end() && it->first == type) {
            entries_[static_cast<std::size_t>(it - entries_.begin())].second = value;
        } else {
            entries_.insert(it, {type, value});
        }
    }
    void reserve(std::size_t n) { entries_.reserve(n); }

private:
    using entry = std::pair<const void*, Value>;
    typename std::vector<entry>::const_iterator position(const void* type) const noexcept {
        return std::lower_bound(entries_.begin(), entries_.end(), type,
                                [](const entry& e, const void* t) { return std::less<const void*>()(e.first, t); });
    }

    std::vector<entry> entries_;
};

}  // namespace persistence
