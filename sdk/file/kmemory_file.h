#pragma once
// KMemoryFile: the stream interface over a block of memory supplied by its creator, fixed in size
// or growable.
//
// The block always belongs to its creator and is never freed here. A growable block is enlarged
// with KMemoryRealloc, so it must come from the SDK's allocation hooks, and after a growing write
// the creator's pointer is stale: GetMemoryBuffer gives back the current block and its size.
// A stream without block counts as closed. The open operations of KFile are inherited and attach
// no block.
#include <cstdint>

#include "file/kfile.h"

class KMemoryFile : public KFile {
public:
    KMemoryFile();
    ~KMemoryFile() override;

    // Attaches block (size bytes) at position 0, replacing any block attached before; a null
    // block, or one larger than positions can address (2 GiB), is refused and changes nothing.
    virtual bool SetBuffer(void* block, std::uint32_t size, bool growable);
    // A memory stream cannot be opened by name: always false.
    virtual bool OpenNamed(KString path, KString mode);
    virtual bool OpenNamed(KString path);

    // Detaches the block (not freed); the growable flag stays.
    void Close() override;
    std::size_t Read(void* buffer, std::size_t count) override;
    // Copies up to capacity - 1 bytes, stopping after a "\n"; at the end of the stream the text
    // is empty (not null). Null for a null buffer, a capacity below 1 or no block.
    char* ReadString(char* buffer, int capacity) override;
    // All-or-nothing reads in the processor's order; the swap flag has no effect here. When
    // fewer bytes remain they answer 0 and leave the position alone.
    std::uint32_t ReadUInt32(std::uint32_t& value, bool swap) override;
    std::int32_t ReadInt32(std::int32_t& value, bool swap) override;
    std::uint16_t ReadUInt16(std::uint16_t& value, bool swap) override;
    std::int16_t ReadInt16(std::int16_t& value, bool swap) override;
    char ReadChar(char& value) override;
    unsigned char ReadUChar(unsigned char& value) override;
    // Past the end, a growable block grows by the larger of its size and the missing bytes + 1;
    // a fixed block takes what fits. When growing fails the old block stays, what fits is
    // written and Error reports the failure.
    std::size_t Write(const void* buffer, std::size_t count) override;
    bool WriteAt(int position, const void* buffer, std::size_t count) override;
    // Targets outside 0 to size are clamped to it.
    void Seek(int origin, int offset) override;
    int Tell() const override;
    // Positions outside 0 to size are ignored.
    void SetPosition(int position) override;
    bool IsOpen() const override;
    // Non-zero after a failed growth, until ClearError.
    int Error() const override;
    void ClearError() override;
    bool EndOfFile() const override;
    void Printf(const char* format, ...) override TREVANE_PRINTF_FORMAT(2, 3);
    void* GetMemoryBuffer(int& size) override;

private:
    // The copy routine behind every read: min(count, remaining) bytes, or with allOrNothing
    // nothing at all when fewer than count remain.
    std::size_t ReadBytes(void* destination, std::size_t count, bool allOrNothing);
    template <typename Value>
    Value ReadValue(Value& value);
    // Makes room for count bytes at the position; answers how many fit afterwards.
    std::size_t Reserve(std::size_t count);

    unsigned char* mBlock = nullptr;
    std::uint32_t mSize = 0;
    std::uint32_t mPosition = 0;
    bool mGrowable = false;
    bool mGrowthFailed = false;
};
