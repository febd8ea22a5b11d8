#pragma once
// DxfPairWriter: writes DXF group pairs to a stream through a buffer of its own. The code line
// holds the code right-aligned in three characters; integer values are written after three
// blanks (or one, where the format asks for it), reals as "%lf" does (fixed, six decimals), texts
// as they are. Every line ends with "\n". The first failed write is remembered.

#include <cstdio>
#include <string>
#include <string_view>

struct DxfTextPair {
    int mCode;
    const char* mValue;
};

class DxfPairWriter {
public:
    DxfPairWriter() { mBuffer.reserve(kFlushSize + 512); }
    DxfPairWriter(const DxfPairWriter&) = delete;
    DxfPairWriter& operator=(const DxfPairWriter&) = delete;

    // Later text goes to the stream; null drops it.
    void SetStream(std::FILE* stream) { mStream = stream; }

    void Text(int code, std::string_view value);
    // A run of fixed pairs.
    template <std::size_t N>
    void Texts(const DxfTextPair (&pairs)[N]) {
        for (const DxfTextPair& pair : pairs) Text(pair.mCode, pair.mValue);
    }
    // "   %d".
    void Integer(int code, long long value) { Number(code, "   ", value); }
    // " %d".
    void ShortInteger(int code, long long value) { Number(code, " ", value); }
    // "%lf".
    void Real(int code, double value);

    // Hands the buffer to the stream; false once any write has failed.
    bool Flush();

private:
    static constexpr std::size_t kFlushSize = 1 << 20;

    void Code(int code);
    void Number(int code, const char* blanks, long long value);
    void LineWritten() {
        mBuffer.push_back('\n');
        if (mBuffer.size() >= kFlushSize) Flush();
    }

    std::FILE* mStream = nullptr;
    std::string mBuffer;
    bool mFailed = false;
};
