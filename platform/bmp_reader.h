// Reading Windows bitmap files from a byte buffer, for LoadImageW.
//
// Uncompressed (BI_RGB) bitmaps of 24, 8 and 4 bits a pixel, bottom-up or
// top-down. Every read goes through a bounds check, so no file can make the
// reader look outside the buffer. At 8 and 4 bits the colour table is read
// as Windows' loader reads it: biClrUsed entries, or 2^bits when that is 0,
// starting right after the info header whatever bfOffBits says; table bytes
// past the end of the file read as 0. The pixel rows start at bfOffBits and
// must lie inside the file. An index past the table is black.
//
// Bitmaps wider or taller than an X pixmap can be (32767), or of more than
// kMaxBitmapPixels pixels, are refused before anything is allocated; so is a
// bitmap whose pixels cannot be had from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

const int kMaxBitmapSide = 32767;
const uint64_t kMaxBitmapPixels = uint64_t{1} << 26;  // 256 MiB of pixels

struct ParsedBitmap {
    int width = 0;
    int height = 0;
    std::unique_ptr<uint32_t[]> pixels;  // 0x00RRGGBB, top row first, width x height
};

// Fills *out and returns true for a bitmap it can read; returns false and
// leaves *out empty (no pixels) for anything else.
bool ParseBitmapFile(const uint8_t* data, size_t size, ParsedBitmap* out);
