// The runner's reading of scene descriptions: a line whose numbers cannot be what the statement
// takes (not a number, too large for an integer, a size beyond what the runner builds) is refused
// with its line number, like any other malformed line, and nothing is converted or allocated
// from it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../scene_description.h"
#include "platform/halvex/halvex_host.h"

namespace scene_description_test {

namespace fs = std::filesystem;

class DescriptionFile {
public:
    explicit DescriptionFile(const std::string& text) {
        std::string pattern = (fs::temp_directory_path() / "scene-description-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) close(fd);
        mPath = pattern;
        std::ofstream(mPath) << text;
    }
    ~DescriptionFile() {
        std::error_code ignored;
        fs::remove(mPath, ignored);
    }
    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
};

constexpr const char* kMesh = "mesh M 3 0 0 0 1 0 0 0 1 0 4 3 0 1 2\n";

TEST(SceneDescription, NumbersNoIntegerCanHoldAreRefusedWithTheLineNumber) {
    const struct {
        std::string text;
        int line;
    } cases[] = {
        {"mesh M nan\n", 1},
        {"mesh M 3 0 0 0 1 0 0 0 1 0 4 3 0 1 1e300\n", 1},
        {"mesh M 3 0 0 0 1 0 0 0 1 0 4 3 0 1 nan\n", 1},
        {std::string(kMesh) + "cluster M pnt c 1 -1e300\n", 2},
        {"object null N\ncurve N posx nan 0\n", 2},
        {"object null N\ncurve N posx 3 1e300\n", 2},
        {"object null N\ncurve N posx 3 1\nkey N posx 1 90 nan 0 0 0 0\n", 3},
        {"material @m Phong\ntexture @m a.ppm 1e300 4\n", 2},
        {"material @m Phong\ntexture @m a.ppm 8 nan\n", 2},
        {"surface S nan 2 1 1 0 0 0 0\n", 1},
        {"surface S 9.3e18 2 1 1 0 0 0 0\n", 1},
        {"surface S 2 2 1e300 1 0 0 0 0\n", 1},
        {"surface S 2 2 1 nan 0 0 0 0\n", 1},
        // Typed values beyond their type.
        {"object null N\nset N posx f:1e300\n", 2},
        {"object null N\nset N posx i:99999999999\n", 2},
        {"object null N\nset N posx l:99999999999999999999\n", 2},
        // 4e10 control-point values asked for by a line of a few words.
        {"object null N\nsurface S 100000 100000 3 3 0 0 0 0\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const DescriptionFile file(c.text);
        std::string summary;
        const std::string error = BuildHostScene(file.Path(), summary);
        EXPECT_EQ(error.rfind(file.Path() + ":" + std::to_string(c.line) + ": ", 0), 0u) << error;
    }
    // The same statements with sound numbers build.
    const DescriptionFile sound(std::string(kMesh) +
                                "cluster M pnt c 1 2\n"
                                "object null N\ncurve N posx 3 1\nkey N posx 1 90 3 0 0 0 0\n"
                                "surface S 2 2 1 1 0 0 4 0 0 1 1 4 0 0 1 1 0 0 0 1 1 0 0 1 0 1 0 1 1 1 0 1\n");
    std::string summary;
    EXPECT_EQ(BuildHostScene(sound.Path(), summary), "");
    EXPECT_EQ(summary, "scene: 3 objects, 1 keys");
}

TEST(SceneDescription, ClustersOfEveryCountReadBackAsDumped) {
    // An empty cluster among them: the host's own call takes no elements as every element.
    const DescriptionFile file(std::string(kMesh) + "cluster M pnt none 0\ncluster M pnt one 1 2\ncluster M pnt all 3 0 1 2\n");
    std::string summary;
    ASSERT_EQ(BuildHostScene(file.Path(), summary), "");
    const std::string dumped = HostSceneText();
    EXPECT_NE(dumped.find("cluster M pnt none 0\n"), std::string::npos) << dumped;
    const DescriptionFile again(dumped);
    ASSERT_EQ(BuildHostScene(again.Path(), summary), "");
    EXPECT_EQ(HostSceneText(), dumped);
}

}  // namespace scene_description_test
