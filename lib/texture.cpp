// Finding the texture in the caller's bytes, and kestrane_probe.
#include <cstddef>
#include <cstring>

#include "decode/format.h"
#include "lib/internal.h"

namespace kestrane {
namespace {

// The mip layouts store every level from 1 x 1 up, each side half the next
// one's, the full image last.
int MipLevels(int dataFormat, int width) {
    if (DataFormatRowOf(dataFormat).mips == MipsNone) return 1;
    int levels = 1;
    for (int side = width; side > 1; side /= 2) ++levels;
    return levels;
}

}  // namespace

// decode/ finds the header; a GBIX block counts only in front of one.
Located Locate(const uint8_t* data, size_t size) {
    Located out;
    const TextureLocation at = LocateTexture(data, size);
    out.header = LocatedHeader(data, at);
    if (out.header == nullptr) return out;
    out.gbix = at.hasGbix;
    out.globalIndex = at.globalIndex;
    out.offset = at.headerOffset;
    out.plan = PlanTexture(out.header, size - at.headerOffset);
    return out;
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
    return KESTRANE_ERROR_OUTSIDE_LIMITS;
}

}  // namespace kestrane

namespace {

// The first version's record: what every caller has. Fields added since
// are written only where the caller's struct_size covers them.
constexpr size_t kInfoFirstSize = offsetof(kestrane_texture_info, undecoded);
constexpr size_t kInfoUndecodedEnd = kInfoFirstSize + sizeof(int);

void ClearInfo(kestrane_texture_info* info) {
    const size_t size = info->struct_size;
    std::memset(info, 0, kInfoFirstSize);
    info->struct_size = size;
    if (kestrane::Covers(size, kInfoUndecodedEnd)) info->undecoded = KESTRANE_UNDECODED_NONE;
}

int UndecodedOf(const TexturePlan& plan) {
    switch (UndecodedCode(plan)) {
    case PixelFormatUndecoded: return KESTRANE_UNDECODED_PIXEL_FORMAT;
    case DataFormatUndecoded: return KESTRANE_UNDECODED_DATA_FORMAT;
    case NothingUndecoded: break;
    }
    return KESTRANE_UNDECODED_NONE;
}

}  // namespace

extern "C" {

void kestrane_texture_info_init(kestrane_texture_info* info) {
    if (info == nullptr) return;
    std::memset(info, 0, sizeof *info);
    info->struct_size = sizeof *info;
}

kestrane_status kestrane_probe(const void* data, size_t size, kestrane_texture_info* info) {
    if (info == nullptr || !kestrane::Covers(info->struct_size, kInfoFirstSize))
        return KESTRANE_ERROR_INVALID_ARGUMENT;
    ClearInfo(info);
    if (data == nullptr && size > 0) return KESTRANE_ERROR_INVALID_ARGUMENT;
    const kestrane::Located found = kestrane::Locate(static_cast<const uint8_t*>(data), size);
    info->bytes_present = size;
    if (found.header == nullptr) return KESTRANE_ERROR_NOT_TEXTURE;
    const TexturePlan& plan = found.plan;
    info->has_gbix = found.gbix;
    info->gbix_index = found.globalIndex;
    info->header_offset = found.offset;
    info->pixel_format = plan.pixelFormat;
    info->data_format = plan.dataFormat;
    info->width = plan.width;
    info->height = plan.height;
    info->mip_levels = kestrane::MipLevels(plan.dataFormat, plan.width);
    info->bytes_needed = found.offset + plan.readEnd;
    info->verdict = kestrane::BitmapVerdict(plan);
    info->decodes = info->verdict == KESTRANE_OK;
    if (kestrane::Covers(info->struct_size, kInfoUndecodedEnd) && info->decodes)
        info->undecoded = UndecodedOf(plan);
    return KESTRANE_OK;
}

}  // extern "C"
