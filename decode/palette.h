// Palette files for index textures, read from untrusted bytes, and the
// mapping of 4-bit and 8-bit indices to RGBA through a bank of a palette.
//
// Three kinds, told apart by their first bytes:
//
//   "PVPL" block, little-endian:
//     offset 0   "PVPL"
//     offset 4   32-bit length of the block after these 8 bytes
//     offset 8   colour encoding: 0 = 1-5-5-5, 1 = 5-6-5, 2 = 4-4-4-4
//                (16-bit entries), 6 = 8-8-8-8 (one 32-bit word
//                A << 24 | R << 16 | G << 8 | B)
//     offset 9   5 bytes not used
//     offset 14  16-bit entry count
//     offset 16  the entries
//   The block must hold its entries and lie wholly inside the file; bytes
//   after it are ignored. 16-bit entries expand as texels of the same
//   layout do (decode/rgba.h).
//
//   JASC: the lines "JASC-PAL", "0100", the count, then that many "R G B"
//   lines; lines after them are ignored.
//   GIMP: the line "GIMP Palette", then "R G B [name]" lines, with "Name:"
//   and "Columns:" lines, "#" comments and blank lines anywhere.
//   Both: LF or CRLF line ends, values 0 to 255 in decimal separated by
//   spaces or tabs, alpha 255; a UTF-8 byte order mark before the first
//   line is skipped.
//
// Every kind holds 1 to kPaletteMaxEntries colours; anything else is
// refused. A text palette is at most kTextPaletteMaxBytes long, and a
// "PVPL" block needs at most kPvplMaxBytes of its file, so no palette file
// is read further than that. Nothing here includes a platform header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/rgba.h"

enum { kPaletteMaxEntries = 65536 };

// The header and 65535 entries of 4 bytes: the most of a "PVPL" file that
// its block can use, however long the file and its length field.
constexpr size_t kPvplMaxBytes = 16 + 65535 * 4;
// Room for kPaletteMaxEntries named colour lines and comments.
constexpr size_t kTextPaletteMaxBytes = size_t{4} << 20;
// The first bytes of a file that tell its kind.
constexpr size_t kPaletteKindBytes = 4;

enum PaletteKind { PaletteNone, PalettePvpl, PaletteJasc, PaletteGimp };

struct Palette {
    PaletteKind kind = PaletteNone;
    std::vector<Rgba> entries;  // 1 to kPaletteMaxEntries after a successful read
};

enum PaletteError {
    PaletteOk,
    PaletteNotPalette,        // none of the three headers
    PaletteEndsEarly,         // the data stops before the block or the count of lines does
    PaletteUnknownEncoding,   // a "PVPL" colour encoding other than 0, 1, 2, 6
    PaletteBadBlockLength,    // a "PVPL" length too short for its entries
    PaletteBadVersion,        // a JASC second line other than "0100"
    PaletteBadNumber,         // a count or value that is not a decimal number
    PaletteValueTooLarge,     // a colour value above 255
    PaletteBadLine,           // a colour line without exactly R G B (JASC) or at least R G B (GIMP)
    PaletteEmpty,             // no colours
    PaletteTooManyColours,    // more than kPaletteMaxEntries
    PaletteTooLarge,          // a text palette longer than kTextPaletteMaxBytes
};

struct PaletteStatus {
    PaletteError error = PaletteOk;
    int line = 0;  // 1-based line of a text palette where the fault lies; 0 for none
};

// Reads a palette of any of the three kinds from data[0..size). On success
// fills *out and returns error PaletteOk; otherwise *out is left with kind
// PaletteNone and no entries. The bytes are only read, never past `size`.
PaletteStatus ReadPalette(const uint8_t* data, size_t size, Palette* out);

// The same for a file of `fileSize` bytes of which only the first `size`
// are at hand: as many as PaletteBytesToRead asks for. The verdict is the
// one ReadPalette gives for the whole file.
PaletteStatus ReadPaletteHead(const uint8_t* data, size_t size, uint64_t fileSize, Palette* out);

// How many of a palette file's first bytes ReadPaletteHead needs, from its
// first min(fileSize, kPaletteKindBytes) bytes: at most kPvplMaxBytes of a
// "PVPL" file, the whole of a text palette, and nothing more of a file too
// long to be one.
uint64_t PaletteBytesToRead(const uint8_t* first, uint64_t fileSize);

// One line without a line end, such as "ends early" or "line 7: colour value
// above 255", for messages of the form "FILE: REASON".
std::string PaletteStatusText(const PaletteStatus& status);

// ---- Indices to colours ------------------------------------------------------

// The colours of every index of a 4-bit or 8-bit texture through one bank:
// index i reads palette entry i + 16 * bank (4-bit) or i + 256 * bank
// (8-bit). An entry past the palette's end is (0, 0, 0, 0) and marked
// missing. Without a palette, index v is grey (v * 17 for 4-bit, v for 8-bit)
// and opaque.
struct IndexColours {
    Rgba colour[256];
    uint8_t missing[256];  // 1 where the entry lies past the palette's end
    uint32_t mask;         // 15 or 255: the index bits MapIndices keeps
};

// indexBits is 4 or 8 (anything but 4 counts as 8); palette may be null.
void BuildIndexColours(IndexColours* out, int indexBits, uint32_t bank, const Palette* palette);

// out[i] = colour of indices[i] for i < count (each index masked to the
// table's width). Returns how many of them lay past the palette's end.
uint64_t MapIndices(const IndexColours& colours, const uint8_t* indices, size_t count, Rgba* out);
