// TGA files made from the format's rules (the 18-byte header, an ID field,
// an optional colour map, pixels in blue, green, red(, alpha) order, plain
// or as run-length packets), for kestrane-encode's tests and the TGA fuzz
// target's seeds. Apart from the product's reader (convert/tga_read.h).
#pragma once

#include <cstdint>
#include <vector>

using TgaBytes = std::vector<uint8_t>;

struct TgaKind {
    int bits = 32;             // 24 or 32 (8 with grey)
    bool runLength = false;    // image type 10 (11 grey) instead of 2 (3)
    bool topDown = false;      // descriptor bit 5; else rows bottom up
    bool rightToLeft = false;  // descriptor bit 4
    bool grey = false;         // one byte a pixel: the picture's red
    int idLength = 0;          // bytes of ID field after the header
    int mapEntries = 0;        // a 24-bit colour map of this many entries, skipped by readers
    bool packetsCrossRows = true;  // run-length packets run on past row ends
};

// The file of a picture of w x h RGBA pixels, top row first.
TgaBytes TgaFile(const std::vector<uint8_t>& rgba, int w, int h, const TgaKind& kind);
