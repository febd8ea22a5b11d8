#pragma once
// The floor of the VIZ 6 read benchmarks' animated case: the file's bytes freaded into memory and
// every value of every record of its main section decoded by a plain loop over the bytes (record
// header, name, typed values; numbers added up, texts counted), with nothing of the container.
// The values of the records named "Key" are also counted and their 64-bit values (the key times)
// added up, for the check against the scene the reader made.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace viz_plain_decode {

struct Totals {
    double numbers = 0.0;
    long long texts = 0;
    long long keyValues = 0;
    long long keyTimes = 0;
};

template <class T>
T Load(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Decodes the values of one record; false when a value is of no known type or reaches past end.
inline bool DecodeValues(const unsigned char* at, const unsigned char* end, std::uint32_t count,
                         bool key, Totals& totals) {
    for (std::uint32_t v = 0; v < count; ++v) {
        if (at >= end) return false;
        const unsigned char type = *at++;
        switch (type) {
            case 'C': totals.numbers += at[0]; at += 1; break;
            case 'I': totals.numbers += Load<std::int32_t>(at); at += 4; break;
            case 'F': totals.numbers += Load<float>(at); at += 4; break;
            case 'D': totals.numbers += Load<double>(at); at += 8; break;
            case 'L': {
                const std::int64_t value = Load<std::int64_t>(at);
                totals.numbers += static_cast<double>(value);
                if (key) totals.keyTimes += value;
                at += 8;
                break;
            }
            case 'S':
            case 'R': {
                const std::uint32_t n = Load<std::uint32_t>(at);
                totals.texts += n;
                at += 4 + static_cast<std::size_t>(n);
                break;
            }
            default: return false;
        }
        if (key) ++totals.keyValues;
    }
    return at <= end;
}

// The main section of a little-endian binary file, record after record in file order (a record's
// sub-block follows its values); it ends at its top level's null record.
inline bool DecodeMainSection(const unsigned char* bytes, std::size_t size, Totals& totals) {
    std::size_t at = 27;  // the header
    int depth = 0;
    const unsigned char* end = bytes + size;
    while (at + 13 <= size) {
        const unsigned char* record = bytes + at;
        const std::uint32_t recordEnd = Load<std::uint32_t>(record);
        if (recordEnd == 0) {  // a null record closes a block, or the section at the top
            if (depth == 0) return true;
            --depth;
            at += 13;
            continue;
        }
        const std::uint32_t count = Load<std::uint32_t>(record + 4);
        const std::uint32_t length = Load<std::uint32_t>(record + 8);
        const std::size_t nameLength = record[12];
        const unsigned char* values = record + 13 + nameLength;
        if (values + length > end) return false;
        const bool key = nameLength == 3 && std::memcmp(record + 13, "Key", 3) == 0;
        if (!DecodeValues(values, values + length, count, key, totals)) return false;
        at = static_cast<std::size_t>(values + length - bytes);
        if (recordEnd > at) ++depth;  // a sub-block follows
    }
    return false;
}

// fread of the whole file, then the decoding; false when either fails.
inline bool ReadAndDecode(const std::string& path, Totals& totals) {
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
    return read && DecodeMainSection(bytes.get(), count, totals);
}

}  // namespace viz_plain_decode
