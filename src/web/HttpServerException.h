#pragma once

#include <stdexcept>
#include <string>

// The web server could not start; the program runs on without it.
class HttpServerException : public std::runtime_error {
public:
    explicit HttpServerException(const std::string& what) : std::runtime_error(what) {}
};
