/*
 * Plans a rebuild as files_, each a data source (a stored entry or a disk path with its length),
 * and lines_, the output entries in order, each pointing at a file by index, with byName_ finding
 * a name's file. Replace, Add and Delete change files' sources and present flags, Add also
 * appending a line, and Items walks lines_ emitting the lines whose file is present.
 */
#include "engine/KVXunpacked.h"

#include "platform/Files.h"

namespace {

// The length of a file (never a folder) that can be opened for reading; -1 when it cannot.
int64_t ReadableLength(const std::string& path) {
    platform::File file = platform::File::Open(path, platform::File::Mode::Read);
    return file.IsOpen() ? file.Length() : -1;
}

}  // namespace

TUnpackedBig::TUnpackedBig(const TfifaBIG& archive) {
    files_.reserve(archive.files.size());
    lines_.reserve(archive.files.size());
    byName_.reserve(archive.files.size());
    for (size_t i = 0; i < archive.files.size(); ++i) {
        const TBigEntry& entry = archive.files[i];
        TFile file;
        file.entry = static_cast<int32_t>(i);
        file.lines.push_back(lines_.size());
        lines_.push_back({entry.name, files_.size()});
        // try_emplace keeps the first of a repeated name, so a later duplicate keeps its own file
        // and line but no name look-up reaches it.
        byName_.try_emplace(entry.name, files_.size());
        files_.push_back(std::move(file));
    }
}

int64_t TUnpackedBig::FileOf(const std::string& name) const {
    const auto it = byName_.find(name);
    return it == byName_.end() ? -1 : static_cast<int64_t>(it->second);
}

size_t TUnpackedBig::NewFile(const std::string& name) {
    TFile file;
    file.present = false;
    files_.push_back(std::move(file));
    byName_[name] = files_.size() - 1;
    return files_.size() - 1;
}

bool TUnpackedBig::Replace(const std::string& name, const std::string& file) {
    const int64_t length = ReadableLength(file);
    // Reading the file first means a failed Replace changes nothing.
    if (length < 0) return false;
    int64_t at = FileOf(name);
    if (at < 0) at = static_cast<int64_t>(NewFile(name));  // a file that no line names
    TFile& f = files_[static_cast<size_t>(at)];
    f.present = true;
    f.entry = -1;
    f.path = file;
    f.size = length;
    return true;
}

bool TUnpackedBig::Add(const std::string& name, const std::string& file) {
    int64_t at = FileOf(name);
    if (at < 0) at = static_cast<int64_t>(NewFile(name));
    TFile& f = files_[static_cast<size_t>(at)];
    const int64_t length = ReadableLength(file);
    const bool copied = length >= 0;
    if (copied) {
        f.present = true;
        f.entry = -1;
        f.path = file;
        f.size = length;
    }
    // The line is appended even when the copy failed; its file then stays not present, so Items
    // skips it until a later Replace of that name supplies data.
    f.lines.push_back(lines_.size());
    lines_.push_back({name, static_cast<size_t>(at)});
    return copied;
}

const TBuildItem* TUnpackedBig::Source(const std::string& name) {
    const int64_t at = FileOf(name);
    if (at < 0 || !files_[static_cast<size_t>(at)].present) return nullptr;
    const TFile& f = files_[static_cast<size_t>(at)];
    // source_ is overwritten by each call, so the returned pointer holds only until the next
    // Source.
    source_ = {name, f.entry, f.entry >= 0 ? std::string() : f.path, f.size};
    return &source_;
}

bool TUnpackedBig::Delete(const std::string& name) {
    const int64_t at = FileOf(name);
    if (at < 0 || !files_[static_cast<size_t>(at)].present) return false;
    // The file's lines stay in lines_; Items skips them while present is false.
    files_[static_cast<size_t>(at)].present = false;
    return true;
}

std::vector<TBuildItem> TUnpackedBig::Items() const {
    std::vector<TBuildItem> items;
    items.reserve(lines_.size());
    for (const TLine& line : lines_) {
        const TFile& f = files_[line.file];
        if (!f.present) continue;
        items.push_back({line.name, f.entry, f.entry >= 0 ? std::string() : f.path, f.entry >= 0 ? -1 : f.size});
    }
    return items;
}
