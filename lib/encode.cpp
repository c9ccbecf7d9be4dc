// kestrane_encode: the encoder of encode/ behind the library's checks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "encode/encode.h"
#include "lib/internal.h"

// The C values are the encoder's own, so options pass through unchanged.
namespace {
// Turns a caller's options record and RGBA pixels into an encoded texture and palette.
// kestrane_encode clears the output, checks record, sides and buffer size, then has CheckRequest
// fill an EncodeOptions. Only then does EncodeTexture run, and Copy moves its vectors into blocks
// from the caller's allocator. kestrane_encode_check takes the same CheckRequest path without
// pixels, so a request refused there is refused by kestrane_encode with the same words.
// CheckRequest builds strings and vectors, so both entry points call it inside a try.
constexpr bool Same(int c, int cpp) { return c == cpp; }
}  // namespace
// ToEncodeOptions casts a layout straight to the encoder's enum and takes TWIDDLED and LINEAR as
// the ends of the range, so a new layout has to be added on both sides and inside those ends.
static_assert(Same(KESTRANE_LAYOUT_TWIDDLED, EncodeTwiddled) && Same(KESTRANE_LAYOUT_VQ, EncodeVq) &&
                  Same(KESTRANE_LAYOUT_SMALL_VQ, EncodeSmallVq) &&
                  Same(KESTRANE_LAYOUT_LINEAR, EncodeLinear),
              "layouts");
static_assert(Same(KESTRANE_EFFORT_FAST, EffortFast) && Same(KESTRANE_EFFORT_NORMAL, EffortNormal) &&
                  Same(KESTRANE_EFFORT_MAX, EffortMax),
              "efforts");
static_assert(Same(KESTRANE_PIXEL_ARGB1555, PixelArgb1555) && Same(KESTRANE_PIXEL_RGB565, PixelRgb565) &&
                  Same(KESTRANE_PIXEL_ARGB4444, PixelArgb4444) && Same(KESTRANE_PIXEL_YUV422, PixelYuv422) &&
                  Same(KESTRANE_PIXEL_INDEX4, PixelIndex4) && Same(KESTRANE_PIXEL_INDEX8, PixelIndex8),
              "pixel formats");
static_assert(Same(KESTRANE_PALETTE_AUTO, kPaletteAuto) && Same(KESTRANE_PALETTE_1555, kPalette1555) &&
                  Same(KESTRANE_PALETTE_565, kPalette565) && Same(KESTRANE_PALETTE_4444, kPalette4444) &&
                  Same(KESTRANE_PALETTE_8888, kPalette8888),
              "palette encodings");

namespace {

// The fields of the first release; those after them are read only when
// struct_size covers them.
constexpr size_t kFirstOptionsSize = offsetof(kestrane_encode_options, mip_images);
// In ascending order, as IsRecordSize needs: it compares with the last entry first and takes
// anything larger, so a longer record from a newer header passes, while a size between the two is
// refused.
constexpr size_t kOptionsSizes[] = {kFirstOptionsSize, sizeof(kestrane_encode_options)};
constexpr int kMaxMipImages = 15;

// The caller's own levels and palette, refused when a size does not add up.
bool TakeLaterFields(const kestrane_encode_options& in, EncodeOptions* out) {
    // A first-release record ends before mip_images, so reading on would leave the caller's
    // memory. True here means there is nothing to refuse.
    if (!kestrane::Covers(in.struct_size, sizeof in)) return true;
    if (in.mip_image_count < 0 || in.mip_image_count > kMaxMipImages) return false;
    if (in.mip_image_count > 0 && in.mip_images == nullptr) return false;
    for (int i = 0; i < in.mip_image_count; ++i) {
        const kestrane_picture& p = in.mip_images[i];
        // Negative sides go first, since the casts would turn them into huge numbers. In 64 bits
        // the product cannot wrap: two sides of 2^31 - 1 times 4 still stay below 2^64, whereas
        // 40000 x 40000 x 4 would overflow an int.
        if (p.width < 0 || p.height < 0 || p.rgba == nullptr ||
            uint64_t(p.width) * uint64_t(p.height) * 4 > p.rgba_size)
            return false;
        out->mipImages.push_back({static_cast<const uint8_t*>(p.rgba), p.width, p.height});
    }
    if (in.palette_entries < 0 || in.palette_entries > 65536) return false;
    if (in.palette_entries > 0 && in.palette_rgba == nullptr) return false;
    // With no entries the palette fields keep their defaults, even if palette_rgba is set.
    if (in.palette_entries > 0) {
        out->givenPalette = in.palette_rgba;
        out->givenPaletteEntries = in.palette_entries;
    }
    return true;
}

// Values outside the enums are refused here, before they become one.
bool ToEncodeOptions(const kestrane_encode_options& in, EncodeOptions* out) {
    if (in.layout < KESTRANE_LAYOUT_TWIDDLED || in.layout > KESTRANE_LAYOUT_LINEAR) return false;
    if (in.effort < KESTRANE_EFFORT_FAST || in.effort > KESTRANE_EFFORT_MAX) return false;
    out->layout = EncodeLayout(in.layout);
    // Pixel format and palette encoding are copied without a range test, so CheckEncodable
    // receives the caller's numbers as they are.
    out->pixelFormat = in.pixel_format;
    out->mips = in.mips != 0;
    out->gbix = in.gbix != 0;
    out->globalIndex = in.global_index;
    out->effort = EncodeEffort(in.effort);
    out->dither = in.dither != 0;
    out->paletteEncoding = in.palette_encoding;
    return true;
}

// Cuts the words to the record's fixed array. The strict comparison keeps one byte for the
// terminator, so a reason exactly as long as the array loses its last character.
void SetReason(kestrane_encoded* out, const std::string& reason) {
    const size_t n = reason.size() < sizeof out->reason ? reason.size() : sizeof out->reason - 1;
    std::memcpy(out->reason, reason.data(), n);
    out->reason[n] = '\0';
}

// Leaves *out untouched both for an empty vector and on failure, so it stays the null, zero-length
// buffer that kestrane_encode cleared it to. The caller tells the two apart by the result.
bool Copy(const std::vector<uint8_t>& bytes, const kestrane::Allocator& allocator,
          kestrane_buffer* out) {
    if (bytes.empty()) return true;
    unsigned char* block = allocator.Take(bytes.size());
    if (block == nullptr) return false;
    std::memcpy(block, bytes.data(), bytes.size());
    *out = kestrane_buffer{block, bytes.size()};
    return true;
}

// The null test must come first, as struct_size is read right after it. Sides of zero pass here.
bool RecordAndSidesValid(const kestrane_encode_options* options, int width, int height) {
    return options != nullptr && kestrane::IsRecordSize(options->struct_size, kOptionsSizes) && width >= 0 &&
           height >= 0;
}

kestrane_status CheckArguments(const kestrane_encode_options* options, const void* rgba,
                               size_t rgbaSize, int width, int height) {
    if (!RecordAndSidesValid(options, width, height)) return KESTRANE_ERROR_INVALID_ARGUMENT;
    // Widening is sound only because negative sides are already refused. A 16 x 8 picture needs
    // 512 bytes; a zero side needs none, and then a null rgba is accepted.
    const uint64_t needed = uint64_t(width) * uint64_t(height) * 4;
    if (needed > rgbaSize || (rgba == nullptr && needed > 0)) return KESTRANE_ERROR_INVALID_ARGUMENT;
    return KESTRANE_OK;
}

// Every check kestrane_encode makes that needs no pixel, in its order: a
// refusal's words go to *reason.
kestrane_status CheckRequest(const kestrane_encode_options* options, int width, int height,
                             EncodeOptions* chosen, std::string* reason) {
    // kestrane_encode has tested this already, but kestrane_encode_check comes here directly.
    if (!RecordAndSidesValid(options, width, height)) return KESTRANE_ERROR_INVALID_ARGUMENT;
    if (!ToEncodeOptions(*options, chosen)) {
        *reason = "unknown layout or effort value";
        return KESTRANE_ERROR_REFUSED;
    }
    if (!TakeLaterFields(*options, chosen)) return KESTRANE_ERROR_INVALID_ARGUMENT;
    *reason = CheckEncodable(*chosen, width, height);
    // CheckEncodable answers with words, and no words means the picture is accepted.
    return reason->empty() ? KESTRANE_OK : KESTRANE_ERROR_REFUSED;
}

}  // namespace

extern "C" {

void kestrane_encode_options_init_sized(kestrane_encode_options* options, size_t size) {
    // InitSized has already zeroed what the size covers. A size short of the first record stops
    // here, because the defaults below could be written past its end.
    if (!kestrane::InitSized(options, size) || size < kFirstOptionsSize) return;
    options->layout = KESTRANE_LAYOUT_TWIDDLED;
    options->pixel_format = KESTRANE_PIXEL_RGB565;
    options->palette_encoding = KESTRANE_PALETTE_AUTO;
    options->effort = KESTRANE_EFFORT_NORMAL;
}

// For programs built against the first header, whose record ends earlier.
void(kestrane_encode_options_init)(kestrane_encode_options* options) {
    kestrane_encode_options_init_sized(options, kFirstOptionsSize);
}

kestrane_status kestrane_encode(const kestrane_encode_options* options, const void* rgba,
                                size_t rgba_size, int width, int height,
                                const kestrane_allocator* allocator, kestrane_encoded* out) {
    if (out == nullptr) return KESTRANE_ERROR_INVALID_ARGUMENT;
    // Clearing before the first check lets each later return leave null buffers and an empty
    // reason, and the cleanup at the end relies on it.
    std::memset(out, 0, sizeof *out);
    const kestrane_status checked = CheckArguments(options, rgba, rgba_size, width, height);
    if (checked != KESTRANE_OK) return checked;
    // No exception may cross the C interface: running out of memory in the
    // encoder's working buffers is a status like any other.
    EncodedTexture encoded;
    try {
        EncodeOptions chosen;
        std::string reason;
        const kestrane_status request = CheckRequest(options, width, height, &chosen, &reason);
        if (request == KESTRANE_ERROR_REFUSED) SetReason(out, reason);
        if (request != KESTRANE_OK) return request;
        encoded = EncodeTexture(chosen, {static_cast<const uint8_t*>(rgba), width, height});
    } catch (const std::bad_alloc&) {
        return KESTRANE_ERROR_NO_MEMORY;
    }
    // The encoder can still refuse once it has the pixels, and its words take the same way out as
    // those of CheckRequest.
    if (!encoded.ok) {
        SetReason(out, encoded.reason);
        return KESTRANE_ERROR_REFUSED;
    }
    const kestrane::Allocator taker(allocator);
    // The palette is tried only after the texture has its block, so a failure here leaves at most
    // the texture to give back.
    if (Copy(encoded.texture, taker, &out->texture) && Copy(encoded.palette, taker, &out->palette))
        return KESTRANE_OK;
    // Give ignores null, so this serves both failures: no block for the texture, or none for the
    // palette after it. Clearing the buffer afterwards keeps the caller from freeing the block
    // twice.
    taker.Give(out->texture.data);
    out->texture = kestrane_buffer{nullptr, 0};
    return KESTRANE_ERROR_NO_MEMORY;
}

kestrane_status kestrane_encode_check(const kestrane_encode_options* options, int width, int height,
                                      char* reason, size_t reason_size) {
    std::string words;
    kestrane_status status;
    try {
        EncodeOptions chosen;
        status = CheckRequest(options, width, height, &chosen, &words);
    } catch (const std::bad_alloc&) {
        status = KESTRANE_ERROR_NO_MEMORY;
    }
    // Words go out only with a refusal; with another status the caller's buffer gets an empty
    // string.
    if (status != KESTRANE_ERROR_REFUSED) words.clear();
    if (reason != nullptr && reason_size > 0) {
        // Cut to fit with its terminator: a reason_size of 8 turns "unknown layout or effort
        // value" into "unknown".
        const size_t n = words.size() < reason_size ? words.size() : reason_size - 1;
        std::memcpy(reason, words.data(), n);
        reason[n] = '\0';
    }
    return status;
}

}  // extern "C"
