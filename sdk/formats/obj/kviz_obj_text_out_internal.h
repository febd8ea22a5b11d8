#pragma once
// Text output of the OBJ writer: lines gathered in a buffer and handed to the stream in large
// writes. Reals print as "%lf" does (fixed, six decimals), indexes as "%d"; "\n" ends a line on
// every platform. The first failed write is remembered.

#include <cstdio>
#include <string>
#include <string_view>

class ObjTextOut {
public:
    ObjTextOut() { mBuffer.reserve(kFlushSize + 512); }
    ObjTextOut(const ObjTextOut&) = delete;
    ObjTextOut& operator=(const ObjTextOut&) = delete;

    // Later text goes to the stream; null drops it.
    void SetStream(std::FILE* stream) { mStream = stream; }

    ObjTextOut& Text(std::string_view text) {
        mBuffer.append(text);
        return Written();
    }
    ObjTextOut& Char(char c) {
        mBuffer.push_back(c);
        return Written();
    }
    ObjTextOut& Real(double value);
    ObjTextOut& Integer(long long value);

    // Hands the buffer to the stream; false once any write has failed.
    bool Flush();
    bool Failed() const { return mFailed; }

private:
    static constexpr std::size_t kFlushSize = 1 << 20;

    ObjTextOut& Written() {
        if (mBuffer.size() >= kFlushSize) Flush();
        return *this;
    }

    std::FILE* mStream = nullptr;
    std::string mBuffer;
    bool mFailed = false;
};
