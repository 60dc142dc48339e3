// Holds the run lock of a folder through the platform layer until its
// standard input ends: a test runs karvex against a folder that this tool,
// of the other build (under Wine), holds.
//   karvex_locktool <folder> <description>
// Prints one line: "held", "busy <what the holder wrote, first line>",
// "not ours" or "failed <status>". When it holds the folder it then reads
// its standard input to the end and releases the lock. Exit code 0 when it
// held the folder, 1 otherwise, 2 for wrong arguments.
#include <cstdio>
#include <string>

#include "platform/Console.h"
#include "platform/RunLock.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    platform::RunLock::Result result = platform::RunLock::Result::Failed;
    std::string holder;
    platform::IoStatus status = platform::IoStatus::Ok;
    platform::RunLock lock = platform::RunLock::Acquire(argv[1], argv[2], &result, &holder, &status);
    switch (result) {
        case platform::RunLock::Result::Held: break;
        case platform::RunLock::Result::Busy:
            platform::ConsoleWriteLine("busy " + holder.substr(0, holder.find_first_of("\r\n")));
            return 1;
        case platform::RunLock::Result::NotOurs: platform::ConsoleWriteLine("not ours"); return 1;
        case platform::RunLock::Result::Failed:
            platform::ConsoleWriteLine(std::string("failed ") + platform::IoStatusText(status));
            return 1;
    }
    platform::ConsoleWriteLine("held");
    while (std::getchar() != EOF) {
    }
    lock.Release();
    return 0;
}
