#include "web/Base64.h"

#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/dataflow_exception.hpp>
#include <boost/archive/iterators/transform_width.hpp>

namespace {

bool inAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string base64Decode(const std::string& text) {
    using boost::archive::iterators::dataflow_exception;
    size_t length = text.size();
    for (int padding = 0; padding < 2 && length > 0 && text[length - 1] == '='; ++padding) {
        --length;
    }
    // The iterators take '=' for a zero and read past the end of a text whose
    // length leaves 1: both are refused before they run.
    if (length % 4 == 1) {
        throw dataflow_exception(dataflow_exception::invalid_base64_character);
    }
    for (size_t i = 0; i < length; ++i) {
        if (!inAlphabet(text[i])) {
            throw dataflow_exception(dataflow_exception::invalid_base64_character);
        }
    }
    using Decoder = boost::archive::iterators::transform_width<
        boost::archive::iterators::binary_from_base64<std::string::const_iterator>, 8, 6>;
    return std::string(Decoder(text.begin()), Decoder(text.begin() + static_cast<std::ptrdiff_t>(length)));
}
