/*
 * Keeps an IoBuffer's storage, length and skipped front in step with two optional server sums.
 * Every change to the length goes through `tally`, and every change to `skipped` goes through
 * setSkipped, so the sums stay the totals over live buffers.
 */
#include "web/httpd/IoBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Adds the difference, not the new value, so the skipped tally always sums the current skipped
// counts: going from 40 to 0 takes 40 off.
void setSkipped(IoBuffer* buffer, int32_t skipped) {
    if (buffer->skippedTally != nullptr) {
        *buffer->skippedTally += skipped - buffer->skipped;
    }
    buffer->skipped = skipped;
}

}  // namespace

IoBuffer::~IoBuffer() {
    if (tally != nullptr) {
        *tally -= length;
    }
    if (skippedTally != nullptr) {
        *skippedTally -= skipped;
    }
    // The storage began `skipped` bytes before `bytes`, so that is the pointer the allocation
    // gave.
    std::free(bytes - skipped);
}

size_t bufferAppend(IoBuffer* buffer, const void* bytes, size_t length) {
    if (buffer == nullptr || length == 0) {
        return 0;
    }
    const size_t used = static_cast<size_t>(buffer->length);
    // The sizes are 32-bit: a buffer that would pass half of that range fails
    // to grow, like a failed allocation.
    if (length > static_cast<size_t>(INT32_MAX / 2) - used) {
        return 0;
    }
    // Reclaims the skipped front before growing. For example, with skipped 600, length 100,
    // capacity 1000 and 400 appended, 1100 ≥ 1000, so the 100 bytes move to the front and 500 <
    // 1000 then fits without growing.
    if (buffer->skipped > 0 && size_t(buffer->skipped) + used + length >= size_t(buffer->capacity)) {
        buffer->bytes -= buffer->skipped;
        std::memmove(buffer->bytes, buffer->bytes + buffer->skipped, used);
        setSkipped(buffer, 0);
    }
    // Growth only happens with skipped at 0 (otherwise the step above compacted, or the sum fit),
    // so `bytes` is the storage's start, as realloc needs.
    if (used + length >= static_cast<size_t>(buffer->capacity)) {
        // Doubles past the need: 100 held plus 50 appended asks for 300 bytes.
        const size_t capacity = (used + length) * 2;
        char* grown = static_cast<char*>(std::realloc(buffer->bytes, capacity));
        if (grown == nullptr) {
            return 0;
        }
        buffer->bytes = grown;
        buffer->capacity = static_cast<int32_t>(capacity);
    }
    std::memcpy(buffer->bytes + used, bytes, length);
    buffer->length = static_cast<int32_t>(used + length);
    if (buffer->tally != nullptr) {
        *buffer->tally += static_cast<int64_t>(length);
    }
    return length;
}

void bufferRemove(IoBuffer* buffer, size_t length) {
    const size_t used = static_cast<size_t>(buffer->length);
    const size_t removed = length < used ? length : used;
    if (buffer->tally != nullptr) {
        *buffer->tally -= static_cast<int64_t>(removed);
    }
    // Emptying rewinds to the storage's start, so later appends reuse the whole capacity without a
    // move.
    if (removed == used) {
        buffer->bytes -= buffer->skipped;
        setSkipped(buffer, 0);
        buffer->length = 0;
        return;
    }
    buffer->bytes += removed;
    setSkipped(buffer, buffer->skipped + static_cast<int32_t>(removed));
    buffer->length = static_cast<int32_t>(used - removed);
}

char* bufferDetach(IoBuffer* buffer, size_t* firstByte) {
    // Both sums drop these bytes here, since once the caller owns the storage no buffer counts
    // them.
    if (buffer->tally != nullptr) {
        *buffer->tally -= buffer->length;
    }
    char* storage = buffer->bytes - buffer->skipped;
    *firstByte = static_cast<size_t>(buffer->skipped);
    buffer->bytes = nullptr;
    buffer->length = 0;
    buffer->capacity = 0;
    setSkipped(buffer, 0);
    return storage;
}

void bufferFree(IoBuffer* buffer) {
    size_t firstByte = 0;
    std::free(bufferDetach(buffer, &firstByte));
}
