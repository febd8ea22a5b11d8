#include "io/krenaming_strategy.h"

void KNumberRenamingStrategy::Clear() {
    mIndex.clear();
    mRecords.clear();
}

bool KNumberRenamingStrategy::Rename(KVizObjectName& name) {
    const char* current = name.GetCurrentName();
    const auto found = mIndex.find(current);
    if (found == mIndex.end()) {
        mIndex.emplace(current, mRecords.size());
        mRecords.push_back({KString(current), 0});
        return false;
    }
    Record& record = mRecords[found->second];
    ++record.mCount;
    name.SetCurrentName((record.mName + record.mCount).Buffer());
    return true;
}

KRenamingStrategy* KNumberRenamingStrategy::Clone() {
    return new KNumberRenamingStrategy;
}
