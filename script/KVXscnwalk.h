// The lines a script walk runs over, in walk order.
//
// Included lines go in after the line that includes them, wherever the walk
// stands; a jump needs the first line that reads its label, and that line's
// position. None of these passes over the lines before:
// - Until the first insertion the lines are a plain array in walk order: a
//   line's position is its place.
// - From then on they are also the nodes of a balanced tree in walk order (a
//   treap keyed by position, each node counting the lines under it): an
//   insertion, a position and the next line cost the logarithm of the
//   number of lines.
// - Every distinct line text, trimmed, is indexed to the first line in walk
//   order that reads it. The index is built at the first jump (a script
//   without jumps never pays for it) and kept up to date by insertions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/KVXscntextindex.h"

class TScriptWalk {
public:
    // A line, as long as the walk lives; its text never changes and it keeps
    // its place among the lines (lines inserted before it change its
    // position, not the line).
    using TLine = uint32_t;
    static constexpr TLine kEnd = UINT32_MAX;

    // The walk over lines, in their order.
    explicit TScriptWalk(std::vector<std::string> lines);

    size_t Size() const { return texts_.size(); }
    // The first line; kEnd when there is none.
    TLine First() const { return tree_ ? Leftmost(root_) : texts_.empty() ? kEnd : 0; }
    // The line after line; kEnd after the last.
    TLine Next(TLine line) const;
    const std::string& Text(TLine line) const { return texts_[line]; }
    // The number of lines before line.
    size_t Position(TLine line) const;
    // The first line, in walk order, whose text with bytes 0..32 trimmed at
    // both ends equals label byte for byte; kEnd when no line reads it.
    TLine FindLabel(std::string_view label);
    // Puts added, in its order, right after line.
    void InsertAfter(TLine line, std::vector<std::string> added);
    // The texts in walk order; the walk is left empty.
    std::vector<std::string> TakeLines();

    // A forward iterator over the texts from a line on.
    class Iterator {
    public:
        Iterator(const TScriptWalk* walk, TLine line) : walk_(walk), line_(line) {}
        const std::string& operator*() const { return walk_->Text(line_); }
        const std::string* operator->() const { return &walk_->Text(line_); }
        Iterator& operator++() {
            line_ = walk_->Next(line_);
            return *this;
        }
        bool operator==(const Iterator& other) const { return line_ == other.line_; }
        TLine Line() const { return line_; }

    private:
        const TScriptWalk* walk_;
        TLine line_;
    };
    Iterator At(TLine line) const { return Iterator(this, line); }
    Iterator end() const { return Iterator(this, kEnd); }

private:
    static constexpr TLine kNone = kEnd;
    struct TNode {
        TLine left = kNone, right = kNone, parent = kNone;
        uint32_t size = 1;      // lines in the subtree
        uint32_t priority = 0;  // a parent's is never below its children's
    };

    // Nodes for the lines from first on, which follow each other in walk
    // order; the root of their tree.
    TLine AddNodes(TLine first);
    uint32_t SizeOf(TLine node) const { return node == kNone ? 0 : nodes_[node].size; }
    void Update(TLine node);
    void SetLeft(TLine node, TLine child);
    void SetRight(TLine node, TLine child);
    TLine Leftmost(TLine node) const;
    TLine Merge(TLine a, TLine b);
    // Cuts tree into its first count lines and the rest.
    void Split(TLine tree, size_t count, TLine& first, TLine& rest);
    uint32_t NextPriority();

    // The text a line is found by as a label: its text trimmed.
    std::string_view LabelOf(TLine line) const;
    // Where the first line that reads label is stored; nullptr when none.
    TLine* FindFirst(uint32_t hash, std::string_view label);
    // Indexes every line's text, in walk order: the first line that reads a
    // text keeps it.
    void IndexLabels();

    std::vector<std::string> texts_;
    bool tree_ = false;  // false: texts_ is in walk order and there are no nodes
    std::vector<TNode> nodes_;
    TLine root_ = kNone;
    uint64_t random_ = 0x9e3779b97f4a7c15u;
    bool labelsIndexed_ = false;
    TTextIndex labels_;  // each label to the first line, in walk order, that reads it
};
