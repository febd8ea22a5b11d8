#pragma once
// KRenamingStrategy3DS: names that fit the 3DS format's short name fields and stay unique. A name
// loses its name space (the part up to the first "::") and is cut to its limit less 3 characters,
// the room for a number; a name met before gets the number of earlier repeats (Box, Box1, Box2).
// Numbered names are recorded too, and a number that would not fit shortens the stem, so that no
// two names given out are equal: the 3DS database replaces an object by one of the same name.

#include <string>
#include <unordered_map>
#include <vector>

#include "io/krenaming_strategy.h"

class KRenamingStrategy3DS : public KNumberRenamingStrategy {
public:
    KRenamingStrategy3DS() = default;

    void Clear() override;
    // The current name, renamed with the object limit of 10 characters.
    bool Rename(KVizObjectName& name) override;
    KRenamingStrategy* Clone() override;

    // True when the name was a duplicate and got a number.
    bool RenameWithLimit(KString& name, unsigned limit);

    static KString StripNameSpace(const char* text);
    static KString TruncateName(const char* text, unsigned n);

private:
    struct Entry {
        std::string mName;
        int mCount = 0;
    };
    Entry* Find(const std::string& name);
    void Add(const std::string& name);
    std::vector<Entry> mEntries;
    // Each name given out, to its entry: a scene of many objects is renamed in linear time.
    std::unordered_map<std::string, std::size_t> mIndex;
};
