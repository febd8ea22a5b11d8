#pragma once
// A walker over the records of a plain binary VIZ file, written for the tests from the record
// layout alone (not through the container), so that field order, value kinds and counts are seen
// exactly as they lie in the file.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace viz6_test {

struct Value {
    char mType = 0;
    std::int64_t mInt = 0;  // 'C', 'I', 'L'
    double mDouble = 0.0;   // 'F', 'D'
    std::string mText;      // 'S' (a Class::Name text joined again), 'R'
};

struct Record {
    std::string mName;
    std::vector<Value> mValues;
    std::vector<Record> mChildren;
    bool mHasBlock = false;

    // The children's names in order.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Record& child : mChildren) names.push_back(child.mName);
        return names;
    }
    const Record* Find(const std::string& name, int instance = 0) const {
        for (const Record& child : mChildren) {
            if (child.mName == name && instance-- == 0) return &child;
        }
        return nullptr;
    }
    int Count(const std::string& name) const {
        int count = 0;
        for (const Record& child : mChildren) count += child.mName == name ? 1 : 0;
        return count;
    }
    std::vector<std::int64_t> Ints() const {
        std::vector<std::int64_t> ints;
        for (const Value& value : mValues) ints.push_back(value.mInt);
        return ints;
    }
    std::string Text(std::size_t index = 0) const {
        return index < mValues.size() ? mValues[index].mText : std::string();
    }
};

// The whole file in one read: the tests are built unoptimised, where copying a large file a byte
// at a time through stream iterators costs seconds.
inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::vector<unsigned char> bytes;
    const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : 0;
    if (size <= 0) return bytes;
    bytes.resize(static_cast<std::size_t>(size));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), size);
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

class RecordWalker {
public:
    explicit RecordWalker(std::vector<unsigned char> bytes) : mBytes(std::move(bytes)) {}

    // The records of the block starting at the position, up to its null record; false when a
    // record runs past the file.
    bool ParseBlock(std::size_t& at, std::vector<Record>& records, int depth = 0) {
        if (depth > 64) return false;
        for (;;) {
            if (at + 13 > mBytes.size()) return false;
            const std::uint32_t end = U32(at);
            const std::uint32_t count = U32(at + 4);
            const std::uint32_t length = U32(at + 8);
            const std::size_t nameLength = mBytes[at + 12];
            if (end == 0) {
                at += 13;
                return true;
            }
            Record record;
            if (end > mBytes.size() || at + 13 + nameLength + length > end) return false;
            record.mName.assign(reinterpret_cast<const char*>(&mBytes[at + 13]), nameLength);
            std::size_t values = at + 13 + nameLength;
            const std::size_t valuesEnd = values + length;
            for (std::uint32_t i = 0; i < count; ++i) {
                if (!ParseValue(values, valuesEnd, record)) return false;
            }
            record.mHasBlock = valuesEnd < end;
            std::size_t child = valuesEnd;
            if (record.mHasBlock &&
                (!ParseBlock(child, record.mChildren, depth + 1) || child != end)) {
                return false;
            }
            records.push_back(std::move(record));
            at = end;
        }
    }

    std::uint32_t U32(std::size_t at) const {
        std::uint32_t v = 0;
        std::memcpy(&v, &mBytes[at], 4);
        return v;
    }
    const std::vector<unsigned char>& Bytes() const { return mBytes; }

private:
    bool ParseValue(std::size_t& at, std::size_t end, Record& record) {
        if (at >= end) return false;
        Value value;
        value.mType = static_cast<char>(mBytes[at++]);
        auto take = [&](std::size_t size, void* out) {
            if (at + size > end) return false;
            std::memcpy(out, &mBytes[at], size);
            at += size;
            return true;
        };
        switch (value.mType) {
            case 'C': {
                char c = 0;
                if (!take(1, &c)) return false;
                value.mInt = c;
                break;
            }
            case 'I': {
                std::int32_t v = 0;
                if (!take(4, &v)) return false;
                value.mInt = v;
                break;
            }
            case 'L':
                if (!take(8, &value.mInt)) return false;
                break;
            case 'F': {
                float v = 0.0f;
                if (!take(4, &v)) return false;
                value.mDouble = v;
                break;
            }
            case 'D':
                if (!take(8, &value.mDouble)) return false;
                break;
            case 'S':
            case 'R': {
                std::uint32_t n = 0;
                if (!take(4, &n) || at + n > end) return false;
                value.mText.assign(reinterpret_cast<const char*>(&mBytes[at]), n);
                at += n;
                const std::size_t zero = value.mText.find('\0');
                if (value.mType == 'S' && zero != std::string::npos && zero + 1 < n &&
                    value.mText[zero + 1] == '\x01') {
                    value.mText = value.mText.substr(zero + 2) + "::" + value.mText.substr(0, zero);
                }
                break;
            }
            default:
                return false;
        }
        record.mValues.push_back(value);
        return true;
    }

    std::vector<unsigned char> mBytes;
};

// The top level of the main section of a plain binary file: the records after the 27-byte header
// (the header extension is the first of them).
inline bool MainSection(const std::string& path, Record& top) {
    RecordWalker walker(ReadBytes(path));
    std::size_t at = 27;
    if (walker.Bytes().size() < at) return false;
    return walker.ParseBlock(at, top.mChildren);
}

}  // namespace viz6_test
