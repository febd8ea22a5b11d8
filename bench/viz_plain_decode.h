#pragma once
// The floor of the VIZ 6 read benchmarks' animated case: the file's bytes freaded into memory and
// decoded, as a minimal reader of the container would, into the values the file holds: the main
// section's records in a tree (each with its name, its typed values and the records of its
// sub-block), numbers as numbers and texts as strings, with nothing else of the container (no
// name tables, no cursors, no checks beyond the bounds). The reader's check walks the tree
// afterwards, untimed: the values of the records named "Key" counted and their 64-bit values (the
// key times) added up.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace viz_plain_decode {

// One typed value: the type byte of the file and a number (ints and chars in integer, reals in
// real) or, for texts and raw bytes, the index of its string in the record's texts.
struct Value {
    char type = 0;
    union {
        std::int64_t integer = 0;
        double real;
    };
};

struct Record {
    std::string name;
    std::vector<Value> values;
    std::vector<std::string> texts;
    std::vector<Record> children;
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

// Decodes the values of one record into it; false when a value is of no known type or reaches
// past end.
inline bool DecodeValues(const unsigned char* at, const unsigned char* end, std::uint32_t count,
                         Record& record) {
    record.values.resize(count);
    for (Value& value : record.values) {
        if (at >= end) return false;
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
                value.integer = static_cast<std::int64_t>(record.texts.size());
                record.texts.emplace_back(reinterpret_cast<const char*>(at + 4), n);
                at += 4 + static_cast<std::size_t>(n);
                break;
            }
            default: return false;
        }
    }
    return at <= end;
}

// The main section of a little-endian binary file, record after record in file order (a record's
// sub-block follows its values), into the children of root; it ends at its top level's null
// record.
inline bool DecodeMainSection(const unsigned char* bytes, std::size_t size, Record& root) {
    std::size_t at = 27;  // the header
    const unsigned char* end = bytes + size;
    // The open blocks, innermost last: a block is only added to while it is innermost, so these
    // stay where they are.
    std::vector<Record*> open{&root};
    while (at + 13 <= size) {
        const unsigned char* header = bytes + at;
        const std::uint32_t recordEnd = Load<std::uint32_t>(header);
        if (recordEnd == 0) {  // a null record closes a block, or the section at the top
            if (open.size() == 1) return true;
            open.pop_back();
            at += 13;
            continue;
        }
        const std::uint32_t count = Load<std::uint32_t>(header + 4);
        const std::uint32_t length = Load<std::uint32_t>(header + 8);
        const std::size_t nameLength = header[12];
        const unsigned char* values = header + 13 + nameLength;
        if (values + length > end) return false;
        Record& record = open.back()->children.emplace_back();
        record.name.assign(reinterpret_cast<const char*>(header + 13), nameLength);
        if (!DecodeValues(values, values + length, count, record)) return false;
        at = static_cast<std::size_t>(values + length - bytes);
        if (recordEnd > at) open.push_back(&record);  // a sub-block follows
    }
    return false;
}

// fread of the whole file, then the decoding into root; false when either fails.
inline bool ReadAndDecode(const std::string& path, Record& root) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    const std::size_t count = size > 0 ? static_cast<std::size_t>(size) : 0;
    // Not cleared: fread fills it.
    const std::unique_ptr<unsigned char[]> bytes(new unsigned char[count + 1]);
    const bool read = std::fread(bytes.get(), 1, count, file) == count;
    std::fclose(file);
    return read && DecodeMainSection(bytes.get(), count, root);
}

// The values of the records named "Key" under record, counted, and their 64-bit values added up.
inline void AddKeys(const Record& record, Totals& totals) {
    for (const Record& child : record.children) {
        if (child.name == "Key") {
            totals.keyValues += static_cast<long long>(child.values.size());
            for (const Value& value : child.values) {
                if (value.type == 'L') totals.keyTimes += value.integer;
            }
        }
        AddKeys(child, totals);
    }
}

}  // namespace viz_plain_decode
