// Little-endian fields at any byte position. Texture, palette and bitmap
// headers put their multi-byte values wherever the layout says, so they
// are read and written a byte at a time: no alignment is assumed and the
// host's byte order never shows.
#pragma once

#include <cstdint>

inline uint32_t ReadLe16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

inline uint32_t ReadLe32(const uint8_t* p) {
    return ReadLe16(p) | ReadLe16(p + 2) << 16;
}

// The low `bytes` bytes of a field (1 to 4), as a block shorter than its
// field stores them.
inline uint32_t ReadLeBytes(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The low 16 or 32 bits of v; higher bits are dropped.
inline void WriteLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void WriteLe32(uint8_t* p, uint32_t v) {
    WriteLe16(p, v);
    WriteLe16(p + 2, v >> 16);
}
