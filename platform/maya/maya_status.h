#pragma once

// Result of every Maya call and plug-in entry point.
class MStatus {
public:
    enum MStatusCode {
        kSuccess = 0,
        kFailure = 1,
        kInsufficientMemory = 2,
        kInvalidParameter = 3,
        kUnknownParameter = 5,
        kNotFound = 7,
    };

    MStatus() = default;
    MStatus(MStatusCode code) : code_(code) {}

    MStatusCode statusCode() const { return code_; }
    bool error() const { return code_ != kSuccess; }
    explicit operator bool() const { return code_ == kSuccess; }
    bool operator==(const MStatus& other) const { return code_ == other.code_; }
    bool operator!=(const MStatus& other) const { return code_ != other.code_; }
    bool operator==(MStatusCode code) const { return code_ == code; }
    bool operator!=(MStatusCode code) const { return code_ != code; }

    // The status's text, e.g. "(kFailure): Unexpected Internal Failure".
    const char* errorString() const;
    // Writes "<text>: <status text>" to the standard error stream (the host records it too).
    void perror(const char* text) const;

private:
    MStatusCode code_ = kSuccess;
};
