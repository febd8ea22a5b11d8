#pragma once
// KVizEntryAnswers: what each entry of a block of properties answered, kept by the entry's index
// in the block for the next block of the same kind. The objects of a class list the same names
// with the same type words in the same order, a file's worth of times: an entry whose name and
// type word are those kept at its index gets the answer kept for them, without the look-ups that
// found it.
//
// The rules: Begin names the kind of the block that follows (two numbers the caller picks: what
// the answers depend on besides the name and the type word); a block of another kind than the
// last forgets every answer. The caller keeps only answers that follow from the kind, the name
// and the type word alone. Entries from kMaxEntries on are not kept, nor is an entry when there
// is no room for it (the answer is then found again: keeping it is never needed).
#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file/kviz_field_names.h"

template <class Answer>
class KVizEntryAnswers {
public:
    static constexpr std::size_t kMaxEntries = 1024;

    void Begin(int kind, int subKind) {
        if (mKind == std::make_pair(kind, subKind)) return;
        mKind = {kind, subKind};
        for (Kept& kept : mKept) kept.held = false;
    }
    // The entry kept at an index: its name as kept (zero-terminated) and its answer.
    class Kept {
    public:
        const std::string& Name() const { return name; }
        // The answer, when the entry had that type word too; null otherwise.
        Answer* AnswerFor(std::string_view word) {
            return SameText(typeWord, word) ? &answer : nullptr;
        }

    private:
        friend class KVizEntryAnswers;
        std::string name;
        std::string typeWord;
        Answer answer{};
        bool held = false;
    };

    // The answer kept for the entry at that index, when it had that name and type word; null
    // otherwise. The caller may add to the answer what it learns later of the same entry, under
    // the same rule; the pointer holds until the next Begin or Keep.
    Answer* Find(std::size_t entry, std::string_view name, std::string_view typeWord) {
        Kept* kept = FindNamed(entry, name);
        return kept ? kept->AnswerFor(typeWord) : nullptr;
    }
    // Find in two steps, for a caller whose name may not outlive its next read: the entry kept
    // at that index when it had that name, null otherwise (it holds until the next Begin or
    // Keep, and its kept name may stand for the caller's); then its answer for the type word.
    Kept* FindNamed(std::size_t entry, std::string_view name) {
        if (entry >= mKept.size()) return nullptr;
        Kept& kept = mKept[entry];
        return kept.held && SameText(kept.name, name) ? &kept : nullptr;
    }
    // The answer as kept, or null when it was not.
    Answer* Keep(std::size_t entry, std::string_view name, std::string_view typeWord,
                 const Answer& answer) noexcept {
        if (entry >= kMaxEntries) return nullptr;
        try {
            if (entry >= mKept.size()) mKept.resize(entry + 1);
            Kept& kept = mKept[entry];
            kept.held = false;
            // The name may be the one FindNamed gave: it is then kept as it is.
            if (!SameText(kept.name, name)) kept.name.assign(name);
            kept.typeWord.assign(typeWord);
            kept.answer = answer;
            kept.held = true;
            return &kept.answer;
        } catch (const std::bad_alloc&) {
            // Left unkept: the entry's answer is found again next time.
            return nullptr;
        }
    }

private:
    // Names and type words are compared for every entry of a file: a word at a time, inline,
    // rather than by a library call that costs more than the compare.
    static bool SameText(std::string_view a, std::string_view b) {
        return a.size() == b.size() && KVizFieldNames::SameBytes(a.data(), b.data(), a.size());
    }

    std::vector<Kept> mKept;
    std::pair<int, int> mKind{-1, -1};
};
