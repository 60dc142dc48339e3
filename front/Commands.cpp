/*
 * Holds the one table of command-line operations and reads it in three ways: FindCommand picks the
 * row that runs a first argument, each row's handler passes the shared TCommandRun on to its mode,
 * and UsageText gathers the usage lines of every row into headed sections. The table is built on
 * the first call of Commands() and lives until the program ends, so the references and pointers
 * FindCommand and ByWord hand out stay valid. Rows list their usage lines by part, and the usage
 * text is grouped by part, not by row.
 */
#include "front/Commands.h"

#include <stdexcept>

#include "log/Karvexlog.h"
#include "platform/Console.h"
#include "script/KVXscnparser.h"

namespace {

// A first argument that no operation takes names a script; none at all asks for one.
int RunScriptOrAsk(const TCommandRun& run) {
    // TArgs reads a missing argument as empty text, so this is the case of no arguments at all.
    // Any other first argument that no row selects reaches this wordless row and is taken as a
    // script path.
    if (run.args.Arg(1).empty()) {
        platform::ConsoleWriteLine("Please specify a script file!");
        PrintUsage();
        CloseLog();
        return 1;
    }
    return RunScriptMode(run.parser, run.args, run.locks);
}

// Help and version close the log themselves and return 0 without printing the statistics.
int RunHelp(const TCommandRun&) {
    PrintHelp();
    CloseLog();
    return 0;
}

int RunVersion(const TCommandRun&) {
    LogLine("Karvex " + ProgramVersion());
    CloseLog();
    return 0;
}

// -a, -r and -ar share this handler, which passes args on whole to RunAddReplace.
int RunAddReplaceRow(const TCommandRun& run) { return RunAddReplace(run.parser, run.args, run.locks); }

using enum TUsagePart;

// Shown in the usage text, left out above a refusal.
constexpr bool kNotOnRefusal = false;

}  // namespace

const std::vector<TCommand>& Commands() {
    // Built once, on the first call. With numbered set, "-r:2" selects the -r row. With prefix
    // set, "-ax" selects the -a row. "-e:2" selects neither, since -e is not numbered and is no
    // prefix row, so it falls through to the script row. -e and -del share RunExportDelete,
    // -compress and -decompress share RunCompress, and -l and -ld are one row.
    static const std::vector<TCommand> kCommands = {
        {.usage = {{Main, "Karvex.exe <script file>                    execute Karvex script"}},
         .handler = RunScriptOrAsk},
        {.words = {"-a"},
         .numbered = true,
         .prefix = true,
         .needed = {"<FS dir> or <bigfile>", "<filename>"},
         .usage = {{GameFolder, "Karvex.exe -a[:N] <FS dir> <filename> [-c]  add file into zdata_N.big"},
                   {Archive, "Karvex.exe -a <bigfile> <filename> [-c]     add file into bigfile"}},
         .handler = RunAddReplaceRow},
        {.words = {"-r"},
         .numbered = true,
         .prefix = true,
         .needed = {"<FS dir> or <bigfile>", "<filename>"},
         .usage = {{GameFolder, "Karvex.exe -r[:N] <FS dir> <filename> [-c]  replace file in zdata_N.big"},
                   {Archive, "Karvex.exe -r <bigfile> <filename> [-c]     replace file in bigfile"}},
         .handler = RunAddReplaceRow},
        {.words = {"-ar"},
         .numbered = true,
         .needed = {"<FS dir> or <bigfile>", "<filename>"},
         .usage = {{GameFolder, "Karvex.exe -ar[:N] <FS dir> <filename> [-c] add or replace file in zdata_N.big"},
                   {Archive, "Karvex.exe -ar <bigfile> <filename> [-c]    add or replace file in bigfile"}},
         .handler = RunAddReplaceRow},
        {.words = {"-e"},
         .needed = {"<FS dir> or <bigfile>", "<filename>", "<destination>"},
         .usage = {{GameFolder, "Karvex.exe -e <FS dir> <filename>           export file from FS", kNotOnRefusal},
                   {Archive, "Karvex.exe -e <bigfile> <filename>          export file from bigfile", kNotOnRefusal},
                   {MoreForms, "Karvex.exe -e <FS dir> <filename> <destination>   export file from FS into destination"},
                   {MoreForms, "Karvex.exe -e <bigfile> <filename> <destination>  export file from bigfile into destination"}},
         .handler = [](const TCommandRun& run) { return RunExportDelete(run.parser, run.args, run.locks); }},
        {.words = {"-del"},
         .needed = {"<FS dir> or <bigfile>", "<filename>"},
         .usage = {{GameFolder, "Karvex.exe -del <FS dir> <filename>         delete file from FS"},
                   {Archive, "Karvex.exe -del <bigfile> <filename>        delete file from bigfile"}},
         .handler = [](const TCommandRun& run) { return RunExportDelete(run.parser, run.args, run.locks); }},
        {.words = {"-fix"},
         .needed = {"<FS dir>"},
         .usage = {{GameFolder, "Karvex.exe -fix <FS dir>                    fix fifa.fat and zdata_xx.bh files"},
                   {MoreSwitches, "Karvex.exe -fix <FS dir> -u                       fix for UEFA CL 04/05", kNotOnRefusal}},
         .handler = [](const TCommandRun& run) { return RunFix(run.vars, run.args, run.locks); }},
        {.words = {"-createfs"},
         .needed = {"<FS dir>", "<filename>"},
         .usage = {{GameFolder, "Karvex.exe -createfs <FS dir> <filename>    compile all files in path into FS"}},
         .handler = [](const TCommandRun& run) { return RunCreateFs(run.parser, run.args, run.locks); }},
        {.words = {"-depackfs"},
         .needed = {"<FS dir>", "<path>"},
         .usage = {{GameFolder, "Karvex.exe -depackfs <FS dir> <path>        extract all files into path"}},
         .handler = [](const TCommandRun& run) { return RunDepackFs(run.vars, run.args); }},
        {.words = {"-createbig"},
         .needed = {"<bigfile>"},
         .usage = {{Archive, "Karvex.exe -createbig <bigfile> [filename]  create new big with file added"}},
         .handler = [](const TCommandRun& run) { return RunCreateBig(run.parser, run.args, run.locks); }},
        {.words = {"-depackbig"},
         .needed = {"<bigfile>", "<path>"},
         .usage = {{Archive, "Karvex.exe -depackbig <bigfile> [filename]  extract all files from bigfile"}},
         .handler = [](const TCommandRun& run) { return RunDepackBig(run.vars, run.args); }},
        {.words = {"-l", "-ld"},
         .needed = {"<FS dir> or <bigfile>"},
         .usage = {{GameFolder, "Karvex.exe -l <FS dir> [<file>]             get file list [into file]"},
                   {Archive, "Karvex.exe -l <bigfile> [filename]          get file list [into file]"},
                   {MoreForms,
                    "Karvex.exe -ld <FS dir> [<file>] [-u]             list the files whose fifa.fat entry -fix would change"},
                   {MoreForms, "Karvex.exe -ld <bigfile> [filename]               get file list [into file], as -l does",
                    kNotOnRefusal}},
         .handler = [](const TCommandRun& run) { return RunList(run.vars, run.args); }},
        {.words = {"-undo"},
         .needed = {"<FS dir>"},
         .usage = {{GameFolder, "Karvex.exe -undo <FS dir> [-l|-forget]      take back the last change of FS"},
                   {MoreSwitches, "Karvex.exe -undo <FS dir> -l                      list the runs -undo can take back, the last first"},
                   {MoreSwitches, "Karvex.exe -undo <FS dir> -forget                 forget the oldest of them and free its space"}},
         .handler = [](const TCommandRun& run) { return RunUndo(run.vars, run.args, run.locks); }},
        {.words = {"-compress"},
         .needed = {"<filename>"},
         .usage = {{Misc, "Karvex.exe -compress <filename>             compress file"}},
         .handler = [](const TCommandRun& run) { return RunCompress(run.vars, run.args); }},
        {.words = {"-decompress"},
         .needed = {"<filename>"},
         .usage = {{Misc, "Karvex.exe -decompress <filename>           decompress file"}},
         .handler = [](const TCommandRun& run) { return RunCompress(run.vars, run.args); }},
        {.words = {"-h", "--help", "/?"},
         .usage = {{MoreProgram, "Karvex.exe -h, --help or /?                       show this text"}},
         .handler = RunHelp},
        {.words = {"--version"},
         .usage = {{MoreProgram, "Karvex.exe --version                              show the version"}},
         .handler = RunVersion},
    };
    return kCommands;
}

namespace {

// Scans rows and their words in table order and returns the first exact match, or nullptr when no
// row names word.
const TCommand* ByWord(const std::vector<TCommand>& table, const std::string& word) {
    for (const TCommand& command : table)
        for (const std::string& w : command.words)
            if (w == word) return &command;
    return nullptr;
}

// The headings of the usage text and the parts under them.
struct TUsageSection {
    const char* heading;
    // Printed in this order under heading, each part with all of its lines before the next part.
    std::vector<TUsagePart> parts;
};

// Printed whole after the four main sections and before "More:", with one empty line after it.
const char* const kUsageNote[] = {
    "Note:",
    "<FS dir> is the directory where ",
    "fifa.fat and zdata_xx.big files are located.",
    "Use \"-c\" to compress files",
    "Use \"-u\" at the end for UEFA CL 04/05",
    "Predefined variables can be used from command line:",
    "$dir_fifa2005$, $dir_tcm2005$, $dir_uefa2005$",
    "These variables are install directories taken from registry",
};

// The heading, the lines of its parts, and an empty line.
void AddSection(std::vector<std::string>& text, const TUsageSection& section) {
    // For each part the whole table is scanned, so lines are grouped by part and keep row order
    // within a part. A row with lines in two parts shows under both. onRefusal is not checked
    // here, so lines marked kNotOnRefusal still appear. Each section ends with one empty line.
    text.emplace_back(section.heading);
    for (TUsagePart part : section.parts)
        for (const TCommand& command : Commands())
            for (const TUsageLine& line : command.usage)
                if (line.part == part) text.push_back(line.text);
    text.emplace_back();
}

}  // namespace

// Tests in a fixed order: an exact word, then the word before the first colon of a numbered row,
// then a prefix row whose first word begins first, then the wordless row. "-a:3" fails the exact
// test and is then taken by the colon test; "-abc" fails both and is taken by the prefix test.
const TCommand& FindCommand(const std::string& first, const std::vector<TCommand>& table) {
    if (const TCommand* command = ByWord(table, first)) return *command;
    if (const size_t colon = first.find(':'); colon != std::string::npos)
        if (const TCommand* command = ByWord(table, first.substr(0, colon)); command && command->numbered)
            return *command;
    for (const TCommand& command : table)
        if (command.prefix && first.starts_with(command.words.front())) return command;
    // The first wordless row is the script row. A table without one throws logic_error, which
    // TRunStop handling does not catch.
    for (const TCommand& command : table)
        if (command.words.empty()) return command;
    throw std::logic_error("the table of commands has no row for a script");
}

std::vector<std::string> UsageText(bool more) {
    static const TUsageSection kSections[] = {
        {"Main usage:", {Main}},
        {"Working with FS:", {GameFolder}},
        {"Working with BIGs:", {Archive}},
        {"Misc stuff:", {Misc}},
    };
    static const TUsageSection kMore = {"More:", {MoreForms, MoreSwitches, MoreProgram}};
    // The text opens with one empty line. The More section comes only with more, after the note
    // and its empty line.
    std::vector<std::string> text = {""};
    for (const TUsageSection& section : kSections) AddSection(text, section);
    text.insert(text.end(), std::begin(kUsageNote), std::end(kUsageNote));
    text.emplace_back();
    if (more) AddSection(text, kMore);
    return text;
}
