#include <exception>
#include <string>
#include <vector>

#include "front/Karvex.h"
#include "front/Karvexlog.h"

int main(int argc, char** argv) {
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        return KarvexMain(TArgs(std::move(args)));
    } catch (const std::exception& e) {
        ReportUncaughtAndExit(e.what());
    } catch (...) {
        ReportUncaughtAndExit("unknown error");
    }
}
