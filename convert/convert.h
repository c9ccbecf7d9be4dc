// Kestrane texture conversion: a PVR texture file in, an uncompressed
// bottom-up Windows bitmap out.
//
// The conversion reads the whole file, steps over an optional "GBIX" block
// (its 32-bit body length at offset 4), requires "PVRT" behind it, asks
// decode/ for the texture's plan (which checks that both decoding passes
// stay inside the file and inside the decoders' limits), takes the bitmap's
// buffer, decodes the image into it, keyed or opaque, and writes the
// bitmap: a 14-byte file header, a 40-byte info header and the pixel rows,
// with no colour table at any depth. Bytes no decoder writes (row fill,
// layouts without a decoder) come out as 0, never as heap contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decode/decode.h"
#include "platform/platform.h"

enum ConvertResult {
    ConvertOk,
    ConvertCannotOpen,     // the source cannot be opened
    ConvertCannotRead,     // its length cannot be had, or reading it failed
    ConvertTooLarge,       // file of 2 GiB or more, or pixel rows beyond kMaxImageBytes
    ConvertNotTexture,     // no "PVRT" header where one must be
    ConvertTruncated,      // the data ends before the texture does
    ConvertUnsupported,    // dimensions outside what the layout's decoder handles
    ConvertNoMemory,       // a buffer cannot be had
    ConvertCannotWrite,    // the output cannot be created or written
    ConvertEmptyImage,     // PNG: a side of 0, and no PNG holds no pixels
    ConvertBadPalette,     // PNG: the index texture's palette cannot be read or is malformed
    ConvertReplacesRead,   // the output would replace a file the run reads (convert/read_files.h)
};

// The two bitmap headers, and the most pixel-row bytes a conversion writes:
// no real texture of these formats comes near it, and with the headers it
// stays well inside the 32 bits of bfSize.
constexpr uint64_t kBitmapHeaderBytes = 54;
constexpr uint64_t kMaxImageBytes = uint64_t{256} << 20;

// A short plain-words reason, for messages such as "FILE: REASON".
const char* ConvertResultText(ConvertResult result);

// A file name as UTF-8, for messages on standard error, always on one line
// and still recognisable: control characters (C0, DEL, C1) and bytes that
// are not UTF-8 are written as \xNN, one for each byte (`ls -b` escapes
// them alike, in octal), so that no name can end a message line or forge
// one. Empty for an empty or unconvertible name.
std::string Display(const wchar_t* text);

// Sets all eleven fields from PixelFormat, width and height. biSizeImage is
// the low 32 bits of ImageSizeBytes; callers refuse headers beyond
// kMaxImageBytes first.
void BuildBitmapInfo(BITMAPINFOHEADER* info, const TextureHeader* header);
uint64_t ImageSizeBytes(const TextureHeader* header);

// The "PVRT" header behind an optional "GBIX" block at offset 0, as
// LocateTexture (decode/format.h) finds it, or null when there is none
// inside the file's `length` bytes.
const TextureHeader* LocateTextureHeader(const uint8_t* file, size_t length);
// A reader that does not hold the file finds the header in two steps:
// TextureHeaderOffset and IsPvrtMagic (decode/format.h).

// Reads the whole of `source` into *block (LocalAlloc), which is taken
// anew only when the *held bytes are too few. Files of 2 GiB or more are
// refused (ConvertTooLarge). On ConvertOk, *length is the file's length.
ConvertResult ReadTextureSource(LPCWSTR source, uint8_t** block, size_t* held, DWORD* length);
// The same from a file already open for reading, which stays the caller's.
ConvertResult ReadTextureHandle(HANDLE file, uint8_t** block, size_t* held, DWORD* length);

// Converts a texture held in memory. On ConvertOk, *info describes the
// bitmap and *pixels holds its biSizeImage bytes of rows, taken with
// LocalAlloc and owned by the caller (LocalFree). On failure *pixels is null
// and nothing is left allocated. The file bytes are only read.
ConvertResult ConvertTextureBytes(const uint8_t* file, size_t length, bool applyColourKey,
                                  BITMAPINFOHEADER* info, uint8_t** pixels);

// The 14-byte file header and the 40-byte info header as the file holds
// them: kBitmapHeaderBytes bytes into `out`.
void SerialiseBitmapHeaders(uint8_t* out, const BITMAPINFOHEADER& info);

// Writes a bitmap file: into a new file of its own beside `output`
// (CREATE_NEW, no sharing), flushed, then moved over `output` with
// MoveFileExW. A link named `output` is replaced, not followed, and a
// reader of `output` sees the earlier file or the whole new one. Every
// failure removes the new file and leaves `output` as it was; only a
// process killed while writing leaves its ".kestrane-PID-N.tmp" behind.
// Returns ConvertOk or ConvertCannotWrite.
ConvertResult WriteBitmapFile(LPCWSTR output, const BITMAPINFOHEADER& info, const uint8_t* pixels);

// File to file. Every failure leaves an existing output file exactly as it
// was. Takes its buffers and gives them back, as the viewer's one conversion
// does.
ConvertResult ConvertTextureFile(LPCWSTR source, LPCWSTR output, bool applyColourKey);

// The file buffer and the colour buffer, handed from one conversion of a
// batch to the next. Windows gives a big block back to the system when it is
// freed, so a batch that took new buffers for every file would fault in all
// their pages afresh each time; kept, each block is taken again only when a
// file needs a larger one. Start from {}; FreeConvertBlocks releases them.
struct ConvertBlocks {
    uint8_t* file = nullptr;
    size_t fileBytes = 0;
    uint8_t* colour = nullptr;
    size_t colourBytes = 0;
};

// ConvertTextureFile with the file and colour buffers taken from *blocks and
// left there, on success and on failure alike.
ConvertResult ConvertTextureFileWith(ConvertBlocks* blocks, LPCWSTR source, LPCWSTR output,
                                     bool applyColourKey);
// The same from a source already open for reading, which stays the caller's.
ConvertResult ConvertTextureHandleWith(ConvertBlocks* blocks, HANDLE source, LPCWSTR output,
                                       bool applyColourKey);
void FreeConvertBlocks(ConvertBlocks* blocks);
