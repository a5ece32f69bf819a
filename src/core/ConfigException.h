#pragma once

#include <stdexcept>

// Thrown right after a configuration error has been logged; carries no text of its own.
class ConfigException : public std::runtime_error {
public:
    ConfigException() : std::runtime_error("") {}
};
