// DoBigsWork: carrying out the planned task lists, archive by archive.
#include "compress/fifaComprFile.h"
#include "engine/KVXunpacked.h"
#include "big/fifaBIGnaming.h"
#include "engine/Karvexclass.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"

namespace {

const char* const kTempDir = "~~tmp";

// A name that stays inside the folder it is joined to.
bool IsPlainFileName(const std::string& name) {
    if (name.find_first_of("\\/:") != std::string::npos) return false;
    return name.find_first_not_of('.') != std::string::npos;
}

// The export of one stored entry, in two steps around the "Trying to
// decomress" message: the data is read and the target created, then the
// data is written, decoded when it is RefPack-compressed. The file left is
// the one a copy followed by a decompression in place leaves, written once.
class TEntryExport {
public:
    // False, with a WARNING, when the entry cannot be read or the target created.
    // The target is looked up in the run's output listings.
    bool Start(TfifaBIG& archive, int32_t entry, const std::string& target, platform::FolderListings& listings) {
        target_ = target;
        if (archive.ReadEntry(entry, data_) != Outcome::Ok) return false;
        out_ = platform::File::Open(target, platform::File::Mode::CreateTruncate, nullptr, &listings);
        if (!out_.IsOpen() && platform::IsReadOnly(target)) {
            platform::ClearReadOnly(target);
            out_ = platform::File::Open(target, platform::File::Mode::CreateTruncate, nullptr, &listings);
        }
        if (!out_.IsOpen()) LogMessage(lvWarning, "Cannot create file " + target);
        return out_.IsOpen();
    }
    // False, with a WARNING, when the file could not be written.
    bool Finish() {
        if (!out_.IsOpen()) return false;
        DecompressInMemory(data_);
        if (!out_.Write(data_.data(), data_.size())) {
            out_.Close();
            platform::DeleteFileAt(target_);
            LogMessage(lvWarning, "Cannot write file " + target_ + " (" + platform::IoStatusText(out_.LastStatus()) + ")");
            return false;
        }
        out_.Close();
        return true;
    }

private:
    std::string target_;
    std::vector<uint8_t> data_;
    platform::File out_;
};

// The work folder of one archive: removed again at the end when this run
// made it (or found it empty), if it is still empty then.
class TWorkFolder {
public:
    TWorkFolder(std::string dir, bool made) : dir_(std::move(dir)), made_(made) {}
    ~TWorkFolder() {
        if (made_) platform::RemoveEmptyDirectory(dir_);
    }
    TWorkFolder(const TWorkFolder&) = delete;
    TWorkFolder& operator=(const TWorkFolder&) = delete;

private:
    std::string dir_;
    bool made_;
};

}  // namespace

bool TKVX::RefuseOutput(const TTask& task) {
    const std::optional<std::string> reason = OwnFileReason(task.file);
    if (!reason) return false;
    LogMessage(lvWarning, StageText("Can't extract '" + EscapeEntryName(task.name) + "' to " + task.file + " - " + *reason));
    ++outputsRefused;
    return true;
}

void TKVX::DoBigsWork() {
    stage = "BIGs work";
    if (platform::CreateDirectoryLevel(kTempDir) != platform::IoStatus::Ok)
        LogMessage(lvWarning, StageText(std::string("Can't create temp directory: ") + kTempDir));

    for (size_t n = 0; n < fsTasks.size(); ++n) {
        if (fsTasks[n].empty()) continue;
        if (fsUnpack[n])
            WorkUnpacked(n, true);
        else if (TfifaBIG* archive = OpenSlot(n))
            WorkInPlace(*archive, fsTasks[n], fat->bigNames[n], true);
        else
            tasksNotDone += static_cast<int>(fsTasks[n].size());
    }
    for (size_t n = 0; n < bigTasks.size(); ++n) {
        if (bigTasks[n].empty()) continue;
        if (bigUnpack[n])
            WorkUnpacked(n, false);
        else
            WorkInPlace(*bigs[n], bigTasks[n], bigs[n]->archivePath, false);
    }
    platform::RemoveEmptyDirectory(kTempDir);  // stays when something is left in it
    entryNames_.clear();
    RemoveTempCopies();
}

void TKVX::WorkInPlace(TfifaBIG& archive, const TTaskArray& tasks, const std::string& shownName, bool game) {
    ForgetOwnFiles();
    // The bytes the replaces overwrite are kept first, all in one record.
    std::vector<int32_t> replaced;
    for (const TTask& task : tasks)
        if (task.action == TTaskAction::Replace)
            replaced.push_back(game ? GameEntry(task.name) : EntryNamed(archive, task.name));
    (void)archive.KeepForInPlace(replaced);  // what was not kept here, each replace keeps itself
    for (const TTask& task : tasks) {
        const int32_t entry = game ? GameEntry(task.name) : EntryNamed(archive, task.name);
        if (task.action == TTaskAction::Replace) {
            LogMessage(lvNote, StageText("In-BIG Replacing of " + task.name + " into " + shownName + " from " + task.file));
            if (archive.ReplaceFile(entry, task.file) != Outcome::Ok)
                ++tasksNotDone;
            else
                ++done.replaced;
        } else if (task.action == TTaskAction::Export) {
            if (RefuseOutput(task)) continue;
            LogMessage(lvNote, StageText("In-BIG Exporting of " + task.name + " from " + shownName + " to " + task.file));
            TEntryExport out;
            const bool started = out.Start(archive, entry, task.file, outputListings);
            LogMessage(lvNote, StageText("Trying to decomress " + task.file));
            if (!out.Finish() || !started)
                ++tasksNotDone;
            else
                ++done.exported;
        }
    }
}

void TKVX::WorkUnpacked(size_t n, bool game) {
    ForgetOwnFiles();
    const TTaskArray& tasks = game ? fsTasks[n] : bigTasks[n];
    const std::string dir = std::string(kTempDir) + "\\" + std::to_string(n);
    const TWorkFolder workFolder(dir, MakeWorkFolder(dir));
    const std::string shownName = game ? fat->bigNames[n] : bigs[n]->archivePath;
    if (!platform::DirectoryExists(dir)) return LeaveAsItWas(tasks, shownName, "no temp directory to work in");
    LogMessage(lvNote, StageText("Unpacking " + shownName + " into " + dir));

    // A game archive that did not exist yet is created for the new files.
    const bool created = game && !fsBigs[n];
    if (created) {
        if (const std::string why = CreateGameArchive(n, shownName); !why.empty())
            return LeaveAsItWas(tasks, shownName, why);
    }
    TfifaBIG& archive = game ? *fsBigs[n] : *bigs[n];
    if (!archive.IsOpen()) return LeaveAsItWas(tasks, shownName, "it is not a readable BIG archive");

    TUnpackedBig folder(archive);
    TWorkDone changed;  // counted once the archive is written
    for (const TTask& task : tasks) WorkUnpackedTask(folder, archive, task, shownName, dir, changed);

    LogMessage(lvNote, StageText("Making " + shownName + " from " + dir + "\\*.*"));
    if (archive.BuildFrom(folder.Items()) == Outcome::Ok) {
        done.replaced += changed.replaced;
        done.added += changed.added;
        done.deleted += changed.deleted;
        return;
    }
    // Every task but the exports, which are written already, is undone with the archive.
    for (const TTask& task : tasks)
        if (task.action != TTaskAction::Export) ++tasksNotDone;
    if (created) {
        // No half-made archive stays behind: the new, empty file goes again.
        const std::string path = archive.archivePath;
        fsBigs[n].reset();
        if (!transaction) platform::DeleteFileAt(path);
    }
}

bool TKVX::MakeWorkFolder(const std::string& dir) {
    // An empty folder of that name is one a run that was stopped left behind:
    // it is used, and removed at the end, as a new one is.
    const platform::IoStatus dirStatus = platform::CreateDirectoryLevel(dir);
    const bool made = dirStatus == platform::IoStatus::Ok ||
                      (dirStatus == platform::IoStatus::Exists && platform::FindFiles(dir + "\\*").empty());
    if (!made) LogMessage(lvWarning, StageText("Can't create temp directory: " + dir));
    return made;
}

void TKVX::LeaveAsItWas(const TTaskArray& tasks, const std::string& shownName, const std::string& why) {
    tasksNotDone += static_cast<int>(tasks.size());
    LogMessage(lvWarning, StageText(shownName + " is left as it was (" + why + "): " + std::to_string(tasks.size()) +
                                    " task(s) not done"));
}

std::string TKVX::CreateGameArchive(size_t n, const std::string& name) {
    const std::string path = fsDir + "\\" + name;
    if (!IsPlainFileName(name)) return "its name is not a plain file name";
    auto archive = std::make_unique<TfifaBIG>(path);
    archive->transaction = transaction;  // then made in the transaction, in place at its commit
    if (archive->CreateEmpty() != Outcome::Ok) return "it cannot be created";
    if (archive->WriteDirectory() != Outcome::Ok) {
        archive.reset();
        if (!transaction) platform::DeleteFileAt(path);
        return "it cannot be created";
    }
    fsBigs[n] = std::move(archive);
    return std::string();
}

void TKVX::WorkUnpackedTask(TUnpackedBig& folder, TfifaBIG& archive, const TTask& task, const std::string& shownName,
                            const std::string& dir, TWorkDone& changed) {
    const std::string inDir = dir + "\\" + task.name;
    switch (task.action) {
        case TTaskAction::Replace:
            if (folder.Replace(task.name, task.file)) {
                ++changed.replaced;
                LogMessage(lvNote, StageText("Replacing in unpacked " + shownName + ": file copied " + task.file + " to " + task.name));
            } else {
                ++tasksNotDone;
                LogMessage(lvWarning, StageText("Replacing in unpacked " + shownName + ": can't copy " + task.file + " to " + task.name));
            }
            break;
        case TTaskAction::Add:
            if (folder.Add(task.name, task.file)) {
                ++changed.added;
                LogMessage(lvNote, StageText("Adding to unpacked " + shownName + ": file copied " + task.file + " to " + inDir));
            } else {
                ++tasksNotDone;
                LogMessage(lvWarning, StageText("Adding to unpacked " + shownName + ": can't copy " + task.file + " to " + inDir));
            }
            break;
        case TTaskAction::Export:
            if (!RefuseOutput(task)) ExportUnpacked(folder, archive, task, shownName, inDir);
            break;
        case TTaskAction::Delete:
            if (folder.Delete(task.name)) {
                ++changed.deleted;
                LogMessage(lvNote, StageText("File " + task.name + " deleted from unpacked " + shownName));
            } else {
                // Deleted by an earlier task of this run: nothing left to do.
                LogMessage(lvWarning, StageText("File " + task.name + " can't be deleted from unpacked " + shownName));
            }
            break;
        default:
            break;
    }
}

void TKVX::ExportUnpacked(TUnpackedBig& folder, TfifaBIG& archive, const TTask& task, const std::string& shownName,
                          const std::string& inDir) {
    // A stored entry is written out once, decoded; a file copied in by an earlier task is copied.
    const TBuildItem* source = folder.Source(task.name);
    TEntryExport stored;
    bool copied = false;
    if (source && source->entry >= 0)
        copied = stored.Start(archive, source->entry, task.file, outputListings);
    else if (source)
        copied = platform::CopyFileReplace(source->path, task.file, &outputListings) == platform::IoStatus::Ok;
    if (!copied) {
        ++tasksNotDone;
        LogMessage(lvWarning, StageText("Extracing from unpacked " + shownName + ": can't copy " + inDir + " to " + task.file));
        return;
    }
    LogMessage(lvNote, StageText("Extracing from unpacked " + shownName + ": file copied " + inDir + " to " + task.file));
    LogMessage(lvNote, StageText("Trying to decomress " + task.file));
    if (source->entry >= 0 && !stored.Finish()) {
        ++tasksNotDone;
        return;
    }
    if (source->entry < 0) DecompressFile(task.file);
    ++done.exported;
}

void TKVX::RemoveTempCopies() {
    stage = "removing temp files";
    for (const TTaskArray& list : fsTasks)
        for (const TTask& task : list)
            if (task.compress && task.copyMade) platform::DeleteFileAt(task.file);
    for (const TTaskArray& list : bigTasks)
        for (const TTask& task : list) {
            if (!task.compress || !task.copyMade) continue;
            LogMessage(lvNote, StageText(task.file));
            if (platform::DeleteFileAt(task.file) != platform::IoStatus::Ok)
                LogMessage(lvNote, StageText(task.file + " failed!"));
        }
}
