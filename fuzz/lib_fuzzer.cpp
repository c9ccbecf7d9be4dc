// libFuzzer target: libkestrane's C interface on hostile bytes, as a
// program that links the library sees it: probe, the viewer's bitmap whole
// and in bands, RGBA with a palette taken from the input's own tail, each
// stored mip level's probe and bitmap, and the colour key's counts and
// matching.
//
// Beyond the sanitizers' part, the probe's verdict must be what decoding
// then does, a bitmap must state its own size, its bands must be its bytes,
// every result must come from the caller's allocator and go back to it,
// and a texture whose key is matched must count nothing more.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kestrane/kestrane.h"

namespace {

// Results past this are refused by the allocator, so a header that asks for
// gigabytes costs nothing and the library's NO_MEMORY path runs too.
constexpr size_t kMaxResultBytes = size_t{4} << 20;

void Require(bool condition) {
    if (!condition) std::abort();
}

struct Budget {
    int live = 0;
};

void* Take(void* user, size_t size) {
    if (size == 0 || size > kMaxResultBytes) return nullptr;
    ++static_cast<Budget*>(user)->live;
    return std::malloc(size);
}

void Give(void* user, void* block) {
    if (block == nullptr) return;
    --static_cast<Budget*>(user)->live;
    std::free(block);
}

uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The bands handed over, checked against the whole bitmap as they come.
struct Bands {
    const kestrane_buffer* whole;
    size_t at = 0;
    bool same = true;
};

int CompareBand(void* user, const void* bytes, size_t size) {
    Bands* b = static_cast<Bands*>(user);
    b->same = b->same && size <= b->whole->size - b->at &&
              std::memcmp(b->whole->data + b->at, bytes, size) == 0;
    b->at += size;
    return b->same ? 0 : 1;
}

void CheckBands(const uint8_t* data, size_t size, int keyed, const kestrane_buffer& whole,
                kestrane_allocator* allocator) {
    Bands bands = {&whole};
    const kestrane_status s = kestrane_write_bitmap(data, size, keyed, allocator, CompareBand, &bands);
    Require(s == KESTRANE_OK || s == KESTRANE_ERROR_NO_MEMORY);
    if (s == KESTRANE_OK) Require(bands.same && bands.at == whole.size);
}

void CheckBitmap(const uint8_t* data, size_t size, const kestrane_texture_info& info,
                 kestrane_status probed, kestrane_allocator* allocator) {
    for (int keyed = 0; keyed < 2; ++keyed) {
        kestrane_buffer bitmap = {nullptr, 0};
        const kestrane_status s = kestrane_decode_bitmap(data, size, keyed, allocator, &bitmap);
        if (probed != KESTRANE_OK) Require(s == KESTRANE_ERROR_NOT_TEXTURE);
        else Require(s == info.verdict || s == KESTRANE_ERROR_NO_MEMORY);
        Require((s == KESTRANE_OK) == (bitmap.data != nullptr));
        if (s != KESTRANE_OK) continue;
        Require(bitmap.size >= 54 && bitmap.data[0] == 'B' && bitmap.data[1] == 'M');
        Require(Le32(bitmap.data + 2) == bitmap.size && Le32(bitmap.data + 10) == 54);
        Require(int(Le32(bitmap.data + 18)) == info.width && int(Le32(bitmap.data + 22)) == info.height);
        CheckBands(data, size, keyed, bitmap, allocator);
        allocator->free(allocator->user, bitmap.data);
    }
}

void CheckRgba(const uint8_t* data, size_t size, kestrane_allocator* allocator) {
    kestrane_rgba_options options;
    kestrane_rgba_options_init(&options);
    // The last byte says how much of the tail is a palette.
    const size_t paletteBytes = size > 0 ? size_t(data[size - 1]) * 16 : 0;
    if (paletteBytes > 0 && paletteBytes < size) {
        options.palette = data + size - paletteBytes;
        options.palette_size = paletteBytes;
        options.bank = data[0] & 3;
    }
    kestrane_rgba_image image;
    std::memset(&image, 0, sizeof image);
    const kestrane_status s = kestrane_decode_rgba(data, size, &options, allocator, &image);
    // The verdict from the header is the whole file's: it differs only
    // where bytes are missing, which it takes as present, or memory is.
    const kestrane_status verdict = kestrane_rgba_header_verdict(data, size, &options, nullptr, 0);
    if (s == KESTRANE_ERROR_NOT_TEXTURE)
        Require(verdict == s || verdict == KESTRANE_ERROR_TRUNCATED);
    else if (s != KESTRANE_ERROR_TRUNCATED && s != KESTRANE_ERROR_NO_MEMORY)
        Require(verdict == s);
    if (s != KESTRANE_OK) {
        Require(image.pixels == nullptr);
        return;
    }
    Require(image.size == size_t(image.width) * size_t(image.height) * 4);
    Require((image.pixels == nullptr) == (image.size == 0));
    allocator->free(allocator->user, image.pixels);
}

// Each level's probe names bytes inside the input (a layout that reads
// nothing, such as indices in a vector-quantised layout, names none), and
// its verdict is what decoding that level then does.
void CheckLevels(const uint8_t* data, size_t size, const kestrane_texture_info& info,
                 kestrane_allocator* allocator) {
    for (int level = 0; level <= info.mip_levels; ++level) {
        kestrane_mip_level place;
        kestrane_mip_level_init(&place);
        const kestrane_status probed = kestrane_probe_mip_level(data, size, level, &place);
        Require(probed == (level < info.mip_levels ? KESTRANE_OK : KESTRANE_ERROR_MIP_LEVEL));
        if (probed != KESTRANE_OK) continue;
        if (level == 0) Require(place.verdict == info.verdict);
        if (place.decodes && place.size > 0) Require(place.offset + place.size <= size);
        kestrane_buffer bitmap = {nullptr, 0};
        const kestrane_status s = kestrane_decode_bitmap_level(data, size, level & 1, level, allocator, &bitmap);
        Require(s == place.verdict || s == KESTRANE_ERROR_NO_MEMORY);
        if (s != KESTRANE_OK) continue;
        Require(int(Le32(bitmap.data + 18)) == place.width && int(Le32(bitmap.data + 22)) == place.height);
        allocator->free(allocator->user, bitmap.data);
    }
}

// Matching changes exactly the texels counted, and leaves none to count.
void CheckKey(const uint8_t* data, size_t size, kestrane_status probed) {
    kestrane_key_counts counted, matched;
    kestrane_key_counts_init(&counted);
    kestrane_key_counts_init(&matched);
    const kestrane_status s = kestrane_count_key_mismatches(data, size, &counted);
    if (probed != KESTRANE_OK) Require(s == KESTRANE_ERROR_NOT_TEXTURE);
    else Require(s == KESTRANE_OK || s == KESTRANE_ERROR_TRUNCATED || s == KESTRANE_ERROR_OUTSIDE_LIMITS);
    std::vector<uint8_t> copy(data, data + size);
    Require(kestrane_match_key(copy.data(), copy.size(), &matched) == s);
    Require(matched.shown_transparent == counted.shown_transparent && matched.keyed_opaque == counted.keyed_opaque);
    if (s != KESTRANE_OK && size > 0) Require(std::memcmp(copy.data(), data, size) == 0);
    Require(kestrane_count_key_mismatches(copy.data(), copy.size(), &counted) == s);
    Require(counted.shown_transparent == 0 && counted.keyed_opaque == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrane_texture_info info;
    kestrane_texture_info_init(&info);
    const kestrane_status probed = kestrane_probe(data, size, &info);
    Require(probed == KESTRANE_OK || probed == KESTRANE_ERROR_NOT_TEXTURE);
    Require(info.bytes_present == size);
    if (probed == KESTRANE_OK) Require(info.decodes == (info.verdict == KESTRANE_OK));
    Budget budget;
    kestrane_allocator allocator = {Take, Give, &budget};
    CheckBitmap(data, size, info, probed, &allocator);
    CheckRgba(data, size, &allocator);
    if (probed == KESTRANE_OK) CheckLevels(data, size, info, &allocator);
    CheckKey(data, size, probed);
    Require(budget.live == 0);
    return 0;
}
