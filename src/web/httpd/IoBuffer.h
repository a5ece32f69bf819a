#pragma once

#include <cstddef>
#include <cstdint>

// A byte buffer that doubles as it grows: one per direction of a connection.
// Bytes taken from the front are skipped, not moved: the rest moves to the
// front only when an append needs the room, so a large reply sent piece by
// piece is copied once, not once per piece.
struct IoBuffer {
    char* bytes = nullptr;  // the first byte held
    int32_t length = 0;
    int32_t capacity = 0;  // of the whole storage, skipped bytes included
    int32_t skipped = 0;   // bytes taken from the front: the storage starts at bytes - skipped
    // When set, follows the length: every byte appended is added to it and
    // every byte removed or freed taken off (a server's sum over its
    // connections' send buffers).
    int64_t* tally = nullptr;
    // When set, follows `skipped`: bytes taken from the front still take room
    // until the rest moves or the storage goes (a server's sum of the memory
    // its replies hold besides what waits).
    int64_t* skippedTally = nullptr;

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

// Hands the storage, bytes and all, to the caller, who frees it with
// std::free; the buffer is left empty. Answers the storage and the offset of
// the first byte in it.
char* bufferDetach(IoBuffer* buffer, size_t* firstByte);
