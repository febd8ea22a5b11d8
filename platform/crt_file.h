#pragma once
// File-size control of the C runtime: the descriptor behind a stream and changing a file's size.
#include <cstdio>

// The descriptor of an open stream; -1 for null.
int _fileno(std::FILE* stream);
// Sets the size of the file open on descriptor: cut, or extended with zero bytes. 0 on success,
// -1 on failure (a bad descriptor, a negative size).
int _chsize(int descriptor, long size);
