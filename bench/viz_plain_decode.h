#pragma once
// The floor of the VIZ 6 read benchmarks' animated case: the file's bytes freaded into memory and
// decoded, as a minimal reader of the container would, into flat arrays: one of records (name,
// parent, first value and value count), one of the values' types and one of their payloads
// (numbers as numbers, texts and raw bytes as places in the file's bytes, which the decoded file
// keeps), with nothing else of the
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

// The values as a minimal reader keeps them: the type bytes of the file in one array and an
// 8-byte payload per value in another (ints and chars as integers, reals as doubles; texts and raw
// bytes as where they lie in the file's bytes: offset in the high 32 bits, length in the low).
union Payload {
    std::int64_t integer;
    double real;
};

struct Record {
    std::uint32_t nameAt = 0;  // offset of the name in the file's bytes
    std::uint32_t nameLength = 0;
    std::uint32_t parent = 0;  // index of the enclosing record plus one; 0 at the top level
    std::uint32_t firstValue = 0;
    std::uint32_t valueCount = 0;
};

// The file's bytes and the decoded arrays. Kept from one read to the next, a File reads again
// into the memory it already has: a reader that reads many files keeps its buffers.
struct File {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;  // of bytes
    std::vector<Record> records;
    std::vector<char> types;
    std::vector<Payload> values;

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

// Appends the count values at at to the file's arrays; false when a value is of no known type or
// reaches past end.
inline bool DecodeValues(File& file, const unsigned char* at, const unsigned char* end,
                         std::uint32_t count) {
    const unsigned char* base = file.bytes.get();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at >= end) return false;
        const char type = static_cast<char>(*at++);
        Payload value{};
        switch (type) {
            case 'C': value.integer = at[0]; at += 1; break;
            case 'I': value.integer = Load<std::int32_t>(at); at += 4; break;
            case 'F': value.real = Load<float>(at); at += 4; break;
            case 'D': value.real = Load<double>(at); at += 8; break;
            case 'L': value.integer = Load<std::int64_t>(at); at += 8; break;
            case 'S':
            case 'R': {
                const std::uint32_t n = Load<std::uint32_t>(at);
                if (at + 4 + static_cast<std::size_t>(n) > end) return false;
                value.integer = static_cast<std::int64_t>(
                    (static_cast<std::uint64_t>(at + 4 - base) << 32) | n);
                at += 4 + static_cast<std::size_t>(n);
                break;
            }
            default: return false;
        }
        file.types.push_back(type);
        file.values.push_back(value);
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
        if (!DecodeValues(file, values, values + length, count)) return false;
        file.records.push_back(record);
        at = static_cast<std::size_t>(values + length - bytes);
        if (recordEnd > at) parent = static_cast<std::uint32_t>(file.records.size());  // a sub-block follows
    }
    return false;
}

// The number of records and values of the main section, from the record headers alone (their
// values are stepped over), so that the arrays are sized once to what the decoding fills.
inline bool CountMainSection(const File& file, std::size_t& records, std::size_t& values) {
    const unsigned char* bytes = file.bytes.get();
    const std::size_t size = file.size;
    records = values = 0;
    std::size_t at = 27;  // the header
    std::size_t depth = 0;
    while (at + 13 <= size) {
        const unsigned char* header = bytes + at;
        const std::uint32_t recordEnd = Load<std::uint32_t>(header);
        if (recordEnd == 0) {
            if (depth == 0) return true;
            --depth;
            at += 13;
            continue;
        }
        const std::size_t next = at + 13 + header[12] + Load<std::uint32_t>(header + 8);
        if (next > size) return false;
        ++records;
        values += Load<std::uint32_t>(header + 4);
        at = next;
        if (recordEnd > at) ++depth;
    }
    return false;
}

// fread of the whole file into the file's buffer (grown when too small), then the decoding into
// its arrays, emptied first and sized from the counts of the record headers; false when either
// fails.
inline bool ReadAndDecode(const std::string& path, File& file) {
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (!stream) return false;
    std::fseek(stream, 0, SEEK_END);
    const long size = std::ftell(stream);
    std::fseek(stream, 0, SEEK_SET);
    file.size = size > 0 ? static_cast<std::size_t>(size) : 0;
    if (file.capacity < file.size + 1) {
        // Not cleared: fread fills it.
        file.bytes.reset(new unsigned char[file.size + 1]);
        file.capacity = file.size + 1;
    }
    const bool read = std::fread(file.bytes.get(), 1, file.size, stream) == file.size;
    std::fclose(stream);
    file.records.clear();
    file.types.clear();
    file.values.clear();
    std::size_t records = 0, values = 0;
    if (!read || !CountMainSection(file, records, values)) return false;
    file.records.reserve(records);
    file.types.reserve(values);
    file.values.reserve(values);
    return DecodeMainSection(file);
}

// The values of the records named "Key", counted, and their 64-bit values added up.
inline void AddKeys(const File& file, Totals& totals) {
    for (const Record& record : file.records) {
        if (file.NameOf(record) != "Key") continue;
        totals.keyValues += record.valueCount;
        for (std::uint32_t v = record.firstValue; v < record.firstValue + record.valueCount; ++v)
            if (file.types[v] == 'L') totals.keyTimes += file.values[v].integer;
    }
}

}  // namespace viz_plain_decode
