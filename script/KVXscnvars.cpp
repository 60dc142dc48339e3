/*
 * Script variables are kept in definition order, with a hash index from each name to its first
 * place and a map from that place to any later places of the same name. Per-length last-byte
 * tables and a first-byte table give a quick "no" before an index lookup. push_back and Set both
 * go through Append, which keeps the index, the tables and the total of value bytes in step.
 * FirstNamedIn uses the tables and the index to find the earliest variable at or after an index
 * whose name occurs in a text. SubstituteVariables uses FirstNamedIn to visit only variables that
 * occur, and TVariableExpander wraps it with a warning.
 */
#include "script/KVXscnvars.h"

#include <algorithm>

#include "log/Karvexlog.h"

TVariableList::TVariableList(std::initializer_list<TVariable> variables) {
    for (const TVariable& v : variables) push_back(v);
}

void TVariableList::clear() {
    items_.clear();
    byName_.Clear();
    morePlaces_.clear();
    lengths_.clear();
    firstBytes_.fill(false);
    valueBytes_ = 0;
}

const uint32_t* TVariableList::FirstPlace(uint32_t hash, std::string_view name) const {
    // The index stores places, and a name is compared through items_. Places stay valid because
    // variables are never removed one by one.
    return byName_.Find(hash, name, [this](uint32_t place) { return std::string_view(items_[place].name); });
}

void TVariableList::push_back(TVariable variable) {
    const uint32_t hash = TTextIndex::Hash(variable.name);
    const uint32_t* first = FirstPlace(hash, variable.name);
    Append(std::move(variable), hash, first);
}

void TVariableList::Append(TVariable variable, uint32_t hash, const uint32_t* first) {
    // A new place equals the current size, so each later-places list grows in ascending order.
    const uint32_t place = static_cast<uint32_t>(items_.size());
    if (first)
        morePlaces_[*first].push_back(place);
    else
        byName_.Insert(hash, place);
    if (!variable.name.empty()) {
        const size_t length = variable.name.size();
        auto at = std::lower_bound(lengths_.begin(), lengths_.end(), length,
                                   [](const TLength& l, size_t n) { return l.length < n; });
        // lengths_ stays sorted with one entry per length. An empty name is indexed by name but
        // never marked in the tables, so FirstNamedIn never finds it.
        if (at == lengths_.end() || at->length != length) at = lengths_.insert(at, TLength{length, {}});
        at->lastBytes[static_cast<unsigned char>(variable.name.back())] = true;
        firstBytes_[static_cast<unsigned char>(variable.name[0])] = true;
    }
    valueBytes_ += variable.value.size();
    items_.push_back(std::move(variable));
}

bool TVariableList::Set(const std::string& name, std::string value, size_t limit) {
    const uint32_t hash = TTextIndex::Hash(name);
    const uint32_t* first = FirstPlace(hash, name);
    const std::vector<uint32_t>* more = nullptr;
    // held is the total without every value of this name, since all of them will be replaced. For
    // example, a total of 100 with two variables of this name at 10 bytes each gives 80. A new
    // value of 30 then fits a limit of 110.
    size_t held = valueBytes_;
    if (first) {
        held -= items_[*first].value.size();
        auto found = morePlaces_.find(*first);
        if (found != morePlaces_.end()) more = &found->second;
        if (more)
            for (uint32_t place : *more) held -= items_[place].value.size();
    }
    const bool fits = held + value.size() <= limit;
    // A value that does not fit still replaces the old ones, as an empty text.
    if (!fits) value.clear();
    if (!first) {
        Append({name, std::move(value)}, hash, nullptr);
        return fits;
    }
    auto assign = [&](uint32_t place) {
        valueBytes_ -= items_[place].value.size();
        items_[place].value = value;
        valueBytes_ += value.size();
    };
    assign(*first);
    if (more)
        for (uint32_t place : *more) assign(place);
    return fits;
}

size_t TVariableList::FirstNamedIn(std::string_view text, size_t from) const {
    size_t best = items_.size();
    // A from at or past the end returns size() at once.
    if (from >= best) return best;
    // Every place of the text where a name may begin, against every length a
    // name has whose last byte fits.
    for (size_t at = 0; at < text.size(); ++at) {
        if (!firstBytes_[static_cast<unsigned char>(text[at])]) continue;
        for (const TLength& length : lengths_) {
            // Lengths ascend, so once one runs past the end of the text, all later ones do too.
            if (length.length > text.size() - at) break;
            if (!length.lastBytes[static_cast<unsigned char>(text[at + length.length - 1])]) continue;
            const std::string_view name = text.substr(at, length.length);
            const uint32_t* first = FirstPlace(TTextIndex::Hash(name), name);
            if (!first) continue;
            size_t place = *first;
            // When the first place lies before from, the earliest later place at or after from is
            // used instead, found by binary search in the ascending list.
            if (place < from) {
                auto more = morePlaces_.find(*first);
                if (more == morePlaces_.end()) continue;
                auto later = std::lower_bound(more->second.begin(), more->second.end(), from);
                if (later == more->second.end()) continue;
                place = *later;
            }
            if (place < best) {
                best = place;
                // Nothing can come earlier than from, so the search stops there.
                if (best == from) return best;
            }
        }
    }
    return best;
}

std::optional<std::string> SubstituteVariables(const std::string& text, const TVariableList& variables,
                                               size_t limit) {
    // A variable whose name does not occur in the text as it stands when its
    // turn comes changes nothing, so the walk goes straight to the next one
    // that occurs.
    std::string out = text;
    for (size_t index = variables.FirstNamedIn(out, 0); index < variables.size();
         index = variables.FirstNamedIn(out, index + 1)) {
        const TVariable& v = variables[index];
        size_t count = 0;
        // Occurrences are counted without overlap, the same way the replacement below finds them.
        for (size_t pos = out.find(v.name); pos != std::string::npos; pos = out.find(v.name, pos + v.name.size()))
            ++count;
        // Only a value longer than its name can grow the text. For example, 10 bytes with 3
        // occurrences, a name of 3 and a value of 5 give 10 + 3·2 = 16.
        if (v.value.size() > v.name.size() &&
            out.size() + count * (v.value.size() - v.name.size()) > limit)
            return std::nullopt;
        std::string next;
        next.reserve(out.size() + count * v.value.size());
        size_t from = 0;
        // Searching resumes in the old text after each occurrence, so an inserted value is never
        // searched again for the same name.
        for (size_t pos = out.find(v.name); pos != std::string::npos; pos = out.find(v.name, from)) {
            next.append(out, from, pos - from);
            next += v.value;
            from = pos + v.name.size();
        }
        next.append(out, from, std::string::npos);
        out = std::move(next);
    }
    return out;
}

std::string TVariableExpander::ExpandVariables(const std::string& text) const {
    std::optional<std::string> out = SubstituteVariables(text, variables_, limit_);
    if (out) return std::move(*out);
    // The whole text is dropped rather than partly expanded.
    LogMessage(lvWarning, prefix_ + "Text dropped: expanding its variables would make it longer than " +
                              std::to_string(limit_) + " bytes");
    return "";
}
