// The progress line: the same for both bodies, which supply the terminal
// check and the writing to standard error.
#include <algorithm>
#include <utility>

#include "platform/Console.h"

namespace platform {

namespace {

// The least time between two showings of the line.
constexpr double kInterval = 0.1;

}  // namespace

void ConsoleLines::WriteLine(const std::string& text, ConsoleTone tone) {
    EraseProgress();
    ConsoleWriteLine(text, tone);
}

void ConsoleLines::EraseProgress() {
    if (shown_) shown_->Erase();
}

Progress::Progress(std::string label, int64_t total, ConsoleLines& lines)
    : Progress(std::move(label), total, Output{StderrIsTerminal(), StderrWrite, SecondsNow, &lines}) {}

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
    Progress* shown = out_.lines ? out_.lines->shown_ : nullptr;
    if (shown && shown != this) shown->Erase();
    // A shorter text than the one on the screen covers the rest with spaces.
    std::string line = "\r" + text;
    if (text.size() < shownLength_) line.append(shownLength_ - text.size(), ' ');
    out_.write(line);
    shownLength_ = std::max(shownLength_, text.size());
    if (out_.lines) out_.lines->shown_ = this;
}

void Progress::Erase() {
    if (shownLength_ == 0) return;
    out_.write("\r" + std::string(shownLength_, ' ') + "\r");
    shownLength_ = 0;
    if (out_.lines && out_.lines->shown_ == this) out_.lines->shown_ = nullptr;
}

}  // namespace platform
