#pragma once

#include <cstddef>
#include <cstdint>

// A byte buffer that doubles as it grows: one per direction of a connection.
struct IoBuffer {
    char* bytes = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;
    // When set, follows the length: every byte appended is added to it and
    // every byte removed or freed taken off (a server's sum over its
    // connections' send buffers).
    int64_t* tally = nullptr;

    IoBuffer() = default;
    IoBuffer(const IoBuffer&) = delete;
    IoBuffer& operator=(const IoBuffer&) = delete;
    ~IoBuffer();
};

// Appends `length` bytes and answers how many were appended: all of them, or 0
// when the buffer could not grow (the bytes are then dropped).
size_t bufferAppend(IoBuffer* buffer, const void* bytes, size_t length);

// Drops the first `length` bytes (all of them when the buffer holds fewer).
void bufferRemove(IoBuffer* buffer, size_t length);

// Drops every byte and gives the storage back.
void bufferFree(IoBuffer* buffer);
