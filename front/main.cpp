#include <exception>
#include <string>
#include <vector>

#include "front/Karvex.h"
#include "platform/Console.h"

// Errors that no part of the program handles end it with one line on
// standard output (not in the log) and exit code 1.
namespace {

int RunKarvex(int argc, char** argv) {
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        return KarvexMain(TArgs(std::move(args)));
    } catch (const std::exception& e) {
        platform::ConsoleWriteLine(std::string("Karvex stopped: ") + e.what());
    } catch (...) {
        platform::ConsoleWriteLine("Karvex stopped: unknown error");
    }
    return 1;
}

}  // namespace

// A console window opened for this process alone (a double click, a script
// dropped on the program) closes when it ends: it stays until the player has
// read it.
int main(int argc, char** argv) {
    const int code = RunKarvex(argc, argv);
    if (platform::ConsoleIsOwnWindow()) {
        platform::ConsoleWriteLine("Press Enter to close this window");
        platform::WaitForEnter();
    }
    return code;
}
