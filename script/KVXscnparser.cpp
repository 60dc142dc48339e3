/*
 * Reads script files into lines and walks them, running one action per line. LoadScript reads and
 * decodes a file and hands its lines to ExecuteLines. ExecuteLines lowercases the lines, notes the
 * goto targets and steps through them in a TScriptWalk, calling ExecuteAction for each line.
 * ExecuteAction cuts a line into word, optional archive number and argument, expands variables and
 * runs the matching table entry. The marker an action returns steers the walk: goto jumps to a
 * label, include inserts another file's lines after the current one, and a false if skips its
 * block. Create must run before any expansion, since it fills the predefined variables.
 */
#include "script/KVXscnparser.h"

#include "log/Karvexlog.h"
#include "platform/Encoding.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/WinPath.h"
#include "platform/Text.h"
#include "script/KVXscnwalk.h"

namespace {

// The four predefined variables and the registry references they are read from.
struct TPredefined {
    const char* name;
    const char* reference;
    const char* game;  // the game whose install folder it is; null for the documents folder
};
// Create evaluates each reference in this order. EmptyMountText takes the key path from a
// reference as the text between its first and last ':'.
const TPredefined kPredefined[] = {
    {"$dir_fifa2005$", "registry{HKEY_LOCAL_MACHINE:SOFTWARE\\EA SPORTS\\FIFA 2005:Install Dir}", "FIFA 2005"},
    {"$dir_uefa2005$",
     "registry{HKEY_LOCAL_MACHINE:SOFTWARE\\EA SPORTS\\UEFA Champions League 2004 - 2005:Install Dir}",
     "UEFA Champions League 2004 - 2005"},
    {"$dir_tcm2005$", "registry{HKEY_LOCAL_MACHINE:SOFTWARE\\EA SPORTS\\TOTAL CLUB MANAGER 2005:Install Dir}",
     "TOTAL CLUB MANAGER 2005"},
    {"$mydocumentsfolder$",
     "registry{HKEY_CURRENT_USER:Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders:Personal}",
     nullptr},
};

// A script of this name may be absent, or hold no tasks, without a warning or a fatal stop
// (LoadScript).
const char* const kTmpScript = "~tmpscript";

// CannotOpen also covers a file whose length cannot be read; TooLarge covers both the byte limit
// and the line limit.
enum class ReadResult { Ok, CannotOpen, TooLarge, BadEncoding };

// How a script file's bytes were read as text.
struct TScriptText {
    ReadResult result = ReadResult::Ok;
    std::string encoding;  // "UTF-8 with a byte order mark", "UTF-16 (little-endian)", ...; empty: 8-bit text
    std::string problem;   // with BadEncoding: what is wrong
    bool utf8 = false;     // the text was UTF-8 (or UTF-16) and is turned into Windows-1252
    std::vector<size_t> notInCodePage;  // lines kept in UTF-8: they hold characters Windows-1252 lacks
};

// The lines of a script in the program's own form: a UTF-8 byte order mark
// is dropped; UTF-16 with a byte order mark is converted; text that is valid
// UTF-8 is turned into Windows-1252 line by line (a line holding a
// character the code page lacks stays UTF-8); anything else is 8-bit text
// (Windows-1252) already.
TScriptText DecodeScriptBytes(std::string& bytes) {
    TScriptText text;
    auto starts = [&](std::string_view mark) { return bytes.compare(0, mark.size(), mark) == 0; };
    bool utf8 = false;
    // The UTF-32 marks are tested before the UTF-16 ones, because the little-endian UTF-32 mark
    // begins with the little-endian UTF-16 mark.
    if (starts(std::string_view("\xFF\xFE\x00\x00", 4)) || starts(std::string_view("\x00\x00\xFE\xFF", 4))) {
        text.result = ReadResult::BadEncoding;
        text.problem = "it is saved as UTF-32, which is not read; save it as UTF-8 or ANSI";
        return text;
    }
    if (starts("\xEF\xBB\xBF")) {
        bytes.erase(0, 3);
        text.encoding = "UTF-8 with a byte order mark";
        // After a UTF-8 mark, bytes that are not valid UTF-8 are still read, as 8-bit text with
        // the mark dropped.
        utf8 = platform::IsValidUtf8(bytes);
    } else if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        // The first byte of the mark sets the order: FE FF is big-endian, FF FE is little-endian.
        // The mark itself is not converted.
        const bool bigEndian = bytes[0] == '\xFE';
        text.encoding = bigEndian ? "UTF-16 (big-endian)" : "UTF-16 (little-endian)";
        std::optional<std::string> converted = platform::Utf16ToUtf8(std::string_view(bytes).substr(2), bigEndian);
        if (!converted) {
            text.result = ReadResult::BadEncoding;
            text.problem = "it begins as " + text.encoding + " but is not valid " + text.encoding +
                           "; save it as UTF-8 or ANSI";
            return text;
        }
        bytes = std::move(*converted);
        utf8 = true;
    } else {
        // Pure ASCII needs no conversion. Non-ASCII bytes count as UTF-8 only when all of them
        // form valid UTF-8; otherwise they are kept as Windows-1252.
        utf8 = !platform::IsAscii(bytes) && platform::IsValidUtf8(bytes);
    }
    text.utf8 = utf8;
    return text;
}

// Reads a script file: one entry per text line, as platform::SplitLines
// cuts them, in the program's own form (DecodeScriptBytes). The file may add
// at most maxLines lines and maxBytes bytes.
TScriptText ReadScriptFile(const std::string& path, size_t maxLines, size_t maxBytes,
                           std::vector<std::string>& out) {
    out.clear();
    TScriptText text;
    platform::File file = platform::File::Open(path, platform::File::Mode::Read);
    // Each failure code is stored before the step that can fail, so each early return below
    // reports its own reason until decoding replaces text.
    text.result = ReadResult::CannotOpen;
    if (!file.IsOpen()) return text;
    const int64_t length = file.Length();
    if (length < 0) return text;
    text.result = ReadResult::TooLarge;
    // The byte limit is tested on the length first and again on the running count while reading,
    // so more than maxBytes is never held even if more is read than Length said.
    if (static_cast<uint64_t>(length) > maxBytes) return text;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(length));
    char buffer[65536];
    for (;;) {
        size_t n = file.Read(buffer, sizeof buffer);
        if (n == 0) break;
        if (bytes.size() + n > maxBytes) return text;
        bytes.append(buffer, n);
    }
    text = DecodeScriptBytes(bytes);
    if (text.result != ReadResult::Ok) return text;
    // A UTF-16 file can grow when it is converted (one two-byte unit can become three UTF-8
    // bytes), so the limit is tested again on the converted text.
    if (bytes.size() > maxBytes) {
        text.result = ReadResult::TooLarge;
        return text;
    }
    // An empty result from SplitLines is reported as TooLarge, which is the line limit.
    std::optional<std::vector<std::string>> split = platform::SplitLines(bytes, maxLines);
    if (!split) {
        text.result = ReadResult::TooLarge;
        return text;
    }
    out = std::move(*split);
    if (text.utf8) {
        // ASCII lines are the same in both forms and are skipped. A line that cannot be converted
        // keeps its UTF-8 bytes, and its index is kept for ReportEncoding.
        for (size_t i = 0; i < out.size(); ++i) {
            if (platform::IsAscii(out[i])) continue;
            std::optional<std::string> line = platform::Utf8ToCp1252(out[i]);
            if (line)
                out[i] = std::move(*line);
            else
                text.notInCodePage.push_back(i);
        }
    }
    return text;
}

// The NOTE that says how a script file was read, and a WARNING for each
// line kept in UTF-8; firstLine is the number its first line shows.
void ReportEncoding(const std::string& name, const TScriptText& read, size_t firstLine) {
    const std::string prefix = "Parsing script: Line ";
    // Only a file with a byte order mark has an encoding name, so plain 8-bit text and UTF-8
    // without a mark get no note.
    if (read.result == ReadResult::Ok && !read.encoding.empty())
        LogMessage(lvNote, prefix + std::to_string(firstLine) + ": Script " + name + " is read as " + read.encoding);
    for (size_t i : read.notInCodePage)
        LogMessage(lvWarning, prefix + std::to_string(firstLine + i) +
                                  ": This line holds characters that Windows-1252 lacks: its names stay in UTF-8, "
                                  "which the Windows build reads as other characters");
}

std::string TooLargeText() {
    return "more than " + std::to_string(kMaxScriptLines) + " lines or " + std::to_string(kMaxScriptBytes) +
           " bytes";
}

// Optimal string alignment distance (edits, swaps of neighbours counted as one).
size_t EditDistance(const std::string& a, const std::string& b) {
    // The full (n+1) by (m+1) table is built; UnknownWordText keeps the word to at most 64
    // characters.
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap of neighbours counts as one edit: for 'ab' and 'ba' at i = j = 2 this gives
            // d[0][0] + 1 = 1, where substitutions alone give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

}  // namespace

// Builds the warning for a word that is not accepted. The nearest accepted word is suggested and
// put first in the list, and the others follow in their given order.
std::string UnknownWordText(const std::string& what, const std::string& plural, const std::string& word,
                            const std::vector<std::string>& accepted, const std::string& outcome) {
    // Close: at most two edits, and fewer edits than the word has characters.
    const std::string* nearest = nullptr;
    // Starting best at 3 lets only distances 0 to 2 win. The strict test keeps the earlier
    // candidate on a tie.
    size_t best = 3;
    if (word.size() <= 64) {
        for (const std::string& candidate : accepted) {
            const size_t distance = EditDistance(word, candidate);
            // The second test drops a match made by rewriting the whole word: 'x' against 'if' is
            // 2 edits, but 2 is not below max(1, 2), so 'if' is not suggested; 'mkdir' against
            // '-mkdir' is 1 and is suggested.
            if (distance < best && distance < std::max(word.size(), candidate.size())) {
                best = distance;
                nearest = &candidate;
            }
        }
    }
    std::string text = "Unknown " + what + " \"" + word + "\"";
    if (nearest) text += " (did you mean \"" + *nearest + "\"?)";
    text += ": " + outcome + ". Accepted " + plural + ": ";
    std::string list;
    if (nearest) list = *nearest;
    for (const std::string& candidate : accepted) {
        // Comparing addresses skips only the suggested entry itself, so a duplicate of it in
        // accepted still appears.
        if (&candidate == nearest) continue;
        if (!list.empty()) list += ", ";
        list += candidate;
    }
    return text + list;
}

// The first game-folder variable that raw names decides the text; the documents folder has no game
// and is passed over.
std::string scnparser::EmptyMountText(const std::string& raw) const {
    for (const TPredefined& p : kPredefined) {
        if (!p.game || raw.find(p.name) == std::string::npos) continue;
        std::string key = p.reference;
        // For 'registry{HKEY_LOCAL_MACHINE:SOFTWARE\\X:Install Dir}' the two cuts leave
        // 'SOFTWARE\\X'.
        key = key.substr(key.find(':') + 1);
        key = key.substr(0, key.rfind(':'));
        const std::string place = platform::RegistryPlace(platform::RegRoot::LocalMachine);
        return "No file system found: " + std::string(p.name) + " is empty, so " + p.game +
               " is not installed as far as the registry says (no value \"Install Dir\" under HKEY_LOCAL_MACHINE\\" +
               key + (place.empty() ? "" : " in " + place) + "). Install the game, or write its folder after mountfs";
    }
    return "No file system found: the folder text \"" + raw + "\" is empty once variables are expanded";
}

void scnparser::NoteGotoTargets(const std::vector<std::string>& lowercased) {
    for (const std::string& line : lowercased) {
        const std::string_view text = platform::TrimView(line);
        // Only 'goto ' followed by more text counts, and the target is stored trimmed.
        // ExecuteAction uses these targets so that a label line holding a space is not warned
        // about as an unknown word.
        if (text.size() > 5 && text.substr(0, 5) == "goto ") gotoTargets_.insert(platform::Trim(text.substr(5)));
    }
}

std::optional<std::string> scnparser::MountedGameProblem() const {
    // Gives no text when no line needed the file system or the folder holds fifa.fat. With no
    // folder set, the problem stored at mount time is given, if there is one.
    if (fsTaskLines == 0) return std::nullopt;
    if (fsDir.empty()) return fsMountProblem.empty() ? std::nullopt : std::optional<std::string>(fsMountProblem);
    if (platform::FileExists(fsDir + "\\fifa.fat")) return std::nullopt;
    std::string why;
    if (platform::DirectoryExists(fsDir))
        why = "the folder holds no fifa.fat";
    else if (platform::FileExists(fsDir))
        why = "that is a file, not a folder: name the folder that holds fifa.fat and the zdata_NN.big archives";
    else
        why = "the folder does not exist";
    if (fsDir.find_first_of("\"'") != std::string::npos) why += " (quotes are part of a folder name here: write it without them)";
    why += LookedInText(fsDir);
    // fsDirLine counts from zero like currentLine, hence + 1. planned_ chooses the ending used
    // after a planning walk.
    return "Parsing script: Line " + std::to_string(static_cast<int64_t>(fsDirLine) + 1) + ": No file system found in " +
           fsDir + ": " + why + (planned_ ? ". Nothing was done" : ". No task was done");
}

std::string LookedInText(const std::string& path) {
    const platform::WinPath parsed = platform::ParseWinPath(path);
    // Only a relative path gets the hint, with its folder made absolute; a path with a drive or a
    // rooted one gets none.
    if (parsed.drive || parsed.rooted) return std::string();
    return " (looked for in " + platform::MakeAbsolute(platform::ExtractFileDir(path)) + ")";
}



void scnparser::Create() {
    // All variables are cleared, so Create must come before any script sets its own.
    variables.clear();
    // One pass over each registry file answers all four.
    for (const TPredefined& p : kPredefined) {
        bool localMachine = false;
        std::string key, name;
        // A reference that does not parse is not announced to registry_; Evaluate still runs for
        // it below.
        if (ParseRegistryReference(p.reference, localMachine, key, name) == RegReference::Ok)
            registry_.Expect(localMachine ? platform::RegRoot::LocalMachine : platform::RegRoot::CurrentUser, key,
                             name);
    }
    // Evaluate runs after every Expect call, so the registry values it reads were all announced
    // beforehand.
    for (const TPredefined& p : kPredefined) variables.push_back({p.name, Evaluate(p.reference)});
}

std::string scnparser::ScriptError(const std::string& text) const {
    return "Parsing script: Line " + std::to_string(static_cast<int64_t>(currentLine) + 1) + ": " + text;
}

void scnparser::Note(const std::string& text) const { LogMessage(lvNote, ScriptError(text)); }

void scnparser::Warn(const std::string& text) const { LogMessage(lvWarning, ScriptError(text)); }

// Separators inside single or double quotes do not cut, and empty fields are dropped: ',a,,b,'
// with ',' gives 'a' and 'b'.
std::vector<std::string> scnparser::SplitFields(std::string_view text, std::string_view separators) {
    // Quotes stay in their field, so every field is one stretch of the text.
    bool cuts[256] = {};
    for (char c : separators) cuts[static_cast<unsigned char>(c)] = true;
    // CR and LF always cut, whatever separators are given.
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
    // An unclosed quote keeps the rest of the text in the last field.
    if (text.size() > start) fields.emplace_back(text.substr(start));
    return fields;
}

std::string scnparser::ExpandVariables(const std::string& text) const { return Expander().ExpandVariables(text); }

// Each call builds a new expander over the current variables, using the current line's message
// prefix and the walk's text limit.
TVariableExpander scnparser::Expander() const {
    return TVariableExpander(variables, ScriptError(""), walkOptions_.maxTextBytes);
}

// Returns -1 after a warning when the text is not an integer or is above 99.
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
    // Lines shorter than three characters and comment lines starting with ';' do nothing.
    if (line.size() < 3 || line[0] == ';') return {};

    TActionLine action;
    // Only the first space separates word and argument: '-cp a, b' gives word '-cp' and argument
    // 'a, b'. A line without a space has an empty word and is all argument.
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        action.argument = line;
    } else {
        action.word = platform::Trim(std::string_view(line).substr(0, blank));
        action.argument = platform::Trim(std::string_view(line).substr(blank + 1));
    }
    // rawArgument keeps the text before expansion.
    action.rawArgument = action.argument;

    // A definition reads its own value field; the name is never expanded.
    if (action.word == "set") return ActionSet(action);

    // Variables are expanded only in the argument, never in the word.
    action.argument = ExpandVariables(action.argument);

    // A '|' in the word carries an archive number: '-r|3 x' runs -r with bigNumber 3. Text that is
    // not a number gives -1 after a warning.
    const size_t bar = action.word.find('|');
    if (bar != std::string::npos) {
        action.bigNumber = ArchiveNumber(platform::Trim(std::string_view(action.word).substr(bar + 1)));
        action.word = platform::Trim(std::string_view(action.word).substr(0, bar));
    }

    const TActionEntry* entry = nullptr;
    if (!action.word.empty() && action.word != "set") {
        entry = FindAction(action.word);
    } else if (blank == std::string::npos) {
        // A one-word line runs only an entry whose alone flag is set; any other one-word line is
        // treated as a label.
        entry = FindAction(line);
        if (entry && !entry->alone) entry = nullptr;
    }
    if (!entry) {
        // A line of one word is a label (or "endif"); so is any line a "goto" names.
        // "set" with a '|' part is the one known word that runs no action.
        if (blank != std::string::npos && !action.word.empty() && action.word != "endif" && action.word != "set" &&
            !gotoTargets_.count(line)) {
            std::vector<std::string> words{"set"};
            for (const TActionEntry& known : ActionTable()) words.emplace_back(known.word);
            words.emplace_back("endif");
            Warn(UnknownWordText("action word", "action words", action.word, words, "the line is skipped"));
        }
        return {};
    }
    // In a planning walk the actions that change things at once are passed over. Only the four
    // words listed count towards skippedAtOnce_.
    if (entry->changesAtOnce && walkOptions_.planOnly) {
        const std::string_view word = entry->word;
        if (word == "-cp" || word == "write" || word == "saves_move_to" || word == "saves_restore_from")
            ++skippedAtOnce_;
        return {};
    }
    if (entry->changesAtOnce) ++doneAtOnce_;
    // The entry's member function runs on this parser and returns the marker that steers the walk.
    return (this->*(entry->run))(action);
}

// Returns the index SkipToBlockEnd reaches from p, or lines.size() when p is already past the end.
size_t scnparser::SkipBlock(const std::vector<std::string>& lines, size_t p) {
    if (p >= lines.size()) return lines.size();
    size_t index = p;
    SkipToBlockEnd(lines.begin() + static_cast<std::ptrdiff_t>(p), lines.end(), index);
    return index;
}

// Takes the lines out of list for the walk and hands them back at the end, with any included lines
// in place.
void scnparser::ExecuteLines(std::vector<std::string>& list, const TWalkOptions& options) {
    // The options hold for this walk only, also when a line ends the run.
    struct TOptionsScope {
        TWalkOptions& held;
        TWalkOptions before;
        ~TOptionsScope() { held = before; }
    } scope{walkOptions_, walkOptions_};
    walkOptions_ = options;
    // planned_ stays set once any walk has planned; MountedGameProblem reads it.
    if (options.planOnly) planned_ = true;
    // The indexes are reset so that elements changed in place since the last walk are seen.
    putInTasks_.Reset();
    mountIds_.Reset();
    mountPaths_.Reset();
    // bytes counts the whole script, included files too, so that includes are held to
    // kMaxScriptBytes in total.
    size_t bytes = 0;
    for (std::string& text : list) {
        bytes += text.size();
        // Each line is stored in its LowerName form, the form in which words, labels and goto
        // targets are matched.
        text = platform::LowerName(text);
    }
    gotoTargets_.clear();
    // Targets are collected before the walk, so a label that a later goto names is known when the
    // walk reaches it.
    NoteGotoTargets(list);
    TScriptWalk walk(std::move(list));
    list.clear();

    size_t position = 0;
    uint64_t steps = 0;  // lines passed, run or skipped
    TScriptWalk::TLine at = walk.First();
    while (at != TScriptWalk::kEnd) {
        // A maxSteps of 0 means no limit.
        if (options.maxSteps != 0 && steps >= options.maxSteps) {
            Warn("The walk ends here: it has passed " + std::to_string(options.maxSteps) + " lines");
            break;
        }
        ++steps;
        ControlMarker marker = ExecuteAction(walk.Text(at));
        if (marker.word == "goto") {
            const TScriptWalk::TLine label = walk.FindLabel(marker.argument);
            // A missing label only warns, and the walk goes on with the next line.
            if (label == TScriptWalk::kEnd) {
                Warn("Goto failed: no " + marker.argument + " label found");
            } else {
                at = label;
                // position follows the jump so that later messages show the right line; Next below
                // then moves past the label line.
                position = walk.Position(label);
            }
        } else if (marker.word == "include") {
            std::vector<std::string> added;
            // The included file may add only what is left: if the walk holds 10 lines fewer than
            // kMaxScriptLines, it may add 10.
            const size_t freeLines = walk.Size() < kMaxScriptLines ? kMaxScriptLines - walk.Size() : 0;
            const size_t freeBytes = bytes < kMaxScriptBytes ? kMaxScriptBytes - bytes : 0;
            const TScriptText read = ReadScriptFile(marker.argument, freeLines, freeBytes, added);
            if (read.result == ReadResult::TooLarge) {
                Warn("Include failed: " + marker.argument + " would make the script " + TooLargeText() +
                     ". The rest of the script is skipped");
                // Only a too-large file stops the walk. After the other read failures nothing is
                // inserted and the walk goes on.
                break;
            }
            if (read.result == ReadResult::CannotOpen) Warn("Cannot open file " + marker.argument);
            if (read.result == ReadResult::BadEncoding)
                Warn("Include failed: " + marker.argument + " is not read: " + read.problem);
            // The current line is shown as position + 1, so the first included line is shown as
            // position + 2.
            ReportEncoding(marker.argument, read, position + 2);
            for (std::string& text : added) {
                bytes += text.size();
                text = platform::LowerName(text);
            }
            NoteGotoTargets(added);
            // The lines go right after the include line, so they run next.
            walk.InsertAfter(at, std::move(added));
        } else if (marker.word == "if" && marker.argument == "false") {
            const size_t from = position;
            const TScriptWalk::Iterator stop = SkipToBlockEnd(walk.At(at), walk.end(), position);
            // Skipped lines count as steps, so a loop that keeps skipping blocks still reaches
            // maxSteps.
            steps += position - from;
            if (stop == walk.end()) {
                // The rest of the list is skipped.
                currentLine = static_cast<int32_t>(position + 1);
                break;
            }
            // at becomes the line where the block ends; Next below moves past it.
            at = stop.Line();
        }
        at = walk.Next(at);
        ++position;
        currentLine = static_cast<int32_t>(position);
    }

    // The walk hands its lines back, with any included lines in place.
    list = walk.TakeLines();
}

// When the read fails, lines is left empty, so the walk does nothing and the check below stops the
// run unless tasks or fixDir were already filled.
void scnparser::LoadScript(const std::string& name, const TWalkOptions& options) {
    Note("Loading " + name);
    if (!platform::FileExists(name)) {
        if (name != kTmpScript) Warn("File not found: " + name);
        return;
    }
    const TScriptText read = ReadScriptFile(name, kMaxScriptLines, kMaxScriptBytes, lines);
    if (read.result == ReadResult::CannotOpen) Warn("Cannot open file " + name);
    if (read.result == ReadResult::TooLarge)
        Warn("Script " + name + " is too large: " + TooLargeText() + ". It is not run");
    if (read.result == ReadResult::BadEncoding)
        throw TRunStop::Fatal(ScriptError("Script " + name + " is not read: " + read.problem));
    ReportEncoding(name, read, 1);
    ExecuteLines(lines, options);
    // kTmpScript is exempt, so an empty temporary script ends quietly.
    if (tasks.empty() && fixDir.empty() && name != kTmpScript) {
        // Tasks skipped because the game could not be mounted: say why first.
        if (const std::optional<std::string> problem = MountedGameProblem()) LogMessage(lvWarning, *problem);
        throw TRunStop::Fatal(ScriptError("No correct actions found in '" + name + "'"));
    }
}
