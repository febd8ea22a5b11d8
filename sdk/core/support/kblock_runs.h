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
#include <list>
#include <memory>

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
    Block Cut(std::size_t size);
    // Gives the block back; its run goes when it was the run's last.
    void Release(RunHandle run) noexcept;

    // The runs held, for a test of what goes when.
    std::size_t RunCount() const noexcept { return mRuns.size(); }

private:
    Runs::iterator RunFor(std::size_t size);
    static Run MakeRun(std::size_t size);

    // Blocks are cut from the last run; a large block's own run goes first.
    Runs mRuns;
};
