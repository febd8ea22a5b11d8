#pragma once

// Walks a curve's key records in order: records lie side by side in blocks, so a look-up is needed
// only where a block starts.
#include "animation/kfcurve.h"

template <typename Curve, typename Record>
class RecordWalk {
public:
    explicit RecordWalk(Curve& curve) : mCurve(curve) {}
    // The records of keys 0, 1, 2... one per call.
    Record* Next() {
        // The records left in the block in hand are counted down: no division for each key.
        if (mLeftInBlock == 0) {
            mRecord = mCurve.GetKeyRecord(mIndex);
            mLeftInBlock = KFCurve::kKeysPerBlock;
        } else {
            ++mRecord;
        }
        --mLeftInBlock;
        ++mIndex;
        return mRecord;
    }

private:
    Curve& mCurve;
    Record* mRecord = nullptr;
    int mIndex = 0;
    int mLeftInBlock = 0;
};
