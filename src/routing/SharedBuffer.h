#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

// One encoded message (or FATSV line) as the outputs receive it: encoded once
// per format by the hub and shared, never changed, by every output and by
// every write in flight that carries it.
using SharedBuffer = boost::shared_ptr<std::vector<uint8_t>>;
