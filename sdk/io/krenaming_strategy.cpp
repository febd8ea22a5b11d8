#include "io/krenaming_strategy.h"

void KNumberRenamingStrategy::Clear() {
    mRepeats.clear();
}

bool KNumberRenamingStrategy::Rename(KVizObjectName& name) {
    const auto found = mRepeats.emplace(name.GetCurrentName(), 0);
    if (found.second) return false;
    const int repeats = ++found.first->second;
    name.SetCurrentName((KString(found.first->first.c_str()) + repeats).Buffer());
    return true;
}

KRenamingStrategy* KNumberRenamingStrategy::Clone() {
    return new KNumberRenamingStrategy;
}
