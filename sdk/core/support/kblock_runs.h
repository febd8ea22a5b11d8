#pragma once
// KBlockRuns: small blocks of any size cut one after the other from runs of a few kilobytes, for
// records made and freed by the thousand (what a parse keeps beside each element of a document).
// A block costs no allocation of its own, and a run goes back to the heap as soon as the last
// block cut from it has gone, so that a long read does not keep the runs of all it has freed.
//
// The rules, kept here: a block is released once, with the run handle its Cut gave; a block is
// only memory (whoever cuts it makes and ends what lives in it); blocks are aligned for pointers
// and 8-byte numbers; every block still cut goes with the KBlockRuns. Release never allocates or
// throws. The last run, once empty, is kept and cut again from its start: the next block needs
// it anyway.
#include <cstddef>
#include <iterator>
#include <list>
#include <memory>
#include <new>

class KBlockRuns {
    struct Run {
        std::unique_ptr<unsigned char[]> mBytes;
        std::size_t mSize = 0;
        std::size_t mUsed = 0;
        std::size_t mLive = 0;
    };
    using Runs = std::list<Run>;

public:
    static constexpr std::size_t kAlignment = 8;
    // The size of a shared run, and the largest block cut from one: a larger block is a run of
    // its own, which would otherwise leave most of a shared run unused.
    static constexpr std::size_t kRunBytes = 4096;
    static constexpr std::size_t kLargestShared = kRunBytes / 4;

    // The run a block was cut from, kept beside the block to release it.
    class RunHandle {
        friend class KBlockRuns;
        Runs::iterator mRun;
    };
    struct Block {
        void* mBytes;
        RunHandle mRun;
    };

    KBlockRuns() = default;
    KBlockRuns(const KBlockRuns&) = delete;
    KBlockRuns& operator=(const KBlockRuns&) = delete;

    // A block of at least the size (0 is taken as 1). Throws std::bad_alloc, cutting nothing.
    // Inline, as the release below: a parse cuts and releases a block per element.
    Block Cut(std::size_t size) {
        if (size > kLargestSize) throw std::bad_alloc();
        const std::size_t aligned =
            size == 0 ? kAlignment : (size + kAlignment - 1) & ~(kAlignment - 1);
        const bool shared = aligned <= kLargestShared;
        const Runs::iterator run = shared && !mRuns.empty() &&
                                           mRuns.back().mSize - mRuns.back().mUsed >= aligned
                                       ? std::prev(mRuns.end())
                                       : NewRun(aligned, shared);
        Block block{run->mBytes.get() + run->mUsed, RunHandle()};
        block.mRun.mRun = run;
        run->mUsed += aligned;
        ++run->mLive;
        return block;
    }
    // Gives the block back; its run goes when it was the run's last.
    void Release(RunHandle handle) noexcept {
        if (--handle.mRun->mLive == 0) EndRun(handle.mRun);
    }

    // The runs held, for a test of what goes when.
    std::size_t RunCount() const noexcept { return mRuns.size(); }

private:
    static constexpr std::size_t kLargestSize = static_cast<std::size_t>(-1) - kAlignment;
    // A new run for a block of the size: a shared one last, or one of its own first.
    Runs::iterator NewRun(std::size_t size, bool shared);
    void EndRun(Runs::iterator run) noexcept;

    // Blocks are cut from the last run; a large block's own run goes first.
    Runs mRuns;
};
