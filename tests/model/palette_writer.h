// Writes palette files of the three kinds decode/palette.h reads: for the
// sample palettes, the tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/rgba.h"

// A "PVPL" block whose length covers exactly its entries. Encodings 0, 1, 2
// store the low 16 bits of each word, 6 the whole word
// (A << 24 | R << 16 | G << 8 | B); any other encoding is written as given,
// with 2-byte entries. The count field keeps the low 16 bits of the size.
std::vector<uint8_t> EncodePvplPalette(int encoding, const std::vector<uint32_t>& entries);

// "JASC-PAL" text with CRLF line ends, as Paint Shop Pro writes it; alpha is
// not stored.
std::vector<uint8_t> EncodeJascPalette(const std::vector<Rgba>& colours);

// "GIMP Palette" text with LF line ends, a "Name:" line, "Columns: 16" and
// a comment, each colour named by its index.
std::vector<uint8_t> EncodeGimpPalette(const std::vector<Rgba>& colours, const std::string& name);
