// LoadTasks: planning the tasks into per-archive lists, then preparing
// their files and choosing between in-place work and a rebuild.
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "compress/fifaComprFile.h"
#include "engine/KarvexDecide.h"
#include "engine/Karvexclass.h"
#include "fsh/fifaSHPIclass.h"
#include "log/Karvexlog.h"
#include "platform/Console.h"
#include "platform/Encoding.h"
#include "platform/Files.h"
#include "platform/Parallel.h"
#include "platform/Stream.h"
#include "platform/Text.h"
#include "script/KVXscnhash.h"
#include "big/fifaBIGnaming.h"

namespace {

// Archive numbers are one byte in every index entry.
constexpr int64_t kHighestIndexedArchive = 255;

bool IsExportOrDelete(TTaskAction a) { return a == TTaskAction::Export || a == TTaskAction::Delete; }

bool Matches(const std::string& mask, const std::string& name) {
    const platform::MaskResult r = platform::MatchMask(mask, name);
    if (r == platform::MaskResult::Malformed) throw std::runtime_error("Malformed file mask: " + mask);
    return r == platform::MaskResult::Match;
}

// The folder part of a path: up to its last separator or colon, without the
// separator unless the folder is a drive root ("C:\"); empty when none.
std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/:");
    if (cut == std::string::npos) return std::string();
    if (path[cut] == ':') return path.substr(0, cut + 1);
    if (cut == 2 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, cut);
}

// "Can't replace '", "Can't add '", ... as the refusals start.
std::string Refusal(TTaskAction action, const std::string& name) {
    const char* verb = "replace";
    switch (action) {
        case TTaskAction::Add: verb = "add"; break;
        case TTaskAction::Export: verb = "extract"; break;
        case TTaskAction::Delete: verb = "delete"; break;
        default: break;
    }
    return std::string("Can't ") + verb + " '" + name + "' - ";
}

}  // namespace

// ---- Look-ups

int32_t TKVX::MountedBig(const std::string& id) const {
    for (size_t i = bigs.size(); i-- > 0;)
        if (bigs[i] && bigs[i]->alias == id) return static_cast<int32_t>(i);
    return -1;
}

int32_t TKVX::EntryNamed(const TfifaBIG& archive, const std::string& name, bool anyCase) {
    auto [it, fresh] = entryNames_.try_emplace(&archive);
    TEntryNames& names = it->second;
    if (fresh) {
        names.exact.reserve(archive.files.size());
        for (size_t i = 0; i < archive.files.size(); ++i)
            names.exact.try_emplace(archive.files[i].name, static_cast<int32_t>(i));
    }
    if (const auto found = names.exact.find(name); found != names.exact.end()) return found->second;
    if (!anyCase) return -1;
    if (names.lowercased.empty() && !archive.files.empty()) {
        names.lowercased.reserve(archive.files.size());
        for (size_t i = 0; i < archive.files.size(); ++i)
            names.lowercased.try_emplace(platform::LowerName(archive.files[i].name), static_cast<int32_t>(i));
    }
    const auto found = names.lowercased.find(platform::LowerName(name));
    return found == names.lowercased.end() ? -1 : found->second;
}

int32_t TKVX::GameEntry(const std::string& name) {
    if (!fat) return -1;
    const int32_t at = fat->FindEntry(name);
    if (at < 0 || StoredFileProblem(at)) return -1;
    return static_cast<int32_t>(fat->entries[static_cast<size_t>(at)].fileIndex);
}

std::optional<std::string> TKVX::ArchiveNumberProblem(int64_t n) const {
    if (n > kHighestIndexedArchive && n < static_cast<int64_t>(fsBigs.size()))
        return "archive number " + std::to_string(n) + " is past 255, the last one fifa.fat can record";
    if (n < 0 || n >= static_cast<int64_t>(fsBigs.size()))
        return "fifa.fat has no archive number " + std::to_string(n);
    return std::nullopt;
}

std::optional<std::string> TKVX::StoredFileProblem(int32_t at) const {
    const TFatEntry& entry = fat->entries[static_cast<size_t>(at)];
    const size_t a = entry.bigIndex;
    if (a >= fsBigs.size()) return "fifa.fat places it in archive number " + std::to_string(a) + ", which it does not list";
    const std::string& archiveName = fat->bigNames[a];
    if (!fsBigs[a]) return "its archive " + archiveName + " is missing";
    if (!fsBigs[a]->IsOpen()) return "its archive " + archiveName + " could not be read";
    const TFileList& files = fsBigs[a]->files;
    if (entry.fileIndex >= files.size() || FatNameHash(files[entry.fileIndex].name) != (uint64_t{entry.hashHigh} << 32 | entry.hashLow))
        return "fifa.fat does not match " + archiveName + " (run -fix first)";
    return std::nullopt;
}

// ---- Planning

void TKVX::LoadTasks(TTaskArray tasks) {
    stage = "Loading tasks";
    entryNames_.clear();
    if (fsMounted && !tasks.empty()) reuseOldIndex_ = true;
    ExpandWildcards(tasks);

    // The automatic target: the archive of the index's last entry.
    int32_t target = 1;
    int32_t fill = 0;
    if (fsMounted && !fat->entries.empty()) {
        target = fat->entries.back().bigIndex;
        const TfifaBIG* archive = OpenSlot(static_cast<size_t>(target));
        fill = archive ? archive->FileCount() : 0;  // a missing archive holds no files
    }
    for (const TTask& task : tasks) PlanTask(task, target, fill);

    stage = "Prepairing files";
    PrepareFiles();
    DecideUnpack();
}

void TKVX::ExpandWildcards(TTaskArray& tasks) {
    const size_t count = tasks.size();
    for (size_t i = 0; i < count; ++i) {
        if (!IsExportOrDelete(tasks[i].action)) continue;
        if (tasks[i].name.find_first_of("*?") == std::string::npos) continue;
        const TTask task = tasks[i];

        std::vector<const TfifaBIG*> archives;
        if (task.bigId.empty()) {
            if (!fsMounted) continue;  // planned nowhere later
            for (size_t k = 0; k < fsBigs.size(); ++k)
                if (fsBigs[k]) archives.push_back(fsBigs[k].get());
        } else if (const int32_t b = MountedBig(task.bigId); b >= 0) {
            archives.push_back(bigs[static_cast<size_t>(b)].get());
        }

        const std::string dir = FolderOf(task.file);
        bool dirChecked = false;
        for (const TfifaBIG* archive : archives) {
            // A stand-alone archive's entries are each exported to a file of
            // their own: one whose file name an earlier one got (names that
            // differ only in letter case) goes to a numbered name, as depacking
            // does. A name stored twice finds one entry, so it keeps one file.
            const bool standAlone = !task.bigId.empty() && task.action == TTaskAction::Export;
            std::optional<TDepackNaming> naming;
            if (standAlone) naming.emplace(archive->files);
            std::unordered_set<std::string> exported;
            for (const TBigEntry& entry : archive->files) {
                if (!Matches(task.name, entry.name)) continue;
                TTask copy = task;
                copy.name = entry.name;
                if (task.action == TTaskAction::Export) {
                    // One file in the destination folder: "/" in the entry's name becomes "!".
                    if (IsUnsafeEntryName(entry.name)) {
                        LogMessage(lvWarning, StageText("Can't extract '" + EscapeEntryName(entry.name) +
                                                        "' - its name is not safe as a file name"));
                        continue;
                    }
                    if (!dir.empty() && !dirChecked && !platform::DirectoryExists(dir) &&
                        platform::CreateDirectoryLevel(dir) != platform::IoStatus::Ok)
                        LogMessage(lvWarning, StageText(dir + " creation failed"));
                    dirChecked = true;
                    std::string flat = FlatName(entry.name);
                    if (standAlone && exported.insert(entry.name).second) {
                        std::string clashWith;
                        flat = naming->Next(entry.name, clashWith);
                        if (!clashWith.empty())
                            LogMessage(lvWarning, StageText(archive->archivePath + " holds \"" +
                                                            EscapeEntryName(clashWith) + "\" and \"" +
                                                            EscapeEntryName(entry.name) +
                                                            "\", which share one file name on disk: the second is "
                                                            "extracted as \"" +
                                                            EscapeEntryName(flat) + "\""));
                    }
                    copy.file = dir.empty() ? flat : (dir.back() == '\\' || dir.back() == ':' ? dir + flat : dir + "\\" + flat);
                } else {
                    copy.file = dir.empty() ? entry.name : dir + "\\" + entry.name;
                }
                tasks.push_back(std::move(copy));
            }
        }
        tasks[i].action = TTaskAction::Expanded;
    }
}

void TKVX::PlanTask(const TTask& task, int32_t& target, int32_t& fill) {
    if (task.action == TTaskAction::Export) {
        // Nothing is read or created for a destination whose folder is missing.
        const std::string dir = FolderOf(task.file);
        if (!dir.empty() && !platform::DirectoryExists(dir)) {
            ++tasksNotDone;
            LogMessage(lvWarning, StageText(Refusal(task.action, task.name) + "the folder " + dir + " of " + task.file +
                                            " does not exist" + (platform::FileExists(dir) ? " (it is a file)" : "")));
            return;
        }
    }
    if (task.bigId.empty()) {
        if (!fsMounted) return;
        if (task.action != TTaskAction::Expanded) PlanGameTask(task, target, fill);
        const decide::TAutoTarget next = decide::AfterPlanned({target, fill});
        target = next.archive;
        fill = next.fill;
        return;
    }
    if (task.action != TTaskAction::Expanded) PlanBigTask(task);
}

void TKVX::PlanGameTask(const TTask& task, int32_t& target, int32_t& fill) {
    const int32_t at = fat->FindEntry(task.name);
    auto warn = [&](TTaskAction as, const std::string& why) {
        LogMessage(lvWarning, StageText(Refusal(as, task.name) + why));
    };
    auto plan = [&](int64_t n, TTaskAction as) {
        TTask copy = task;
        copy.action = as;
        fsTasks[static_cast<size_t>(n)].push_back(std::move(copy));
    };

    if (at >= 0) {
        const TFatEntry& entry = fat->entries[static_cast<size_t>(at)];
        const std::optional<std::string> problem = StoredFileProblem(at);
        // An archive that cannot be read, or an index that does not describe
        // it, keeps the task from being done: the run is not done either.
        // (A delete works by name: only an archive it cannot read keeps it from being done.)
        const bool mismatch = problem && problem->find("(run -fix first)") != std::string::npos;
        if (problem && task.action != TTaskAction::Add &&
            (UnreadSlot(entry.bigIndex) || (mismatch && task.action != TTaskAction::Delete)))
            ++tasksNotDone;
        const std::string archiveName =
            entry.bigIndex < fat->bigNames.size() ? fat->bigNames[entry.bigIndex] : std::string();
        switch (task.action) {
            case TTaskAction::Add:
                warn(TTaskAction::Add, "that file exists in " + archiveName);
                return;
            case TTaskAction::AddOrReplace:
                if (problem) return warn(TTaskAction::Replace, *problem);
                plan(entry.bigIndex, TTaskAction::Replace);
                LogMessage(lvNote, StageText("File '" + task.name + "' found in " + archiveName + " and will be replaced"));
                return;
            case TTaskAction::Delete:
                // Deleting works by name: the archive only has to be there
                // (when it is not, the problem says so).
                if (entry.bigIndex >= fsBigs.size() || !OpenSlot(entry.bigIndex))
                    return warn(task.action, problem.value_or(std::string()));
                plan(entry.bigIndex, task.action);
                return;
            default:
                if (problem) return warn(task.action, *problem);
                plan(entry.bigIndex, task.action);
                return;
        }
    }

    // A file the index does not know may still be in an archive (a run cut
    // short before the index was rewritten, another tool): adding it again
    // would store two files of one name.
    if (task.action == TTaskAction::Add || task.action == TTaskAction::AddOrReplace) {
        for (size_t k = 0; k < fsBigs.size(); ++k) {
            TfifaBIG* archive = OpenSlot(k);
            if (!archive || EntryNamed(*archive, task.name) < 0) continue;
            ++tasksNotDone;
            return warn(TTaskAction::Add, "fifa.fat does not match " + fat->bigNames[k] + " (run -fix first)");
        }
    }
    switch (task.action) {
        case TTaskAction::Add: {
            const int64_t n = decide::NewFileArchive(task.bigNumber, {target, fill});
            if (const std::optional<std::string> problem = ArchiveNumberProblem(n))
                return warn(TTaskAction::Add, *problem);
            plan(n, TTaskAction::Add);
            if (task.bigNumber == -1) ++fill;
            return;
        }
        case TTaskAction::AddOrReplace: {
            const int64_t n = decide::NewFileArchive(task.bigNumber, {target, fill});
            if (const std::optional<std::string> problem = ArchiveNumberProblem(n))
                return warn(TTaskAction::Add, *problem);
            plan(n, TTaskAction::Add);
            LogMessage(lvNote, StageText("File '" + task.name + "' will be added in " + fat->bigNames[static_cast<size_t>(n)]));
            return;
        }
        default:
            warn(task.action, "no such file found in bigs");
            return;
    }
}

void TKVX::PlanBigTask(const TTask& given) {
    const int32_t b = MountedBig(given.bigId);
    if (b < 0) return;  // tasks are recorded only for ids that were mounted
    TfifaBIG& archive = *bigs[static_cast<size_t>(b)];
    // Script names are lowercased; archives of other tools hold capitals:
    // a name finds its entry whatever the letter case (its exact spelling
    // first), and the task goes on under the stored name.
    const int32_t at = EntryNamed(archive, given.name, true);
    const bool found = at >= 0;
    TTask task = given;
    if (found) task.name = archive.files[static_cast<size_t>(at)].name;
    const std::string& path = archive.archivePath;
    auto plan = [&](TTaskAction as) {
        TTask copy = task;
        copy.action = as;
        bigTasks[static_cast<size_t>(b)].push_back(std::move(copy));
    };
    switch (task.action) {
        case TTaskAction::Add:
            if (found) return LogMessage(lvWarning, StageText(Refusal(task.action, task.name) + "that file exists in " + path));
            return plan(TTaskAction::Add);
        case TTaskAction::AddOrReplace:
            if (found) {
                plan(TTaskAction::Replace);
                return LogMessage(lvNote, StageText("File '" + task.name + "' found in " + path + " and will be replaced"));
            }
            plan(TTaskAction::Add);
            return LogMessage(lvNote, StageText("File '" + task.name + "' will be added in " + path));
        default:
            if (!found)
                return LogMessage(lvWarning, StageText(Refusal(task.action, task.name) + "no such file found in " + path));
            return plan(task.action);
    }
}

// ---- File preparation

namespace {

// The names a task's copy may take: "<file>~" and "<file>~2" to this.
constexpr int kCopyNames = 100;

std::string CopyName(const std::string& file, int n) { return n == 1 ? file + "~" : file + "~" + std::to_string(n); }

// The first hash of the FSH image stored as entry b of the archive; empty
// when it cannot be read or holds none.
std::string StoredFshHash(TfifaBIG& archive, int32_t b) {
    if (archive.SeekToFile(b) != Outcome::Ok) return std::string();
    const TBigEntry& entry = archive.files[static_cast<size_t>(b)];
    platform::FileStream data(archive.stream);
    TfifaSHPI image;
    image.LoadFromStream(data, entry.offset != 0 ? entry.size : 0);
    return image.hashes.empty() ? std::string() : image.hashes.front();
}

// Keeps the tasks of list for which keep(task) is true, in order.
template <typename Keep>
void KeepTasks(TTaskArray& list, Keep keep) {
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!keep(list[i])) continue;
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
    }
    list.resize(kept);
}

}  // namespace

// The copy of a task's file goes under the first free name of "<file>~",
// "<file>~2", "<file>~3" ..., created exclusively: neither another task's
// copy nor a file of the user's (a text editor's backup, say), a folder or
// a link of that name is ever written, replaced or removed.
TKVX::TCopy TKVX::MakeCopyOf(const std::string& file) {
    for (int n = 1; n <= kCopyNames; ++n) {
        const std::string name = CopyName(file, n);
        if (copiesMade_.count(platform::LowerAZ(name))) continue;
        const platform::IoStatus s = platform::CopyFileNew(file, name);
        if (s == platform::IoStatus::Exists) continue;
        if (s != platform::IoStatus::Ok) return {};
        copiesMade_.insert(platform::LowerAZ(name));
        return {name, false};
    }
    return {std::string(), true};
}

std::string TKVX::NoCopyName(const std::string& file) {
    return "no free name for a copy of " + file + " (" + CopyName(file, 1) + " to " + CopyName(file, kCopyNames) +
           " all exist)";
}

void TKVX::PrepareFiles() {
    copiesMade_.clear();
    platform::Random random;  // seeded from the clock, once per run
    // Every task gets its copy and its hash in turn; what is then done to
    // the copies, each a file of its own, is done on every processor. The
    // messages come out as if each task were prepared whole in its turn.
    std::vector<TCopyWork> work;
    auto prepared = [&work](auto prepare) {
        return [&work, prepare](TTask& task) {
            TCopyWork& w = work.emplace_back();
            TLogHold hold;
            bool keep = false;
            try {
                keep = prepare(task, w);
            } catch (...) {
                w.before = hold.Take();
                throw;
            }
            w.before = hold.Take();
            return keep;
        };
    };
    try {
        for (size_t j = 0; j < fsTasks.size(); ++j)
            KeepTasks(fsTasks[j], prepared([&, j](TTask& task, TCopyWork& w) { return PrepareGameTask(task, j, random, w); }));
        for (TTaskArray& list : bigTasks)
            KeepTasks(list, prepared([&](TTask& task, TCopyWork& w) { return PrepareBigTask(task, w); }));
    } catch (...) {
        for (const TCopyWork& w : work) LogHeldMessages(w.before);
        throw;
    }
    try {
        ForEachLoggedInOrder(
            work.size(), platform::ProcessorCount(), [&](size_t k) { DoCopyWork(work[k]); },
            [&](size_t k) {
                LogHeldMessages(work[k].before);
                work[k].before.clear();
            });
    } catch (...) {
        // The tasks whose copies were not worked on say what they did first.
        for (const TCopyWork& w : work) LogHeldMessages(w.before);
        throw;
    }
}

void TKVX::DoCopyWork(TCopyWork& work) const {
    if (work.copy.empty()) return;
    if (work.hash.size() > 4) HashImage(work.copy, work.hash);
    if (work.compress) {
        if (work.noteCompressing) LogMessage(lvNote, StageText("Compressing " + work.copy));
        CompressFile(work.copy);
    }
}

bool TKVX::PrepareGameTask(TTask& task, size_t j, platform::Random& random, TCopyWork& work) {
    const bool fsh = decide::HashesImage(task.hashMode, task.file);
    if (!task.compress && !fsh) return true;
    const TCopy made = MakeCopyOf(task.file);
    if (made.allNamesTaken) {
        LogMessage(lvWarning, StageText(Refusal(task.action, task.name) + NoCopyName(task.file)));
        return false;
    }
    const std::string& copy = made.name;
    if (copy.empty()) {
        LogMessage(lvWarning, StageText("Can't make a copy of " + task.file + " for compressing"));
        ++tasksNotDone;
        return true;
    }
    work.copy = copy;
    if (fsh) {
        work.hash = ChooseFshHash(task, j, random);
        task.file = copy;
        task.copyMade = true;
    }
    if (task.compress) {
        task.file = copy;
        task.copyMade = true;
        work.compress = true;
        work.noteCompressing = true;
    }
    return true;
}

std::string TKVX::ChooseFshHash(const TTask& task, size_t j, platform::Random& random) {
    TfifaBIG* archive = OpenSlot(j);
    const int32_t b = archive ? EntryNamed(*archive, task.name) : -1;
    const decide::THashSource source = decide::HashSource(task.hashMode, b >= 0);
    std::string hash;
    if (source.fresh == decide::TNewHash::Random) hash = RandomFshHash(random);
    if (source.fresh == decide::TNewHash::Group) hash = task.hash;
    if (source.retrieve) {
        if (std::string stored = StoredFshHash(*archive, b); !stored.empty()) hash = std::move(stored);
        LogMessage(lvNote, StageText("Hash taken from \"" + task.name + "\": " + hash));
    }
    return hash;
}

void TKVX::HashImage(const std::string& copy, const std::string& hash) const {
    DecompressFile(copy);
    TfifaSHPI image;
    image.LoadFromFile(copy);
    LogMessage(lvNote, StageText("Hashing " + copy + " with " + hash));
    image.SetHash(hash);
}

bool TKVX::PrepareBigTask(TTask& task, TCopyWork& work) {
    if (!task.compress) return true;
    LogMessage(lvNote, StageText("Compressing " + task.file));
    const TCopy made = MakeCopyOf(task.file);
    if (made.allNamesTaken) {
        LogMessage(lvWarning, StageText(Refusal(task.action, task.name) + NoCopyName(task.file)));
        ++tasksNotDone;
        return false;
    }
    if (made.name.empty()) {
        LogMessage(lvWarning, StageText("Can't make a copy of " + task.file + " for compressing"));
        ++tasksNotDone;
        return true;
    }
    task.file = made.name;
    task.copyMade = true;
    work.copy = made.name;
    work.compress = true;
    work.hash.clear();
    return true;
}

namespace {

// Whether the task needs its archive rebuilt: entry is the stored entry a
// replace overwrites (-1 when none); the task file's length is looked up
// only when it decides.
bool TaskNeedsRebuild(const TTask& task, const TfifaBIG* archive, int32_t entry) {
    const TBigEntry* stored =
        archive && entry >= 0 && entry < archive->FileCount() ? &archive->files[static_cast<size_t>(entry)] : nullptr;
    const int64_t fileSize = decide::SizeDecides(task.action, stored) ? FileSizeOf(task.file) : -1;
    return decide::NeedsRebuild(task.action, stored, fileSize);
}

}  // namespace

void TKVX::DecideUnpack() {
    for (size_t j = 0; j < fsTasks.size(); ++j) {
        const TfifaBIG* archive = fsBigs[j].get();
        for (const TTask& task : fsTasks[j]) {
            if (fsUnpack[j]) break;
            const int32_t entry = task.action == TTaskAction::Replace ? GameEntry(task.name) : -1;
            if (TaskNeedsRebuild(task, archive, entry)) fsUnpack[j] = true;
        }
    }
    for (size_t j = 0; j < bigTasks.size(); ++j) {
        const TfifaBIG& archive = *bigs[j];
        for (const TTask& task : bigTasks[j]) {
            if (bigUnpack[j]) break;
            const int32_t entry = task.action == TTaskAction::Replace ? EntryNamed(archive, task.name) : -1;
            if (TaskNeedsRebuild(task, &archive, entry)) bigUnpack[j] = true;
        }
    }
}
