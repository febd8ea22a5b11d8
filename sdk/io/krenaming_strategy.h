#pragma once
// Renaming strategies: turn object names into names a target accepts, one name record at a time.
// KNumberRenamingStrategy makes names unique by appending a number; the readers and writers of the
// formats that need unique names keep one for the length of a read or write.

#include <string>
#include <unordered_map>

#include "core/object/kviz_object.h"
#include "core/support/kstring.h"

class KRenamingStrategy {
public:
    KRenamingStrategy() = default;
    KRenamingStrategy(const KRenamingStrategy&) = delete;
    KRenamingStrategy& operator=(const KRenamingStrategy&) = delete;
    virtual ~KRenamingStrategy() = default;

    // Forgets every name recorded so far.
    virtual void Clear() = 0;
    // Renames the record's current name; true when the name was changed to avoid a clash.
    virtual bool Rename(KVizObjectName& name) = 0;
    // A new strategy of the same kind, owned by the caller.
    virtual KRenamingStrategy* Clone() = 0;
};

// The first name of each kind is kept; every later name equal to it (byte for byte) gets the
// number of earlier repeats appended: Cube, Cube1, Cube2. Names produced here are not recorded,
// so a later object already called Cube1 keeps that name.
class KNumberRenamingStrategy : public KRenamingStrategy {
public:
    KNumberRenamingStrategy() = default;

    void Clear() override;
    bool Rename(KVizObjectName& name) override;
    KRenamingStrategy* Clone() override;

private:
    // Each name met with the number of its repeats so far: one entry a name, as a read of many
    // objects makes many names.
    std::unordered_map<std::string, int> mRepeats;
};
