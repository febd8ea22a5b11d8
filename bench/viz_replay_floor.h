#pragma once
// The floor of the VIZ writer benchmarks: the records of a writer's own binary file written again
// straight through KViz, so that it costs the container's work and nothing of the scene walk;
// and the check that the floor wrote the same records.
#include <string>

#include "file/kviz.h"
#include "formats/viz/tests/viz6_records.h"

namespace viz_bench {

inline void Replay(KViz& viz, const viz6_test::Record& record) {
    viz.FieldWriteBegin(record.mName.c_str());
    for (const viz6_test::Value& value : record.mValues) {
        switch (value.mType) {
            case 'C':
                viz.FieldWriteChar(static_cast<char>(value.mInt));
                break;
            case 'I':
                viz.FieldWriteInt(static_cast<std::int32_t>(value.mInt));
                break;
            case 'L':
                viz.FieldWriteInt64(value.mInt);
                break;
            case 'F':
                viz.FieldWriteFloat(static_cast<float>(value.mDouble));
                break;
            case 'D':
                viz.FieldWriteDouble(value.mDouble);
                break;
            case 'S':
                viz.FieldWriteString(value.mText.c_str());
                break;
            default:
                viz.FieldWriteRaw(value.mText.data(),
                                  static_cast<std::uint32_t>(value.mText.size()));
                break;
        }
    }
    if (record.mHasBlock) {
        viz.FieldWriteBlockBegin();
        for (const viz6_test::Record& child : record.mChildren) Replay(viz, child);
        viz.FieldWriteBlockEnd();
    }
    viz.FieldWriteEnd();
}

// The container's own first fields are left to it.
inline bool OwnField(const std::string& name) {
    return name == "VIZHeaderExtension" || name == "FileId" || name == "CreationTime" ||
           name == "Creator";
}

// With a version, the file is made with that version in its header.
inline void WriteFloor(const viz6_test::Record& records, const std::string& path,
                       int version = 0) {
    KViz viz;
    KVizHeaderInfo info;
    info.mFileVersion = version;
    viz.CreateFile(path.c_str(), true, false, version ? &info : nullptr);
    for (const viz6_test::Record& record : records.mChildren) {
        if (!OwnField(record.mName)) Replay(viz, record);
    }
    viz.EndSection();
    viz.CloseFile();
}

inline bool SameRecords(const viz6_test::Record& a, const viz6_test::Record& b) {
    if (a.mName != b.mName || a.mValues.size() != b.mValues.size() ||
        a.mChildren.size() != b.mChildren.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.mValues.size(); ++i) {
        const viz6_test::Value& x = a.mValues[i];
        const viz6_test::Value& y = b.mValues[i];
        if (x.mType != y.mType || x.mInt != y.mInt || x.mDouble != y.mDouble ||
            x.mText != y.mText) {
            return false;
        }
    }
    for (std::size_t i = 0; i < a.mChildren.size(); ++i) {
        if (OwnField(a.mChildren[i].mName)) continue;
        if (!SameRecords(a.mChildren[i], b.mChildren[i])) return false;
    }
    return true;
}

}  // namespace viz_bench
