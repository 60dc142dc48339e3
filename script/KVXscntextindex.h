// An index from texts to numbers, for texts kept elsewhere (the lines of a
// walk, the names of the variables): an open-addressing table of the texts'
// hashes and numbers, with no allocation per text. A lookup compares the
// text it finds through the owner's textOf(number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class TTextIndex {
public:
    static uint32_t Hash(std::string_view text) {
        const uint64_t h = std::hash<std::string_view>{}(text);
        return static_cast<uint32_t>(h ^ (h >> 32));
    }

    // The number stored for text (whose Hash is hash); nullptr when none.
    // The pointer lets the caller store another number for the text; it
    // stays valid until the next Insert.
    template <class TextOf>
    uint32_t* Find(uint32_t hash, std::string_view text, const TextOf& textOf) {
        if (slots_.empty()) return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            TSlot& slot = slots_[at];
            if (slot.number == kEmpty) return nullptr;
            if (slot.hash == hash && textOf(slot.number) == text) return &slot.number;
        }
    }
    template <class TextOf>
    const uint32_t* Find(uint32_t hash, std::string_view text, const TextOf& textOf) const {
        return const_cast<TTextIndex*>(this)->Find(hash, text, textOf);
    }

    // Stores number for a text (whose Hash is hash) that is not stored yet.
    void Insert(uint32_t hash, uint32_t number) {
        if (2 * (count_ + 1) > slots_.size()) Resize(count_ + 1);
        Place(hash, number);
        ++count_;
    }

    // Asks for the memory a lookup of hash starts at, ahead of the lookup.
    // Only once the table has slots (after Reserve or Insert).
    void Prefetch(uint32_t hash) const { __builtin_prefetch(slots_.data() + (hash & (slots_.size() - 1))); }

    // Room for count texts without growing.
    void Reserve(size_t count) {
        if (2 * count > slots_.size()) Resize(count);
    }

    void Clear() {
        slots_.clear();
        count_ = 0;
    }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;
    struct TSlot {
        uint32_t hash = 0;
        uint32_t number = kEmpty;
    };

    void Place(uint32_t hash, uint32_t number) {
        const size_t mask = slots_.size() - 1;
        size_t at = hash & mask;
        while (slots_[at].number != kEmpty) at = (at + 1) & mask;
        slots_[at] = {hash, number};
    }
    // At least twice count slots, a power of two.
    void Resize(size_t count) {
        size_t size = 16;
        while (size < 2 * count) size *= 2;
        std::vector<TSlot> old = std::move(slots_);
        slots_.assign(size, TSlot{});
        for (const TSlot& slot : old)
            if (slot.number != kEmpty) Place(slot.hash, slot.number);
    }

    std::vector<TSlot> slots_;  // empty, or a power of two of them, at most half in use
    size_t count_ = 0;
};
