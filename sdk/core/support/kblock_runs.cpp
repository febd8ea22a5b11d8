#include "core/support/kblock_runs.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <new>

KBlockRuns::Block KBlockRuns::Cut(std::size_t size) {
    if (size > std::numeric_limits<std::size_t>::max() - kAlignment) throw std::bad_alloc();
    const std::size_t aligned = (std::max<std::size_t>(size, 1) + kAlignment - 1) & ~(kAlignment - 1);
    const Runs::iterator run = RunFor(aligned);
    Block block{run->mBytes.get() + run->mUsed, RunHandle()};
    block.mRun.mRun = run;
    run->mUsed += aligned;
    ++run->mLive;
    return block;
}

void KBlockRuns::Release(RunHandle handle) noexcept {
    const Runs::iterator run = handle.mRun;
    if (--run->mLive > 0) return;
    if (run == std::prev(mRuns.end()) && run->mUsed < run->mSize) {
        run->mUsed = 0;
    } else {
        mRuns.erase(run);
    }
}

KBlockRuns::Runs::iterator KBlockRuns::RunFor(std::size_t size) {
    if (size > kLargestShared) {
        mRuns.push_front(MakeRun(size));
        return mRuns.begin();
    }
    if (!mRuns.empty() && mRuns.back().mSize - mRuns.back().mUsed >= size) {
        return std::prev(mRuns.end());
    }
    mRuns.push_back(MakeRun(kRunBytes));
    return std::prev(mRuns.end());
}

KBlockRuns::Run KBlockRuns::MakeRun(std::size_t size) {
    Run run;
    // Default-initialised: a block is written by whoever cuts it.
    run.mBytes.reset(new unsigned char[size]);
    run.mSize = size;
    return run;
}
