/*
 * Records, for a game folder, what a committed Transaction replaces, removes or overwrites in
 * place, so that the change can be taken back later, and stages the taking back of the latest
 * recorded run. The history folder holds a state file (the runs, oldest first, and the stamps the
 * changed files should have now) and one run-<id> folder per run, with a manifest and keep-<n>
 * files. RecordUndo builds the run folder and returns the new state encoded, for the caller to put
 * in place with the change; FinishUndoRecord or DiscardUndoRecord then clean up. UndoLastRun
 * checks every file the last run touched against its expected stamp, then stages the old versions
 * and the shortened state into one Transaction; FinishUndo removes the run folder afterwards. Run
 * folders the state does not list are deleted as leftovers before a new run is recorded or undone.
 */
#include "platform/Undo.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/Bytes.h"
#include "platform/JournalRecords.h"
#include "platform/SafeWrite.h"
#include "platform/Text.h"
#include "platform/WinPath.h"

namespace platform {

namespace {

// Leads every encoded state; bytes that CheckedBody does not accept with it make DecodeState
// return nullopt, and ReadState then calls the file damaged.
constexpr std::string_view kStateMagic = "KARVEX UNDO STATE 1\n";
constexpr std::string_view kManifestMagic = "KARVEX UNDO RUN 1\n";
constexpr const char* kManifestName = "manifest";
constexpr const char* kRunPrefix = "run-";
// 1 MiB: the read size of SameBytes, the buffer of WriteRecipe and the largest piece literal in
// MakeRecipe takes at once.
constexpr size_t kChunk = 1 << 20;
// A window that grows to take later gaps stops before its end would lie more than 64 KiB past the
// offset it was asked for.
constexpr size_t kGapWindow = 64 * 1024;  // the read of the old bytes between shared spans
// Example: after a gap ending at 10, a next gap starting at 4106 or before joins the window; one
// starting at 4107 does not.
constexpr uint64_t kNearbyGap = 4 * 1024;  // a gap this close to the bytes read is read with them
// Pieces of this size or larger skip the pending buffer and are written directly.
constexpr size_t kKeepBuffer = 256 * 1024;  // the writes of a recipe's keep file

// Appended to messages, e.g. "cannot keep X" + " (<status text>)".
std::string Status(IoStatus s) { return std::string(" (") + IoStatusText(s) + ")"; }
// A call that failed while its file's LastStatus still reads Ok is reported as Other, never as
// success.
IoStatus Failure(IoStatus s) { return s == IoStatus::Ok ? IoStatus::Other : s; }

// The history sits at <dir>\<kUndoFolderName>; a run's folder inside it is run-<id>, e.g. run-7.
std::string HistoryOf(const std::string& dir) { return JoinWinPath(dir, kUndoFolderName); }
std::string RunFolderOf(const std::string& dir, uint32_t id) {
    return JoinWinPath(HistoryOf(dir), kRunPrefix + std::to_string(id));
}

// ---- The state

struct TStamped {
    // A plain file name relative to the game folder; every lookup compares it through LowerAZ, so
    // case does not matter.
    std::string name;
    FileStamp stamp;
};

// The decoded state file; RecordUndo, UndoLastRun, RefreshUndoStamp and ForgetOldestRun each read
// it, change it in memory and write or stage it whole.
struct TState {
    // Only grows in a saved state, so an id is not given to a second listed run; a failed
    // RecordUndo does not save its increment, and the same id is tried again next time.
    uint32_t nextId = 1;
    std::vector<TUndoRun> runs;     // oldest first
    // UndoLastRun compares each file of the last run against these; a mismatch means something
    // else changed the file since.
    std::vector<TStamped> stamps;   // what the files the runs changed are now
};

// Layout: magic, nextId, run count, then per run id, who, kept and atOnce, then stamp count and
// name/stamp pairs, closed by AppendCrc.
std::string EncodeState(const TState& state) {
    std::string out(kStateMagic);
    AppendLE32(out, state.nextId);
    AppendLE32(out, static_cast<uint32_t>(state.runs.size()));
    for (const TUndoRun& run : state.runs) {
        AppendLE32(out, run.id);
        AppendText(out, run.who);
        AppendLE64(out, run.kept);
        AppendLE32(out, run.atOnce ? 1 : 0);
    }
    AppendLE32(out, static_cast<uint32_t>(state.stamps.size()));
    for (const TStamped& s : state.stamps) {
        AppendText(out, s.name);
        AppendStamp(out, s.stamp);
    }
    AppendCrc(out);
    return out;
}

std::optional<TState> DecodeState(std::string_view bytes) {
    const std::optional<std::string_view> body = CheckedBody(bytes, kStateMagic);
    if (!body) return std::nullopt;
    TReader in(*body);
    TState state;
    uint32_t runs = 0, stamps = 0;
    // Any short read, a name that is not plain or bytes left over rejects the whole state, never a
    // part of it.
    if (!in.U32(state.nextId) || !in.U32(runs)) return std::nullopt;
    for (uint32_t i = 0; i < runs; ++i) {
        TUndoRun run;
        uint32_t atOnce = 0;
        if (!in.U32(run.id) || !in.Text(run.who) || !in.U64(run.kept) || !in.U32(atOnce)) return std::nullopt;
        run.atOnce = atOnce != 0;
        state.runs.push_back(std::move(run));
    }
    if (!in.U32(stamps)) return std::nullopt;
    for (uint32_t i = 0; i < stamps; ++i) {
        TStamped s;
        // IsPlainName keeps names that are joined onto dir from reaching outside it.
        if (!in.Text(s.name) || !IsPlainName(s.name) || !in.Stamp(s.stamp)) return std::nullopt;
        state.stamps.push_back(std::move(s));
    }
    if (!in.AtEnd()) return std::nullopt;
    return state;
}

// The history's state; an empty one where there is none yet. nullopt, with
// problem, when it is there but can't be read.
std::optional<TState> ReadState(const std::string& dir, std::string* problem) {
    const std::string path = JoinWinPath(HistoryOf(dir), kUndoStateName);
    // No state file yet: an empty state whose first run gets id 1.
    if (!FileExists(path)) return TState();
    const std::optional<std::string> bytes = ReadWhole(path);
    if (!bytes) {
        if (problem) *problem = path + " can't be read";
        return std::nullopt;
    }
    std::optional<TState> state = DecodeState(*bytes);
    if (!state && problem) *problem = path + " is damaged";
    return state;
}

// First entry whose lowered name matches; null when the history has no stamp for the file.
const FileStamp* FindStamp(const TState& state, const std::string& name) {
    const std::string key = LowerAZ(name);
    for (const TStamped& s : state.stamps)
        if (LowerAZ(s.name) == key) return &s.stamp;
    return nullptr;
}

// Drops every entry of the name in any case, then adds one with this spelling; nullopt leaves
// none, which is how a removed file is expected.
void SetStamp(TState& state, const std::string& name, const std::optional<FileStamp>& stamp) {
    const std::string key = LowerAZ(name);
    state.stamps.erase(std::remove_if(state.stamps.begin(), state.stamps.end(),
                                      [&](const TStamped& s) { return LowerAZ(s.name) == key; }),
                       state.stamps.end());
    if (stamp) state.stamps.push_back({name, *stamp});
}

// Run folders the state does not list: leftovers of changes cut short.
void RemoveLeftoverRuns(const std::string& dir, const TState& state) {
    // Only folders named run-* are looked at; plain files of the history are left alone.
    for (const FoundFile& f : FindFiles(JoinWinPath(HistoryOf(dir), std::string(kRunPrefix) + "*"))) {
        if (!f.isDirectory) continue;
        const bool listed = std::any_of(state.runs.begin(), state.runs.end(), [&](const TUndoRun& run) {
            // Compared with exact case against run-<id> of each listed run; any other run folder
            // is deleted.
            return f.name == kRunPrefix + std::to_string(run.id);
        });
        if (!listed) DeleteTree(JoinWinPath(HistoryOf(dir), f.name));
    }
}

// ---- A run's manifest

enum class TKeptKind : uint32_t {
    Absent = 0,   // the file was not there before the run
    Whole = 1,    // data is the old file
    Recipe = 2,   // the old file is made of segments
    InPlace = 3,  // data is an old-bytes record of an in-place write
};

struct TSegment {
    enum Type : uint32_t { Present = 0, Literal = 1, Zeros = 2 };
    uint32_t type = Literal;
    // For Present the offset is in the version the run put in place (a span's newOffset); Zeros
    // ignores it and stores 0.
    uint64_t from = 0;  // Present: offset in the file as the run left it; Literal: offset in data
    uint64_t length = 0;
};

// One entry of a run's manifest; a file written in place by several records has one InPlace entry
// per record.
struct TKeptFile {
    std::string name;
    TKeptKind kind = TKeptKind::Whole;
    bool removed = false;  // the run removed the file
    // Empty for Absent, which has nothing kept.
    std::string data;      // name of its keep file in the run folder; may be empty
    // Recipe only: WriteRecipe must produce exactly this many bytes, else the undo fails.
    uint64_t oldLength = 0;
    std::vector<TSegment> segments;
};

struct TManifest {
    std::string who;
    bool atOnce = false;
    std::vector<TKeptFile> files;
};

// Same framing as the state: magic, who, atOnce, file count, per file its fields and segments,
// then the checksum.
std::string EncodeManifest(const TManifest& m) {
    std::string out(kManifestMagic);
    AppendText(out, m.who);
    AppendLE32(out, m.atOnce ? 1 : 0);
    AppendLE32(out, static_cast<uint32_t>(m.files.size()));
    for (const TKeptFile& f : m.files) {
        AppendText(out, f.name);
        AppendLE32(out, static_cast<uint32_t>(f.kind));
        AppendLE32(out, f.removed ? 1 : 0);
        AppendText(out, f.data);
        AppendLE64(out, f.oldLength);
        AppendLE32(out, static_cast<uint32_t>(f.segments.size()));
        for (const TSegment& s : f.segments) {
            AppendLE32(out, s.type);
            AppendLE64(out, s.from);
            AppendLE64(out, s.length);
        }
    }
    AppendCrc(out);
    return out;
}

std::optional<TManifest> DecodeManifest(std::string_view bytes) {
    const std::optional<std::string_view> body = CheckedBody(bytes, kManifestMagic);
    if (!body) return std::nullopt;
    TReader in(*body);
    TManifest m;
    uint32_t atOnce = 0, count = 0;
    if (!in.Text(m.who) || !in.U32(atOnce) || !in.U32(count)) return std::nullopt;
    m.atOnce = atOnce != 0;
    for (uint32_t i = 0; i < count; ++i) {
        TKeptFile f;
        uint32_t kind = 0, removed = 0, segments = 0;
        if (!in.Text(f.name) || !in.U32(kind) || !in.U32(removed) || !in.Text(f.data) || !in.U64(f.oldLength) ||
            !in.U32(segments))
            return std::nullopt;
        // Unknown kinds and names that are not plain reject the manifest; an empty data name is
        // allowed.
        if (!IsPlainName(f.name) || kind > 3 || (!f.data.empty() && !IsPlainName(f.data))) return std::nullopt;
        f.kind = static_cast<TKeptKind>(kind);
        f.removed = removed != 0;
        for (uint32_t k = 0; k < segments; ++k) {
            TSegment s;
            // A segment type above Zeros rejects the whole manifest.
            if (!in.U32(s.type) || !in.U64(s.from) || !in.U64(s.length) || s.type > TSegment::Zeros) return std::nullopt;
            f.segments.push_back(s);
        }
        m.files.push_back(std::move(f));
    }
    if (!in.AtEnd()) return std::nullopt;
    return m;
}

// Gives the file at from a second name to (a copy where links can't be made).
IoStatus KeepAs(const std::string& from, const std::string& to) {
    // A second link costs no space; where links fail (e.g. another volume or file system), the
    // bytes are copied.
    if (LinkFile(from, to) == IoStatus::Ok) return IoStatus::Ok;
    return CopyFileNew(from, to);
}

// The old version of target as segments: the spans its staged version
// shares, and the rest read from target into keep. Empty segments when the
// spans don't fit the files (then the old file is kept whole). The keep file
// is left open in keepFile, written but not synced: the caller syncs the
// recipes of a run together.
bool MakeRecipe(const std::string& target, const std::string& staged, std::vector<TSharedSpan> spans,
                const std::string& keepPath, TKeptFile& out, File& keepFile, IoStatus& status) {
    // Both sizes come from the stamps, so the spans are checked against the files as they are at
    // recording.
    const std::optional<FileStamp> oldStamp = StampOf(target);
    const std::optional<FileStamp> newStamp = StampOf(staged);
    if (!oldStamp || !newStamp) return false;
    const uint64_t oldLength = static_cast<uint64_t>(oldStamp->size);
    const uint64_t newLength = static_cast<uint64_t>(newStamp->size);
    // Sorted by old offset so the gaps between spans come out ascending; spans that overlap after
    // sorting fail the next check.
    std::sort(spans.begin(), spans.end(), [](const TSharedSpan& a, const TSharedSpan& b) { return a.oldOffset < b.oldOffset; });
    uint64_t end = 0;
    for (const TSharedSpan& s : spans) {
        // Written as subtractions so no sum can overflow: with oldLength 100, a span at 90 of
        // length 20 fails since 90 > 100 - 20.
        if (s.oldOffset < end || s.length > oldLength || s.oldOffset > oldLength - s.length || s.length > newLength ||
            s.newOffset > newLength - s.length)
            return false;
        end = s.oldOffset + s.length;
    }

    File old = File::Open(target, File::Mode::Read, &status);
    if (!old.IsOpen()) return false;
    File keep = File::Open(keepPath, File::Mode::CreateNew, &status);
    if (!keep.IsOpen()) return false;
    // Set before the reads can fail; on failure RecordUndo clears the segments and KeepWhole sets
    // the kind again.
    out.kind = TKeptKind::Recipe;
    out.oldLength = oldLength;
    uint64_t dataLength = 0;
    // The kept bytes are gathered and written in large pieces: most of them
    // are stored files of a few KiB.
    std::vector<uint8_t> pending;
    pending.reserve(kKeepBuffer);
    // Writes what pending holds and empties it even when the write fails; an empty buffer counts
    // as written.
    auto flush = [&]() {
        const bool written = pending.empty() || keep.Write(pending.data(), pending.size());
        pending.clear();
        return written;
    };
    // Example: 200 KiB pending plus a 100 KiB piece overflows 256 KiB, so pending is written
    // first, then the piece is buffered.
    auto put = [&](const uint8_t* bytes, size_t size) {
        if (pending.size() + size > kKeepBuffer && !flush()) return false;
        if (size >= kKeepBuffer) return keep.Write(bytes, size);
        pending.insert(pending.end(), bytes, bytes + size);
        return true;
    };
    // The old bytes between shared spans (most often the few bytes of
    // padding between two stored files) are read through one window, which
    // takes the next gaps too when they lie close: the shared bytes between
    // them cost less to read along than another call, but are not read when
    // the gaps lie far apart.
    std::vector<std::pair<uint64_t, uint64_t>> gaps;  // [from, to), ascending
    // Spans [10,20) and [30,40) of a 50-byte file give gaps [0,10), [20,30) and [40,50); gaps may
    // be empty.
    uint64_t gapFrom = 0;
    for (const TSharedSpan& s : spans) {
        gaps.emplace_back(gapFrom, s.oldOffset);
        gapFrom = s.oldOffset + s.length;
    }
    gaps.emplace_back(gapFrom, oldLength);
    // Advanced after each span by the loop below, so oldBytes extends windows only over the gaps
    // that follow the one being read.
    size_t gap = 0;  // the gap being read
    std::vector<uint8_t> window;
    uint64_t windowStart = 0;
    // Served from the present window when it covers the bytes; else a new window starts at from
    // and takes in later gaps while each starts within kNearbyGap of the window's end and ends
    // within kGapWindow of from. Example: reading gap [0,10) with the next gap [20,30) reads
    // [0,30) once, and literal(20,30) is then served from it.
    auto oldBytes = [&](uint64_t from, size_t want) -> const uint8_t* {
        if (from >= windowStart && from + want <= windowStart + window.size()) return window.data() + (from - windowStart);
        uint64_t end = from + want;
        for (size_t next = gap + 1; next < gaps.size(); ++next) {
            if (gaps[next].first > end + kNearbyGap || gaps[next].second - from > kGapWindow) break;
            end = std::max(end, gaps[next].second);
        }
        const size_t count = static_cast<size_t>(end - from);
        window.resize(count);
        windowStart = from;
        if (!old.Seek(static_cast<int64_t>(from)) || !old.ReadExact(window.data(), count)) {
            window.clear();
            return nullptr;
        }
        return window.data();
    };
    // Zeros runs always merge; Present and Literal merge only when the new piece continues the
    // last one's from, e.g. Literal (0,5) then (5,3) becomes (0,8).
    auto add = [&](uint32_t type, uint64_t from, uint64_t length) {
        if (length == 0) return;
        if (!out.segments.empty()) {
            TSegment& last = out.segments.back();
            if (last.type == type && (type == TSegment::Zeros || last.from + last.length == from)) {
                last.length += length;
                return;
            }
        }
        out.segments.push_back({type, from, length});
    };
    // Walks the old bytes in pieces of up to kChunk; an all-zero piece becomes a Zeros segment and
    // costs no bytes in the keep file, so a 3 MiB run of zeros ends as one 3 MiB Zeros segment.
    auto literal = [&](uint64_t from, uint64_t to) {
        if (from >= to) return true;
        for (uint64_t at = from; at < to;) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(to - at, kChunk));
            const uint8_t* bytes = oldBytes(at, want);
            if (!bytes) return false;
            if (std::all_of(bytes, bytes + want, [](uint8_t b) { return b == 0; })) {
                add(TSegment::Zeros, 0, want);
            } else {
                if (!put(bytes, want)) return false;
                // Literal offsets count the keep file's bytes in the order they are put, so the
                // segments index it sequentially.
                add(TSegment::Literal, dataLength, want);
                dataLength += want;
            }
            at += want;
        }
        return true;
    };
    uint64_t at = 0;
    for (const TSharedSpan& s : spans) {
        if (!literal(at, s.oldOffset)) break;
        add(TSegment::Present, s.newOffset, s.length);
        at = s.oldOffset + s.length;
        ++gap;
    }
    // The last gap: no later gap is left to take into the window.
    gap = gaps.size() - 1;
    const bool whole = literal(at, oldLength) && flush();
    if (!whole) {
        // The status of whichever file failed: the keep file's when its write failed, else the old
        // file's read.
        status = Failure(keep.LastStatus() != IoStatus::Ok ? keep.LastStatus() : old.LastStatus());
        return false;
    }
    // The caller syncs all recipes of the run together later; starting the writeback now leaves
    // those syncs less to wait for.
    keep.StartWriteback();
    keepFile = std::move(keep);
    return true;
}

// The bytes of a recipe's keep file.
uint64_t LiteralBytes(const TKeptFile& file) {
    uint64_t total = 0;
    for (const TSegment& s : file.segments)
        if (s.type == TSegment::Literal) total += s.length;
    return total;
}

// Keeps the file at target whole under keepPath.
IoStatus KeepWhole(const std::string& target, const std::string& keepPath, TKeptFile& file, uint64_t& kept) {
    // Also the fallback after a failed recipe, so it resets the kind and segments a recipe may
    // have left.
    file.kind = TKeptKind::Whole;
    file.segments.clear();
    const IoStatus s = KeepAs(target, keepPath);
    if (s != IoStatus::Ok) return s;
    const std::optional<FileStamp> stamp = StampOf(keepPath);
    // kept grows by the keep file's size; when its stamp can't be read it grows by nothing.
    kept += stamp ? static_cast<uint64_t>(stamp->size) : 0;
    return IoStatus::Ok;
}

// Whether the files at a and b hold the same bytes (read only up to a
// bound: larger files count as different).
bool SameBytes(const std::string& a, const std::string& b) {
    // 64 MiB: larger files are not read and count as different, so the run is recorded.
    constexpr int64_t kLargest = int64_t{64} << 20;
    File fa = File::Open(a, File::Mode::Read);
    File fb = File::Open(b, File::Mode::Read);
    if (!fa.IsOpen() || !fb.IsOpen() || fa.Length() != fb.Length() || fa.Length() > kLargest) return false;
    std::vector<uint8_t> ba(kChunk), bb(kChunk);
    for (int64_t left = fa.Length(); left > 0;) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(kChunk)));
        if (!fa.ReadExact(ba.data(), want) || !fb.ReadExact(bb.data(), want) ||
            !std::equal(ba.begin(), ba.begin() + static_cast<std::ptrdiff_t>(want), bb.begin()))
            return false;
        left -= static_cast<int64_t>(want);
    }
    return true;
}

// A change that writes nothing in place and only puts files in place of
// identical ones ("-fix" of a healthy game) leaves nothing to take back.
bool ChangesNothing(const TUndoChange& change) {
    // An in-place write, a removal (no staged file) or any staged file whose bytes differ makes
    // the change worth recording.
    if (!change.oldRecords.empty()) return false;
    return std::all_of(change.replaced.begin(), change.replaced.end(), [&](const TUndoChange::TReplaced& r) {
        return !r.staged.empty() && SameBytes(JoinWinPath(change.dir, r.name), r.staged);
    });
}

}  // namespace

// ---- Recording

TUndoRecord RecordUndo(const TUndoChange& change) {
    // An unreadable state leaves the record with only a problem and writes nothing; the change
    // itself is still made.
    TUndoRecord record;
    std::string problem;
    std::optional<TState> state = ReadState(change.dir, &problem);
    if (!state) {
        record.problem = problem;
        return record;
    }
    // Stamps are taken over only where the history's stamp equals the file's present one, so a
    // file changed outside the history's knowledge is not adopted; no run is recorded.
    if (ChangesNothing(change)) {
        // Nothing to take back, but the identical files put in place have
        // stamps of their own: the history learns them where it knew the old.
        bool learnt = false;
        for (const TUndoChange::TReplaced& r : change.replaced) {
            const FileStamp* known = FindStamp(*state, r.name);
            const std::optional<FileStamp> now = StampOf(JoinWinPath(change.dir, r.name));
            if (!known || !now || !(*known == *now)) continue;
            SetStamp(*state, r.name, StampOf(r.staged));
            learnt = true;
        }
        // record.state stays empty when nothing was learnt, and the state file is then left as it
        // is.
        if (learnt) record.state = EncodeState(*state);
        return record;
    }
    const std::string history = HistoryOf(change.dir);
    IoStatus s = CreateDirectoryLevel(history);
    // Exists is accepted only when the history really is a folder.
    if (s == IoStatus::Exists && DirectoryExists(history)) s = IoStatus::Ok;
    if (s != IoStatus::Ok) {
        record.problem = "cannot create " + history + Status(s);
        return record;
    }
    // Cleared before the id is taken, so a run folder left by an earlier attempt at the same id is
    // gone before it is created again.
    RemoveLeftoverRuns(change.dir, *state);
    const uint32_t id = state->nextId++;
    const std::string runFolder = RunFolderOf(change.dir, id);
    s = CreateDirectoryLevel(runFolder);
    if (s != IoStatus::Ok) {
        record.problem = "cannot create " + runFolder + Status(s);
        return record;
    }
    // Deletes the run folder and returns a fresh record, dropping the incremented nextId and any
    // stamps set so far.
    auto fail = [&](const std::string& why) {
        DeleteTree(runFolder);
        TUndoRecord failed;
        failed.problem = why;
        return failed;
    };

    TManifest manifest;
    manifest.who = change.who;
    manifest.atOnce = change.atOnce;
    uint64_t kept = 0;
    // One counter for replaced and in-place entries, so the keep names of a run are keep-1,
    // keep-2, ... without repeats.
    int next = 1;
    auto keepName = [&]() { return std::string("keep-") + std::to_string(next++); };
    std::vector<std::string> replacedNames;
    // The recipes written and not yet synced: they are synced together once
    // all are written, so that the disk writes them all while the first
    // sync waits.
    struct TUnsynced {
        size_t file;  // in manifest.files
        std::string target;
        std::string keepPath;
        File keep;
    };
    std::vector<TUnsynced> unsynced;
    for (const TUndoChange::TReplaced& r : change.replaced) {
        const std::string target = JoinWinPath(change.dir, r.name);
        TKeptFile file;
        file.name = r.name;
        // An empty staged path means the run removes the file.
        file.removed = r.staged.empty();
        // Lowered names checked against the in-place records below: one file can't be both.
        replacedNames.push_back(LowerAZ(r.name));
        // The run creates the file; the undo deletes it.
        if (!FileExists(target)) {
            file.kind = TKeptKind::Absent;
        } else {
            const std::string name = keepName();
            const std::string keepPath = JoinWinPath(runFolder, name);
            file.data = name;
            bool made = false;
            // A recipe needs the spans and a staged version to point into; removals and files
            // without spans are kept whole.
            if (r.spans && !r.staged.empty()) {
                IoStatus why = IoStatus::Ok;
                File keep;
                made = MakeRecipe(target, r.staged, *r.spans, keepPath, file, keep, why);
                if (made) {
                    kept += LiteralBytes(file);
                    unsynced.push_back({manifest.files.size(), target, keepPath, std::move(keep)});
                } else {
                    // The partial keep file is closed before it is deleted and the old file is
                    // kept whole instead.
                    keep.Close();
                    file.segments.clear();
                    DeleteFileAt(keepPath);
                }
            }
            if (!made) {
                const IoStatus ks = KeepWhole(target, keepPath, file, kept);
                if (ks != IoStatus::Ok) return fail("cannot keep " + target + Status(ks));
            }
        }
        // After the commit the file should carry the staged file's stamp; for a removal, no stamp
        // at all.
        SetStamp(*state, r.name, r.staged.empty() ? std::nullopt : StampOf(r.staged));
        manifest.files.push_back(std::move(file));
    }
    // All recipe keep files were written with writeback started, so these syncs run after the disk
    // has had time to take every one of them.
    for (TUnsynced& u : unsynced) {
        if (u.keep.Sync()) {
            u.keep.Close();
            continue;
        }
        // As a recipe that could not be written: the old file is kept whole.
        u.keep.Close();
        TKeptFile& file = manifest.files[u.file];
        // The recipe's bytes are taken out of kept before KeepWhole adds the whole file's size.
        kept -= LiteralBytes(file);
        DeleteFileAt(u.keepPath);
        const IoStatus ks = KeepWhole(u.target, u.keepPath, file, kept);
        if (ks != IoStatus::Ok) return fail("cannot keep " + u.target + Status(ks));
    }
    for (const std::string& path : change.oldRecords) {
        TOldBytes bytes;
        // The old-bytes records come from the Transaction's in-place writes; one that can't be
        // read fails the whole record.
        if (!ReadOldBytes(path, bytes)) return fail("cannot read " + path);
        if (std::find(replacedNames.begin(), replacedNames.end(), LowerAZ(bytes.target)) != replacedNames.end())
            return fail(bytes.target + " was both written in place and replaced");
        TKeptFile file;
        file.name = bytes.target;
        file.kind = TKeptKind::InPlace;
        file.data = keepName();
        // The record itself is kept as the entry's data, so the undo writes back from the same
        // format.
        const IoStatus ks = KeepAs(path, JoinWinPath(runFolder, file.data));
        if (ks != IoStatus::Ok) return fail("cannot keep " + path + Status(ks));
        // Counts only the old bytes, not the record's framing.
        for (const auto& [offset, old] : bytes.ranges) kept += old.size();
        // In-place writes are already made (and synced, as Commit requires), so the file's present
        // stamp is the one to expect.
        SetStamp(*state, bytes.target, StampOf(JoinWinPath(change.dir, bytes.target)));
        manifest.files.push_back(std::move(file));
    }

    // The manifest is written and synced last in the run folder, then the run folder, the history
    // and dir are synced so the new entries survive a power loss.
    const std::string manifestPath = JoinWinPath(runFolder, kManifestName);
    File out = File::Open(manifestPath, File::Mode::CreateNew, &s);
    if (!out.IsOpen()) return fail("cannot create " + manifestPath + Status(s));
    if (!out.Write(EncodeManifest(manifest)) || !out.Sync()) return fail("cannot write " + manifestPath + Status(Failure(out.LastStatus())));
    out.Close();
    for (const std::string& folder : {runFolder, history, change.dir}) {
        s = SyncFolder(folder);
        if (s != IoStatus::Ok) return fail("cannot write " + folder + Status(s));
    }

    // The run is listed only in the returned state, so it exists for the history only once the
    // caller's commit puts that state in place.
    state->runs.push_back({id, change.who, kept, change.atOnce});
    // Oldest runs beyond kUndoRunsKept leave the list; their folders are deleted only by
    // FinishUndoRecord, so a failed commit keeps them.
    while (state->runs.size() > kUndoRunsKept) {
        record.dropped.push_back(RunFolderOf(change.dir, state->runs.front().id));
        state->runs.erase(state->runs.begin());
    }
    record.runFolder = runFolder;
    record.state = EncodeState(*state);
    return record;
}

// Called after the commit: deletes the folders of runs the new state dropped.
void FinishUndoRecord(const std::string& /*dir*/, const TUndoRecord& record) {
    for (const std::string& folder : record.dropped) DeleteTree(folder);
}

// Called when the change is not committed: the new run folder is deleted and the old state stays.
void DiscardUndoRecord(const std::string& /*dir*/, const TUndoRecord& record) {
    if (!record.runFolder.empty()) DeleteTree(record.runFolder);
}

// ---- Reading and taking back

std::vector<TUndoRun> UndoRuns(const std::string& dir, std::string* problem) {
    // A damaged or unreadable state yields no runs, with problem set.
    std::optional<TState> state = ReadState(dir, problem);
    return state ? state->runs : std::vector<TUndoRun>();
}

namespace {

// Writes the old version of a file made of segments into out, without
// syncing it: the change that stages it syncs it at its commit. The
// segments (most of them a stored file each) are gathered into large writes.
bool WriteRecipe(const TKeptFile& f, const std::string& present, const std::string& keep, File& out,
                 std::string* detail) {
    // present is the file as the run left it, which the Present segments read from; keep holds the
    // Literal bytes.
    File now = File::Open(present, File::Mode::Read);
    File data;
    if (!f.data.empty()) data = File::Open(keep, File::Mode::Read);
    if (!now.IsOpen() || (!f.data.empty() && !data.IsOpen())) {
        *detail = "cannot read " + (now.IsOpen() ? keep : present);
        return false;
    }
    // Up to 1 MiB of output is gathered before each write, since most segments are small.
    std::vector<uint8_t> buffer(kChunk);
    size_t held = 0;
    auto flush = [&]() {
        const bool ok = held == 0 || out.Write(buffer.data(), held);
        held = 0;
        if (!ok) *detail = std::string("cannot write the old version of ") + present + Status(Failure(out.LastStatus()));
        return ok;
    };
    uint64_t written = 0;
    for (const TSegment& s : f.segments) {
        // For Zeros this points at data but is never read.
        File* from = s.type == TSegment::Present ? &now : &data;
        if (s.type != TSegment::Zeros && !from->Seek(static_cast<int64_t>(s.from))) {
            *detail = "cannot read " + (from == &now ? present : keep);
            return false;
        }
        for (uint64_t left = s.length; left > 0;) {
            if (held == buffer.size() && !flush()) return false;
            const size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer.size() - held));
            if (s.type == TSegment::Zeros) {
                std::memset(buffer.data() + held, 0, want);
            } else if (!from->ReadExact(buffer.data() + held, want)) {
                *detail = "cannot read " + (from == &now ? present : keep);
                return false;
            }
            held += want;
            left -= want;
            written += want;
        }
    }
    if (!flush()) return false;
    // A manifest whose segments do not add up to the old length fails the undo, e.g. 90 bytes made
    // of a 100-byte file.
    if (written != f.oldLength) {
        *detail = "its data makes " + std::to_string(written) + " bytes of " + present + ", not " +
                  std::to_string(f.oldLength);
        return false;
    }
    // Unsynced on purpose: StageUnsynced makes the commit sync it.
    out.StartWriteback();
    return true;
}

// Writes back, in place and kept by change, the old bytes of one file's
// in-place writes (records in the order they were made).
bool WriteBackInPlace(const std::string& target, const std::vector<std::string>& records, Transaction& change,
                      std::string* detail) {
    // Every record's old bytes are written through one handle and synced once at the end.
    IoStatus s = IoStatus::Ok;
    File file = File::Open(target, File::Mode::ReadWrite, &s);
    if (!file.IsOpen()) {
        *detail = "cannot write " + target + Status(s);
        return false;
    }
    // Newest record first, so the oldest record's bytes land last: if two writes hit offset 0,
    // restoring the second's old bytes B and then the first's A leaves A.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        TOldBytes old;
        if (!ReadOldBytes(*it, old)) {
            *detail = *it + " is damaged";
            return false;
        }
        // Before writing, the bytes about to be overwritten are kept through the Transaction,
        // clipped to the present length, so a cut-short undo can itself be rolled back.
        const int64_t length = file.Length();
        std::vector<std::pair<int64_t, int64_t>> ranges;
        for (const auto& [offset, bytes] : old.ranges) {
            const int64_t from = static_cast<int64_t>(offset);
            const int64_t to = std::min<int64_t>(from + static_cast<int64_t>(bytes.size()), length);
            if (from < to) ranges.emplace_back(from, to - from);
        }
        // Bytes past the old length are kept too, since SetEnd cuts them: length 120 with
        // fileLength 100 keeps the range (100, 20).
        if (length > static_cast<int64_t>(old.fileLength))
            ranges.emplace_back(static_cast<int64_t>(old.fileLength), length - static_cast<int64_t>(old.fileLength));
        s = change.KeepOldBytes(file, target, ranges);
        bool ok = s == IoStatus::Ok;
        for (const auto& [offset, bytes] : old.ranges)
            ok = ok && file.Seek(static_cast<int64_t>(offset)) && file.Write(bytes.data(), bytes.size());
        // Sets the file's end back to the length it had before that record's write.
        ok = ok && file.Seek(static_cast<int64_t>(old.fileLength)) && file.SetEnd();
        if (!ok) {
            *detail = "cannot write " + target + Status(s != IoStatus::Ok ? s : Failure(file.LastStatus()));
            return false;
        }
    }
    // The Transaction requires files written in place to be synced before Commit.
    if (!file.Sync()) {
        *detail = "cannot write " + target + Status(Failure(file.LastStatus()));
        return false;
    }
    return true;
}

}  // namespace

// Nothing is changed until the caller commits change; the outcome tells whether anything was
// staged.
TUndoOutcome UndoLastRun(const std::string& dir, Transaction& change) {
    TUndoOutcome outcome;
    std::string problem;
    std::optional<TState> state = ReadState(dir, &problem);
    if (!state) {
        outcome.kind = TUndoOutcome::Kind::Damaged;
        outcome.detail = problem;
        return outcome;
    }
    // Unlisted run folders go first, so only a listed run is ever undone.
    RemoveLeftoverRuns(dir, *state);
    // No runs: the outcome is returned as default-constructed.
    if (state->runs.empty()) return outcome;
    outcome.run = state->runs.back();
    const std::string runFolder = RunFolderOf(dir, outcome.run.id);
    const std::string manifestPath = JoinWinPath(runFolder, kManifestName);
    const std::optional<std::string> bytes = ReadWhole(manifestPath);
    std::optional<TManifest> manifest = bytes ? DecodeManifest(*bytes) : std::nullopt;
    if (!manifest) {
        outcome.kind = TUndoOutcome::Kind::Damaged;
        outcome.detail = manifestPath + (bytes ? " is damaged" : " can't be read");
        return outcome;
    }

    // Every file the run changed must be as the run (or a later undo) left it.
    for (const TKeptFile& f : manifest->files) {
        const std::string path = JoinWinPath(dir, f.name);
        const FileStamp* want = FindStamp(*state, f.name);
        const std::optional<FileStamp> now = StampOf(path);
        const bool same = f.removed ? (!want && !now && !DirectoryExists(path)) : (want && now && *want == *now);
        if (!same) {
            outcome.kind = TUndoOutcome::Kind::Changed;
            outcome.file = path;
            return outcome;
        }
    }

    // Marking the Transaction failed makes its Commit roll back whatever this undo staged or wrote
    // in place so far.
    auto failed = [&](const std::string& detail) {
        change.MarkFailed();
        outcome.kind = TUndoOutcome::Kind::Failed;
        outcome.detail = detail;
        return outcome;
    };
    // A file with several InPlace entries is handled once, at its first entry, with all its
    // records in manifest order.
    std::vector<std::string> inPlaceDone;
    for (const TKeptFile& f : manifest->files) {
        const std::string target = JoinWinPath(dir, f.name);
        const std::string keep = f.data.empty() ? std::string() : JoinWinPath(runFolder, f.data);
        switch (f.kind) {
            case TKeptKind::Absent: {
                const IoStatus s = change.StageDeletion(target);
                if (s != IoStatus::Ok) return failed("cannot remove " + target + Status(s));
                SetStamp(*state, f.name, std::nullopt);
                break;
            }
            case TKeptKind::Whole:
            case TKeptKind::Recipe: {
                std::string staged;
                IoStatus s = IoStatus::Ok;
                File out = change.CreateStaged(target, &staged, &s);
                if (!out.IsOpen()) return failed("cannot create the old version of " + target + Status(s));
                if (f.kind == TKeptKind::Whole) {
                    // The old file itself goes back: a second name of it, else a copy.
                    out.Close();
                    DeleteFileAt(staged);
                    s = KeepAs(keep, staged);
                    if (s != IoStatus::Ok) return failed("cannot read " + keep + Status(s));
                    s = change.Stage(staged, target);
                } else {
                    std::string detail;
                    // Recipes are written here and synced by the commit, together with the others
                    // staged unsynced.
                    const bool ok = WriteRecipe(f, target, keep, out, &detail);
                    out.Close();
                    if (!ok) return failed(detail);
                    s = change.StageUnsynced(staged, target);
                }
                if (s != IoStatus::Ok) return failed("cannot stage the old version of " + target + Status(s));
                // The expected stamp becomes the staged file's, which the target should carry
                // after the commit.
                SetStamp(*state, f.name, StampOf(staged));
                break;
            }
            case TKeptKind::InPlace: {
                const std::string key = LowerAZ(f.name);
                if (std::find(inPlaceDone.begin(), inPlaceDone.end(), key) != inPlaceDone.end()) break;
                inPlaceDone.push_back(key);
                std::vector<std::string> records;
                for (const TKeptFile& g : manifest->files)
                    if (g.kind == TKeptKind::InPlace && LowerAZ(g.name) == key)
                        records.push_back(JoinWinPath(runFolder, g.data));
                std::string detail;
                if (!WriteBackInPlace(target, records, change, &detail)) return failed(detail);
                SetStamp(*state, f.name, StampOf(target));
                break;
            }
        }
        // Counts manifest entries restored; repeated InPlace entries of a file skipped above are
        // not counted.
        ++outcome.restored;
    }
    // The state without the undone run is staged into the same Transaction, so the files and the
    // history change together or not at all.
    state->runs.pop_back();
    const IoStatus s = change.StageUndoState(dir, EncodeState(*state));
    if (s != IoStatus::Ok) return failed("cannot write " + JoinWinPath(HistoryOf(dir), kUndoStateName) + Status(s));
    // Staged: the caller commits, then calls FinishUndo to delete the run folder.
    outcome.kind = TUndoOutcome::Kind::Staged;
    return outcome;
}

void RefreshUndoStamp(const std::string& dir, const std::string& name, const FileStamp& was,
                      const std::optional<FileStamp>& now) {
    // Nothing to do without a new stamp or without a history.
    if (!now || !DirectoryExists(HistoryOf(dir))) return;
    std::optional<TState> state = ReadState(dir, nullptr);
    if (!state) return;
    const FileStamp* expected = FindStamp(*state, name);
    // Only a stamp the history holds as exactly was, and that now differs from, is moved on; any
    // other file or stamp is left untouched.
    if (!expected || !(*expected == was) || *expected == *now) return;
    SetStamp(*state, name, now);
    // Written directly, outside any Transaction; a failure to write is ignored.
    ReplaceFileContents(JoinWinPath(HistoryOf(dir), kUndoStateName), EncodeState(*state));
}

// Deletes the run folder once its undo is committed; the state no longer lists the run.
void FinishUndo(const std::string& dir, const TUndoRun& run) { DeleteTree(RunFolderOf(dir, run.id)); }

TUndoOutcome ForgetOldestRun(const std::string& dir) {
    TUndoOutcome outcome;
    std::string problem;
    std::optional<TState> state = ReadState(dir, &problem);
    if (!state) {
        outcome.kind = TUndoOutcome::Kind::Damaged;
        outcome.detail = problem;
        return outcome;
    }
    if (state->runs.empty()) return outcome;
    outcome.run = state->runs.front();
    // The state is rewritten before the folder is deleted: if the deletion does not happen, the
    // unlisted folder is removed later as a leftover.
    state->runs.erase(state->runs.begin());
    const std::string path = JoinWinPath(HistoryOf(dir), kUndoStateName);
    const IoStatus s = ReplaceFileContents(path, EncodeState(*state));
    if (s != IoStatus::Ok) {
        outcome.kind = TUndoOutcome::Kind::Failed;
        outcome.detail = "cannot write " + path + Status(s);
        return outcome;
    }
    DeleteTree(RunFolderOf(dir, outcome.run.id));
    outcome.kind = TUndoOutcome::Kind::Staged;
    return outcome;
}

}  // namespace platform
