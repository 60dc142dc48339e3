// The four predefined variables of a script, read from a Wine prefix as a
// run starts: the games' install folders from system.reg, the documents
// folder from user.reg. Arg: the size of system.reg in KiB; 0 is an empty
// prefix (no such file has the keys), the floor every run pays. wineboot
// writes about 1,700 KiB into a new 64-bit prefix. The games' keys stand at
// the file's end, under Software\Wow6432Node as in a real prefix.
#include <benchmark/benchmark.h>

#include <string>

#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "script/KVXscnparser.h"
#include "tests/WinebootRegistry.h"

namespace {

bool WriteAll(const std::string& path, const std::string& bytes) {
    platform::File file = platform::File::Open(path, platform::File::Mode::CreateTruncate);
    return file.IsOpen() && file.Write(bytes);
}

void BM_PredefinedVariables(benchmark::State& state) {
    if (platform::HostIsWindows()) {
        state.SkipWithError("reads a Wine prefix's files: POSIX only");
        return;
    }
    const std::string prefix = platform::MakeTempDirectory("karvex-bench-prefix-");
    const std::string games =
        "[Software\\\\Wow6432Node\\\\EA SPORTS\\\\FIFA 2005] 1734000000\n"
        "\"Install Dir\"=\"C:\\\\Games\\\\FIFA 2005\"\n\n"
        "[Software\\\\Wow6432Node\\\\EA SPORTS\\\\UEFA Champions League 2004 - 2005] 1734000000\n"
        "\"Install Dir\"=\"C:\\\\Games\\\\UEFA\"\n";
    const size_t bytes = static_cast<size_t>(state.range(0)) << 10;
    const std::string user =
        "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n\n"
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1734000000\n"
        "\"Personal\"=\"C:\\\\users\\\\player\\\\Documents\"\n";
    if (!WriteAll(prefix + "/system.reg", bytes ? testsupport::WinebootSystemReg(bytes, games) : std::string()) ||
        !WriteAll(prefix + "/user.reg", bytes ? user : std::string())) {
        state.SkipWithError("cannot write the prefix");
        return;
    }
    const std::string oldPrefix = platform::GetEnv("WINEPREFIX");
    platform::SetEnv("WINEPREFIX", prefix);
    const bool console = LogState().consoleOutput;
    LogState().consoleOutput = false;
    for (auto _ : state) {
        scnparser parser;
        parser.Create();
        benchmark::DoNotOptimize(parser.variables);
    }
    LogState().consoleOutput = console;
    platform::SetEnv("WINEPREFIX", oldPrefix);
    (void)platform::DeleteTree(prefix);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

}  // namespace

BENCHMARK(BM_PredefinedVariables)->Arg(0)->Arg(1700)->Arg(4096)->Unit(benchmark::kMillisecond);
