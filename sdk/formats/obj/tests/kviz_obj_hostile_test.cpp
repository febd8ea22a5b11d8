// Files made to break the reader: every prefix of a real file, indexes at the ends of the int
// range, lines of a megabyte, continuations without end, surfaces with absurd counts, libraries
// that are not libraries, and random bytes. Each gives warnings or an error, never a crash.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

#include "obj_test_support.h"

namespace {

using namespace obj_test;

class ObjHostileTest : public ObjTest {
protected:
    // Reads the text; the result is not checked, only that reading ends.
    bool ReadAny(const std::string& text, std::string* info = nullptr) {
        KVizScene* scene = NewScene();
        return Read(WriteText("hostile.obj", text), scene, false, info);
    }
};

TEST_F(ObjHostileTest, EveryPrefixOfAFileReads) {
    const std::string text = ReadText(Fixture("materials.obj"));
    std::filesystem::copy_file(Fixture("materials.mtl"), Path("materials.mtl"));
    const std::string surface =
        "v 0 0 0 1\nv 1 0 0 1\nv 0 1 0 1\nv 1 1 0 1\ncstype rat bspline\ndeg 1 1\n"
        "surf 0 1 0 1 1 2 3 4\nparm u 0 0 1 1\nparm v 0 0 1 1\nend\n";
    for (const std::string& whole : {text, surface}) {
        for (std::size_t n = 0; n <= whole.size(); ++n) {
            ReadAny(whole.substr(0, n));
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(ObjHostileTest, IndexesAtTheEndsOfTheRange) {
    std::string info;
    EXPECT_TRUE(
        ReadAny("v 0 0 0\nv 1 0 0\nv 0 1 0\n"
                "f 2147483647 1 2\nf -2147483648 1 2\nf 99999999999999999999 1 2\n"
                "f 1/2147483647/-2147483648 2/-99999999999/1 3\n"
                "f 1 2 3\n",
                &info));
    EXPECT_EQ(info,
              "Faces with a position index out of range were dropped\n"
              "Texture coordinate or normal indexes out of range were ignored\n");
    EXPECT_TRUE(
        ReadAny("s 2147483648\nf 1 2 3\ns -2147483649\nv 0 0 0\nv 0 0 0\nv 0 0 0\nf 1 2 3\n"));
}

TEST_F(ObjHostileTest, LinesOfAMegabyte) {
    const std::size_t mega = 1 << 20;
    std::string many;
    for (std::size_t i = 0; many.size() < mega; ++i) many += " " + std::to_string(i % 3 + 1);
    std::string info;
    EXPECT_TRUE(ReadAny("v 0 0 0\nv 1 0 0\nv 0 1 0\n# " + std::string(mega, 'c') + "\ng " +
                            std::string(mega, 'n') + "\nf" + many + "\n" + std::string(mega, 'k') +
                            " rest\nv 1 2 3" + std::string(mega, ' ') + "\nmtllib " +
                            std::string(mega, 'm') + "\nusemtl " + std::string(mega, 'u') + "\n",
                        &info));
    EXPECT_NE(info.find("Object not supported : kkkkkkkkkkkkkkkkkkkk\n"), std::string::npos);
    EXPECT_NE(info.find("Unable to load material library\n"), std::string::npos);
    EXPECT_FALSE(ReadAny("v " + std::string(mega, '9') + "\n")) << "one number only";
}

// A long group name is cut once, to 1024 bytes and never inside a UTF-8 character, with one
// warning: the node and the copies the read makes of the name stay small. Two names alike up to
// the cut are one group.
TEST_F(ObjHostileTest, LongGroupNamesAreCut) {
    const std::string points = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const struct {
        std::string name;
        std::string expected;
        int groups;  // of the name and the name with an "x" after it
    } kCases[] = {
        {std::string(4 << 20, 'n'), std::string(1024, 'n'), 1},
        {std::string(1023, 'a') + "\xC3\xA9tail", std::string(1023, 'a'), 1},
        {std::string(1024, 'b'), std::string(1024, 'b'), 1},
        {std::string(1023, 'c'), std::string(1023, 'c'), 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name.size());
        std::string info;
        KVizScene* scene = ReadText(
            "long.obj", points + "g " + c.name + "\nf 1 2 3\ng " + c.name + "x\nf 1 2 3\n", &info);
        KVizNode* root = scene->GetRootNode();
        ASSERT_EQ(root->GetChildCount(), c.groups);
        EXPECT_EQ(std::string(root->GetChild(0)->GetName()), c.expected);
        EXPECT_EQ(info.find("Group names longer than 1024 characters were cut\n") != std::string::npos,
                  c.groups == 1)
            << info;
    }
}

TEST_F(ObjHostileTest, WarningsShowUnprintableBytesEscaped) {
    // Bytes of a binary file read as OBJ: its warnings name the words, never the raw bytes.
    std::string info;
    EXPECT_TRUE(ReadAny(std::string("\x1b[2J\x07\xff\xfe rest\nmtllib a.mtl\nusemtl \x01\x9b\nk\\w 1\n"),
                        &info));
    EXPECT_NE(info.find("Object not supported : \\x1B[2J\\x07\\xFF\\xFE\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Object not supported : k\\x5Cw\n"), std::string::npos) << info;
    for (const char c : info) {
        const unsigned char byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7f)) << static_cast<int>(byte) << " in " << info;
    }
}

TEST_F(ObjHostileTest, ContinuationsOfAnyLength) {
    std::string chain = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 \\\n";
    for (int i = 0; i < 100000; ++i) chain += "\\\n";
    EXPECT_TRUE(ReadAny(chain + "2 3\n"));
    EXPECT_TRUE(ReadAny("g " + std::string(1 << 20, '\\')));
    EXPECT_TRUE(ReadAny("g a\\\r\\\r\n\\\n"));
}

TEST_F(ObjHostileTest, SurfacesWithAbsurdCounts) {
    std::string values;
    for (int i = 0; i < 200000; ++i) values += " 0";
    std::string info;
    EXPECT_TRUE(ReadAny(
        "v 0 0 0 1\ncstype rat bspline\ndeg 2147483647 -2147483648\n"
        "surf 0 1 0 1 1\nparm u 0 0\nparm v 0 0\nend\n"
        "deg 1 1\nsurf 0 1 0 1 1\nparm u" +
            values + "\nparm v" + values + "\nend\ndeg 70 1\nsurf 0 1 0 1 1\nparm u" + values +
            "\nend\n"
            "deg 0 0\nsurf 0 1 0 1 1 1 1 1\nparm u 0 1 x\nparm v 0 1\nend\n"
            "surf 0 1 0 1 1 -1 0 9 1\nparm u 0 1\nparm v\nend\nsurf\nend\n",
        &info));
    EXPECT_EQ(info, "Surfaces whose control points do not fill their knot vectors were dropped\n");
}

TEST_F(ObjHostileTest, LibrariesThatAreNotLibraries) {
    std::filesystem::create_directories(mFolder / "folder.mtl");
    ASSERT_EQ(mkfifo(Path("pipe.mtl").c_str(), 0600), 0) << "a library no one writes to";
    std::string lines = "mtllib hostile.obj folder.mtl pipe.mtl\n";
    for (int i = 0; i < 10000; ++i) lines += "mtllib hostile.obj\n";
    std::string info;
    EXPECT_TRUE(ReadAny(lines + "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl mtllib\nf 1 2 3\n"
                                "usemtl newmtl\nf 1 2 3\n",
                        &info));
    EXPECT_EQ(info.rfind("Unable to load material library\n", 0), 0u);
}

TEST_F(ObjHostileTest, RandomBytes) {
    std::mt19937 random(44);
    const char alphabet[] = "vtnfgs/ -0123456789.e\n\r\\#\t\0xyzcurmlpdb";
    for (int round = 0; round < 200; ++round) {
        std::string text(static_cast<std::size_t>(random() % 4096), ' ');
        for (char& c : text) {
            c = round % 2 ? static_cast<char>(random())
                          : alphabet[random() % (sizeof alphabet - 1)];
        }
        ReadAny("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n" + text);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
