// The table of command-line operations. One row per operation: the words
// that select it, the arguments it cannot do without, its lines of the usage
// text, and its handler. The dispatch, the usage text and the refusal of an
// operation given without an argument it needs all read this table.
#pragma once

#include <string>
#include <vector>

#include "front/Karvex.h"

// What a handler works with.
struct TCommandRun {
    scnparser& parser;
    const TVariableExpander& vars;
    const TArgs& args;
    TRunLocks& locks;
};

// Runs the operation; returns the exit code.
using TCommandHandler = int (*)(const TCommandRun& run);

// Where a usage line is printed. The usage text shows the parts from Main to
// Misc, each under its heading, in this order; "-h" adds the More parts
// under one heading "More:". Within a part the lines keep the order of the
// rows that hold them.
enum class TUsagePart {
    Main,          // "Main usage:"
    GameFolder,    // "Working with FS:"
    Archive,       // "Working with BIGs:"
    Misc,          // "Misc stuff:"
    MoreForms,     // other forms of an operation
    MoreSwitches,  // switches of an operation
    MoreProgram,   // the program itself
};

struct TUsageLine {
    TUsagePart part;
    std::string text;
    // Also shown above the FATAL when an argument the operation needs is missing.
    bool onRefusal = true;
};

// One operation. A first argument selects the row that names it among its
// words; failing that, a word followed by ":N" the row whose word it is when
// that row is numbered; failing that, the prefix row whose first word it
// begins with; failing that, the row without words (a script path). No two
// rows share a word and no prefix row's word begins another's, so the order of
// the rows decides nothing but the order of their usage lines.
struct TCommand {
    std::vector<std::string> words = {};
    bool numbered = false;  // "<word>:N" selects the row too
    bool prefix = false;    // so does every first argument that begins with words.front()
    std::vector<std::string> needed = {};  // the arguments from the second on that must not be empty
    std::vector<TUsageLine> usage = {};
    TCommandHandler handler = nullptr;
};

const std::vector<TCommand>& Commands();

// The row that runs a first argument, found in table as the comment of
// TCommand says (Commands() unless a test gives another).
const TCommand& FindCommand(const std::string& first, const std::vector<TCommand>& table = Commands());

// The usage text, line by line; with more, what "-h" shows after it too.
std::vector<std::string> UsageText(bool more);
