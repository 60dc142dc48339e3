// Script variables and their expansion into text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct TVariable {
    std::string name;
    std::string value;
};
using TVariableList = std::vector<TVariable>;

// The longest text variables may expand to, and the most all variable
// values together may hold.
constexpr size_t kMaxTextBytes = 16u * 1024 * 1024;

// The text with every occurrence of each variable's name replaced by its
// value, one variable after the other in list order. No value when the
// text would grow past kMaxTextBytes.
std::optional<std::string> SubstituteVariables(const std::string& text, const TVariableList& variables);

// Expands variables in the paths of the command-line operations: the
// variables as they were when it was made, and the prefix its WARNING
// carries (the script engine's "Parsing script: Line <n>: ").
class TVariableExpander {
public:
    TVariableExpander(const TVariableList& variables, std::string messagePrefix)
        : variables_(variables), prefix_(std::move(messagePrefix)) {}
    // The expanded text; empty, with a WARNING, when it would grow past kMaxTextBytes.
    std::string ExpandVariables(const std::string& text) const;

private:
    const TVariableList& variables_;
    std::string prefix_;
};
