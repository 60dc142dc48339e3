// An archive as its unpacked folder would hold it while a rebuild's tasks
// are carried out: one file per stored entry (entries of size 0 or without
// data too: they keep their names and places), the list of entries in
// archive order, and the tasks' copies, deletions and additions applied to
// them. The folder is kept as a plan, not written out: the new archive is
// then built in one pass from the old archive's stored data and the task
// files.
//
// Tasks address a file by the exact entry name (the first entry of that
// name); an added name becomes a file of its own, appended to the list.
// A file that is deleted drops every list line that names it, and a line
// whose file is copied again comes back.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "big/fifaBIGclass.h"

class TUnpackedBig {
public:
    explicit TUnpackedBig(const TfifaBIG& archive);

    // Copies file onto the entry's file. False when file cannot be read.
    bool Replace(const std::string& name, const std::string& file);
    // Copies file to a file of that name and appends the name to the list,
    // whether or not the copy worked. False when file cannot be read.
    bool Add(const std::string& name, const std::string& file);
    // Where the entry's file, as it is now, has its data: a stored entry
    // of the archive (entry >= 0) or a file. Null when there is no such file.
    const TBuildItem* Source(const std::string& name);
    // Deletes the entry's file. False when there is none.
    bool Delete(const std::string& name);

    // The entries of the archive to build, in list order.
    std::vector<TBuildItem> Items() const;

private:
    struct TFile {
        bool present = true;
        int32_t entry = -1;  // stored data of the old archive; -1: path
        std::string path;
        int64_t size = -1;          // the file's length when it was copied in
        std::vector<size_t> lines;  // the list lines that name this file
    };
    TBuildItem source_;
    struct TLine {
        std::string name;
        size_t file = 0;
    };

    // The file of that entry name; -1 when there is none.
    int64_t FileOf(const std::string& name) const;
    size_t NewFile(const std::string& name);

    std::vector<TFile> files_;
    std::vector<TLine> lines_;
    std::unordered_map<std::string, size_t> byName_;
};
