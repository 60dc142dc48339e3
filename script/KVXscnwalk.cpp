/*
 * Script lines are held in walk order, at first as a plain vector read by index. From the first
 * InsertAfter they become a treap whose in-order sequence is the script order. Node numbers equal
 * text numbers, so a line keeps its number while its position changes. Next and Position move
 * along that order through parent links and subtree sizes, and InsertAfter splits at a position
 * and merges in a block of new nodes. Labels map each trimmed text to its first line in walk
 * order. They are built on the first FindLabel and kept current by InsertAfter, and TakeLines
 * returns the texts in order and resets everything.
 */
#include "script/KVXscnwalk.h"

#include <array>

#include "platform/Text.h"

TScriptWalk::TScriptWalk(std::vector<std::string> lines) : texts_(std::move(lines)) {}

TScriptWalk::TLine TScriptWalk::Next(TLine line) const {
    if (!tree_) return line + 1 < texts_.size() ? line + 1 : kEnd;
    // With a right subtree, the next line is that subtree's leftmost node.
    if (nodes_[line].right != kNone) return Leftmost(nodes_[line].right);
    // Up to the first ancestor this line lies left of.
    TLine parent = nodes_[line].parent;
    while (parent != kNone && nodes_[parent].right == line) {
        line = parent;
        parent = nodes_[line].parent;
    }
    return parent;  // kNone is kEnd
}

size_t TScriptWalk::Position(TLine line) const {
    if (!tree_) return line;
    // The position is the number of lines before this one: its left subtree plus, for each
    // ancestor reached from the right, that ancestor's left subtree and the ancestor itself. For
    // example, a root whose left subtree holds 2 lines and whose right child is this line with no
    // left child gives 0 + 2 + 1 = 3.
    size_t before = SizeOf(nodes_[line].left);
    for (TLine parent = nodes_[line].parent; parent != kNone; line = parent, parent = nodes_[line].parent)
        if (nodes_[parent].right == line) before += SizeOf(nodes_[parent].left) + 1;
    return before;
}

TScriptWalk::TLine TScriptWalk::FindLabel(std::string_view label) {
    if (!labelsIndexed_) IndexLabels();
    const TLine* first = FindFirst(TTextIndex::Hash(label), label);
    return first ? *first : kEnd;
}

void TScriptWalk::InsertAfter(TLine line, std::vector<std::string> added) {
    // An empty block returns before any tree is built.
    if (added.empty()) return;
    if (!tree_) {
        nodes_.reserve(texts_.size() + added.size());
        // Nodes are made for every existing line, so node n is line n.
        root_ = AddNodes(0);
        tree_ = true;
    }
    // The position is taken before the tree changes.
    const size_t at = Position(line);
    // New lines are numbered after all existing ones, so numbers only grow.
    const TLine first = static_cast<TLine>(texts_.size());
    for (std::string& text : added) texts_.push_back(std::move(text));
    const TLine block = AddNodes(first);
    // An added line becomes the first to read its text when no line did, or
    // when the first that did lies after line. Within the block the first wins.
    if (labelsIndexed_) {
        for (TLine mine = first; mine < texts_.size(); ++mine) {
            const std::string_view label = LabelOf(mine);
            const uint32_t hash = TTextIndex::Hash(label);
            TLine* found = FindFirst(hash, label);
            if (!found)
                labels_.Insert(hash, mine);
            else if (*found < first && Position(*found) > at)
                *found = mine;
        }
    }
    TLine head = kNone, tail = kNone;
    // head receives every line up to and including line.
    Split(root_, at + 1, head, tail);
    // Split leaves the parent links of detached roots as they were, so they are cleared here to
    // stop the upward walks of Next and Position.
    if (head != kNone) nodes_[head].parent = kNone;
    if (tail != kNone) nodes_[tail].parent = kNone;
    root_ = Merge(Merge(head, block), tail);
    nodes_[root_].parent = kNone;
}

std::vector<std::string> TScriptWalk::TakeLines() {
    std::vector<std::string> lines;
    if (!tree_) {
        lines = std::move(texts_);
    } else {
        lines.reserve(texts_.size());
        // Texts are moved out in walk order, not in number order.
        for (TLine line = First(); line != kEnd; line = Next(line)) lines.push_back(std::move(texts_[line]));
    }
    texts_.clear();
    nodes_.clear();
    tree_ = false;
    root_ = kNone;
    labels_.Clear();
    labelsIndexed_ = false;
    return lines;
}

// Labels are compared after trimming, so spaces at either end do not matter.
std::string_view TScriptWalk::LabelOf(TLine line) const { return platform::TrimView(texts_[line]); }

TScriptWalk::TLine* TScriptWalk::FindFirst(uint32_t hash, std::string_view label) {
    return labels_.Find(hash, label, [this](TLine line) { return LabelOf(line); });
}

void TScriptWalk::IndexLabels() {
    // Reserving room for every line means no Insert here resizes the table, so the prefetched
    // slots stay where they were.
    labels_.Reserve(texts_.size());
    // Each line's place in the table is asked for a few lines ahead of its
    // lookup, so that the table's memory is read while earlier lines are
    // indexed rather than line after line.
    constexpr size_t kAhead = 16;
    std::array<TLine, kAhead> lines{};
    std::array<uint32_t, kAhead> hashes{};
    size_t queued = 0;
    auto index = [&](size_t slot) {
        const std::string_view label = LabelOf(lines[slot]);
        // Lines come in walk order and an existing entry is kept, so the first line with a text
        // wins.
        if (!FindFirst(hashes[slot], label)) labels_.Insert(hashes[slot], lines[slot]);
    };
    for (TLine line = First(); line != kEnd; line = Next(line), ++queued) {
        const size_t slot = queued % kAhead;
        // This is a ring of 16 lines: a line is looked up 16 lines after its prefetch.
        if (queued >= kAhead) index(slot);
        lines[slot] = line;
        hashes[slot] = TTextIndex::Hash(LabelOf(line));
        labels_.Prefetch(hashes[slot]);
    }
    for (size_t done = queued > kAhead ? queued - kAhead : 0; done < queued; ++done) index(done % kAhead);
    labelsIndexed_ = true;
}

uint32_t TScriptWalk::NextPriority() {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 7;
    random_ ^= random_ << 17;
    // This is a xorshift step on the 64-bit state, returning its high 32 bits as the priority.
    return static_cast<uint32_t>(random_ >> 32);
}

void TScriptWalk::Update(TLine node) {
    // Each node's size counts itself and both subtrees. Callers must update children before
    // parents.
    nodes_[node].size = 1 + SizeOf(nodes_[node].left) + SizeOf(nodes_[node].right);
}

void TScriptWalk::SetLeft(TLine node, TLine child) {
    nodes_[node].left = child;
    if (child != kNone) nodes_[child].parent = node;
}

void TScriptWalk::SetRight(TLine node, TLine child) {
    nodes_[node].right = child;
    if (child != kNone) nodes_[child].parent = node;
}

TScriptWalk::TLine TScriptWalk::Leftmost(TLine node) const {
    if (node == kNone) return kEnd;
    while (nodes_[node].left != kNone) node = nodes_[node].left;
    return node;
}

// The tree is built left to right in linear time, with higher priorities nearer the root. nodes_
// must hold exactly first nodes on entry, so that each pushed node's number equals its line.
TScriptWalk::TLine TScriptWalk::AddNodes(TLine first) {
    if (first >= texts_.size()) return kNone;
    // A left-to-right build: spine holds the right edge of the tree so far.
    // A node leaves it only once nothing more can land under it, so its size
    // is counted then.
    std::vector<TLine> spine;
    for (TLine line = first; line < texts_.size(); ++line) {
        TNode node;
        node.priority = NextPriority();
        nodes_.push_back(node);
        TLine below = kNone;
        // The lower-priority nodes popped here become the new node's left subtree, and the last
        // one popped is its root.
        while (!spine.empty() && nodes_[spine.back()].priority < node.priority) {
            below = spine.back();
            spine.pop_back();
            Update(below);
        }
        SetLeft(line, below);
        if (!spine.empty()) SetRight(spine.back(), line);
        spine.push_back(line);
    }
    // The bottom of the spine has the highest priority and is the root.
    const TLine root = spine.front();
    for (; !spine.empty(); spine.pop_back()) Update(spine.back());
    nodes_[root].parent = kNone;
    return root;
}

TScriptWalk::TLine TScriptWalk::Merge(TLine a, TLine b) {
    if (a == kNone) return b;
    if (b == kNone) return a;
    // The higher priority stays on top, and every line of a stays before every line of b.
    if (nodes_[a].priority > nodes_[b].priority) {
        SetRight(a, Merge(nodes_[a].right, b));
        Update(a);
        return a;
    }
    SetLeft(b, Merge(a, nodes_[b].left));
    Update(b);
    return b;
}

// first receives the first count lines in order and rest receives the others. Each visited node's
// size is recomputed on the way back up.
void TScriptWalk::Split(TLine tree, size_t count, TLine& first, TLine& rest) {
    if (tree == kNone) {
        first = rest = kNone;
        return;
    }
    const size_t left = SizeOf(nodes_[tree].left);
    if (count <= left) {
        TLine cut = kNone;
        Split(nodes_[tree].left, count, first, cut);
        SetLeft(tree, cut);
        rest = tree;
    } else {
        TLine cut = kNone;
        Split(nodes_[tree].right, count - left - 1, cut, rest);
        SetRight(tree, cut);
        first = tree;
    }
    Update(tree);
}
