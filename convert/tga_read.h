// Truevision TGA pictures, the third kind ReadImage (convert/png.h) reads.
// Debian has no library for them, so this reader is the project's own,
// written for untrusted files: the sides are checked against the image
// limits before anything is allocated, and every read is bounded by the
// bytes present.
//
// The file: an 18-byte header (little-endian)
//   0   length of the ID field that follows the header
//   1   colour map type: 0 none, 1 a map follows the ID field
//   2   image type: 2 true colour, 3 grey, 10 and 11 the same run-length
//       encoded; 1 and 9 (colour-mapped) are not read
//   3   first map entry (2 bytes), 5 map length (2), 7 bits an entry (1)
//   8   x and y origin (2 + 2), 12 width (2), 14 height (2)
//   16  bits a pixel: 24 or 32 for true colour, 8 for grey
//   17  descriptor: bits 0-3 alpha bits, bit 4 rows right to left, bit 5
//       rows top down (else bottom up)
// then the ID field, the colour map (skipped when present), and the pixels
// in blue, green, red(, alpha) order. Run-length data is a stream of
// packets, each a count byte c then either one pixel repeated (c & 0x7F) + 1
// times (c & 0x80 set) or (c & 0x7F) + 1 pixels; a packet may run on from
// one row into the next, as the first TGA version allowed, but not past the
// last pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/png.h"

// The header's sides when the bytes begin a TGA header this reader takes
// (a known image type and depth); false otherwise.
bool StatedTgaSize(const uint8_t* data, size_t size, int* width, int* height);

// Whether the first bytes look like a TGA header of any image type (the
// format has no signature): ReadImage's last guess.
bool LooksLikeTga(const uint8_t* data, size_t size);
// Whether they may begin one, as far as they go: a colour map type of 0 or
// 1 (byte 1) and a colour-mapped, true-colour or grey image type, plain or
// run-length (byte 2); the other bytes of a header take any value.
bool MayBeginTga(const uint8_t* data, size_t size);

// Reads the picture into *out (ImageOk only: pixels taken with malloc);
// ImageUnsupportedTga for colour-mapped and other depths, ImageEndsEarly for
// data cut short, ImageDamaged for a packet past the last pixel.
ImageResult ReadTga(const uint8_t* data, size_t size, RgbaImage* out);
