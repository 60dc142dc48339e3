// Script variables and their expansion into text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/KVXscntextindex.h"

struct TVariable {
    std::string name;
    std::string value;
};

// The variables in the order they were defined, which is the order of
// expansion. Names are indexed, so that finding a variable by name, and the
// variables whose names occur in a text, does not pass over the others.
class TVariableList {
public:
    using const_iterator = std::deque<TVariable>::const_iterator;

    TVariableList() = default;
    TVariableList(std::initializer_list<TVariable> variables);

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const TVariable& operator[](size_t index) const { return items_[index]; }

    void clear();
    // Appends variable, also when a variable of that name is already defined.
    void push_back(TVariable variable);
    // Every variable named name gets value, or a new one is appended when
    // there is none, provided all values together then hold at most limit
    // bytes; otherwise they get an empty value and the result is false.
    bool Set(const std::string& name, std::string value, size_t limit);
    // The index of the first variable at index from or after whose name is
    // not empty and occurs in text; size() when there is none.
    size_t FirstNamedIn(std::string_view text, size_t from) const;

private:
    // The place of the first variable named name (whose hash is hash);
    // nullptr when none.
    const uint32_t* FirstPlace(uint32_t hash, std::string_view name) const;
    // Appends variable, whose name's hash is hash and whose first variable,
    // if any, is at first.
    void Append(TVariable variable, uint32_t hash, const uint32_t* first);
    // The last bytes of the names of one length, for a quick "no" before a
    // lookup.
    struct TLength {
        size_t length = 0;
        std::array<bool, 256> lastBytes{};
    };

    std::deque<TVariable> items_;  // a deque: growing never moves the variables
    TTextIndex byName_;  // each name to the place of the first variable of that name
    // The later places of a name defined more than once, ascending, by the
    // place of its first variable.
    std::unordered_map<uint32_t, std::vector<uint32_t>> morePlaces_;
    std::vector<TLength> lengths_;          // the lengths of the names that are not empty, ascending
    std::array<bool, 256> firstBytes_{};    // the first bytes of those names
    size_t valueBytes_ = 0;
};

// The longest text variables may expand to, and the most all variable
// values together may hold.
constexpr size_t kMaxTextBytes = 16u * 1024 * 1024;

// The text with every occurrence of each variable's name replaced by its
// value, one variable after the other in list order. No value when the
// text would grow past limit bytes.
std::optional<std::string> SubstituteVariables(const std::string& text, const TVariableList& variables,
                                               size_t limit = kMaxTextBytes);

// Expands variables in the paths of the command-line operations: the
// variables as they were when it was made, and the prefix its WARNING
// carries (the script engine's "Parsing script: Line <n>: ").
class TVariableExpander {
public:
    TVariableExpander(const TVariableList& variables, std::string messagePrefix, size_t limit = kMaxTextBytes)
        : variables_(variables), prefix_(std::move(messagePrefix)), limit_(limit) {}
    // The expanded text; empty, with a WARNING, when it would grow past the
    // limit (kMaxTextBytes unless the expander was given another).
    std::string ExpandVariables(const std::string& text) const;

private:
    const TVariableList& variables_;
    std::string prefix_;
    size_t limit_;
};
