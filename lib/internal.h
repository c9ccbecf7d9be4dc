// What the library's sources share: results taken through the caller's
// allocator, the texture located in the caller's bytes, and the checks of
// records that carry their own size.
#pragma once

#include <cstring>

#include <cstddef>
#include <cstdint>

#include "decode/decode.h"
#include "decode/palette.h"
#include "kestrane/kestrane.h"

namespace kestrane {

// The caller's allocator, or malloc and free.
class Allocator {
public:
    explicit Allocator(const kestrane_allocator* allocator) : allocator_(allocator) {}
    // A block of `size` bytes (at least one is asked for), or null.
    unsigned char* Take(size_t size) const;
    void Give(void* block) const;

private:
    const kestrane_allocator* allocator_;
};

// Where the texture lies in the caller's bytes.
struct Located {
    const TextureHeader* header = nullptr;  // null: no "PVRT" header where one must be
    uint64_t offset = 0;                    // of the header
    bool gbix = false;
    uint32_t globalIndex = 0;
    uint32_t gbixLength = 0;
    uint64_t available = 0;                 // bytes from the header on, taken as present
    TexturePlan plan{};                     // against those bytes
};
Located Locate(const uint8_t* data, size_t size);
// The same, planned as if the buffer were `total` bytes long (at least
// size), the bytes past size unread; LocateWithRest as if every byte the
// header calls for were present.
Located LocateWithin(const uint8_t* data, size_t size, uint64_t total);
Located LocateWithRest(const uint8_t* data, size_t size);

// The plan of mip level `level` in place of found->plan; MIP_LEVEL for a
// level the texture does not store as its own texels.
kestrane_status LocateLevel(Located* found, int level);

// The bitmap's verdict on a plan: its limits on top of the plan's check.
kestrane_status BitmapVerdict(const TexturePlan& plan);

// A record whose struct_size covers at least `firstSize` bytes.
inline bool Covers(size_t structSize, size_t firstSize) { return structSize >= firstSize; }

// A struct_size that is some version's record: one of `sizes`, each
// version's in order, or more than the last, this library's. A size below
// the first or between two is no version's.
template <size_t N>
bool IsRecordSize(size_t structSize, const size_t (&sizes)[N]) {
    if (structSize >= sizes[N - 1]) return true;
    for (size_t size : sizes)
        if (structSize == size) return true;
    return false;
}

// What kestrane_decode_rgba would do with these bytes and options, up to
// the palette: the status of every check before it, with the options as
// chosen (the caller's, read as far as their struct_size covers, over the
// defaults) and the texture found, at the chosen level when that is
// stored (else at its full image).
// Version 1.0.0's rgba options end where `flags` starts.
constexpr size_t kRgbaFirstSize = offsetof(kestrane_rgba_options, flags);

struct RgbaRequest {
    kestrane_rgba_options options;
    Located found;
};
// With restPresent, the texture is taken as all there (LocateWithRest).
kestrane_status CheckRgbaRequest(const void* data, size_t size, const kestrane_rgba_options* options,
                                 RgbaRequest* out, bool restPresent = false);

// The index colours the request's palette gives, or grey levels without
// one; BAD_PALETTE with the reader's status for bytes that are no palette.
kestrane_status RgbaIndexColours(const RgbaRequest& request, IndexColours* colours, bool* grey,
                                 PaletteStatus* read);

// A record's *_init_sized: zeroes what the caller's `size` covers, never
// more than this library's record, and sets struct_size to it. False when
// the size cannot even hold struct_size (nothing is written then).
template <typename Record>
bool InitSized(Record* record, size_t size) {
    if (record == nullptr || size < sizeof(size_t)) return false;
    std::memset(record, 0, size < sizeof *record ? size : sizeof *record);
    record->struct_size = size;
    return true;
}

}  // namespace kestrane
