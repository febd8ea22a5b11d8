#pragma once
// KReadBuffer: room for the bytes of a file read whole into memory, left uninitialised for the
// read to fill. A large file's room is memory the system may back with huge pages: filled 4 KiB
// page by 4 KiB page, a file of some hundred megabytes costs more in page faults than its read.
//
// The rule, kept here: the room lasts until Allocate is called again, reset() or the end of the
// buffer; nothing else frees it.
#include <cstddef>

class KReadBuffer {
public:
    KReadBuffer() = default;
    ~KReadBuffer() { reset(); }
    KReadBuffer(const KReadBuffer&) = delete;
    KReadBuffer& operator=(const KReadBuffer&) = delete;
    KReadBuffer(KReadBuffer&& other) noexcept;
    KReadBuffer& operator=(KReadBuffer&& other) noexcept;

    // Room for size bytes (at least one), what was held released first. Throws std::bad_alloc,
    // holding nothing, when there is no room.
    unsigned char* Allocate(std::size_t size);
    void reset() noexcept;
    unsigned char* get() const noexcept { return mBytes; }

private:
    unsigned char* mBytes = nullptr;
    // The length of the mapping behind mBytes; 0 when they come from new[].
    std::size_t mMapped = 0;
};
