#pragma once
// The floor of the VIZ 6 read benchmarks' animated case: the file's bytes freaded into memory and
// decoded, as a minimal reader of the container would, into flat arrays: one of records (name,
// parent, first value and value count) and one of typed values (numbers as numbers, texts and raw
// bytes as places in the file's bytes, which the decoded file keeps), with nothing else of the
// container (no name tables, no cursors, no checks beyond the bounds). The reader's check walks
// the arrays afterwards, untimed: the values of the records named "Key" counted and their 64-bit
// values (the key times) added up.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace viz_plain_decode {

// One typed value: the type byte of the file and a number (ints and chars in integer, reals in
// real) or, for texts and raw bytes, where they lie in the file's bytes (integer: the offset,
// length: their length).
struct Value {
    char type = 0;
    std::uint32_t length = 0;
    union {
        std::int64_t integer = 0;
        double real;
    };
};

struct Record {
    std::uint32_t nameAt = 0;  // offset of the name in the file's bytes
    std::uint32_t nameLength = 0;
    std::uint32_t parent = 0;  // index of the enclosing record plus one; 0 at the top level
    std::uint32_t firstValue = 0;
    std::uint32_t valueCount = 0;
};

struct File {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
    std::vector<Record> records;
    std::vector<Value> values;

    std::string_view NameOf(const Record& record) const {
        return {reinterpret_cast<const char*>(bytes.get()) + record.nameAt, record.nameLength};
    }
};

struct Totals {
    long long keyValues = 0;
    long long keyTimes = 0;
};

template <class T>
T Load(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Appends the count values at at to values; false when a value is of no known type or reaches
// past end.
inline bool DecodeValues(const unsigned char* base, const unsigned char* at, const unsigned char* end,
                         std::uint32_t count, std::vector<Value>& values) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at >= end) return false;
        Value& value = values.emplace_back();
        value.type = static_cast<char>(*at++);
        switch (value.type) {
            case 'C': value.integer = at[0]; at += 1; break;
            case 'I': value.integer = Load<std::int32_t>(at); at += 4; break;
            case 'F': value.real = Load<float>(at); at += 4; break;
            case 'D': value.real = Load<double>(at); at += 8; break;
            case 'L': value.integer = Load<std::int64_t>(at); at += 8; break;
            case 'S':
            case 'R': {
                const std::uint32_t n = Load<std::uint32_t>(at);
                if (at + 4 + static_cast<std::size_t>(n) > end) return false;
                value.integer = at + 4 - base;
                value.length = n;
                at += 4 + static_cast<std::size_t>(n);
                break;
            }
            default: return false;
        }
    }
    return at <= end;
}

// The main section of a little-endian binary file, record after record in file order (a record's
// sub-block follows its values); it ends at its top level's null record.
inline bool DecodeMainSection(File& file) {
    const unsigned char* bytes = file.bytes.get();
    const std::size_t size = file.size;
    std::size_t at = 27;  // the header
    const unsigned char* end = bytes + size;
    // The innermost open block's record (index plus one), and the end of each open block.
    std::uint32_t parent = 0;
    while (at + 13 <= size) {
        const unsigned char* header = bytes + at;
        const std::uint32_t recordEnd = Load<std::uint32_t>(header);
        if (recordEnd == 0) {  // a null record closes a block, or the section at the top
            if (parent == 0) return true;
            parent = file.records[parent - 1].parent;
            at += 13;
            continue;
        }
        const std::uint32_t count = Load<std::uint32_t>(header + 4);
        const std::uint32_t length = Load<std::uint32_t>(header + 8);
        const std::size_t nameLength = header[12];
        const unsigned char* values = header + 13 + nameLength;
        if (values + length > end) return false;
        Record record;
        record.nameAt = static_cast<std::uint32_t>(at + 13);
        record.nameLength = static_cast<std::uint32_t>(nameLength);
        record.parent = parent;
        record.firstValue = static_cast<std::uint32_t>(file.values.size());
        record.valueCount = count;
        if (!DecodeValues(bytes, values, values + length, count, file.values)) return false;
        file.records.push_back(record);
        at = static_cast<std::size_t>(values + length - bytes);
        if (recordEnd > at) parent = static_cast<std::uint32_t>(file.records.size());  // a sub-block follows
    }
    return false;
}

// fread of the whole file, then the decoding; false when either fails.
inline bool ReadAndDecode(const std::string& path, File& file) {
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (!stream) return false;
    std::fseek(stream, 0, SEEK_END);
    const long size = std::ftell(stream);
    std::fseek(stream, 0, SEEK_SET);
    file.size = size > 0 ? static_cast<std::size_t>(size) : 0;
    // Not cleared: fread fills it.
    file.bytes.reset(new unsigned char[file.size + 1]);
    const bool read = std::fread(file.bytes.get(), 1, file.size, stream) == file.size;
    std::fclose(stream);
    return read && DecodeMainSection(file);
}

// The values of the records named "Key", counted, and their 64-bit values added up.
inline void AddKeys(const File& file, Totals& totals) {
    for (const Record& record : file.records) {
        if (file.NameOf(record) != "Key") continue;
        totals.keyValues += record.valueCount;
        for (std::uint32_t v = 0; v < record.valueCount; ++v) {
            const Value& value = file.values[record.firstValue + v];
            if (value.type == 'L') totals.keyTimes += value.integer;
        }
    }
}

}  // namespace viz_plain_decode
