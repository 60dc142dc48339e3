#include "engine/KVXunpacked.h"

#include "platform/Files.h"

namespace {

// A file (never a folder) that can be opened for reading.
bool Readable(const std::string& path) { return platform::File::Open(path, platform::File::Mode::Read).IsOpen(); }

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
        lines_.push_back({entry.name, files_.size(), entry.offset != 0 && entry.size != 0});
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
    if (!Readable(file)) return false;
    int64_t at = FileOf(name);
    if (at < 0) at = static_cast<int64_t>(NewFile(name));  // a file that no line names
    TFile& f = files_[static_cast<size_t>(at)];
    f.present = true;
    f.entry = -1;
    f.path = file;
    for (size_t line : f.lines) lines_[line].listed = true;
    return true;
}

bool TUnpackedBig::Add(const std::string& name, const std::string& file) {
    int64_t at = FileOf(name);
    if (at < 0) at = static_cast<int64_t>(NewFile(name));
    TFile& f = files_[static_cast<size_t>(at)];
    const bool copied = Readable(file);
    if (copied) {
        f.present = true;
        f.entry = -1;
        f.path = file;
    }
    f.lines.push_back(lines_.size());
    lines_.push_back({name, static_cast<size_t>(at), true});
    return copied;
}

const TBuildItem* TUnpackedBig::Source(const std::string& name) {
    const int64_t at = FileOf(name);
    if (at < 0 || !files_[static_cast<size_t>(at)].present) return nullptr;
    const TFile& f = files_[static_cast<size_t>(at)];
    source_ = {name, f.entry, f.entry >= 0 ? std::string() : f.path};
    return &source_;
}

bool TUnpackedBig::Delete(const std::string& name) {
    const int64_t at = FileOf(name);
    if (at < 0 || !files_[static_cast<size_t>(at)].present) return false;
    files_[static_cast<size_t>(at)].present = false;
    return true;
}

std::vector<TBuildItem> TUnpackedBig::Items() const {
    std::vector<TBuildItem> items;
    items.reserve(lines_.size());
    for (const TLine& line : lines_) {
        const TFile& f = files_[line.file];
        if (!line.listed || !f.present) continue;
        items.push_back({line.name, f.entry, f.entry >= 0 ? std::string() : f.path});
    }
    return items;
}
