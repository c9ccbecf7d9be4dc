// The refusals of a plan in the converter's lines, from the words of
// decode/plan_words.h.
#include "convert/plan_text.h"

#include "convert/png.h"
#include "decode/plan_words.h"

namespace {

// An empty result means the plan passes BitmapSizeAllowed, so WithLimit adds nothing after the
// status's words.
std::string BitmapSizeLimit(const TexturePlan& p) {
    if (BitmapSizeAllowed(p)) return "";
    return "a bitmap of " + SidesText(p.width, p.height) + " at " + std::to_string(p.bitsPerPixel) +
           " bits a pixel holds " + ByteSizeText(p.imageBytes) + " of pixels; at most " +
           ByteSizeText(kMaxImageBytes) + " is written";
}

// Judged by sides and pixel count alone: unlike the bitmap's limit, the plan's bits a pixel play
// no part.
std::string PngSizeLimit(const TexturePlan& p) {
    if (ImageSizeAllowed(p.width, p.height)) return "";
    return PixelCountLimitText(p.width, p.height, kImageMaxPixels);
}

std::string WithLimit(const char* words, const std::string& limit) {
    // The parentheses make ": " + limit a std::string first; without them, words + ": " would add
    // two pointers and not compile.
    return limit.empty() ? std::string(words) : words + (": " + limit);
}

}  // namespace

// The status only picks which limit to look up; the plan is then tested again, so a status the
// plan does not bear out gives its words with no colon.
std::string BitmapRefusalDetail(const TexturePlan& plan, kestrane_status status) {
    const char* words = kestrane_strerror(status);
    if (status == KESTRANE_ERROR_TOO_LARGE) return WithLimit(words, BitmapSizeLimit(plan));
    if (status == KESTRANE_ERROR_OUTSIDE_LIMITS) return WithLimit(words, LayoutLimitText(plan));
    return words;
}

std::string PngRefusalDetail(const TexturePlan& plan, ConvertResult kind) {
    const char* words = ConvertResultText(kind);
    if (kind == ConvertTooLarge) return WithLimit(words, PngSizeLimit(plan));
    // The layout's limits do not depend on the output format, so this shares LayoutLimitText with
    // the bitmap's refusal.
    if (kind == ConvertUnsupported) return WithLimit(words, LayoutLimitText(plan));
    return words;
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
    // Takes an int, so a code outside the cases still gives its number.
    default: return code;
    }
}
