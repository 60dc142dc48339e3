// The engine's decisions as functions of plain values: whether a task can be
// done in place or its archive must be rebuilt, which hash a prepared FSH
// image gets, and which game archive a new file goes to. Nothing here reads
// a file or the clock; the callers look the values up and act on the answer.
#pragma once

#include <cstdint>
#include <string>

#include "big/fifaBIGclass.h"
#include "script/KVXscnrecords.h"

namespace decide {

// ---- In place or rebuild

// True when the length of the task's file decides the way: a replace of a
// stored entry that holds data. Only then is the file's length looked up.
bool SizeDecides(TTaskAction action, const TBigEntry* stored);
// True when the task needs its archive rebuilt. stored: the entry a replace
// overwrites (null when there is none); fileSize: the length of the task's
// file, used only where SizeDecides. An export is always done in place, a
// replace only by a file of exactly the stored size, everything else
// (adds, deletes) rebuilds.
bool NeedsRebuild(TTaskAction action, const TBigEntry* stored, int64_t fileSize);

// ---- FSH hashing

// True when a game task's file is treated as an FSH image: a hashing mode is
// in force and the file's name ends in ".fsh" (any letter case).
bool HashesImage(TFshHashing mode, const std::string& file);

// Where the new hash of an image comes from.
enum class TNewHash : uint8_t {
    None,    // no hash, unless one is taken from the stored file
    Random,  // a random one
    Group,   // the task's own (the group hash)
};
struct THashSource {
    bool retrieve = false;  // taken from the stored file the task replaces
    TNewHash fresh = TNewHash::None;
    bool operator==(const THashSource&) const = default;
};
// The hash source of a task in this mode; stored: the archive holds a file
// of the task's name.
THashSource HashSource(TFshHashing mode, bool stored);

// ---- The target archive of new game files

// A new file goes to the automatic target until that archive holds more
// files than this.
constexpr int32_t kFilesPerArchive = 500;

// The automatic target of new game files: an archive and the files it holds.
struct TAutoTarget {
    int32_t archive = 1;
    int32_t fill = 0;
    bool operator==(const TAutoTarget&) const = default;
};
// The archive a new game file goes to: the number the task gives (-1: none),
// else the automatic target's.
int64_t NewFileArchive(int32_t asked, const TAutoTarget& automatic);
// The automatic target once a game task is planned: the next archive, empty,
// when this one holds more than kFilesPerArchive files.
TAutoTarget AfterPlanned(const TAutoTarget& automatic);

}  // namespace decide
