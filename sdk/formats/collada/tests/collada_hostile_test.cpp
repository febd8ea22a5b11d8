// Hostile documents: entity bombs, external entities and DTDs, deep nesting, huge counts and
// indexes, missing ids. Each gives an error or a warning; none crashes, hangs or reaches out.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "formats/collada/tests/collada_test_support.h"
#include "scene/kviz_mesh.h"

namespace {

// Feeds the COLLADA reader documents built to exhaust time, memory or stack, or to pull in outside
// content, and checks that it ends in time with a suitable result. TimedRead wraps the read and
// gives its duration, which the tests hold against generous limits, so that a hang or a blow-up
// fails instead of a slow machine. Leaks then searches the scene and the messages for text that
// must not have come through. Doctype and Body build documents that need a DTD before the root
// element. Loops over several documents call SetUp and TearDown around each read.
class ColladaHostileTest : public ColladaTest {
protected:
    // Reads the document and answers how long it took; the result of the read in read.
    double TimedRead(const std::string& document, bool& read, KVizScene*& scene) {
        // The steady clock does not jump when the system time is changed, so the duration cannot
        // come out negative or inflated.
        const auto start = std::chrono::steady_clock::now();
        read = Read(document, scene);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Whether any node of the scene, or the messages, carry the text.
    bool Leaks(KVizScene* scene, const std::string& text) {
        // After a failed read the scene may be null; then only the messages are searched.
        for (int i = 0; scene && i < scene->GetNodeCount(); ++i) {
            if (std::string(scene->GetNode(i)->GetName()).find(text) != std::string::npos) {
                return true;
            }
        }
        return Messages().find(text) != std::string::npos;
    }
};

// The subset goes between the brackets of the DOCTYPE, which XML wants after the declaration and
// before the root element, so the result is meant to be followed by Body.
std::string Doctype(const std::string& subset) {
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE COLLADA [" + subset + "]>\n";
}

// The text goes into the id, the name and the content of one node, so an entity reference in it is
// met both in attributes and in element text.
std::string Body(const std::string& nodeId) {
    return "<COLLADA version=\"1.4.1\"><asset/>" +
           VisualScene("<node id=\"" + nodeId + "\" name=\"" + nodeId + "\">" + nodeId +
                       "</node>") +
           "</COLLADA>";
}

TEST_F(ColladaHostileTest, EntityBombsAreNeverExpanded) {
    std::string subset = "<!ENTITY lol0 \"lollollollollollollollollollol\">";
    // Each entity refers ten times to the one before it, so lol9 stands for 10 to the power 9, a
    // billion, copies of lol0, out of a very short document.
    for (int i = 1; i <= 9; ++i) {
        subset += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) subset += "&lol" + std::to_string(i - 1) + ";";
        subset += "\">";
    }
    bool read = false;
    KVizScene* scene = nullptr;
    const double seconds = TimedRead(Doctype(subset) + Body("a&lol9;b"), read, scene);
    EXPECT_LT(seconds, 10.0);
    EXPECT_FALSE(Leaks(scene, "lollol"));
    // Both outcomes are allowed: a read that leaves the entity unexpanded, or a refusal. A refusal
    // has to be the parse error and not some later failure.
    if (!read) {
        EXPECT_TRUE(HasMessage("ERROR: Unable to parse xml/dae file\n"));
    }
}

TEST_F(ColladaHostileTest, ExternalEntitiesAndDtdsAreNotLoaded) {
    // Holds the path of the file, not its content; the documents below carry only the path, so
    // finding the content in the scene or the messages would mean that the file was opened.
    const std::string secret = WriteFile("secret.txt", "SECRETVALUE");
    // The ways to refer outside are a general entity by file URL, by plain path and over HTTP, a
    // parameter entity, an external DTD, a stylesheet instruction and an XInclude element.
    const std::string cases[] = {
        Doctype("<!ENTITY x SYSTEM \"file://" + secret + "\">") + Body("n&x;"),
        Doctype("<!ENTITY x SYSTEM \"" + secret + "\">") + Body("n&x;"),
        Doctype("<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;") + Body("n"),
        Doctype("<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">") + Body("n&x;"),
        "<?xml version=\"1.0\"?>\n<!DOCTYPE COLLADA SYSTEM \"http://127.0.0.1:9/collada.dtd\">" +
            Body("n"),
        "<?xml version=\"1.0\"?><?xml-stylesheet href=\"file://" + secret + "\"?>" + Body("n"),
        "<?xml version=\"1.0\"?>\n<COLLADA version=\"1.4.1\" "
        "xmlns:xi=\"http://www.w3.org/2001/XInclude\"><asset/><xi:include href=\"" +
            secret + "\" parse=\"text\"/></COLLADA>",
    };
    for (const std::string& document : cases) {
        SetUp();
        bool read = false;
        KVizScene* scene = nullptr;
        // The result of the read is not checked, since either a refusal or a read that passes over
        // the reference will do; what counts is the time and the text that comes out.
        EXPECT_LT(TimedRead(document, read, scene), 10.0);
        EXPECT_FALSE(Leaks(scene, "SECRETVALUE")) << document;
        TearDown();
    }
}

TEST_F(ColladaHostileTest, DeepNestingFailsToParseAndModestNestingReads) {
    std::string deep;
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) deep += "<node>";
    // Each node is closed again, so the document is well formed and depth is the only reason for
    // the parse to fail.
    for (int i = 0; i < depth; ++i) deep += "</node>";
    bool read = true;
    KVizScene* scene = nullptr;
    EXPECT_LT(TimedRead(Document(VisualScene(deep)), read, scene), 30.0);
    EXPECT_FALSE(read);
    EXPECT_TRUE(HasMessage("ERROR: Unable to parse xml/dae file\n"));

    SetUp();
    std::string modest;
    // Each node opens inside the one before, so n199 is the innermost of 200 levels.
    for (int i = 0; i < 200; ++i) modest += "<node id=\"n" + std::to_string(i) + "\">";
    for (int i = 0; i < 200; ++i) modest += "</node>";
    scene = ReadOk(Document(VisualScene(modest)));
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(Find(scene, "n199"), nullptr);
    // Finding the last node is not enough: its parent must be n198, which shows that the levels
    // were kept and not flattened.
    EXPECT_EQ(Find(scene, "n199")->GetParent(), Find(scene, "n198"));
}

TEST_F(ColladaHostileTest, HugeCountsAndIndexesSizeNothing) {
    // The largest signed 32-bit integer: adding one to it, or multiplying it by a count of two or
    // more, overflows an int.
    const std::string huge = "2147483647";
    // In the animation case 1e400 is beyond the range of a double, 3e38 is close to the limit of a
    // float, six key times face five values, and the time 0 occurs twice.
    const std::string cases[] = {
        // A position count far beyond the values present.
        "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\">"
        "0 0 0</float_array><technique_common><accessor source=\"#pa\" count=\"" +
            huge + "\" stride=\"" + huge +
            "\"/></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" "
            "source=\"#p\"/></vertices></mesh></geometry></library_geometries>",
        // An input set and offsets beyond anything a mesh holds.
        "<library_geometries>" +
            QuadGeometry("g",
                         "<triangles><input semantic=\"VERTEX\" source=\"#v\" offset=\"" + huge +
                             "\"/><input semantic=\"TEXCOORD\" source=\"#p\" "
                             "offset=\"0\" set=\"" +
                             huge + "\"/><p>0 1 2 " + huge + " -" + huge + "</p></triangles>") +
            "</library_geometries>" +
            VisualScene("<node id=\"n\"><instance_geometry url=\"#g\"/></node>"),
        // A vertex count that would walk far past the v list.
        "<library_controllers><controller id=\"c\"><skin source=\"#g\"><vertex_weights>"
        "<input semantic=\"JOINT\" source=\"#j\" offset=\"0\"/><input semantic=\"WEIGHT\" "
        "source=\"#w\" offset=\"" +
            huge + "\"/><vcount>" + huge + " " + huge +
            "</vcount><v>0 0</v></vertex_weights>"
            "<source id=\"j\"><Name_array id=\"ja\">a</Name_array><technique_common><accessor "
            "source=\"#ja\" count=\"1\"/></technique_common></source><source id=\"w\">"
            "<float_array id=\"wa\">1</float_array><technique_common><accessor source=\"#wa\" "
            "count=\"1\"/></technique_common></source></skin></controller></library_controllers>",
        // Key counts, times and tangents that do not add up.
        "<library_animations><animation id=\"a\"><source id=\"i\"><float_array id=\"ia\">0 nan "
        "1e400 -1e400 0 1</float_array><technique_common><accessor source=\"#ia\" count=\"6\"/>"
        "</technique_common></source><source id=\"o\"><float_array id=\"oa\">1e38 2e38 3e38 1 2"
        "</float_array><technique_common><accessor source=\"#oa\" count=\"5\"/></technique_common>"
        "</source><sampler id=\"s\"><input semantic=\"INPUT\" source=\"#i\"/><input semantic="
        "\"OUTPUT\" source=\"#o\"/><input semantic=\"IN_TANGENT\" source=\"#o\"/><input "
        "semantic=\"OUT_TANGENT\" source=\"#i\"/></sampler><channel source=\"#s\" target=\"n/t\"/>"
        "</animation></library_animations>" +
            VisualScene("<node id=\"n\"><translate sid=\"t\">0 0 0</translate></node>"),
    };
    for (const std::string& body : cases) {
        SetUp();
        bool read = false;
        KVizScene* scene = nullptr;
        EXPECT_LT(TimedRead(Document(body), read, scene), 10.0);
        // Whether the read succeeds is left open, but it must say something: a document with such
        // numbers may not pass in silence.
        EXPECT_FALSE(MessageList().empty()) << body;
        TearDown();
    }
}

TEST_F(ColladaHostileTest, AHugeStrideIsBoundedByTheValuesPresent) {
    // Two texture coordinates claim a stride of 2^31-1: the scan ends with the text.
    const std::string uv =
        "<source id=\"uv\"><float_array id=\"uva\">0 0 1 0 1 1</float_array><technique_common>"
        "<accessor source=\"#uva\" count=\"2\" stride=\"2147483647\"/></technique_common>"
        "</source>";
    const std::string group =
        "<triangles><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><input "
        "semantic=\"TEXCOORD\" source=\"#uv\" offset=\"0\"/><p>0 1 2</p></triangles>";
    bool read = false;
    KVizScene* scene = nullptr;
    const std::string document =
        Document("<library_geometries>" + QuadGeometry("g", group, uv) + "</library_geometries>" +
                 VisualScene("<node id=\"n\"><instance_geometry url=\"#g\"/></node>"));
    // A tighter limit than the 10 seconds used for the other huge numbers, because the work should
    // depend on the six values and not on the claimed stride.
    EXPECT_LT(TimedRead(document, read, scene), 2.0);
    EXPECT_FALSE(read);
    EXPECT_TRUE(HasMessage("ERROR: reading array in <source>: #uv")) << Messages();
}

// Flat lists of empty nodes, 10x apart: the read grows with the nodes, not with their square.
TEST_F(ColladaHostileTest, ManyEmptyNodesReadInTimeThatGrowsWithThem) {
    double seconds[2] = {0.0, 0.0};
    const int counts[2] = {1000, 10000};
    for (int k = 0; k < 2; ++k) {
        SetUp();
        std::string nodes;
        for (int i = 0; i < counts[k]; ++i) nodes += "<node id=\"n" + std::to_string(i) + "\"/>";
        bool read = false;
        KVizScene* scene = nullptr;
        seconds[k] = TimedRead(Document(VisualScene(nodes)), read, scene);
        EXPECT_TRUE(read) << Messages();
        // Looking up the last node makes sure that the time measured is for the whole list and not
        // for a read that stopped early.
        EXPECT_NE(Find(scene, ("n" + std::to_string(counts[k] - 1)).c_str()), nullptr);
        TearDown();
    }
    std::printf("empty nodes: %.3f s for %d, %.3f s for %d\n", seconds[0], counts[0], seconds[1],
                counts[1]);
    // Ten times the nodes should take about 10 times as long, and 100 times if the cost were
    // quadratic; 40 lies between the two. The floor of 0.01 s keeps a tiny first time from setting
    // an impossible limit: a first read of 0.002 s still allows the second 0.4 s.
    EXPECT_LT(seconds[1], 40.0 * std::max(seconds[0], 0.01));
}

// As many animation channels as nodes, each naming a node that is not there: every one is looked
// for among the nodes and what they instance, and the read still grows with them, not with their
// square.
TEST_F(ColladaHostileTest, ManyChannelsNamingNoNodeReadInTimeThatGrowsWithThem) {
    double seconds[2] = {0.0, 0.0};
    const int counts[2] = {500, 5000};
    for (int k = 0; k < 2; ++k) {
        SetUp();
        std::string nodes;
        std::string channels;
        for (int i = 0; i < counts[k]; ++i) {
            // Nodes are called n and a number, channel targets m and a number, so no target can
            // match and each lookup has to run to its end.
            nodes += "<node id=\"n" + std::to_string(i) + "\"/>";
            channels += "<channel source=\"#s\" target=\"m" + std::to_string(i) + "/t\"/>";
        }
        // The source and the sampler are complete, with one key serving as both input and output,
        // so the missing node is the only thing wrong with each channel.
        const std::string animation =
            "<library_animations><animation><source id=\"i\"><float_array id=\"ia\" count=\"1\">0"
            "</float_array><technique_common><accessor source=\"#ia\" count=\"1\"/>"
            "</technique_common></source><sampler id=\"s\"><input semantic=\"INPUT\" "
            "source=\"#i\"/><input semantic=\"OUTPUT\" source=\"#i\"/></sampler>" +
            channels + "</animation></library_animations>";
        bool read = false;
        KVizScene* scene = nullptr;
        seconds[k] = TimedRead(Document(animation + VisualScene(nodes)), read, scene);
        // A channel without a node is only a warning, so the read as a whole must succeed.
        EXPECT_TRUE(read) << Messages();
        EXPECT_TRUE(HasMessage("Warning: node channel not found for animation: m0/t"))
            << Messages();
        TearDown();
    }
    std::printf("channels naming no node: %.3f s for %d, %.3f s for %d\n", seconds[0], counts[0],
                seconds[1], counts[1]);
    // The same bound as for the empty nodes. Comparing each channel with each node would take 25
    // million steps for 5000 of both, against 250 thousand for 500.
    EXPECT_LT(seconds[1], 40.0 * std::max(seconds[0], 0.01));
}

TEST_F(ColladaHostileTest, MissingIdsAreErrorsOrWarnings) {
    // Each body holds a reference that names nothing, is empty or, in the scene case, is left out.
    // Where the message repeats the reference it does so as written, with the hash, as in #none.
    const struct {
        std::string body;
        const char* message;
    } cases[] = {
        {VisualScene("<node id=\"n\"><instance_controller url=\"#none\"/></node>"),
         "ERROR: Library not found: #none"},
        {"<library_controllers><controller id=\"c\"><morph source=\"#nothing\"><targets/>"
         "</morph></controller></library_controllers>",
         "ERROR: Unable to find weight or bind matrices for controller"},
        {"<library_materials><material id=\"m\"><instance_effect url=\"\"/></material>"
         "</library_materials><library_effects/>",
         "ERROR: Effect not found: "},
        {"<library_animations><animation><channel source=\"#s\" target=\"\"/></animation>"
         "</library_animations>",
         "ERROR: shape not found for animation"},
        {"<scene><instance_visual_scene/></scene>", "ERROR: Scene not found: "},
    };
    for (const auto& c : cases) {
        SetUp();
        KVizScene* scene = nullptr;
        // The returned value is dropped on purpose: this test is about the message, which must
        // name the kind of thing that was not found.
        Read(Document(c.body), scene);
        EXPECT_TRUE(HasMessage(c.message)) << c.body << "\n" << Messages();
        TearDown();
    }
}

}  // namespace
