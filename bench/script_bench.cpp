// The script walk: lines per second for long scripts of one kind of line,
// walked in this process (no registry read, no file touched, messages
// counted but not written). The work per line does not depend on the
// script's length, so the rate must not keep falling as the script grows;
// what is left between the sizes is memory: at 250,000 lines the label and
// variable indexes no longer fit in the cache and each jump or definition
// waits for one read of main memory, and the walk's memory is new to the
// process on every run.
//
//   goto: "goto label<i>" followed by "label<i>", so every jump lands on
//         the next line and every line runs once.
//   set:  "set $v0$, start", then "set $v<i>$, $v<i/2>$": a new variable on
//         every line, each copying the value of an earlier one.
//   if:   "set $x$, a" once, then blocks of three lines "if $x$ == <a or b>",
//         "trace", "endif": every other block is skipped ("trace" on its
//         own names no action, so the blocks that run log nothing more).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "log/Karvexlog.h"
#include "script/KVXscnparser.h"

namespace {

std::vector<std::string> GotoScript(size_t lines) {
    std::vector<std::string> script;
    script.reserve(lines);
    for (size_t i = 0; script.size() < lines; ++i) {
        script.push_back("goto label" + std::to_string(i));
        if (script.size() < lines) script.push_back("Label" + std::to_string(i));
    }
    return script;
}

std::vector<std::string> SetScript(size_t lines) {
    std::vector<std::string> script;
    script.reserve(lines);
    script.push_back("set $v0$, start");
    for (size_t i = 1; i < lines; ++i)
        script.push_back("set $v" + std::to_string(i) + "$, $v" + std::to_string(i / 2) + "$");
    return script;
}

std::vector<std::string> IfScript(size_t lines) {
    std::vector<std::string> script;
    script.reserve(lines);
    script.push_back("set $x$, a");
    for (size_t i = 0; script.size() < lines; ++i) {
        script.push_back(i % 2 == 0 ? "if $x$ == a" : "if $x$ == b");
        if (script.size() < lines) script.push_back("trace");
        if (script.size() < lines) script.push_back("endif");
    }
    return script;
}

void WalkScript(benchmark::State& state, std::vector<std::string> (*make)(size_t)) {
    const std::vector<std::string> script = make(static_cast<size_t>(state.range(0)));
    const bool console = LogState().consoleOutput;
    LogState().consoleOutput = false;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> lines = script;
        scnparser parser;
        state.ResumeTiming();
        parser.ExecuteLines(lines);
        benchmark::DoNotOptimize(parser.currentLine);
        if (lines.size() != script.size()) state.SkipWithError("the walk changed the number of lines");
    }
    LogState().consoleOutput = console;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ScriptWalkGoto(benchmark::State& state) { WalkScript(state, GotoScript); }
void BM_ScriptWalkSet(benchmark::State& state) { WalkScript(state, SetScript); }
void BM_ScriptWalkIf(benchmark::State& state) { WalkScript(state, IfScript); }

}  // namespace

BENCHMARK(BM_ScriptWalkGoto)->Arg(10000)->Arg(250000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptWalkSet)->Arg(10000)->Arg(250000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptWalkIf)->Arg(10000)->Arg(250000)->Unit(benchmark::kMillisecond);
