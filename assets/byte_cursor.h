// The one way the readers take bytes from a file held in memory: every read
// is checked against the bytes left, takes its whole value or nothing, and
// the position never passes the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace mode13 {

// Little-endian values at p, for a caller that has checked that the bytes
// are there (a list whose length was checked against the bytes left as a
// whole): the cursor's reads below take theirs the same way.
inline uint16_t u16le_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t u32le_at(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline float f32le_at(const uint8_t* p) {
    // The bits as they are (memcpy, not std::bit_cast, which the libc++ of
    // Debian's emscripten lacks).
    const uint32_t bits = u32le_at(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct ByteCursor {
    std::span<const uint8_t> bytes;
    size_t position = 0;

    size_t left() const { return bytes.size() - position; }
    bool at_end() const { return position >= bytes.size(); }

    // The next byte without moving on.
    bool peek_u8(uint8_t& value) const {
        if (left() < 1) {
            return false;
        }
        value = bytes[position];
        return true;
    }

    // The bytes not yet read.
    std::span<const uint8_t> rest() const { return bytes.subspan(position); }

    bool read_u8(uint8_t& value) {
        if (left() < 1) {
            return false;
        }
        value = bytes[position];
        position += 1;
        return true;
    }

    bool read_u16le(uint16_t& value) {
        if (left() < 2) {
            return false;
        }
        value = u16le_at(bytes.data() + position);
        position += 2;
        return true;
    }

    bool read_u32le(uint32_t& value) {
        if (left() < 4) {
            return false;
        }
        value = u32le_at(bytes.data() + position);
        position += 4;
        return true;
    }

    bool read_f32le(float& value) {
        if (left() < 4) {
            return false;
        }
        value = f32le_at(bytes.data() + position);
        position += 4;
        return true;
    }

    // The next byte, or past_end once the bytes are used up (the position
    // then stays at the end).
    uint8_t next_or(uint8_t past_end) {
        uint8_t value;
        return read_u8(value) ? value : past_end;
    }

    // Moves to the given offset, or to the end when it lies beyond.
    void seek(size_t offset) { position = offset < bytes.size() ? offset : bytes.size(); }

    // Moves forward by count bytes, or to the end when fewer are left.
    void skip(uint64_t count) { position += count < left() ? static_cast<size_t>(count) : left(); }
};

}  // namespace mode13
