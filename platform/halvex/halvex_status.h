#pragma once

// Result of every host call and plug-in callback: 0 is success.
namespace Halvex {

// Kept trivial so that callbacks exported with C linkage can return it.
struct CStatus {
    enum Code : unsigned { OK = 0, Fail = 0x80004005u };

    unsigned code;

    CStatus() = default;
    constexpr CStatus(unsigned value) : code(value) {}
    constexpr bool Succeeded() const { return code == OK; }
    constexpr bool operator==(const CStatus& other) const { return code == other.code; }
};

}  // namespace Halvex
