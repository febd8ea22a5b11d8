// Large binary blocks are read level by level, their sub-blocks through a window of bounded size.
// Small windows make a small file read so: whatever the window, and wherever its edges fall among
// headers, names, values and sub-blocks, a walk of every field, value and block must read the
// same, and a file cut short or with a damaged header must fail at the same place, alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file/kviz.h"
#include "file/kviz_field_list.h"
#include "scratch_folder.h"

namespace read_window_test {

constexpr std::uint32_t kDefaultWindow = 1u << 20;
// Smaller than a header, about a record, and a few blocks.
const std::uint32_t kWindows[] = {13, 29, 64, 333, 4096};

// Models of growing size, each with nested and empty blocks, between plain records; one with a
// value list longer than most windows.
void WriteNested(KViz& viz) {
    viz.FieldWriteBegin("Header");
    viz.FieldWriteString("first");
    viz.FieldWriteEnd();
    for (int i = 0; i < 12; ++i) {
        viz.FieldWriteBegin(i % 3 ? "Model" : "Geometry");
        viz.FieldWriteInt64(1000 + i);
        viz.FieldWriteString(("Model::node" + std::to_string(i)).c_str());
        viz.FieldWriteBlockBegin();
        for (int k = 0; k < i % 5 + 1; ++k) {
            viz.FieldWriteBegin("Property");
            viz.FieldWriteString("Lcl Translation");
            for (int v = 0; v < i; ++v) viz.FieldWriteDouble(i * 0.5 + v);
            viz.FieldWriteEnd();
        }
        viz.FieldWriteBegin("Inner");
        viz.FieldWriteInt(i);
        viz.FieldWriteBlockBegin();
        viz.FieldWriteBegin("Key");
        for (int v = 0; v < 3 * i; ++v) viz.FieldWriteTime(KTime(v * 7));
        viz.FieldWriteEnd();
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
        viz.FieldWriteBegin("Empty");
        viz.FieldWriteBlockBegin();
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
    }
    viz.FieldWriteBegin("Long");
    for (int v = 0; v < 200; ++v) viz.FieldWriteInt(v * v);
    viz.FieldWriteEnd();
    viz.FieldWriteBegin("Last");
    viz.FieldWriteInt(7);
    viz.FieldWriteEnd();
}

void WalkBlock(KViz& viz, std::string& out) {
    for (int f = 0; f < viz.FieldReadGetCount(); ++f) {
        out += std::string(" ") + viz.FieldReadGetName(f) + ":";
        for (int n = 0; viz.FieldReadBeginAt(f, n); ++n) {
            for (int v = viz.FieldReadGetValueCount(); v > 0; --v) {
                const char type = viz.FieldReadGetValueType();
                out += type;
                int length = 0;
                if (type == 'S') {
                    out += viz.FieldReadString();
                } else if (type == 'R') {
                    viz.FieldReadRaw(length);
                    out += std::to_string(length);
                } else {
                    out += std::to_string(viz.FieldReadDouble());
                }
            }
            if (viz.FieldReadBlockBegin()) {
                out += "{";
                WalkBlock(viz, out);
                out += "}";
                viz.FieldReadBlockEnd();
            }
            out += " e" + std::to_string(viz.GetLastErrorCode());
        }
    }
}

// What a walk of the file reads with the window given: whether it opens, its error, and every
// name, value and block.
std::string Transcript(const std::string& path, std::uint32_t window) {
    KVizFieldList::SetWindowBytes(window);
    KViz viz;
    const bool open = viz.OpenFile(path.c_str(), false, true, nullptr);
    std::string out = (open ? "open e" : "closed e") + std::to_string(viz.GetLastErrorCode());
    if (open) {
        WalkBlock(viz, out);
        viz.CloseFile();
    }
    KVizFieldList::SetWindowBytes(kDefaultWindow);
    return out;
}

class KVizReadWindow : public ::testing::Test {
protected:
    void SetUp() override {
        KViz viz;
        ASSERT_TRUE(viz.CreateFile(mFolder.Path("whole.viz").c_str(), true, false, nullptr));
        WriteNested(viz);
        ASSERT_TRUE(viz.CloseFile());
        mBytes = mFolder.Read("whole.viz");
    }
    void TearDown() override { KVizFieldList::SetWindowBytes(kDefaultWindow); }

    // Every window's transcript of the bytes against the default one's.
    void ExpectAlike(const std::string& bytes, const std::string& what) {
        mFolder.Write("read.viz", bytes);
        const std::string path = mFolder.Path("read.viz");
        const std::string expected = Transcript(path, kDefaultWindow);
        for (const std::uint32_t window : kWindows) {
            ASSERT_EQ(Transcript(path, window), expected) << what << ", window " << window;
        }
    }

    ScratchFolder mFolder;
    std::string mBytes;
};

TEST_F(KVizReadWindow, EveryWindowReadsTheWholeFileAlike) {
    const std::string path = mFolder.Path("whole.viz");
    const std::string expected = Transcript(path, kDefaultWindow);
    ASSERT_EQ(expected.rfind("open e-1", 0), 0u) << expected.substr(0, 100);
    ASSERT_NE(expected.find("Key:L"), std::string::npos);
    ExpectAlike(mBytes, "whole");
}

TEST_F(KVizReadWindow, EveryWindowFailsACutFileAlike) {
    for (std::size_t kept = 0; kept < mBytes.size(); kept += 97) {
        ExpectAlike(mBytes.substr(0, kept), "kept " + std::to_string(kept));
    }
}

// Records whose sub-blocks are longer than most reads of a level, each followed by one whose own
// values are longer than a header and lie past the bytes read with the long one.
TEST_F(KVizReadWindow, LongRecordsAmongWideOnesReadAlike) {
    KViz viz;
    ASSERT_TRUE(viz.CreateFile(mFolder.Path("long.viz").c_str(), true, false, nullptr));
    for (int i = 0; i < 6; ++i) {
        viz.FieldWriteBegin("Model");
        viz.FieldWriteInt(i);
        viz.FieldWriteBlockBegin();
        viz.FieldWriteBegin("Key");
        for (int v = 0; v < (i % 2 ? 3000 : 10); ++v) viz.FieldWriteTime(KTime(v * 3 + i));
        viz.FieldWriteEnd();
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
        viz.FieldWriteBegin("Wide");
        for (int v = 0; v < 150 * i; ++v) viz.FieldWriteInt(v - i);
        viz.FieldWriteEnd();
    }
    ASSERT_TRUE(viz.CloseFile());
    const std::string bytes = mFolder.Read("long.viz");
    ASSERT_GT(bytes.size(), 80000u);
    ExpectAlike(bytes, "long");
    ExpectAlike(bytes.substr(0, bytes.size() - 5000), "long, cut");
}

// Bytes overwritten all over the file: record ends past the file or before the record, ends of 0
// with more after them, null records inside a block, counts and lengths that do not fit.
TEST_F(KVizReadWindow, EveryWindowFailsADamagedHeaderAlike) {
    const struct {
        char fill;
        std::size_t width;
    } cases[] = {{'\xff', 4}, {'\0', 4}, {'\0', 13}, {'\x07', 4}};
    for (const auto& c : cases) {
        for (std::size_t at = 27; at + c.width <= mBytes.size(); at += 131) {
            std::string damaged = mBytes;
            damaged.replace(at, c.width, c.width, c.fill);
            ExpectAlike(damaged, "at " + std::to_string(at) + " fill " + std::to_string(c.fill) +
                                     " width " + std::to_string(c.width));
        }
    }
}

}  // namespace read_window_test
