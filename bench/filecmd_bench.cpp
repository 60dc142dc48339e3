// "-compress" and "-decompress" of a corpus file as the whole program runs
// them (a new process, the log, the conversion, the new file synced and
// renamed into place), against the baseline of the same conversion in this
// process: the codec on bytes already in memory, and the result written to
// a new file and synced.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "compress/fifaCompr.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace {

std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteSynced(const std::string& path, const uint8_t* data, size_t size) {
    platform::File out = platform::File::Open(path, platform::File::Mode::CreateTruncate);
    return out.IsOpen() && out.Write(data, size) && out.Sync();
}

struct TInput {
    std::string name;
    std::vector<uint8_t> plain;
    std::vector<uint8_t> packed;
    std::string dir;  // a scratch folder of its own, removed with the input
    ~TInput() {
        if (!dir.empty()) platform::DeleteTree(dir);
    }
};

// The program converting a fresh copy of the input in place.
void Program(benchmark::State& state, std::shared_ptr<const TInput> input, bool compress) {
    const std::vector<uint8_t>& from = compress ? input->plain : input->packed;
    const std::vector<uint8_t>& to = compress ? input->packed : input->plain;
    const std::string work = input->dir + "/work.bin";
    for (auto _ : state) {
        state.PauseTiming();
        WriteSynced(work, from.data(), from.size());
        state.ResumeTiming();
        platform::ProcessResult r =
            platform::RunProcess(KARVEX_EXE, {compress ? "-compress" : "-decompress", "work.bin"}, input->dir);
        if (!r.started || r.exitCode != 0) state.SkipWithError("karvex failed");
    }
    if (ReadWhole(work) != to) state.SkipWithError("the converted file differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input->plain.size()));
}

// The codec on bytes in memory and the result written to a new file, synced.
void ConvertOnce(const TInput& input, bool compress, const std::string& out, std::vector<uint8_t>& buffer) {
    if (compress) {
        buffer.resize(RefPackBound(input.plain.size()));
        const size_t n = RefPackEncode(input.plain.data(), input.plain.size(), buffer.data());
        WriteSynced(out, buffer.data(), n);
    } else {
        RefPackDecoded plain = RefPackDecode(input.packed.data(), input.packed.size());
        WriteSynced(out, plain.bytes.data(), plain.bytes.size());
    }
}

void Baseline(benchmark::State& state, std::shared_ptr<const TInput> input, bool compress) {
    const std::string out = input->dir + "/baseline.bin";
    std::vector<uint8_t> buffer;
    for (auto _ : state) ConvertOnce(*input, compress, out, buffer);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input->plain.size()));
}

// A corpus file and its compressed form; plain is empty when it is missing.
std::shared_ptr<TInput> LoadCorpusFile(const std::string& folder, const char* name) {
    auto input = std::make_shared<TInput>();
    input->name = name;
    input->plain = ReadWhole(folder + name);
    input->packed.resize(RefPackBound(input->plain.size()));
    input->packed.resize(RefPackEncode(input->plain.data(), input->plain.size(), input->packed.data()));
    return input;
}

// A benchmark in the place of those whose input is missing, saying why.
void RegisterMissing(const std::string& name, const std::string& why) {
    benchmark::RegisterBenchmark(name.c_str(), [why](benchmark::State& state) {
        state.SkipWithError(why.c_str());
        for (auto _ : state) {
        }
    });
}

// The program and its baseline on input, decompressing and compressing:
// "<group>/<verb>/<subject>" and "<group>Baseline/<verb>/<subject>".
template <class Input>
void RegisterWithBaseline(const std::string& group, const std::string& subject,
                          void (*program)(benchmark::State&, std::shared_ptr<const Input>, bool),
                          void (*baseline)(benchmark::State&, std::shared_ptr<const Input>, bool),
                          std::shared_ptr<const Input> input) {
    for (bool compress : {false, true}) {
        const std::string what = std::string(compress ? "/compress/" : "/decompress/") + subject;
        benchmark::RegisterBenchmark((group + what).c_str(), program, input, compress)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((group + "Baseline" + what).c_str(), baseline, input, compress)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

int RegisterCommands() {
    const std::string folder = std::string(KARVEX_SHARED) + "/corpus/";
    for (const char* name : {"text.txt", "cmake.bin"}) {
        std::shared_ptr<TInput> input = LoadCorpusFile(folder, name);
        input->dir = platform::MakeTempDirectory("karvex-bench-cmd-");
        if (input->plain.empty() || input->dir.empty()) {
            RegisterMissing(std::string("FileCommand/") + name, "input missing or empty: " + folder + name);
            continue;
        }
        RegisterWithBaseline<TInput>("FileCommand", name, Program, Baseline, input);
    }
    return 0;
}

// Every corpus file under one mask: the program converts them on every
// processor, against the baseline of the codec and a synced write of each
// file, one after the other.
struct TMaskInput {
    std::vector<std::shared_ptr<const TInput>> files;
    std::string dir;
    ~TMaskInput() {
        if (!dir.empty()) platform::DeleteTree(dir);
    }
};

void MaskProgram(benchmark::State& state, std::shared_ptr<const TMaskInput> input, bool compress) {
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& file : input->files)
            WriteSynced(input->dir + "/" + file->name + ".work", compress ? file->plain.data() : file->packed.data(),
                        compress ? file->plain.size() : file->packed.size());
        state.ResumeTiming();
        platform::ProcessResult r =
            platform::RunProcess(KARVEX_EXE, {compress ? "-compress" : "-decompress", "*.work"}, input->dir);
        if (!r.started || r.exitCode != 0) state.SkipWithError("karvex failed");
    }
    for (const auto& file : input->files) {
        if (ReadWhole(input->dir + "/" + file->name + ".work") != (compress ? file->packed : file->plain))
            state.SkipWithError(("the converted file differs: " + file->name).c_str());
        bytes += static_cast<int64_t>(file->plain.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void MaskBaseline(benchmark::State& state, std::shared_ptr<const TMaskInput> input, bool compress) {
    int64_t bytes = 0;
    std::vector<uint8_t> buffer;
    for (auto _ : state)
        for (const auto& file : input->files) ConvertOnce(*file, compress, input->dir + "/baseline.bin", buffer);
    for (const auto& file : input->files) bytes += static_cast<int64_t>(file->plain.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

int RegisterMask() {
    const std::string folder = std::string(KARVEX_SHARED) + "/corpus/";
    auto input = std::make_shared<TMaskInput>();
    input->dir = platform::MakeTempDirectory("karvex-bench-mask-");
    std::string missing;
    for (const char* name : {"cmake.bin", "random.bin", "repeat.log", "sc4_models.bin", "sc4_save.bin", "text.txt"}) {
        input->files.push_back(LoadCorpusFile(folder, name));
        if (input->files.back()->plain.empty()) missing += std::string(" ") + name;
    }
    if (!missing.empty() || input->dir.empty()) {
        RegisterMissing("FileCommandMask", "input missing or empty in " + folder + ":" + missing);
        return 0;
    }
    RegisterWithBaseline<TMaskInput>("FileCommandMask", "corpus", MaskProgram, MaskBaseline, input);
    return 0;
}

const int registered = RegisterCommands();
const int registeredMask = RegisterMask();

}  // namespace
