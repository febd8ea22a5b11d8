/*
 * Feeds one input through KViz without building a scene: the values read are thrown away, so only
 * the reading itself is exercised. OpenAndWalk goes through the sections and hands each one it
 * could open to WalkBlock, which calls itself for nested blocks. Both work on the reader's current
 * position, so a block or section that was entered is left again before the next is tried.
 */
#pragma once
// Shared by the VIZ fuzz targets: writes an input to a scratch file, opens it through the
// container and reads everything reachable.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "file/kviz.h"

namespace viz_fuzz {

inline std::string ScratchPath() {
    // Chosen once per process; the process id keeps fuzzers running side by side from overwriting
    // each other's input.
    static const std::string path =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/trevane_fuzz_viz_" +
        std::to_string(getpid()) + ".viz";
    return path;
}

// Every field, instance, value and sub-block of the current block.
inline void WalkBlock(KViz& viz, int depth) {
    for (int f = 0; f < viz.FieldReadGetCount(); ++f) {
        // No instance count is asked for: n rises until FieldReadBeginAt refuses.
        for (int n = 0; viz.FieldReadBeginAt(f, n); ++n) {
            for (int v = viz.FieldReadGetValueCount(); v > 0; --v) {
                int length = 0;
                // The type is asked for again before each value, so one instance may mix types.
                switch (viz.FieldReadGetValueType()) {
                    case 'S':
                        viz.FieldReadString();
                        break;
                    case 'R':
                        viz.FieldReadRaw(length);
                        break;
                    case 'L':
                        viz.FieldReadTime();
                        break;
                    case 'I':
                        viz.FieldReadInt();
                        break;
                    default:
                        viz.FieldReadDouble();
                        break;
                }
            }
            if (viz.FieldReadBlockBegin()) {
                WalkBlock(viz, depth + 1);
                viz.FieldReadBlockEnd();
            } else if (viz.GetLastErrorCode() >= 0) {
                return;
            }
        }
    }
}

inline void OpenAndWalk(const std::uint8_t* data, std::size_t size) {
    const std::string path = ScratchPath();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    KViz viz;
    if (viz.OpenFileDirect(path.c_str(), false, false, nullptr)) {
        // Section 0 comes on top of the extra ones, hence <=: with 2 extra sections, 0, 1 and 2
        // are tried.
        for (int section = 0; section <= viz.GetExtraSectionCount(); ++section) {
            if (!viz.OpenSection(section)) continue;
            WalkBlock(viz, 0);
            viz.EndSection();
        }
    }
    viz.CloseFile();
    std::remove(path.c_str());
}

}  // namespace viz_fuzz
