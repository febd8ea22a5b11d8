// The bytes of a small scene's binary file where they are fixed by the record layout: the
// definitions block of an empty scene, laid out here record by record.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/viz/tests/viz6_records.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_exporter.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A record as the layout gives it: header (end offset, value count, value-list length, name
// length), name, values, then the children and a null record when it has a block.
struct Layout {
    std::string mName;
    Bytes mValues;
    int mValueCount = 0;
    std::vector<Layout> mChildren;
    bool mBlock = false;

    Layout& Int(std::int32_t value) {
        mValues.push_back('I');
        Append(&value, 4);
        ++mValueCount;
        return *this;
    }
    Layout& Text(const std::string& text) {
        mValues.push_back('S');
        const auto length = static_cast<std::uint32_t>(text.size());
        Append(&length, 4);
        mValues.insert(mValues.end(), text.begin(), text.end());
        ++mValueCount;
        return *this;
    }
    Layout& Child(Layout child) {
        mChildren.push_back(std::move(child));
        mBlock = true;
        return *this;
    }
    Layout& EmptyBlock() {
        mBlock = true;
        return *this;
    }

    // The bytes of the record when it starts at the stream position.
    Bytes At(std::uint32_t start) const {
        Bytes body(mName.begin(), mName.end());
        body.insert(body.begin(), static_cast<unsigned char>(mName.size()));
        body.insert(body.end(), mValues.begin(), mValues.end());
        std::uint32_t position = start + 12 + static_cast<std::uint32_t>(body.size());
        for (const Layout& child : mChildren) {
            const Bytes bytes = child.At(position);
            body.insert(body.end(), bytes.begin(), bytes.end());
            position += static_cast<std::uint32_t>(bytes.size());
        }
        if (mBlock) {
            body.insert(body.end(), 13, 0);
            position += 13;
        }
        Bytes record;
        for (std::uint32_t number : {position, static_cast<std::uint32_t>(mValueCount),
                                     static_cast<std::uint32_t>(mValues.size())}) {
            const auto* p = reinterpret_cast<const unsigned char*>(&number);
            record.insert(record.end(), p, p + 4);
        }
        record.insert(record.end(), body.begin(), body.end());
        return record;
    }

private:
    void Append(const void* bytes, std::size_t count) {
        const auto* p = static_cast<const unsigned char*>(bytes);
        mValues.insert(mValues.end(), p, p + count);
    }
};

Layout Field(const std::string& name) {
    Layout layout;
    layout.mName = name;
    return layout;
}

TEST(KVizWriterViz6Bytes, DefinitionsOfAnEmptySceneLieAsLaidOut) {
    char pattern[] = "/tmp/trevane_viz6_bytes_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder(pattern);
    const std::string path = (folder / "empty.viz").string();
    auto manager = std::make_unique<KVizSdkManager>();
    KVizScene* scene = manager->CreateKVizScene();
    const int models = scene->GetNodeCount() + 6;
    KVizExporter* exporter = KVizExporter::Create(manager.get(), "");
    ASSERT_TRUE(exporter->Initialize(path.c_str()));
    ASSERT_TRUE(exporter->SetFileFormat(0));
    ASSERT_TRUE(exporter->Export(scene));
    const Bytes file = viz6_test::ReadBytes(path);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    // Version, the count, then one entry per kind present: the models and the global settings.
    Layout definitions = Field("Definitions");
    definitions.Child(Field("Version").Int(100))
        .Child(Field("Count").Int(models))
        .Child(Field("ObjectType").Text("Model").Child(Field("Count").Int(models)))
        .Child(Field("ObjectType").Text("GlobalSettings").Child(Field("Count").Int(1)));

    const std::string name =
        "\x0b"
        "Definitions";
    const auto found = std::search(file.begin(), file.end(), name.begin(), name.end());
    ASSERT_NE(found, file.end());
    const auto start = static_cast<std::uint32_t>(found - file.begin()) - 12;
    const Bytes expected = definitions.At(start);
    ASSERT_LE(start + expected.size(), file.size());
    EXPECT_EQ(Bytes(file.begin() + start, file.begin() + start + expected.size()), expected);
    // The objects block follows right after it.
    const std::string objects =
        "\x07"
        "Objects";
    EXPECT_TRUE(
        std::equal(objects.begin(), objects.end(), file.begin() + start + expected.size() + 12));
}

}  // namespace
