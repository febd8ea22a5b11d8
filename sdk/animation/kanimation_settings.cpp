#include "animation/kanimation_settings.h"

namespace {

constexpr int kRotationFilterOnRead = 2;
constexpr bool kConstantKeyReducerOnRead = true;
constexpr double kUnrollQuality = 0.25;
constexpr bool kUnrollPathTest = false;

// Installed by the file reader on the host's thread while it reads; files are read one at a time.
KSortedMap* gTimeWarpSet = nullptr;

}  // namespace

int GetRotationFilterOnRead() {
    return kRotationFilterOnRead;
}

bool GetConstantKeyReducerOnRead() {
    return kConstantKeyReducerOnRead;
}

KTime GetDefaultFramePeriod() {
    return KTime(KTime::kTicksPerSecond / 30);
}

double GetUnrollQuality() {
    return kUnrollQuality;
}

bool GetUnrollPathTest() {
    return kUnrollPathTest;
}

void SetTimeWarpSet(KSortedMap* set) {
    gTimeWarpSet = set;
}

KSortedMap* GetTimeWarpSet() {
    return gTimeWarpSet;
}

KFCurveNode* GetTimeWarpById(int id) {
    if (!gTimeWarpSet) return nullptr;
    // The first of equal keys comes first in the sorted pairs.
    return static_cast<KFCurveNode*>(gTimeWarpSet->Find(KTimeWarpSetKey(id)));
}

bool GetTimeWarpId(const KFCurveNode* node, int& id) {
    if (!gTimeWarpSet || !node) return false;
    const int count = gTimeWarpSet->GetCount();
    for (int i = 0; i < count; ++i) {
        KSortedMap::Key key = 0;
        if (gTimeWarpSet->GetAt(i, &key) == node) {
            id = static_cast<int>(static_cast<std::intptr_t>(key));
            return true;
        }
    }
    return false;
}
