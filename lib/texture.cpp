// Finding the texture and its mip levels in the caller's bytes, and the probes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/format.h"
#include "decode/format_names.h"
#include "decode/mip_levels.h"
#include "lib/internal.h"

namespace kestrane {

// decode/ finds the header; a GBIX block counts only in front of one.
Located LocateWithin(const uint8_t* data, size_t size, uint64_t total) {
    Located out;
    const TextureLocation at = LocateTexture(data, size);
    out.header = LocatedHeader(data, at);
    // Without a header the rest of the record keeps its defaults, so callers test header before
    // they use the plan.
    if (out.header == nullptr) return out;
    out.gbix = at.hasGbix;
    out.globalIndex = at.globalIndex;
    out.gbixLength = at.gbixLength;
    out.offset = at.headerOffset;
    // Counted from total, not size: with 32 bytes in hand, a total of 1000 and the header at 16,
    // the plan is made against 984 bytes. A total below size could make this wrap.
    out.available = total - at.headerOffset;
    out.plan = PlanTexture(out.header, out.available);
    return out;
}

Located Locate(const uint8_t* data, size_t size) { return LocateWithin(data, size, size); }

// No plan reads near 2^64 bytes, so every one fits these.
Located LocateWithRest(const uint8_t* data, size_t size) { return LocateWithin(data, size, UINT64_MAX); }

kestrane_status LocateLevel(Located* found, int level) {
    // Planned into a local, so that a refused level leaves found->plan as it was. The text for a
    // mip level refusal is built from that plan.
    TexturePlan plan;
    if (!PlanMipLevel(found->header, found->plan, found->available, level, &plan))
        return KESTRANE_ERROR_MIP_LEVEL;
    found->plan = plan;
    return KESTRANE_OK;
}

// Sizes the bitmap cannot state, and sizes no texture of these formats comes
// near (which a 16-byte header of an undecoded layout can claim), come
// first, before the plan's own verdict.
kestrane_status BitmapVerdict(const TexturePlan& plan) {
    if (!BitmapSizeAllowed(plan)) return KESTRANE_ERROR_TOO_LARGE;
    switch (plan.check) {
    case TextureFits: return KESTRANE_OK;
    case TextureTruncated: return KESTRANE_ERROR_TRUNCATED;
    case TextureOutsideLimits: return KESTRANE_ERROR_OUTSIDE_LIMITS;
    }
    // Reached only by a check value that none of the cases name, which then counts as outside the
    // limits.
    return KESTRANE_ERROR_OUTSIDE_LIMITS;
}

}  // namespace kestrane

namespace {

// The first version's record: what every caller has.
constexpr size_t kInfoFirstSize = offsetof(kestrane_texture_info, block_present);
constexpr size_t kInfoSizes[] = {kInfoFirstSize, sizeof(kestrane_texture_info)};
constexpr size_t kLevelSizes[] = {sizeof(kestrane_mip_level)};

int UndecodedOf(const TexturePlan& plan) {
    switch (UndecodedCode(plan)) {
    case PixelFormatUndecoded: return KESTRANE_UNDECODED_PIXEL_FORMAT;
    case DataFormatUndecoded: return KESTRANE_UNDECODED_DATA_FORMAT;
    case NothingUndecoded: break;
    }
    return KESTRANE_UNDECODED_NONE;
}

// Copies as much of a whole record as the caller's struct_size covers.
template <typename Record>
void Hand(const Record& whole, Record* out) {
    // Kept aside because the copy overwrites struct_size with that of the whole record. Putting it
    // back lets a second Hand in the same call still see how much the caller's record holds.
    const size_t size = out->struct_size;
    std::memcpy(out, &whole, size < sizeof whole ? size : sizeof whole);
    out->struct_size = size;
}

// Needs a found header, since HeaderBlockLength reads it. The size passed in is the total the
// caller claims, which may exceed the bytes in hand.
void Describe(const kestrane::Located& found, uint64_t size, kestrane_texture_info* info) {
    const TexturePlan& plan = found.plan;
    info->has_gbix = found.gbix;
    info->gbix_index = found.globalIndex;
    info->gbix_length = found.gbix ? found.gbixLength : 0;
    info->header_offset = found.offset;
    info->block_length = HeaderBlockLength(found.header);
    // With a total of 1000 and the header at 16 this gives 976; it can differ from block_length,
    // which comes from the header.
    info->block_present = size - found.offset - 8;
    info->pixel_format = plan.pixelFormat;
    info->data_format = plan.dataFormat;
    info->width = plan.width;
    info->height = plan.height;
    info->mip_levels = MipLevelCount(plan);
    // readEnd counts from the header, so the offset is added to count from the start of the
    // caller's data: 16 and 2064 give 2080.
    info->bytes_needed = found.offset + plan.readEnd;
    info->verdict = kestrane::BitmapVerdict(plan);
    info->decodes = info->verdict == KESTRANE_OK;
    // Filled in only when the verdict is OK, so decodes can be true while undecoded still names a
    // format.
    info->undecoded = info->decodes ? UndecodedOf(plan) : KESTRANE_UNDECODED_NONE;
    if (IsIndexPixelFormat(plan.pixelFormat)) {
        info->index_bits = plan.texels == TexelsIndex4 ? 4 : 8;
        // 4 bits give 16 entries and 8 bits give 256.
        info->palette_entries = 1 << info->index_bits;
    }
}

// The level must be in range already; kestrane_probe_mip_level_within checks it against
// MipLevelCount. The place and size are filled in whatever the verdict turns out to be.
void DescribeLevel(const kestrane::Located& found, uint64_t size, int level, kestrane_mip_level* out) {
    const MipLevelPlace place = MipLevelOf(found.plan, level);
    out->level = level;
    out->width = place.width;
    out->height = place.height;
    out->offset = found.offset + place.offset;
    out->size = place.bytes;
    TexturePlan plan;
    // A level that cannot be planned is reported in the record's verdict, while the call itself
    // still returns KESTRANE_OK.
    out->verdict = PlanMipLevel(found.header, found.plan, size - found.offset, level, &plan)
                       ? kestrane::BitmapVerdict(plan)
                       : KESTRANE_ERROR_MIP_LEVEL;
    out->decodes = out->verdict == KESTRANE_OK;
}

}  // namespace

extern "C" {

void kestrane_texture_info_init_sized(kestrane_texture_info* info, size_t size) {
    kestrane::InitSized(info, size);
}

// For programs built against the first header, whose record ends earlier.
void(kestrane_texture_info_init)(kestrane_texture_info* info) { kestrane_texture_info_init_sized(info, kInfoFirstSize); }

// Takes the buffer as the whole of the data by passing its size as the total as well.
kestrane_status kestrane_probe(const void* data, size_t size, kestrane_texture_info* info) {
    return kestrane_probe_within(data, size, size, info);
}

void kestrane_mip_level_init_sized(kestrane_mip_level* level, size_t size) { kestrane::InitSized(level, size); }

void(kestrane_mip_level_init)(kestrane_mip_level* level) { kestrane_mip_level_init_sized(level, sizeof *level); }

kestrane_status kestrane_probe_mip_level(const void* data, size_t size, int level,
                                         kestrane_mip_level* out) {
    return kestrane_probe_mip_level_within(data, size, size, level, out);
}

kestrane_status kestrane_probe_within(const void* data, size_t size, uint64_t total,
                                      kestrane_texture_info* info) {
    // struct_size is read from the caller's record, so one of the init functions, or the caller,
    // must have set it before the probe.
    if (info == nullptr || !kestrane::IsRecordSize(info->struct_size, kInfoSizes)) return KESTRANE_ERROR_INVALID_ARGUMENT;
    kestrane_texture_info whole;
    kestrane_texture_info_init(&whole);
    // Handed over once before the data is looked at, so that a refusal below does not leave
    // results of an earlier probe in the record.
    Hand(whole, info);
    // LocateWithin needs a total of at least size, or its subtraction could wrap.
    if ((data == nullptr && size > 0) || total < size) return KESTRANE_ERROR_INVALID_ARGUMENT;
    const kestrane::Located found = kestrane::LocateWithin(static_cast<const uint8_t*>(data), size, total);
    // Set before the header is tested, so that data without a texture still reports its length
    // along with KESTRANE_ERROR_NOT_TEXTURE.
    whole.bytes_present = total;
    if (found.header != nullptr) Describe(found, total, &whole);
    Hand(whole, info);
    return found.header != nullptr ? KESTRANE_OK : KESTRANE_ERROR_NOT_TEXTURE;
}

kestrane_status kestrane_probe_mip_level_within(const void* data, size_t size, uint64_t total, int level,
                                                kestrane_mip_level* out) {
    if (out == nullptr || !kestrane::IsRecordSize(out->struct_size, kLevelSizes))
        return KESTRANE_ERROR_INVALID_ARGUMENT;
    kestrane_mip_level whole;
    kestrane_mip_level_init(&whole);
    Hand(whole, out);
    if ((data == nullptr && size > 0) || total < size) return KESTRANE_ERROR_INVALID_ARGUMENT;
    const kestrane::Located found = kestrane::LocateWithin(static_cast<const uint8_t*>(data), size, total);
    if (found.header == nullptr) return KESTRANE_ERROR_NOT_TEXTURE;
    // Tested only once a header is found, because the number of levels comes from its plan. On
    // this return the caller keeps the blank record handed over above.
    if (level < 0 || level >= MipLevelCount(found.plan)) return KESTRANE_ERROR_MIP_LEVEL;
    DescribeLevel(found, total, level, &whole);
    Hand(whole, out);
    return KESTRANE_OK;
}

// The keys kestrane-info and the scan's list print; decode/ keeps the table.
const char* kestrane_pixel_format_name(int pixel_format) { return PixelFormatKey(pixel_format); }
const char* kestrane_data_format_name(int data_format) { return DataFormatKey(data_format); }

}  // extern "C"
