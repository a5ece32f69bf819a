// Random bytes in random reads through the stream decoder: nothing may crash,
// leak or grow, and every message handed on must be a frame the outputs can write.
#include "codec/Crc.h"
#include "codec/Decoder.h"
#include "codec/ModesMessage.h"

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace {

class CheckingSink : public MessageSink {
public:
    void handleMessage(const boost::shared_ptr<ModesMessage>& message) override {
        const uint32_t n = message->length();
        if (message->source != location) __builtin_trap();
        switch (message->format) {
        case FormatCode::Beast:
        case FormatCode::Sbs10001:
        case FormatCode::Avr:
        case FormatCode::AvrMlat:
            if (n != 2 && n != 7 && n != 14) __builtin_trap();
            break;
        case FormatCode::Msg:
            // A raw SBS line: text for the "msg" outputs only, never a frame.
            buffer_.clear();
            if (n == 0 || message->synthesised || message->toBeast(buffer_)) __builtin_trap();
            return;
        case FormatCode::Bin:
            // A frame synthesised from an SBS line, with its parity in place.
            if (!message->synthesised || (n != 7 && n != 14)) __builtin_trap();
            checkSynthesisedParity(*message);
            break;
        default:
            __builtin_trap();  // nothing else comes out of a stream
        }
        buffer_.clear();
        if (!message->toBeast(buffer_) || !message->toSbsBinary(buffer_)) __builtin_trap();
        // An AVR line parses back to the same frame and clock.
        buffer_.clear();
        message->toAvrMlat(buffer_);
        ModesMessage back;
        if (!back.parse(FormatCode::AvrMlat, buffer_.data(), uint32_t(buffer_.size())) ||
            back.frame != message->frame || back.timestamp != message->timestamp) {
            __builtin_trap();
        }
        buffer_.clear();
        message->toAvr(buffer_);
        if (!back.parse(FormatCode::Avr, buffer_.data(), uint32_t(buffer_.size())) || back.frame != message->frame) {
            __builtin_trap();
        }
    }

    const ReceiverLocation* location = nullptr;

private:
    static void checkSynthesisedParity(const ModesMessage& message) {
        const uint8_t* f = message.frame.data();
        const uint32_t n = message.length();
        const uint32_t residual = modesCrcResidual(f, n);
        const int df = f[0] >> 3;
        if (df == 11 || df == 17 || df == 18) {
            if (residual != 0) __builtin_trap();
        } else if (df != 4 && df != 5 && df != 16) {
            __builtin_trap();
        } else if (residual == 0) {
            __builtin_trap();  // the address is never 0
        }
    }

private:
    std::vector<uint8_t> buffer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first two bytes choose the input kind and the way the reads cut the rest.
    const uint8_t options = data[0];
    std::minstd_rand random(data[1] + 1u);
    data += 2;
    size -= 2;
    const size_t longestRead = (options & 0x02) ? 1 : (options & 0x04) ? 16 : 1024;

    static boost::asio::io_context io;
    CheckingSink sink;
    {
        Decoder decoder(io, sink, "fuzz", (options & 0x08) != 0, "id");
        sink.location = &decoder.location();
        decoder.setSbsDetection((options & 0x01) != 0);
        decoder.start();
        size_t offset = 0;
        while (offset < size) {
            const size_t n = std::min<size_t>(1 + random() % longestRead, size - offset);
            decoder.decode(data + offset, int32_t(n));
            offset += n;
        }
        decoder.stop();
    }
    // The cancelled timer's completion runs now, so that nothing piles up between inputs.
    io.restart();
    io.poll();
    return 0;
}
