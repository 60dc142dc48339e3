#include "script/KVXscnparser.h"

#include "front/Karvexlog.h"
#include "platform/Files.h"
#include "platform/Text.h"

void scnparser::Create() {
    gameType = "fifa2005";
    lines.clear();
    currentLine = 0;
    fsDir.clear();
    bhEnabled = true;
    fshHashing = 2;
}

void scnparser::Destroy() {
    lines.clear();
    tasks.clear();
    variables.clear();
    mounts.clear();
}

std::string scnparser::ScriptError(const std::string& text) const {
    return "Parsing script: Line " + std::to_string(currentLine + 1) + ": " + text;
}

std::string scnparser::ExpandVariables(const std::string& text) const {
    std::string out = text;
    for (const TVariable& v : variables) {
        if (v.name.empty()) continue;
        size_t pos = 0;
        while ((pos = out.find(v.name, pos)) != std::string::npos) {
            out.replace(pos, v.name.size(), v.value);
            pos += v.value.size();
        }
    }
    return out;
}

void scnparser::ExecuteLines(std::vector<std::string>& list) {
    for (std::string& line : list) line = platform::LowerAZ(line);
    // The actions of the language are not built yet: no line does anything.
    currentLine = static_cast<int32_t>(list.size());
}

void scnparser::LoadScript(const std::string& name) {
    LogMessage(lvNote, ScriptError("Loading " + name));
    if (!platform::FileExists(name)) {
        if (name != "~tmpscript") LogMessage(lvWarning, ScriptError("File not found: " + name));
        return;
    }
    lines.clear();
    ExecuteLines(lines);
    if (tasks.empty() && fixDir.empty() && name != "~tmpscript")
        LogMessage(lvFatal, ScriptError("No correct actions found in '" + name + "'"));
}
