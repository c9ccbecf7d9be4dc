// Finding textures stored inside any file: every "PVRT" block whose header
// names a layout that decodes, within the decoders' limits and a size bound,
// whose data fits both the block's own length (the 32-bit value at offset 4,
// counting the bytes after it; 0 stands for a length not filled in, and the
// plan's extent is taken then) and the file. A "GBIX" block that ends right
// where the "PVRT" begins belongs to the texture.
//
// The scan is pure computation over windows of the file: the caller hands
// each window in turn, with the file offset of its first byte and enough
// bytes before and after the positions it asks about (kScanLookBehind before,
// kTextureHeaderSize after), and gets every candidate in file order. A texture
// spans from its first byte (its GBIX's, else its header's) to where its data
// ends (plan.readEnd); padding a block may carry past its data is not part of
// it. Candidates are taken first come, first served: one that begins before
// the previous texture ends is skipped as overlapping.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decode.h"

// The longest GBIX body looked for; real ones hold 4 or 8 bytes.
enum { kScanMaxGbixBody = 256 };
// Bytes before a "PVRT" position that a window must hold for its GBIX test.
enum { kScanLookBehind = kGbixPrefixBytes + kScanMaxGbixBody };

enum ScanVerdict {
    ScanTexture,      // a texture: convert it
    ScanNotTexture,   // "PVRT" in other bytes: no decoded layout, outside the limits, too large
    ScanTruncated,    // its data runs past its block's own length or past the file
    ScanOverlapping,  // it begins before the previous texture ends
};

struct ScanCandidate {
    ScanVerdict verdict;
    uint64_t start;   // file offset of the GBIX, or of the header without one
    uint64_t header;  // file offset of "PVRT"
    uint64_t end;     // one past the texture's last byte (header + plan.readEnd)
    uint32_t blockLength;  // its block length field
    bool unknownLength;    // that field is 0
    TexturePlan plan;
};

struct ScanCounts {
    uint64_t textures, notTexture, truncated, overlapping;
    uint64_t unknownLength;  // textures found whose block length was 0
};

struct ScanState {
    uint64_t claimedEnd;  // end of the last texture found
    ScanCounts counts;
};

// Judges the "PVRT" at window[at] (at + 4 <= length; fewer than 16 bytes
// only where the file ends, which is truncated; and window[0] is the
// file offset `windowOffset`) in a file of `fileLength` bytes. Overlap is
// not judged here. maxImageBytes bounds the decoded pixel rows.
ScanCandidate JudgeCandidate(const uint8_t* window, size_t length, size_t at,
                             uint64_t windowOffset, uint64_t fileLength, uint64_t maxImageBytes);

typedef void (*ScanFound)(const ScanCandidate& candidate, void* context);

// Looks at every "PVRT" starting at a window position in [from, to), each
// needing its 16 header bytes inside the window (the rest are the next
// window's), judges it, applies the overlap rule, counts it in *state and
// hands it to `found` (every verdict, so the caller can report skips).
// Returns the first position not looked at: `to`, or less where a header
// would run past the window's end.
size_t ScanWindow(const uint8_t* window, size_t length, size_t from, size_t to,
                  uint64_t windowOffset, uint64_t fileLength, uint64_t maxImageBytes,
                  ScanState* state, ScanFound found, void* context);
