// A lookup by key over one of the arrays the walk appends to (the tasks, the
// mounts). The arrays stay plain public vectors that the file-system engine
// and the command-line operations read and adjust after the walk; the index
// follows its array: the elements appended since the last lookup are added
// before each lookup, and it reads the array again from the start when the
// array has shrunk, when the element it found no longer has the key, and
// after Reset (the parser resets its indexes when a walk begins, so that
// elements changed in place between walks are seen).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

template <class T>
class TAppendIndex {
public:
    // The key of an element; none for an element that is not looked up.
    using TKeyOf = std::optional<std::string> (*)(const T&);

    explicit TAppendIndex(TKeyOf keyOf) : keyOf_(keyOf) {}

    // True when an element of items has key.
    bool Contains(const std::vector<T>& items, const std::string& key) {
        if (items.size() < indexed_) Reset();
        CatchUp(items);
        auto found = first_.find(key);
        if (found == first_.end()) return false;
        if (keyOf_(items[found->second]) == key) return true;
        Reset();
        CatchUp(items);
        return first_.find(key) != first_.end();
    }

    // The next lookup reads the array from the start.
    void Reset() {
        first_.clear();
        indexed_ = 0;
    }

private:
    void CatchUp(const std::vector<T>& items) {
        for (; indexed_ < items.size(); ++indexed_) {
            std::optional<std::string> key = keyOf_(items[indexed_]);
            if (key) first_.emplace(std::move(*key), indexed_);
        }
    }

    TKeyOf keyOf_;
    size_t indexed_ = 0;
    std::unordered_map<std::string, size_t> first_;
};
