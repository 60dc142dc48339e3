// The script walk fuzz target's run and checks, shared with the test that
// replays its seed corpus. A run walks the input as a script and checks the
// records the walk leaves; it returns an empty text when they hold, else
// what went wrong.
//
// Input: the script, then, after each NUL byte, the text of a file the
// script may include: "1.kvx", "2.kvx", ... (at most kMaxFiles; further
// parts go into the last one).
//
// The walk touches nothing of the machine: it runs in a folder of its own
// (TSandbox) and only plans (TWalkOptions::planOnly: the actions that change
// files, folders or the registry at once are passed over; the file-system
// engine is never started). A step bound ends loops, and a bound on texts
// keeps each step cheap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "script/KVXscnparser.h"

namespace scriptfuzz {

constexpr uint64_t kMaxSteps = 1000;
// Texts and values stay small, so that a step costs little: a loop that
// doubles a value meets the bound after a few rounds, as it would meet
// kMaxTextBytes in a run.
constexpr size_t kMaxTextBytesHere = 64 * 1024;
constexpr size_t kMaxFiles = 4;

// A new folder in the temporary folder, for the length of its life the
// current folder and the place of the Wine prefix and of the configuration
// folder (neither exists, so the registry reads find nothing and no game is
// installed). The destructor puts the current folder and the environment
// back, and removes the folder.
class TSandbox {
public:
    TSandbox() : folder_(platform::MakeTempDirectory("karvex-fuzz-script-")) {
        for (const char* name : kVariables) saved_.push_back(platform::GetEnv(name));
        before_ = platform::CurrentDirectory();
        if (folder_.empty()) return;
        platform::SetEnv("WINEPREFIX", folder_ + "/prefix");
        platform::SetEnv("XDG_CONFIG_HOME", folder_ + "/config");
        ok_ = platform::ChangeCurrentDirectory(folder_) == platform::IoStatus::Ok;
    }
    ~TSandbox() {
        if (!before_.empty()) (void)platform::ChangeCurrentDirectory(before_);
        for (size_t i = 0; i < saved_.size(); ++i) platform::SetEnv(kVariables[i], saved_[i]);
        if (!folder_.empty()) (void)platform::DeleteTree(folder_);
    }
    TSandbox(const TSandbox&) = delete;
    TSandbox& operator=(const TSandbox&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Folder() const { return folder_; }

private:
    static constexpr const char* kVariables[] = {"WINEPREFIX", "XDG_CONFIG_HOME"};
    std::string folder_;
    std::string before_;
    std::vector<std::string> saved_;
    bool ok_ = false;
};

inline std::string FileName(size_t n) { return std::to_string(n) + ".kvx"; }

inline bool HasCapital(std::string_view text) {
    for (char c : text)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

// The lines a walk hands back: all of the script's and the included ones,
// lowercased, and the current line among them.
inline std::string CheckLines(const scnparser& parser, const std::vector<std::string>& lines, size_t scriptLines) {
    if (lines.size() < scriptLines) return "the walk lost lines";
    if (lines.size() > std::max(scriptLines, kMaxScriptLines)) return "the walk grew past the line limit";
    for (const std::string& line : lines)
        if (HasCapital(line)) return "a walked line was not lowercased";
    if (parser.currentLine < 0 || static_cast<size_t>(parser.currentLine) > lines.size() + 1)
        return "the current line lies outside the script";
    return {};
}

// The records a walk leaves: variables within their bound, tasks as the
// task actions make them and never twice, each archive mounted once.
inline std::string CheckRecords(const scnparser& parser) {
    size_t valueBytes = 0;
    for (const TVariable& v : parser.variables) {
        if (v.name.empty()) return "a variable without a name";
        valueBytes += v.value.size();
    }
    if (valueBytes > kMaxTextBytesHere) return "the variables hold more than the limit";

    std::set<std::string> putIn;
    for (const TTask& task : parser.tasks) {
        if (HasCapital(task.name) || HasCapital(task.file)) return "a task name or file was not lowercased";
        if (task.hash.size() > 15) return "a task hash is longer than 15 characters";
        if (task.bigNumber > 99 || task.copyMade) return "a task's archive number or copy mark is wrong";
        const bool puts = task.action == TTaskAction::Replace || task.action == TTaskAction::Add ||
                          task.action == TTaskAction::AddOrReplace;
        if (!puts && task.action != TTaskAction::Export && task.action != TTaskAction::Delete)
            return "a task with an action the script does not make";
        if (!puts && (task.hashMode != TFshHashing::Off || !task.hash.empty()))
            return "an export or delete carries an FSH hash";
        if (puts && !putIn.insert(static_cast<char>('0' + static_cast<int>(task.action)) + task.name).second)
            return "two tasks put the same name in with the same action";
    }
    std::set<std::string> paths;
    for (const TBigMount& mount : parser.mounts) {
        if (mount.id.empty()) return "a mount without an id";
        if (!paths.insert(mount.path).second) return "an archive mounted twice";
    }
    return {};
}

// One run of the target, in the current folder (a TSandbox's).
inline std::string WalkInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t nul = input.find('\0'); nul != std::string_view::npos && parts.size() < kMaxFiles;
         nul = input.find('\0', start)) {
        parts.push_back(input.substr(start, nul - start));
        start = nul + 1;
    }
    parts.push_back(input.substr(start));

    // The include files of this input, and none left from an earlier one.
    for (size_t n = 1; n <= kMaxFiles; ++n) {
        if (n < parts.size()) {
            platform::File file = platform::File::Open(FileName(n), platform::File::Mode::CreateTruncate);
            if (!file.IsOpen() || !file.Write(parts[n].data(), parts[n].size()))
                return "cannot write " + FileName(n);
        } else {
            (void)platform::DeleteFileAt(FileName(n));
        }
    }

    std::optional<std::vector<std::string>> split = platform::SplitLines(parts[0], kMaxScriptLines);
    if (!split) return {};  // a script this long is not run
    std::vector<std::string> lines = std::move(*split);
    const size_t scriptLines = lines.size();

    scnparser parser;
    // The predefined variables, as a run defines them, in this folder.
    const std::string here = platform::CurrentDirectory();
    for (const char* name : {"$dir_fifa2005$", "$dir_uefa2005$", "$dir_tcm2005$", "$mydocumentsfolder$"})
        parser.variables.push_back({name, here + "/" + std::string(name).substr(1, std::string(name).size() - 2)});
    TWalkOptions options;
    options.maxSteps = kMaxSteps;
    options.planOnly = true;
    options.maxTextBytes = kMaxTextBytesHere;

    const bool console = LogState().consoleOutput;
    LogState().consoleOutput = false;
    bool broke = false;
    try {
        parser.ExecuteLines(lines, options);
    } catch (const TRunStop&) {
        broke = true;  // "break": the walk ends as a run would, without its lines
    }
    LogState().consoleOutput = console;

    std::string failure = broke ? std::string() : CheckLines(parser, lines, scriptLines);
    if (failure.empty()) failure = CheckRecords(parser);
    if (!failure.empty()) return failure;
    // Only the include files are in the folder: the walk wrote nothing.
    for (const platform::FoundFile& found : platform::FindFiles(here + "/*")) {
        bool mine = false;
        for (size_t n = 1; n < parts.size(); ++n) mine = mine || found.name == FileName(n);
        if (!mine) return "the walk left '" + found.name + "' in its folder";
    }
    return {};
}

}  // namespace scriptfuzz
