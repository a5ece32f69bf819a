#pragma once

#include <cstdint>

// Mode S parity (generator 0x1FFF409, most significant bit first, no reflection)
// of the first `count` bytes; a value in 0..0xFFFFFF.
uint32_t modesCrc24(const uint8_t* bytes, uint32_t count);

// The parity of all bytes but the last three, exclusive-or those three read
// big-endian: 0 for a clean DF11/17/18 frame, the address for an address/parity
// reply. 0 for fewer than 3 bytes.
uint32_t modesCrcResidual(const uint8_t* bytes, uint32_t count);

// The check of SBS binary framing: CRC-16/XMODEM (0x1021, register 0, no reflection).
uint16_t crc16Ccitt(const uint8_t* bytes, uint32_t count);

// Whether a frame of `length` bytes and downlink format `df` has the length its
// format needs and, given the frame's parity residual, passes the parity check
// that its format allows (clean DF17-19, an interrogator code of at most 0x7F
// in DF11): a receiver's frame rather than noise. A residual of 0 judges the
// length alone.
bool modesFrameAcceptable(uint32_t df, uint32_t length, uint32_t residual);
