// The plan's limits in words, beside the rules of decode/plan.cpp, and the
// byte counts and palette refusals that messages give with them.
#include "decode/plan_words.h"

#include <cstdio>

#include "decode/mip_levels.h"

namespace {

bool Even(int v) { return (v & 1) == 0; }

std::string TwiddledLimit(const TexturePlan& p) {
    const std::string size = SidesText(p.width, p.height);
    if (p.width > kTwiddledMaxSide || p.height > kTwiddledMaxSide)
        return size + " is beyond the twiddled layouts' " + SidesText(kTwiddledMaxSide, kTwiddledMaxSide);
    return size + ": a twiddled 4-bit index texture needs even sides";
}

// Only meaningful for a plan that PlanVq put outside its limits: the tests run in PlanVq's order,
// and the last return is reached by elimination, without looking at the height. A rule added to
// PlanVq needs its own line here, or it would be reported as an odd height.
std::string VqLimit(const TexturePlan& p) {
    const std::string size = SidesText(p.width, p.height);
    if (p.width > kVqMaxSide || p.height > kVqMaxSide)
        return size + " is beyond the vector-quantised layouts' " + SidesText(kVqMaxSide, kVqMaxSide);
    if (!Even(p.width)) return size + ": a vector-quantised texture needs an even width";
    if (p.layout.decoder == DecoderSmallVq)
        return size + ": a small vector-quantised texture needs a height that is a multiple of 4";
    return size + ": a vector-quantised texture needs an even height";
}

// `bytes` in `unit`s: exact, one short of exact, or to a hundredth.
std::string InUnit(uint64_t bytes, uint64_t unit, const char* name) {
    if (bytes % unit == 0) return std::to_string(bytes / unit) + " " + name;
    // Two decimals would round such a count up to the whole unit: 2147483647 bytes would read 2.00
    // GiB instead of 2 GiB - 1.
    if ((bytes + 1) % unit == 0) return std::to_string((bytes + 1) / unit) + " " + name + " - 1";
    char text[48];
    // A count just past a whole unit keeps its decimals, so 4194305 bytes give 4.00 MiB while
    // exactly 4194304 give 4 MiB.
    std::snprintf(text, sizeof text, "%.2f %s", double(bytes) / double(unit), name);
    return text;
}

}  // namespace

std::string SidesText(int64_t width, int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string LayoutLimitText(const TexturePlan& plan) {
    if (plan.check != TextureOutsideLimits) return "";
    switch (plan.layout.decoder) {
    case DecoderTwiddled: return TwiddledLimit(plan);
    case DecoderVq:
    case DecoderSmallVq: return VqLimit(plan);
    // Rectangular and linear plans can be outside their limits too, so an empty text does not mean
    // that the plan fits.
    default: return "";
    }
}

std::string PixelCountLimitText(int64_t width, int64_t height, uint64_t maxPixels) {
    return SidesText(width, height) + " is " + std::to_string(width * height) + " pixels; at most " +
           std::to_string(maxPixels >> 20) + " Mi pixels are written";
}

std::string NotDecodedText(const TexturePlan& plan) {
    // UndecodedCode looks at the DataFormat first, so a texture with neither format decoded is
    // reported by its DataFormat. A plan that is truncated or outside its limits gives an empty
    // text here.
    const Undecoded what = UndecodedCode(plan);
    if (what == NothingUndecoded) return "";
    const bool pixels = what == PixelFormatUndecoded;
    const int code = pixels ? plan.pixelFormat : plan.dataFormat;
    const char* name = pixels ? PixelFormatName(code) : DataFormatName(code);
    return std::string(pixels ? "PixelFormat " : "DataFormat ") + std::to_string(code) + " (" + name +
           ") is not decoded";
}

std::string MipLevelRefusalText(const TexturePlan& plan, int level) {
    const int levels = MipLevelCount(plan);
    // The level is taken as already refused: any level in range gets this text, even one that
    // could be decoded.
    if (level >= 0 && level < levels)
        return "mip level " + std::to_string(level) + " is not stored as this texture's own texels";
    return "has no mip level " + std::to_string(level) + " (" +
           (levels == 1 ? std::string("only level 0") : "levels 0 to " + std::to_string(levels - 1)) + ")";
}

std::string ByteSizeText(uint64_t bytes) {
    const uint64_t kib = 1024, mib = kib << 10, gib = mib << 10;
    // The added 1 lets a count one short of a unit use that unit: 1023 bytes become 1 KiB - 1, not
    // 1023 bytes.
    if (bytes + 1 >= gib) return InUnit(bytes, gib, "GiB");
    if (bytes + 1 >= mib) return InUnit(bytes, mib, "MiB");
    if (bytes + 1 >= kib) return InUnit(bytes, kib, "KiB");
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string PaletteRefusalText(const PaletteStatus& status, uint64_t fileSize) {
    // Only this error uses the file size; the others are worded from the status alone.
    if (status.error == PaletteTooLarge)
        return "palette too large: a text palette of " + ByteSizeText(fileSize) + "; at most " +
               ByteSizeText(kTextPaletteMaxBytes) + " is read";
    return "palette " + PaletteStatusText(status);
}
