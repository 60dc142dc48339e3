// RefPack speed over the shared benchmark corpus (data/corpus in the shared
// folder): encode and decode in MB/s of plain input, the compression ratio
// (compressed / plain), and a memcpy of the same bytes as the baseline.
// RefPackSmall*: the time per call on a 4 KiB slice of each file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "compress/fifaCompr.h"

namespace {

struct CorpusFile {
    std::string name;
    std::vector<uint8_t> plain;
    std::vector<uint8_t> packed;
};

std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Encode(benchmark::State& state, std::shared_ptr<const CorpusFile> file) {
    std::vector<uint8_t> out(RefPackBound(file->plain.size()));
    size_t packed = 0;
    for (auto _ : state) {
        packed = RefPackEncode(file->plain.data(), file->plain.size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->plain.size()));
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(file->plain.size());
}

// The decoder proper, into a buffer the caller owns.
void Decode(benchmark::State& state, std::shared_ptr<const CorpusFile> file) {
    std::vector<uint8_t> out(file->plain.size());
    for (auto _ : state) {
        size_t produced = 0;
        RefPackStatus status = RefPackDecodeInto(file->packed.data(), file->packed.size(), out.data(), out.size(), &produced);
        benchmark::DoNotOptimize(status);
        benchmark::ClobberMemory();
    }
    if (out != file->plain) state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->plain.size()));
}

// The allocating entry point: a new, zeroed output buffer on every call.
void DecodeToVector(benchmark::State& state, std::shared_ptr<const CorpusFile> file) {
    for (auto _ : state) {
        RefPackDecoded out = RefPackDecode(file->packed.data(), file->packed.size());
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->plain.size()));
}

// Per-call cost on a small input, as most game files are: a 4 KiB slice
// encoded by one context kept over the calls (its tables allocated once),
// by a fresh encoder per call, and decoded into a buffer the caller owns.
void EncodeSmall(benchmark::State& state, std::shared_ptr<const CorpusFile> file) {
    RefPackEncoderContext context;
    std::vector<uint8_t> out(RefPackBound(file->plain.size()));
    for (auto _ : state) {
        size_t packed = context.Encode(file->plain.data(), file->plain.size(), out.data());
        benchmark::DoNotOptimize(packed);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->plain.size()));
}

void EncodeSmallFresh(benchmark::State& state, std::shared_ptr<const CorpusFile> file) {
    std::vector<uint8_t> out(RefPackBound(file->plain.size()));
    for (auto _ : state) {
        size_t packed = RefPackEncode(file->plain.data(), file->plain.size(), out.data());
        benchmark::DoNotOptimize(packed);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->plain.size()));
}

void RegisterSmall(const CorpusFile& whole) {
    constexpr size_t kSmall = 4096;
    constexpr size_t kAt = 1000000;  // past the files' headers, inside every corpus file
    if (whole.plain.size() < kAt + kSmall) return;
    auto part = std::make_shared<CorpusFile>();
    part->name = whole.name + "/4KiB";
    part->plain.assign(whole.plain.begin() + kAt, whole.plain.begin() + kAt + kSmall);
    part->packed.resize(RefPackBound(part->plain.size()));
    part->packed.resize(RefPackEncode(part->plain.data(), part->plain.size(), part->packed.data()));
    std::shared_ptr<const CorpusFile> shared = part;
    benchmark::RegisterBenchmark(("RefPackSmallEncode/" + part->name).c_str(), EncodeSmall, shared)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("RefPackSmallEncodeFresh/" + part->name).c_str(), EncodeSmallFresh, shared)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("RefPackSmallDecode/" + part->name).c_str(), Decode, shared)
        ->Unit(benchmark::kMicrosecond);
}

void Memcpy(benchmark::State& state, std::shared_ptr<const CorpusFile> file) {
    std::vector<uint8_t> out(file->plain.size());
    for (auto _ : state) {
        std::memcpy(out.data(), file->plain.data(), file->plain.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->plain.size()));
}

void Register(std::shared_ptr<CorpusFile> file) {
    file->packed.resize(RefPackBound(file->plain.size()));
    file->packed.resize(RefPackEncode(file->plain.data(), file->plain.size(), file->packed.data()));
    std::shared_ptr<const CorpusFile> shared = file;
    benchmark::RegisterBenchmark(("RefPackEncode/" + file->name).c_str(), Encode, shared)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("RefPackDecode/" + file->name).c_str(), Decode, shared)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("RefPackDecodeToVector/" + file->name).c_str(), DecodeToVector, shared)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Memcpy/" + file->name).c_str(), Memcpy, shared)->Unit(benchmark::kMillisecond);
}

// A corpus file that cannot be measured still shows, as a benchmark that
// ends with an error naming the file (tools/ci-checks.sh fails on it).
void RegisterUnusable(const std::string& name, const std::string& why) {
    benchmark::RegisterBenchmark(("RefPackEncode/" + name).c_str(), [why](benchmark::State& state) {
        state.SkipWithError(why.c_str());
        for (auto _ : state) {
        }
    });
}

int RegisterCorpus() {
    const std::string folder = std::string(KARVEX_SHARED) + "/corpus/";
    for (const char* name : {"text.txt", "cmake.bin", "repeat.log", "sc4_models.bin", "sc4_save.bin", "random.bin"}) {
        auto file = std::make_shared<CorpusFile>();
        file->name = name;
        file->plain = ReadWhole(folder + name);
        if (file->plain.empty()) {
            RegisterUnusable(name, "input missing or empty: " + folder + name);
            continue;
        }
        if (file->plain.size() >= RefPackInputLimit) {
            RegisterUnusable(name, "input too large for RefPack: " + folder + name);
            continue;
        }
        // Game files are mostly far smaller than the corpus files: the
        // starts of two of them show the cost that does not grow with the input.
        if (file->name == "text.txt" || file->name == "cmake.bin") {
            for (size_t size : {size_t{4096}, size_t{65536}, size_t{1} << 20}) {
                auto part = std::make_shared<CorpusFile>();
                part->name = file->name + "/first-" + std::to_string(size / 1024) + "KiB";
                part->plain.assign(file->plain.begin(), file->plain.begin() + static_cast<ptrdiff_t>(std::min(size, file->plain.size())));
                Register(part);
            }
        }
        Register(file);
        RegisterSmall(*file);
    }
    return 0;
}

const int registered = RegisterCorpus();

}  // namespace
