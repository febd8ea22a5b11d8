#include "core/support/kblock_runs.h"

KBlockRuns::Runs::iterator KBlockRuns::NewRun(std::size_t size, bool shared) {
    Run run;
    // Default-initialised: a block is written by whoever cuts it.
    run.mSize = shared ? kRunBytes : size;
    run.mBytes.reset(new unsigned char[run.mSize]);
    if (shared) {
        mRuns.push_back(std::move(run));
        return std::prev(mRuns.end());
    }
    // Its own run goes first, so that the last run stays the one being cut.
    mRuns.push_front(std::move(run));
    return mRuns.begin();
}

void KBlockRuns::EndRun(Runs::iterator run) noexcept {
    if (run == std::prev(mRuns.end()) && run->mUsed < run->mSize) {
        run->mUsed = 0;
    } else {
        mRuns.erase(run);
    }
}
