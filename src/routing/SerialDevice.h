#pragma once

#include <boost/system/error_code.hpp>

#include <cstdint>

// The Linux calls a serial port needs beyond what the event loop's serial port
// offers. They live apart from it because the kernel's own terminal structures
// (termios2) clash with the C library's <termios.h> that it includes.

// Marks the open device as ours alone: further opens fail as busy, so that a
// second reader cannot take half of the receiver's bytes.
boost::system::error_code claimSerialDevice(int handle);

// Clears the mark before the device is closed: it belongs to the device, not
// to the handle, and would otherwise outlive the handle for as long as anyone
// else holds the device, refusing our own reopen.
void releaseSerialDevice(int handle);

// Sets any speed the driver can make, standard or not, in both directions.
boost::system::error_code setSerialBaudRate(int handle, uint32_t rate);
