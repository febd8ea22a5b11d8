#pragma once
// The nodes that carry nothing (an OBJ group without a face, a Collada node without an instance
// or a child, a DXF block that gives nothing) one read of a file may make: a base, and one more
// for every kFileBytesPerNode bytes of the file. Such a node costs far more than the few bytes
// that name it, so a small file of them could ask for hundreds of times its size in memory; past
// the bound the read fails instead. Nodes that hold geometry, a camera, a light or children are
// not counted: their file pays for them, and a file of many of them is read whole.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

class KVizNodeBudget {
public:
    static constexpr std::int64_t kBaseNodes = 16384;
    static constexpr std::int64_t kFileBytesPerNode = 512;
    // The line the readers add to their info text when a file passes the bound.
    static constexpr const char* kInfoText =
        "The file makes more empty nodes (nodes that hold nothing) than a file of its size can "
        "hold: the read stops\n";

    // A fresh count for a read of a file of the given size (a size below 0 counts as 0).
    void Start(std::int64_t fileBytes) {
        mMade = 0;
        mMost = kBaseNodes + (fileBytes > 0 ? fileBytes / kFileBytesPerNode : 0);
    }
    // The same for the open file (its size as the system gives it).
    void Start(std::FILE* file) {
        struct stat info;
        Start(file && fstat(fileno(file), &info) == 0 ? static_cast<std::int64_t>(info.st_size)
                                                      : 0);
    }
    // Counts empty nodes about to be made: false once the read would make more than the bound.
    bool Take(std::int64_t nodes = 1) {
        mMade += nodes;
        return mMade <= mMost;
    }
    // A node counted as empty that has since been given something to hold.
    void GiveBack(std::int64_t nodes = 1) { mMade -= nodes; }
    std::int64_t GetMost() const { return mMost; }

private:
    std::int64_t mMade = 0;
    std::int64_t mMost = kBaseNodes;
};
