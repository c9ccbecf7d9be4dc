// Scanning a file of any kind for the textures stored in it (decode/scan.h
// decides what is one), converting each as the texture it is.
//
// The file is read front to back in windows of kScanWindowBytes, each
// carrying the last few hundred bytes of the one before so that a header or
// a GBIX across the seam is seen whole; memory stays bounded whatever the
// file's length, and offsets are 64-bit. A texture found is read again on
// its own, from its first byte to where its data ends (bounded through the
// plan by kMaxImageBytes), and converted from those bytes.
//
// Outputs are named PREFIX.OFFSET.EXT, OFFSET being the texture's first
// byte (its GBIX's, else its header's) in the file as lowercase hexadecimal
// of at least 8 digits (more only past 4 GiB), so names sort in file order.
// With extract, PREFIX.OFFSET.pvr holds the texture's own bytes: its GBIX,
// its header and its data, as they are in the file.
#pragma once

#include <cstdint>
#include <string>

#include "convert/pipeline.h"
#include "convert/read_files.h"
#include "decode/scan.h"

class PaletteCache;

// Small enough to stay in the processor's second-level cache between the
// read and the search, which the pair finder makes as quick as the read: a
// window of 1 MiB made the scan of random bytes a tenth slower than this,
// and one of 64 MiB a third slower still.
constexpr uint64_t kScanWindowBytes = uint64_t{1} << 18;

struct ScanRequest {
    LPCWSTR source;
    std::wstring prefix;  // DIR/STEM
    ImageFormat format;
    bool keyed;
    bool extract;
    uint64_t windowBytes;  // 0: kScanWindowBytes; small ones put seams anywhere
    LPCWSTR palette = nullptr;  // PNG of index textures
    uint32_t bank = 0;
    PaletteCache* palettes = nullptr;  // the run's palettes, each read once; null: read for each texture
    // Files of the run that no output may replace (ConvertReplacesRead); null: none.
    const ReadFiles* reads = nullptr;
    bool flushEach = false;  // each output durable as it is written
    int pngLevel = kPngLevelDefault;  // PNG outputs' compression
    bool strictDecoding = false;  // ConvertRequest's: undecoded texels fail
};

// A line about one texture found: a failure (kind other than ConvertOk) or
// a note (kind ConvertOk: no palette found, indices past its end). The line
// is "FILE: texture at OFFSET: TEXT", or "PALETTE: TEXT" for a palette that
// cannot be used, as a conversion of a texture file words it.
struct ScanMessage {
    uint64_t offset;  // the texture's first byte
    ConvertResult kind;
    std::string line;
};

// Called for each line a texture found gives, notes before its failure,
// and with the bytes scanned so far after each window. With `candidate`,
// each candidate of every verdict goes to it instead, and nothing is
// converted or written (--scan --list).
struct ScanCallbacks {
    void (*message)(const ScanMessage& message, void* ctx);
    void (*progress)(uint64_t bytesDone, uint64_t fileBytes, void* ctx);
    void* context;
    void (*candidate)(const ScanCandidate& candidate, void* ctx) = nullptr;
};

struct ScanReport {
    ConvertResult fileResult;  // ConvertOk, or why the file itself could not be scanned
    std::string fileDetail;    // that reason as a message says it after the file's name
    uint64_t fileBytes;
    ScanCounts counts;         // counts.textures: found, converted or not
    uint64_t converted, failed;
    uint64_t undecoded;  // textures whose texels have no decoder, converted or failed
};

ScanReport ScanFile(const ScanRequest& request, const ScanCallbacks& callbacks);

// PREFIX.OFFSET.EXT as described above.
std::wstring ScanOutputName(const std::wstring& prefix, uint64_t offset, const wchar_t* ext);
