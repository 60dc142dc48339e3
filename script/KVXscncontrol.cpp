// Control flow and diagnostics: "if", "else", "goto", "include", "trace", "break".
#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "script/KVXscnparser.h"

namespace {

void ReplaceAll(std::string& text, std::string_view from, char to) {
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, start)) {
        out.append(text, start, pos - start);
        out += to;
        start = pos + from.size();
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

// Exactly two sides, neither of them blank: the argument text is trimmed
// before its variables are expanded, so a side whose variable is empty is
// left as blanks.
bool TwoSides(const std::vector<std::string>& sides) {
    return sides.size() == 2 && !platform::Trim(sides[0]).empty() && !platform::Trim(sides[1]).empty();
}

}  // namespace

ControlMarker scnparser::ActionIf(const TActionLine& line) {
    const char kEqual = '\x02', kNotEqual = '\x03';
    std::string text = line.argument;
    ReplaceAll(text, "==", kEqual);
    ReplaceAll(text, "!=", kNotEqual);

    bool equality = true;
    std::vector<std::string> sides = SplitFields(text, std::string_view(&kEqual, 1));
    if (!TwoSides(sides)) {
        equality = false;
        sides = SplitFields(text, std::string_view(&kNotEqual, 1));
        if (!TwoSides(sides)) return {};  // no condition: the block is not skipped
    }
    const std::string left = Evaluate(sides[0]);
    const std::string right = Evaluate(sides[1]);
    const bool holds = (left == right) == equality;
    Note("\"" + left + (equality ? " == " : " != ") + right + "\" is " + (holds ? "true" : "false"));
    return {"if", holds ? "true" : "false"};
}

ControlMarker scnparser::ActionElse(const TActionLine&) { return {"else", ""}; }

ControlMarker scnparser::ActionGoto(const TActionLine& line) { return {"goto", line.argument}; }

ControlMarker scnparser::ActionInclude(const TActionLine& line) {
    if (!platform::FileExists(line.argument)) {
        Warn("Include failed: " + line.argument + " file not found" + LookedInText(line.argument));
        return {};
    }
    Note("Including: " + line.argument);
    return {"include", line.argument};
}

ControlMarker scnparser::ActionTrace(const TActionLine& line) {
    LogMessage(lvTrace, ScriptError(line.argument));
    return {};
}

ControlMarker scnparser::ActionBreak(const TActionLine& line) {
    throw TRunStop::Break(ScriptError(line.argument));
}
