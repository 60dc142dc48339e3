#include "script/KVXscnparser.h"

#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "script/KVXscnwalk.h"

namespace {

// The four predefined variables and the registry references they are read from.
struct TPredefined {
    const char* name;
    const char* reference;
};
const TPredefined kPredefined[] = {
    {"$dir_fifa2005$", "registry{HKEY_LOCAL_MACHINE:SOFTWARE\\EA SPORTS\\FIFA 2005:Install Dir}"},
    {"$dir_uefa2005$",
     "registry{HKEY_LOCAL_MACHINE:SOFTWARE\\EA SPORTS\\UEFA Champions League 2004 - 2005:Install Dir}"},
    {"$dir_tcm2005$", "registry{HKEY_LOCAL_MACHINE:SOFTWARE\\EA SPORTS\\TOTAL CLUB MANAGER 2005:Install Dir}"},
    {"$mydocumentsfolder$",
     "registry{HKEY_CURRENT_USER:Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders:Personal}"},
};

const char* const kTmpScript = "~tmpscript";

enum class ReadResult { Ok, CannotOpen, TooLarge };

// Reads a script file: one entry per text line, as platform::SplitLines
// cuts them. The file may add at most maxLines lines and maxBytes bytes.
ReadResult ReadScriptFile(const std::string& path, size_t maxLines, size_t maxBytes,
                          std::vector<std::string>& out) {
    out.clear();
    platform::File file = platform::File::Open(path, platform::File::Mode::Read);
    if (!file.IsOpen()) return ReadResult::CannotOpen;
    const int64_t length = file.Length();
    if (length < 0) return ReadResult::CannotOpen;
    if (static_cast<uint64_t>(length) > maxBytes) return ReadResult::TooLarge;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(length));
    char buffer[65536];
    for (;;) {
        size_t n = file.Read(buffer, sizeof buffer);
        if (n == 0) break;
        if (bytes.size() + n > maxBytes) return ReadResult::TooLarge;
        bytes.append(buffer, n);
    }
    std::optional<std::vector<std::string>> split = platform::SplitLines(bytes, maxLines);
    if (!split) return ReadResult::TooLarge;
    out = std::move(*split);
    return ReadResult::Ok;
}

std::string TooLargeText() {
    return "more than " + std::to_string(kMaxScriptLines) + " lines or " + std::to_string(kMaxScriptBytes) +
           " bytes";
}

}  // namespace

void scnparser::Create() {
    variables.clear();
    for (const TPredefined& p : kPredefined) variables.push_back({p.name, Evaluate(p.reference)});
}

std::string scnparser::ScriptError(const std::string& text) const {
    return "Parsing script: Line " + std::to_string(static_cast<int64_t>(currentLine) + 1) + ": " + text;
}

void scnparser::Note(const std::string& text) const { LogMessage(lvNote, ScriptError(text)); }

void scnparser::Warn(const std::string& text) const { LogMessage(lvWarning, ScriptError(text)); }

std::vector<std::string> scnparser::SplitFields(std::string_view text, std::string_view separators) {
    // Quotes stay in their field, so every field is one stretch of the text.
    bool cuts[256] = {};
    for (char c : separators) cuts[static_cast<unsigned char>(c)] = true;
    cuts[static_cast<unsigned char>('\r')] = cuts[static_cast<unsigned char>('\n')] = true;
    std::vector<std::string> fields;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (cuts[static_cast<unsigned char>(c)]) {
            if (i > start) fields.emplace_back(text.substr(start, i - start));
            start = i + 1;
        } else if (c == '\'' || c == '"') {
            quote = c;
        }
    }
    if (text.size() > start) fields.emplace_back(text.substr(start));
    return fields;
}

std::string scnparser::ExpandVariables(const std::string& text) const { return Expander().ExpandVariables(text); }

TVariableExpander scnparser::Expander() const {
    return TVariableExpander(variables, ScriptError(""), walkOptions_.maxTextBytes);
}

int32_t scnparser::ArchiveNumber(const std::string& text) const {
    std::optional<int32_t> number = platform::ParseInt32(text);
    if (!number) {
        Warn("Integer expected, got \"" + text + "\"");
        return -1;
    }
    if (*number > 99) {
        Warn("Integer <99 expected, got \"" + text + "\"");
        return -1;
    }
    return *number;
}

ControlMarker scnparser::ExecuteAction(const std::string& rawLine) {
    const std::string line = platform::Trim(rawLine);
    if (line.size() < 3 || line[0] == ';') return {};

    TActionLine action;
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        action.argument = line;
    } else {
        action.word = platform::Trim(std::string_view(line).substr(0, blank));
        action.argument = platform::Trim(std::string_view(line).substr(blank + 1));
    }

    // A definition reads its own value field; the name is never expanded.
    if (action.word == "set") return ActionSet(action);

    action.argument = ExpandVariables(action.argument);

    const size_t bar = action.word.find('|');
    if (bar != std::string::npos) {
        action.bigNumber = ArchiveNumber(platform::Trim(std::string_view(action.word).substr(bar + 1)));
        action.word = platform::Trim(std::string_view(action.word).substr(0, bar));
    }

    const TActionEntry* entry = nullptr;
    if (!action.word.empty() && action.word != "set") {
        entry = FindAction(action.word);
    } else if (blank == std::string::npos) {
        entry = FindAction(line);
        if (entry && !entry->alone) entry = nullptr;
    }
    if (!entry || (entry->changesAtOnce && walkOptions_.planOnly)) return {};
    return (this->*(entry->run))(action);
}

size_t scnparser::SkipBlock(const std::vector<std::string>& lines, size_t p) {
    if (p >= lines.size()) return lines.size();
    size_t index = p;
    SkipToBlockEnd(lines.begin() + static_cast<std::ptrdiff_t>(p), lines.end(), index);
    return index;
}

void scnparser::ExecuteLines(std::vector<std::string>& list, const TWalkOptions& options) {
    // The options hold for this walk only, also when a line ends the run.
    struct TOptionsScope {
        TWalkOptions& held;
        TWalkOptions before;
        ~TOptionsScope() { held = before; }
    } scope{walkOptions_, walkOptions_};
    walkOptions_ = options;
    putInTasks_.Reset();
    mountIds_.Reset();
    mountPaths_.Reset();
    size_t bytes = 0;
    for (std::string& text : list) {
        bytes += text.size();
        text = platform::LowerAZ(text);
    }
    TScriptWalk walk(std::move(list));
    list.clear();

    size_t position = 0;
    uint64_t steps = 0;  // lines passed, run or skipped
    TScriptWalk::TLine at = walk.First();
    while (at != TScriptWalk::kEnd) {
        if (options.maxSteps != 0 && steps >= options.maxSteps) {
            Warn("The walk ends here: it has passed " + std::to_string(options.maxSteps) + " lines");
            break;
        }
        ++steps;
        ControlMarker marker = ExecuteAction(walk.Text(at));
        if (marker.word == "goto") {
            const TScriptWalk::TLine label = walk.FindLabel(marker.argument);
            if (label == TScriptWalk::kEnd) {
                Warn("Goto failed: no " + marker.argument + " label found");
            } else {
                at = label;
                position = walk.Position(label);
            }
        } else if (marker.word == "include") {
            std::vector<std::string> added;
            const size_t freeLines = walk.Size() < kMaxScriptLines ? kMaxScriptLines - walk.Size() : 0;
            const size_t freeBytes = bytes < kMaxScriptBytes ? kMaxScriptBytes - bytes : 0;
            ReadResult read = ReadScriptFile(marker.argument, freeLines, freeBytes, added);
            if (read == ReadResult::TooLarge) {
                Warn("Include failed: " + marker.argument + " would make the script " + TooLargeText() +
                     ". The rest of the script is skipped");
                break;
            }
            if (read == ReadResult::CannotOpen) Warn("Cannot open file " + marker.argument);
            for (std::string& text : added) {
                bytes += text.size();
                text = platform::LowerAZ(text);
            }
            walk.InsertAfter(at, std::move(added));
        } else if (marker.word == "if" && marker.argument == "false") {
            const size_t from = position;
            const TScriptWalk::Iterator stop = SkipToBlockEnd(walk.At(at), walk.end(), position);
            steps += position - from;
            if (stop == walk.end()) {
                // The rest of the list is skipped.
                currentLine = static_cast<int32_t>(position + 1);
                break;
            }
            at = stop.Line();
        }
        at = walk.Next(at);
        ++position;
        currentLine = static_cast<int32_t>(position);
    }

    list = walk.TakeLines();
}

void scnparser::LoadScript(const std::string& name, const TWalkOptions& options) {
    Note("Loading " + name);
    if (!platform::FileExists(name)) {
        if (name != kTmpScript) Warn("File not found: " + name);
        return;
    }
    ReadResult read = ReadScriptFile(name, kMaxScriptLines, kMaxScriptBytes, lines);
    if (read == ReadResult::CannotOpen) Warn("Cannot open file " + name);
    if (read == ReadResult::TooLarge) Warn("Script " + name + " is too large: " + TooLargeText() + ". It is not run");
    ExecuteLines(lines, options);
    if (tasks.empty() && fixDir.empty() && name != kTmpScript)
        throw TRunStop::Fatal(ScriptError("No correct actions found in '" + name + "'"));
}
