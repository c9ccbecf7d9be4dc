// The palettes of index textures, read from their files: once for one
// conversion, or once per run for the many conversions of a batch or scan.
//
// A palette file may be far larger than the colours it holds (a GIMP
// palette with long names and comments, a "PVPL" block with bytes after
// it), and reading and parsing it costs time in proportion to the file.
// A run that read it for every texture took hours over a large archive; the
// cache reads each file the first time a texture needs it and hands every
// later texture the same colours, or the same failure, from memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/failure.h"
#include "platform/platform.h"
#include "decode/palette.h"

// A palette file as read: its colours, or why it cannot be used.
struct LoadedPalette {
    ConvertResult result = ConvertOk;  // ConvertOk, or ConvertBadPalette
    std::string reason;                // for ConvertBadPalette: "cannot be opened: No such file or directory", "palette ends early"
    Palette palette;                   // the colours, for ConvertOk
};

// Reads and parses the palette file at `path`, with the texture reader's
// size limit (files of 2 GiB or more are refused before any buffer).
LoadedPalette LoadPaletteFile(LPCWSTR path);

// The palettes of one run, keyed by the name each file is given by (the
// same file under two names is read once for each), safe to share between
// any number of threads: a thread that asks for a palette another thread is
// reading waits for that read instead of reading it again; palettes of
// different names are read at the same time. At most kCachedPalettes are
// held (each of at most kPaletteMaxEntries colours), the one used longest
// ago given up first, so a batch of textures that each have their own
// palette beside them stays bounded in memory.
class PaletteCache {
public:
    static constexpr size_t kCachedPalettes = 16;

    PaletteCache();
    ~PaletteCache();
    PaletteCache(const PaletteCache&) = delete;
    PaletteCache& operator=(const PaletteCache&) = delete;

    // The palette at `path`, read now unless it is held already. Never null.
    std::shared_ptr<const LoadedPalette> Get(const std::wstring& path);

    // How many times a file was read, for the tests.
    uint64_t Reads() const { return reads_.load(); }

private:
    struct Entry;
    std::shared_ptr<Entry> Find(const std::wstring& path);

    CRITICAL_SECTION lock_;  // over entries_ and clock_
    std::vector<std::shared_ptr<Entry>> entries_;
    uint64_t clock_ = 0;
    std::atomic<uint64_t> reads_{0};
};
