#pragma once
// KCrcFile: a chain layer that ends the stream it writes with a CRC-32 trailer and checks that
// trailer when it reads.
//
// Trailer: 4 bytes after the data, the CRC-32/BZIP2 of all bytes before it, most significant byte
// first. The layer writes it in Close, so a stream written through it must be closed explicitly
// and opened for reading and writing (mode number 2), since the CRC is taken by reading the whole
// stream back.
#include <cstdint>

#include "file/kchained_file.h"

class KCrcFile : public KChainedFile {
public:
    KCrcFile(std::int64_t startOffset, KChainedFile* next, int streamMode, bool ownsNext);
    ~KCrcFile() override;

    // In writing mode, appends the trailer at the current position before closing.
    void Close() override;

    // True in reading mode when the whole stream, trailer included, leaves the CRC register at
    // its residue: the data are those the trailer was written for. False for damaged data, a
    // stream without trailer and a layer not reading, alike.
    bool IsValid();
    // The CRC register over every byte of the stream below (not complemented); the position is
    // kept.
    std::uint32_t ComputeFileCrc();
};
