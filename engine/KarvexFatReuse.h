// The index rewrite's shortcut for archives a run did not change: their
// entries are taken from the old index instead of from the heads of their
// stored files, where the old index agrees with the archive's directory as
// far as the directory can tell.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "big/fifaBIGclass.h"
#include "index/fifaFATclass.h"

// The places, in file order, of each archive's entries in an index: one
// list per archive number below archives (entries of higher numbers are
// left out).
std::vector<std::vector<uint32_t>> EntriesByArchive(const TFatEntryAr& entries, size_t archives);

// True when the name has fixed index values under any game type: its entry
// is then always read from the stored file's head, since the old index may
// have been written under another game type.
bool HasFixedValuesInAnyGameType(const std::string& name);

// Appends to out the entries of archive number bigIndex, whose directory is
// files, as the full read would make them (MakeFatEntry under gameType),
// taken from the old index's entries at places. An entry is taken only when
// it has the directory's name hash, place, archive number and zero spare
// bytes, and a size and state the stored file's directory entry allows (not
// compressed: the stored size; compressed: a stored file of more than 3
// bytes); a name with fixed values in any game type is read through readHead
// (the entry as MakeFatEntry gives it). False, with out as it was, when the
// old index does not agree with the directory: the caller then reads every
// head.
bool ReuseFatEntries(const TFatEntryAr& old, const std::vector<uint32_t>& places, const TFileList& files,
                     uint8_t bigIndex, const std::function<TFatEntry(size_t)>& readHead, TFatEntryAr& out);
