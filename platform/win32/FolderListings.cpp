#include "platform/FolderListings.h"

namespace platform {

// Windows file systems ignore case themselves: nothing is kept.
struct FolderListings::Body {};

FolderListings::FolderListings(size_t) : body_(std::make_unique<Body>()) {}
FolderListings::~FolderListings() = default;
FolderListings::FolderListings(FolderListings&&) noexcept = default;
FolderListings& FolderListings::operator=(FolderListings&&) noexcept = default;

uint64_t FolderListings::FolderReads() const { return 0; }

}  // namespace platform
