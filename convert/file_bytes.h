// Whole files read into memory, each size bounded before a buffer is taken,
// and the buffers one conversion of a batch hands to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/failure.h"
#include "platform/platform.h"

// The most bytes a texture file may hold: files of 2 GiB or more are
// refused, so that every offset into one fits in 31 bits.
constexpr DWORD kMaxTextureFileBytes = 0x7FFFFFFFu;

// Leaves a block of at least `bytes` (LocalAlloc) in *block: the one held
// when it is large enough, else a new one in its place, the old one given
// back first so that the two are never held at once. False, with nothing
// held, when no block can be had.
bool HoldBlock(uint8_t** block, size_t* held, size_t bytes);

// Reads the whole of an open file, which stays the caller's, into *block
// (taken anew only when the *held bytes are too few). A file longer than
// `limit` is ConvertTooLarge before any buffer is taken. On ConvertOk,
// *length is the file's length; otherwise *detail, when given, is what a
// message says after the file's name (FileSizeDetail, SystemDetail).
ConvertResult ReadWholeHandle(HANDLE file, DWORD limit, uint8_t** block, size_t* held, DWORD* length,
                              std::string* detail = nullptr);

// Where a texture lies in its file: the file's length, the header's first
// byte, and one past the last byte the header says its data reaches (or
// the file's end, when that comes first).
struct TextureSpan {
    DWORD fileLength = 0, header = 0, end = 0;
};

// Reads the texture of an open file, which stays the caller's, into *block
// (as ReadWholeHandle does, within the texture limit): only its own bytes,
// from its header on (so that they are a texture without its GBIX block,
// which no conversion needs) to where its header says its data ends; the
// file's other bytes, however many, are neither read nor held. A file
// without a header where one must be is read as far as its first 24 bytes,
// which show it. *length is the bytes read.
ConvertResult ReadTextureSpan(HANDLE file, uint8_t** block, size_t* held, DWORD* length, TextureSpan* span,
                              std::string* detail = nullptr);

// ReadTextureSpan's bytes from the file's first one on, the GBIX block
// included, for a reader that keeps it (kestrane-encode --like).
ConvertResult ReadTextureWithBlocks(HANDLE file, uint8_t** block, size_t* held, DWORD* length,
                                    std::string* detail = nullptr);

// The front of an open texture file, which stays the caller's, for
// kestrane_probe_within: its bytes to the header's end (the file's first 24
// bytes when there is no header where one must be), but for a GBIX block's
// body past its first kGbixBodyBytes (all its facts come from), which is
// cut out, the block's length field saying kGbixBodyBytes. *cut is the
// bytes cut, by which every offset behind them moves back. Within the
// texture limit, as ReadTextureSpan.
ConvertResult ReadTextureFront(HANDLE file, std::vector<uint8_t>* front, TextureSpan* span, uint64_t* cut,
                               std::string* detail = nullptr);

// ReadTextureSpan of `source` from its header on; ConvertCannotOpen when it
// cannot be opened.
ConvertResult ReadTextureSource(LPCWSTR source, uint8_t** block, size_t* held, DWORD* length,
                                std::string* detail = nullptr);
// The same from a file already open for reading, which stays the caller's.
ConvertResult ReadTextureHandle(HANDLE file, uint8_t** block, size_t* held, DWORD* length,
                                std::string* detail = nullptr);

// What messages say of a texture file of `size` bytes, past the limit.
std::string TextureFileSizeDetail(uint64_t size);

// What the first bytes of a stream show: that it can be no file of the
// kind the program reads (refusal set, with the line's detail), or how many
// bytes it may hold (bound, 0 while the bytes cannot tell yet): where it
// ends, when `ends` (the read stops there, as a texture's data ends), else
// the most it may hold (a stream that passes it is too large).
struct StreamHead {
    ConvertResult refusal = ConvertOk;
    std::string detail;
    uint64_t bound = 0;
    bool ends = false;
};
// Judges the first `size` bytes of a stream, called after each read until
// it refuses or gives a bound.
using StreamJudge = StreamHead (*)(const uint8_t* head, size_t size, void* context);

// Standard input ("-") read to its end, or to the bound its first bytes
// give (`judge`, which may be null: no bound but `limit`), into one block
// (std::malloc; the caller frees it) that grows by doubling. A stream its
// judge refuses is refused as soon as the bytes show it; one that runs past
// `limit`, or past a bound below it, is ConvertTooLarge as soon as it
// passes it, its detail naming it `what` ("a texture"); a failed read is
// ConvertCannotRead with the system's reason. *detail, on failure, is what
// a message says after "standard input".
ConvertResult ReadStandardInputWithin(uint64_t limit, const char* what, StreamJudge judge, void* context,
                                      uint8_t** bytes, size_t* size, std::string* detail);

// The judge of a texture stream: "not a PVR texture" as soon as the first
// bytes hold no "PVRT" header at 0 or behind a "GBIX" block at 0 (a block
// whose header could not end within kMaxTextureFileBytes included), else
// the bytes the header says the texture needs; one that needs more than the
// limit is refused as too large at once, with that size.
StreamHead TextureStreamHead(const uint8_t* head, size_t size, void* context);

// The name messages give standard input and standard output, and whether
// a name of the command line stands for one of them ("-").
extern const char kStandardInputName[];
extern const char kStandardOutputName[];
bool IsStandardStream(LPCWSTR name);
// How messages name a file a run reads or writes: "standard input" or
// "standard output" for "-", else as convert/display.h shows a name.
std::string ReadName(LPCWSTR name);
std::string WrittenName(LPCWSTR name);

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
void FreeConvertBlocks(ConvertBlocks* blocks);
