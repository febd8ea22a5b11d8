#pragma once
// Short forms of the container's field operations for the VIZ 6 writer: one field holding values
// of one kind, and a field with a sub-block that ends when the guard goes.
#include <cstdint>
#include <initializer_list>

#include "file/kviz.h"

namespace viz6 {

inline void Int(KViz& viz, const char* name, int value) {
    viz.FieldWriteBegin(name);
    viz.FieldWriteInt(value);
    viz.FieldWriteEnd();
}

inline void Ints(KViz& viz, const char* name, std::initializer_list<int> values) {
    viz.FieldWriteBegin(name);
    for (int value : values) viz.FieldWriteInt(value);
    viz.FieldWriteEnd();
}

inline void Int64(KViz& viz, const char* name, std::int64_t value) {
    viz.FieldWriteBegin(name);
    viz.FieldWriteInt64(value);
    viz.FieldWriteEnd();
}

inline void Double(KViz& viz, const char* name, double value) {
    viz.FieldWriteBegin(name);
    viz.FieldWriteDouble(value);
    viz.FieldWriteEnd();
}

inline void Doubles(KViz& viz, const char* name, std::initializer_list<double> values) {
    viz.FieldWriteBegin(name);
    for (double value : values) viz.FieldWriteDouble(value);
    viz.FieldWriteEnd();
}

inline void String(KViz& viz, const char* name, const char* value) {
    viz.FieldWriteBegin(name);
    viz.FieldWriteString(value ? value : "");
    viz.FieldWriteEnd();
}

inline void Strings(KViz& viz, const char* name, std::initializer_list<const char*> values) {
    viz.FieldWriteBegin(name);
    for (const char* value : values) viz.FieldWriteString(value ? value : "");
    viz.FieldWriteEnd();
}

// The container's value writes under the names a run's cursor gives them.
struct ValueSink {
    KViz& viz;
    void Int(int value) { viz.FieldWriteInt(value); }
    void Double(double value) { viz.FieldWriteDouble(value); }
};

// The values of count items, at most mostPerItem bytes each, for the open field: lay(sink, i)
// writes item i's into the sink. A binary file's go piece by piece through a cursor among the
// bytes the container gathers (a value at a time through the container costs several times the
// value, and a mesh has millions), in pieces so that no copy of a large array is ever made; a
// text file's value by value.
template <class Lay>
void Values(KViz& viz, int count, std::size_t mostPerItem, Lay lay) {
    if (!viz.IsBinary()) {
        ValueSink sink{viz};
        for (int i = 0; i < count; ++i) lay(sink, i);
        return;
    }
    constexpr int kPiece = 1024;
    for (int first = 0; first < count; first += kPiece) {
        const int end = count - first < kPiece ? count : first + kPiece;
        KVizValueRun::Cursor values =
            viz.FieldOpenValues(static_cast<std::size_t>(end - first) * mostPerItem);
        for (int i = first; i < end; ++i) lay(values, i);
        viz.FieldWriteValues(values);
    }
}

// An int per element of an array, as one field.
template <class T, class Convert>
void IntArray(KViz& viz, const char* name, const T* items, int count, Convert convert) {
    viz.FieldWriteBegin(name);
    Values(viz, count, 5, [&](auto& sink, int i) { sink.Int(convert(items[i])); });
    viz.FieldWriteEnd();
}

// A field with the given values and its sub-block, both ended when the guard goes.
class Block {
public:
    Block(KViz& viz, const char* name) : mViz(viz) {
        mViz.FieldWriteBegin(name);
        mViz.FieldWriteBlockBegin();
    }
    Block(KViz& viz, const char* name, std::initializer_list<const char*> values) : mViz(viz) {
        mViz.FieldWriteBegin(name);
        for (const char* value : values) mViz.FieldWriteString(value ? value : "");
        mViz.FieldWriteBlockBegin();
    }
    Block(KViz& viz, const char* name, int value) : mViz(viz) {
        mViz.FieldWriteBegin(name);
        mViz.FieldWriteInt(value);
        mViz.FieldWriteBlockBegin();
    }
    // Ends what it opened without letting anything out: it also runs while a failure (memory the
    // write could not have) unwinds. An end that fails marks the file failed instead.
    ~Block() {
        try {
            mViz.FieldWriteBlockEnd();
            mViz.FieldWriteEnd();
        } catch (...) {
            mViz.GetStatus().SetLastError(KViz::eInvalidData);
        }
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

private:
    KViz& mViz;
};

}  // namespace viz6
