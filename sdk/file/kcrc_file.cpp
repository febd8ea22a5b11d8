/*
 * Computes and checks the CRC-32 trailer by reading the stream below again from position 0, chunk
 * by chunk. Close and IsValid share ComputeFileCrc, which puts the position back when it is done;
 * Close relies on that to write the trailer where the caller stood.
 */
#include "file/kcrc_file.h"

#include <algorithm>
#include <vector>

#include "file/kcrc32.h"

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

}  // namespace

KCrcFile::KCrcFile(std::int64_t startOffset, KChainedFile* next, int streamMode, bool ownsNext)
    : KChainedFile(startOffset, next, streamMode, ownsNext) {}

KCrcFile::~KCrcFile() = default;

std::uint32_t KCrcFile::ComputeFileCrc() {
    const int position = KChainedFile::Tell();
    KChainedFile::Seek(2, 0);
    const int size = KChainedFile::Tell();
    KChainedFile::Seek(0, 0);

    std::uint32_t crc = kCrc32Initial;
    std::size_t remaining = size > 0 ? static_cast<std::size_t>(size) : 0;
    std::vector<unsigned char> chunk(std::min(remaining, kChunkSize));
    while (remaining > 0) {
        const std::size_t read = KChainedFile::Read(chunk.data(), std::min(remaining, kChunkSize));
        // A stream that delivers less than its size ends the loop, and the register then covers
        // just the bytes read.
        if (read == 0) break;
        crc = KCrc32Update(crc, chunk.data(), read);
        remaining -= read;
    }
    KChainedFile::SetPosition(position);
    return crc;
}

void KCrcFile::Close() {
    if (GetStreamMode() == kWriting) {
        const std::uint32_t crc = ~ComputeFileCrc();
        // The top byte goes first: a CRC of 0x12345678 is written as 12 34 56 78.
        for (int shift = 24; shift >= 0; shift -= 8) {
            const unsigned char byte = static_cast<unsigned char>(crc >> shift);
            KChainedFile::Write(&byte, 1);
        }
    }
    KChainedFile::Close();
}

bool KCrcFile::IsValid() {
    return GetStreamMode() == kReading && ComputeFileCrc() == kCrc32Residue;
}
