#include "formats/3ds/krenaming_strategy_3ds.h"

#include <cstring>

void KRenamingStrategy3DS::Clear() {
    mEntries.clear();
    mIndex.clear();
}

bool KRenamingStrategy3DS::Rename(KVizObjectName& name) {
    KString text(name.GetCurrentName());
    const bool renamed = RenameWithLimit(text, 10);
    name.SetCurrentName(text.Buffer());
    return renamed;
}

KRenamingStrategy* KRenamingStrategy3DS::Clone() {
    return new KRenamingStrategy3DS;
}

KString KRenamingStrategy3DS::StripNameSpace(const char* text) {
    const char* separator = std::strstr(text, "::");
    return KString(separator ? separator + 2 : text);
}

KString KRenamingStrategy3DS::TruncateName(const char* text, unsigned n) {
    return KString(std::string(text).substr(0, n).c_str());
}

KRenamingStrategy3DS::Entry* KRenamingStrategy3DS::Find(const std::string& name) {
    const auto found = mIndex.find(name);
    return found == mIndex.end() ? nullptr : &mEntries[found->second];
}

// Names given out are unique (each is added only when not found), so one index entry each.
void KRenamingStrategy3DS::Add(const std::string& name) {
    mIndex.emplace(name, mEntries.size());
    mEntries.push_back({name, 0});
}

bool KRenamingStrategy3DS::RenameWithLimit(KString& name, unsigned limit) {
    const unsigned room = limit > 3 ? limit - 3 : 1;
    const std::string text =
        TruncateName(StripNameSpace(name.Buffer()).Buffer(), room).Buffer();
    Entry* entry = Find(text);
    if (!entry) {
        Add(text);
        name = text.c_str();
        return false;
    }
    // The next number whose name is free; a number longer than the room left shortens the stem.
    std::string candidate;
    do {
        const std::string number = std::to_string(++entry->mCount);
        const std::size_t stem = limit > number.size() ? limit - number.size() : 0;
        candidate = entry->mName.substr(0, std::min(stem, entry->mName.size())) + number;
        entry = Find(text);  // the vector may have grown: find the entry again
    } while (Find(candidate));
    Add(candidate);
    name = candidate.c_str();
    return true;
}
