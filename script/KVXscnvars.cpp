#include "script/KVXscnvars.h"

#include "log/Karvexlog.h"

std::optional<std::string> SubstituteVariables(const std::string& text, const TVariableList& variables) {
    std::string out = text;
    for (const TVariable& v : variables) {
        if (v.name.empty()) continue;
        size_t count = 0;
        for (size_t pos = out.find(v.name); pos != std::string::npos; pos = out.find(v.name, pos + v.name.size()))
            ++count;
        if (count == 0) continue;
        if (v.value.size() > v.name.size() &&
            out.size() + count * (v.value.size() - v.name.size()) > kMaxTextBytes)
            return std::nullopt;
        std::string next;
        next.reserve(out.size() + count * v.value.size());
        size_t from = 0;
        for (size_t pos = out.find(v.name); pos != std::string::npos; pos = out.find(v.name, from)) {
            next.append(out, from, pos - from);
            next += v.value;
            from = pos + v.name.size();
        }
        next.append(out, from, std::string::npos);
        out = std::move(next);
    }
    return out;
}

std::string TVariableExpander::ExpandVariables(const std::string& text) const {
    std::optional<std::string> out = SubstituteVariables(text, variables_);
    if (out) return std::move(*out);
    LogMessage(lvWarning, prefix_ + "Text dropped: expanding its variables would make it longer than " +
                              std::to_string(kMaxTextBytes) + " bytes");
    return "";
}
