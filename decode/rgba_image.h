// A texture's texels as 8-bit RGBA at full range, for outputs that keep the
// texture's own alpha (PNG). Unlike the bitmap rows, the image is top row
// first, 4 bytes a pixel, rows packed, and index textures are shown through
// their palette (or as grey levels, see BuildIndexColours).
//
// The layout, the passes and every offset come from the texture's plan;
// nothing here decides them again. Only the colour pass matters: the mask
// and the colour key belong to the bitmap. Where the bitmap is left black
// (no decoder, a PixelFormat without a colour row, a layout that does not
// decode that PixelFormat) every pixel is opaque black.
#pragma once

#include <cstdint>

#include "decode/decode.h"
#include "decode/palette.h"
#include "decode/rgba.h"

// Fills out[0 .. width * height) for a plan whose check is TextureFits (any
// other plan gives opaque black). `indexColours` maps the indices of
// PixelFormats 5 and 6 and may be null for the other formats (an index
// texture without it comes out grey). Returns how many texels read an entry
// marked missing.
uint64_t DecodeRgba(const TexturePlan& plan, const TextureHeader* header,
                    const IndexColours* indexColours, Rgba* out);
// The same for rows [firstRow, firstRow + rowCount) of the image alone (cut
// to the image's height), into out[0 .. width * rows): pixel for pixel what
// DecodeRgba gives there, so that a large image can be taken a band at a
// time. A vector-quantised band may start or end inside a row of blocks.
uint64_t DecodeRgbaRows(const TexturePlan& plan, const TextureHeader* header,
                        const IndexColours* indexColours, int firstRow, int rowCount, Rgba* out);

// YUV 4:2:2 in the plan's layout (decode/yuv.cpp): opaque colours of rows
// [firstRow, endRow), top row first, into out[0 .. width * rows), for a
// plan that fits and decodes.
void DecodeYuvRgba(const TexturePlan& plan, const TextureHeader* header, int firstRow, int endRow, Rgba* out);
