// The file-system engine's whole job, as a script run does it: mount, load
// the tasks, carry them out, rewrite fifa.fat and the .bh files.
//
// Mod install: a game folder of 20 archives of 500 files (2 KB to 22 KB,
// every fifth stored as a RefPack stream; about 100 MB), and a mod that
// works on 5 of the archives: 500 new files (100 into each), 100 replaced
// (half by a file of the stored size, half by one of another size), 100
// exported, 50 deleted. Between runs the touched archives, fifa.fat and
// their .bh files are put back from copies kept aside, outside the timing.
// Against it, the baseline: the 5 archives copied once to new files (with
// and without a sync of each), and the 600 mod files read.
//
// Planning: LoadTasks alone over an index of 50,000 entries (100 archives
// of 500 small files), for 1,000 to 10,000 tasks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchGame.h"
#include "big/fifaBIGclass.h"
#include "compress/fifaCompr.h"
#include "engine/Karvexclass.h"
#include "index/fifaFATclass.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/Transaction.h"
#include "platform/Undo.h"
#include "script/KVXscnrecords.h"

namespace {

using benchgame::TGameFolder;
using benchgame::WriteBytes;

// A small fast generator for the fixture bytes and sizes.
struct TXorShift {
    uint64_t x;
    uint64_t Next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
    std::string Bytes(size_t n) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; i += 8) {
            const uint64_t v = Next();
            for (size_t b = 0; b < 8 && i + b < n; ++b) s[i + b] = static_cast<char>(v >> (8 * b));
        }
        return s;
    }
    // 2 KiB to 22 KiB, 12 KiB on average.
    size_t FileSize() { return 2048 + static_cast<size_t>(Next() % 20480); }
};

void FreshFolder(const std::string& path) {
    platform::DeleteTree(path);
    platform::CreateDirectoryLevel(path);
}

int64_t LengthOf(const std::string& path) {
    return platform::File::Open(path, platform::File::Mode::Read).Length();
}

// Copies from to a new file to, synced when sync; false on failure.
bool CopyOnce(const std::string& from, const std::string& to, bool sync, std::vector<char>& buffer) {
    platform::File in = platform::File::Open(from, platform::File::Mode::Read);
    platform::File out = platform::File::Open(to, platform::File::Mode::CreateTruncate);
    if (!in.IsOpen() || !out.IsOpen()) return false;
    for (size_t got; (got = in.Read(buffer.data(), buffer.size())) > 0;)
        if (!out.Write(buffer.data(), got)) return false;
    return !sync || out.Sync();
}

// Reads the whole file; the number of bytes read.
int64_t ReadAll(const std::string& path, std::vector<char>& buffer) {
    platform::File in = platform::File::Open(path, platform::File::Mode::Read);
    int64_t total = 0;
    for (size_t got; (got = in.Read(buffer.data(), buffer.size())) > 0;) total += static_cast<int64_t>(got);
    return total;
}

// ---- Mod install

constexpr int kModArchives = 20;
constexpr int kModFiles = 500;
constexpr int kTouched[] = {2, 6, 10, 14, 18};
constexpr int kAddsPerArchive = 100;
constexpr int kReplacesPerArchive = 20;
constexpr int kExportsPerArchive = 20;
constexpr int kDeletesPerArchive = 10;
constexpr int kModTasks = 5 * (kAddsPerArchive + kReplacesPerArchive + kExportsPerArchive + kDeletesPerArchive);

// Archive k of the mod-install game: file i is stored as a RefPack stream
// when i is a multiple of 5, else as it is.
std::string ModArchive(int k) {
    TXorShift random{0x9E3779B97F4A7C15ull * static_cast<uint64_t>(k + 1)};
    std::vector<std::string> names, data;
    std::vector<uint8_t> packed;
    for (int i = 0; i < kModFiles; ++i) {
        names.push_back("data/mod" + std::to_string(k) + "/f" + std::to_string(i) + ".dat");
        const size_t size = random.FileSize();
        if (i % 5 != 0) {
            data.push_back(random.Bytes(size));
            continue;
        }
        // Plain bytes that compress: runs of a few random words.
        const std::string words = random.Bytes(64);
        std::string plain;
        while (plain.size() < size) plain.append(words, random.Next() % 56, 8);
        plain.resize(size);
        packed.resize(RefPackBound(plain.size()));
        const size_t n = RefPackEncode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), packed.data());
        data.emplace_back(reinterpret_cast<const char*>(packed.data()), n);
    }
    return benchgame::ArchiveBytes(names, data);
}

// The entries of archive k that the mod replaces, exports and deletes
// (different ones; about one in five of each stored compressed).
int ReplacedEntry(int j) { return 25 * j + 1 + j % 5; }
int ExportedEntry(int j) { return 25 * j + 7 + j % 5; }
int DeletedEntry(int j) { return 50 * j + 13 + j % 5; }

struct TModFixture {
    TGameFolder folder{"karvex-bench-engine-", 99, kModArchives, ModArchive, true};
    std::string root;      // the temporary folder: the engine's current folder during a run
    std::string pristine;  // root\pristine: the touched files as they were
    std::string input;     // root\in: the mod's files
    std::string output;    // root\out: the exports
    std::vector<std::string> restored;  // names of the game files put back before every run
    std::vector<std::string> inputs;    // paths of the mod's files
    TTaskArray tasks;
    int64_t archiveBytes = 0;  // the touched archives
    int64_t inputBytes = 0;
    bool ok = false;

    TModFixture() : root(folder.dir()), pristine(root + "\\pristine"), input(root + "\\in"), output(root + "\\out") {
        if (!folder.ok()) return;
        platform::CreateDirectoryLevel(pristine);
        platform::CreateDirectoryLevel(input);
        platform::CreateDirectoryLevel(output);
        restored.push_back("fifa.fat");
        TXorShift random{12345};
        ok = true;
        for (int k : kTouched) {
            const std::string big = FatBigName(k);
            restored.push_back(big);
            restored.push_back(big.substr(0, big.size() - 4) + ".bh");
            archiveBytes += LengthOf(folder.Path(big));

            TfifaBIG archive(folder.Path(big));
            ok = ok && archive.Open() == TBigOpen::Ok;
            auto put = [&](const std::string& name, size_t size) {
                const std::string path = input + "\\" + name;
                ok = ok && WriteBytes(path, random.Bytes(size));
                inputs.push_back(path);
                inputBytes += static_cast<int64_t>(size);
                return path;
            };
            auto stored = [&](int i) { return archive.files[static_cast<size_t>(i)]; };
            const std::string tag = std::to_string(k);
            for (int i = 0; i < kAddsPerArchive; ++i) {
                TTask t;
                t.action = TTaskAction::Add;
                t.name = "data/mod" + tag + "/new" + std::to_string(i) + ".dat";
                t.file = put("add" + tag + "_" + std::to_string(i) + ".dat", random.FileSize());
                t.bigNumber = k;
                tasks.push_back(t);
            }
            for (int j = 0; j < kReplacesPerArchive; ++j) {
                const TBigEntry e = stored(ReplacedEntry(j));
                const size_t size = j % 2 == 0 ? static_cast<size_t>(e.size) : random.FileSize();
                TTask t;
                t.action = TTaskAction::Replace;
                t.name = e.name;
                t.file = put("rep" + tag + "_" + std::to_string(j) + ".dat", size);
                tasks.push_back(t);
            }
            for (int j = 0; j < kExportsPerArchive; ++j) {
                TTask t;
                t.action = TTaskAction::Export;
                t.name = stored(ExportedEntry(j)).name;
                t.file = output + "\\exp" + tag + "_" + std::to_string(j) + ".dat";
                tasks.push_back(t);
            }
            for (int j = 0; j < kDeletesPerArchive; ++j) {
                TTask t;
                t.action = TTaskAction::Delete;
                t.name = stored(DeletedEntry(j)).name;
                tasks.push_back(t);
            }
        }
        for (const std::string& name : restored)
            ok = ok && platform::CopyFileReplace(folder.Path(name), pristine + "\\" + name) == platform::IoStatus::Ok;
    }

    // The touched game files as they were before any run, synced so that
    // no writeback of theirs falls into the next timing.
    bool Restore() const {
        for (const std::string& name : restored) {
            if (platform::CopyFileReplace(pristine + "\\" + name, folder.Path(name)) != platform::IoStatus::Ok) return false;
            if (!platform::File::Open(folder.Path(name), platform::File::Mode::ReadWrite).Sync()) return false;
        }
        FreshFolder(output);
        return true;
    }
};

const TModFixture& ModFixture() {
    static const TModFixture fixture;
    return fixture;
}

// Wall-clock time between laps, added to the step's total.
class TPhases {
public:
    void Lap(double& total) {
        const auto now = std::chrono::steady_clock::now();
        total += std::chrono::duration<double>(now - last_).count();
        last_ = now;
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The whole engine run over the mod's tasks, with the time of each step.
void BM_EngineModInstall(benchmark::State& state) {
    const TModFixture& fx = ModFixture();
    if (!fx.ok) return state.SkipWithError("the generated game folder could not be made");
    benchgame::TWorkingFolder cwd(fx.root);
    if (!cwd.ok()) return state.SkipWithError("cannot work in the temporary folder");
    const int warnings = LogState().messageCounts[lvWarning];
    double phases[7] = {};
    for (auto _ : state) {
        state.PauseTiming();
        if (!fx.Restore()) state.SkipWithError("cannot restore the game files");
        platform::DeleteTree(fx.folder.Path(platform::kUndoFolderName));
        state.ResumeTiming();
        TPhases clock;
        // As a run does it: one change, put in place at its commit, which
        // keeps what takes it back.
        platform::Transaction change("process 1, karvex bench");
        change.KeepUndo(fx.folder.game(), false);
        {
            TKVX engine(fx.folder.game(), TBigAccess::ReadWrite, &change);
            engine.MountBigs({});
            clock.Lap(phases[0]);
            engine.LoadTasks(fx.tasks);
            clock.Lap(phases[1]);
            engine.DoBigsWork();
            clock.Lap(phases[2]);
            if (engine.RebuildFat() != Outcome::Ok) state.SkipWithError("fifa.fat could not be written");
            clock.Lap(phases[3]);
            if (engine.CreateBhFiles() != Outcome::Ok) state.SkipWithError("the .bh files could not be written");
            clock.Lap(phases[4]);
        }
        clock.Lap(phases[5]);
        if (change.Commit() != platform::IoStatus::Ok) state.SkipWithError("the change could not be committed");
        clock.Lap(phases[6]);
    }
    if (LogState().messageCounts[lvWarning] != warnings) state.SkipWithError("the engine warned");
    // The last run's result: the new and deleted files, and the exports.
    TfifaBIG archive(fx.folder.Path(FatBigName(kTouched[0])));
    const int expected = kModFiles + kAddsPerArchive - kDeletesPerArchive;
    if (archive.Open() != TBigOpen::Ok || archive.FileCount() != expected)
        state.SkipWithError("a touched archive does not hold the files it should");
    if (platform::FindFiles(fx.output + "\\*.*").size() != 5 * kExportsPerArchive)
        state.SkipWithError("the exports are not all there");
    state.SetBytesProcessed(state.iterations() * (fx.archiveBytes + fx.inputBytes));
    state.SetItemsProcessed(state.iterations() * kModTasks);
    state.counters["tasks"] = kModTasks;
    // Milliseconds per run in each step, wall clock.
    const char* const names[7] = {"mount_ms", "load_ms", "work_ms", "fat_ms", "bh_ms", "close_ms", "commit_ms"};
    for (int i = 0; i < 7; ++i)
        state.counters[names[i]] = benchmark::Counter(phases[i] * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EngineModInstall)->Unit(benchmark::kMillisecond)->UseRealTime();

// The install above taken back: "-undo" of the game folder right after it.
// The install itself is outside the timing.
void BM_EngineModUndo(benchmark::State& state) {
    const TModFixture& fx = ModFixture();
    if (!fx.ok) return state.SkipWithError("the generated game folder could not be made");
    benchgame::TWorkingFolder cwd(fx.root);
    if (!cwd.ok()) return state.SkipWithError("cannot work in the temporary folder");
    const std::string game = fx.folder.game();
    int64_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!fx.Restore()) state.SkipWithError("cannot restore the game files");
        platform::DeleteTree(fx.folder.Path(platform::kUndoFolderName));
        {
            platform::Transaction install("process 1, karvex bench");
            install.KeepUndo(game, false);
            {
                TKVX engine(game, TBigAccess::ReadWrite, &install);
                engine.MountBigs({});
                engine.LoadTasks(fx.tasks);
                engine.DoBigsWork();
                if (engine.RebuildFat() != Outcome::Ok || engine.CreateBhFiles() != Outcome::Ok)
                    state.SkipWithError("the index of the install could not be written");
            }
            if (install.Commit() != platform::IoStatus::Ok || !install.UndoProblem().empty())
                state.SkipWithError("the install could not be made with its undo data");
        }
        const std::vector<platform::TUndoRun> runs = platform::UndoRuns(game);
        kept = runs.empty() ? 0 : static_cast<int64_t>(runs.back().kept);
        state.ResumeTiming();
        platform::Transaction change("process 1, karvex bench -undo");
        const platform::TUndoOutcome undo = platform::UndoLastRun(game, change);
        if (undo.kind != platform::TUndoOutcome::Kind::Staged) state.SkipWithError("the undo could not be staged");
        if (change.Commit() != platform::IoStatus::Ok) state.SkipWithError("the undo could not be committed");
        platform::FinishUndo(game, undo.run);
    }
    // The game is as it was: a touched archive holds its old files again.
    TfifaBIG archive(fx.folder.Path(FatBigName(kTouched[0])));
    if (archive.Open() != TBigOpen::Ok || archive.FileCount() != kModFiles)
        state.SkipWithError("a touched archive does not hold its old files");
    state.SetBytesProcessed(state.iterations() * fx.archiveBytes);
    state.counters["kept_bytes"] = static_cast<double>(kept);
    state.counters["archive_bytes"] = static_cast<double>(fx.archiveBytes);
}
BENCHMARK(BM_EngineModUndo)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the touched archives copied once to new files (each synced when
// sync), and every mod file read.
void BM_EngineModInstallBaseline(benchmark::State& state, bool sync) {
    const TModFixture& fx = ModFixture();
    if (!fx.ok) return state.SkipWithError("the generated game folder could not be made");
    const std::string copies = fx.root + "\\copies";
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        state.PauseTiming();
        FreshFolder(copies);
        state.ResumeTiming();
        for (int k : kTouched)
            if (!CopyOnce(fx.folder.Path(FatBigName(k)), copies + "\\" + FatBigName(k), sync, buffer))
                state.SkipWithError("copy failed");
        int64_t read = 0;
        for (const std::string& path : fx.inputs) read += ReadAll(path, buffer);
        if (read != fx.inputBytes) state.SkipWithError("an input file could not be read");
    }
    state.SetBytesProcessed(state.iterations() * (fx.archiveBytes + fx.inputBytes));
}
BENCHMARK_CAPTURE(BM_EngineModInstallBaseline, synced, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EngineModInstallBaseline, not_synced, false)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Planning

constexpr int kPlanArchives = 100;
constexpr int kPlanFiles = 500;
constexpr int kMaxTasks = 10000;

struct TPlanFixture {
    // 100 archives: one more than a new index has slots for.
    TGameFolder folder{"karvex-bench-plan-", kPlanArchives, kPlanArchives,
                       [](int k) { return benchgame::SmallFilesArchive(k, kPlanFiles); }};
    TTaskArray tasks;  // the first N of them for N tasks
    bool ok = false;

    // Task t works on archive t % 100, on a file of its own there; its kind
    // is drawn: 20% replace by the stored size, 20% replace by another
    // size, 30% add (explicitly placed), 15% export, 15% delete. The mod's
    // files are one per size (the planning reads only their sizes): a few
    // hundred files instead of thousands keep the fixture quick to make and
    // to delete.
    TPlanFixture() {
        if (!folder.ok()) return;
        const std::string input = folder.dir() + "\\in";
        // The exports go into a folder of their own, which must exist.
        ok = platform::CreateDirectoryLevel(input) == platform::IoStatus::Ok &&
             platform::CreateDirectoryLevel(folder.dir() + "\\out") == platform::IoStatus::Ok;
        std::vector<TFileList> directories;
        for (int k = 0; ok && k < kPlanArchives; ++k) {
            TfifaBIG archive(folder.Path(FatBigName(k)));
            ok = archive.Open() == TBigOpen::Ok;
            directories.push_back(archive.files);
        }
        std::vector<bool> made;
        auto fileOfSize = [&](size_t size) {
            const std::string path = input + "\\size" + std::to_string(size) + ".dat";
            if (made.size() <= size) made.resize(size + 1, false);
            if (!made[size]) ok = ok && WriteBytes(path, std::string(size, 'm'));
            made[size] = true;
            return path;
        };
        TXorShift random{777};
        for (int t = 0; ok && t < kMaxTasks; ++t) {
            const int k = t % kPlanArchives;
            const TBigEntry& e = directories[static_cast<size_t>(k)][static_cast<size_t>(t / kPlanArchives * 5 % kPlanFiles)];
            const uint64_t kind = random.Next() % 20;
            TTask task;
            if (kind < 8) {
                task.action = TTaskAction::Replace;
                task.name = e.name;
                task.file = fileOfSize(static_cast<size_t>(e.size) + (kind < 4 ? 0 : 1));
            } else if (kind < 14) {
                task.action = TTaskAction::Add;
                task.name = "data/new/a" + std::to_string(k) + "/t" + std::to_string(t) + ".dat";
                task.file = fileOfSize(300);
                task.bigNumber = k;
            } else if (kind < 17) {
                task.action = TTaskAction::Export;
                task.name = e.name;
                task.file = folder.dir() + "\\out\\t" + std::to_string(t) + ".dat";
            } else {
                task.action = TTaskAction::Delete;
                task.name = e.name;
            }
            tasks.push_back(task);
        }
    }
};

const TPlanFixture& PlanFixture() {
    static const TPlanFixture fixture;
    return fixture;
}

// LoadTasks alone: the engine is made and destroyed outside the timing.
void BM_EnginePlanning(benchmark::State& state) {
    const TPlanFixture& fx = PlanFixture();
    if (!fx.ok) return state.SkipWithError("the generated game folder could not be made");
    const TTaskArray tasks(fx.tasks.begin(), fx.tasks.begin() + state.range(0));
    const int warnings = LogState().messageCounts[lvWarning];
    size_t planned = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto engine = std::make_unique<TKVX>(fx.folder.game());
            state.ResumeTiming();
            engine->LoadTasks(tasks);
            state.PauseTiming();
            planned = 0;
            for (const TTaskArray& list : engine->fsTasks) planned += list.size();
        }
        state.ResumeTiming();
    }
    if (LogState().messageCounts[lvWarning] != warnings) state.SkipWithError("the engine warned");
    if (planned != tasks.size()) state.SkipWithError("not every task was planned");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EnginePlanning)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(kMaxTasks)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
