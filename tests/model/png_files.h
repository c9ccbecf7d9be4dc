// PNG files made chunk by chunk from the format's rules (signature,
// chunks of length, type, body and CRC, zlib image data of filtered rows,
// Adam7 passes), for the PNG readers' tests, kestrane-encode's and the
// image fuzzers' seeds: any kind, depth and chunk order, damaged or not.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

using PngBytes = std::vector<uint8_t>;

// One chunk: length, type, body, CRC of type and body.
PngBytes PngChunk(const char* type, const PngBytes& body);
PngBytes PngIhdr(uint32_t w, uint32_t h, uint8_t depth = 8, uint8_t colourType = 6,
                 uint8_t interlace = 0);
PngBytes PngZlib(const PngBytes& raw);
// The signature, then the chunks as given (no IEND is added).
PngBytes PngFile(std::initializer_list<PngBytes> chunks);

struct PngKind {
    uint32_t width, height;
    int depth, colourType, interlace;
};

// Samples a pixel of a colour type holds: 1 (grey, index), 2, 3 or 4.
int PngChannels(int colourType);

// The image data before compression: for each pass (the seven of Adam7
// when interlaced, else the whole picture), each of its rows as filter
// byte 0 and the samples sample(x, y, channel) packed at the kind's depth,
// most significant bits first, 16-bit samples big-endian.
PngBytes PngRows(const PngKind& kind, const std::function<uint32_t(uint32_t, uint32_t, int)>& sample);
