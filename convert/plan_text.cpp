// The plan's limits in words, beside the rules of decode/plan.cpp.
#include "convert/plan_text.h"

#include "convert/png.h"

namespace {

// Turns a refused plan into message text by asking again which limit the plan passes. The two
// refusal functions choose a limit helper from the failure kind, and WithLimit joins its sentence
// to the kind's own words. A helper returns an empty string when its check finds no limit passed,
// so the message then ends after those words. Nothing here refuses a texture or changes the plan.
std::string Size(int64_t w, int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

bool Even(int v) { return (v & 1) == 0; }

// Tests only the sides; the last return is reached by elimination, so it holds only for a plan
// already marked TextureOutsideLimits, as DecoderLimit ensures.
std::string TwiddledLimit(const TexturePlan& p) {
    const std::string size = Size(p.width, p.height);
    if (p.width > kTwiddledMaxSide || p.height > kTwiddledMaxSide)
        return size + " is beyond the twiddled layouts' " + Size(kTwiddledMaxSide, kTwiddledMaxSide);
    return size + ": a twiddled 4-bit index texture needs even sides";
}

// The order matters: size, then width, then height, and the first limit passed is the only one
// named. The height is never tested.
std::string VqLimit(const TexturePlan& p) {
    const std::string size = Size(p.width, p.height);
    if (p.width > kVqMaxSide || p.height > kVqMaxSide)
        return size + " is beyond the vector-quantised layouts' " + Size(kVqMaxSide, kVqMaxSide);
    if (!Even(p.width)) return size + ": a vector-quantised texture needs an even width";
    // Reached with an even width, so the height is left to blame; a height of 6 is even but not a
    // multiple of 4.
    if (p.layout.decoder == DecoderSmallVq)
        return size + ": a small vector-quantised texture needs a height that is a multiple of 4";
    return size + ": a vector-quantised texture needs an even height";
}

// The decoder's limit the plan passes, or "" when it passes none.
std::string DecoderLimit(const TexturePlan& p) {
    if (p.check != TextureOutsideLimits) return "";
    switch (p.layout.decoder) {
    case DecoderTwiddled: return TwiddledLimit(p);
    case DecoderVq:
    case DecoderSmallVq: return VqLimit(p);
    default: return "";
    }
}

std::string BitmapSizeLimit(const TexturePlan& p) {
    if (BitmapSizeAllowed(p)) return "";
    return "a bitmap of " + Size(p.width, p.height) + " at " + std::to_string(p.bitsPerPixel) +
           " bits a pixel holds " + ByteSizeText(p.imageBytes) + " of pixels; at most " +
           ByteSizeText(kMaxImageBytes) + " is written";
}

std::string PngSizeLimit(const TexturePlan& p) {
    if (ImageSizeAllowed(p.width, p.height)) return "";
    // Widened before multiplying: 50000 x 50000 is 2,500,000,000, more than a 32-bit int holds.
    return Size(p.width, p.height) + " is " + std::to_string(int64_t{p.width} * p.height) +
           " pixels; at most " + std::to_string(kImageMaxPixels >> 20) + " Mi pixels are written";
}

std::string WithLimit(ConvertResult kind, const std::string& limit) {
    const std::string words = ConvertResultText(kind);
    return limit.empty() ? words : words + ": " + limit;
}

}  // namespace

std::string BitmapRefusalDetail(const TexturePlan& plan, ConvertResult kind) {
    if (kind == ConvertTooLarge) return WithLimit(kind, BitmapSizeLimit(plan));
    if (kind == ConvertUnsupported) return WithLimit(kind, DecoderLimit(plan));
    return ConvertResultText(kind);
}

// Differs from the bitmap's version only for ConvertTooLarge, where pixels are counted instead of
// bytes.
std::string PngRefusalDetail(const TexturePlan& plan, ConvertResult kind) {
    if (kind == ConvertTooLarge) return WithLimit(kind, PngSizeLimit(plan));
    if (kind == ConvertUnsupported) return WithLimit(kind, DecoderLimit(plan));
    return ConvertResultText(kind);
}

std::string PixelFormatText(int pixelFormat) {
    const std::string code = "PixelFormat " + std::to_string(pixelFormat);
    switch (pixelFormat) {
    case PixelArgb1555: return code + " (ARGB 1-5-5-5)";
    case PixelRgb565: return code + " (RGB 5-6-5)";
    case PixelArgb4444: return code + " (ARGB 4-4-4-4)";
    case PixelBlank4: return code + " (4-bit, no colours)";
    case PixelIndex4: return code + " (4-bit index)";
    case PixelIndex8: return code + " (8-bit index)";
    default: return code;
    }
}
