// The progress line: the same for both bodies, which supply the terminal
// check and the writing to standard error.
#include <algorithm>
#include <utility>

#include "platform/Console.h"

namespace platform {

namespace {

// The progress whose line is on the screen now; one at a time, the newest
// one shown wins the line.
Progress*& OnScreen() {
    static Progress* shown = nullptr;
    return shown;
}

// The least time between two showings of the line.
constexpr double kInterval = 0.1;

}  // namespace

Progress::Progress(std::string label, int64_t total)
    : Progress(std::move(label), total, Output{StderrIsTerminal(), StderrWrite, SecondsNow}) {}

Progress::Progress(std::string label, int64_t total, Output output)
    : label_(std::move(label)), total_(total), out_(std::move(output)) {
    if (out_.on) lastShown_ = out_.seconds();
}

void Progress::Step() {
    ++done_;
    if (!out_.on) return;
    const double now = out_.seconds();
    if (now - lastShown_ < kInterval) return;
    lastShown_ = now;
    Show();
}

void Progress::Show() {
    const std::string count = ": " + std::to_string(done_) + "/" + std::to_string(total_) + " files";
    std::string text = label_ + count;
    if (text.size() > kWidth) {
        const size_t keep = kWidth > count.size() + 3 ? kWidth - count.size() - 3 : 0;
        text = "..." + label_.substr(label_.size() - std::min(keep, label_.size())) + count;
        if (text.size() > kWidth) text.resize(kWidth);
    }
    Progress*& shown = OnScreen();
    if (shown && shown != this) shown->Erase();
    // A shorter text than the one on the screen covers the rest with spaces.
    std::string line = "\r" + text;
    if (text.size() < shownLength_) line.append(shownLength_ - text.size(), ' ');
    out_.write(line);
    shownLength_ = std::max(shownLength_, text.size());
    shown = this;
}

void Progress::Erase() {
    if (shownLength_ == 0) return;
    out_.write("\r" + std::string(shownLength_, ' ') + "\r");
    shownLength_ = 0;
    if (OnScreen() == this) OnScreen() = nullptr;
}

void EraseProgressLine() {
    if (Progress* shown = OnScreen()) shown->Erase();
}

}  // namespace platform
