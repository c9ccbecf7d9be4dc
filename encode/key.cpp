// The keyed viewer's see-through against the texels' stored alpha, and the
// smallest change of colour that makes the two agree.
//
// The keyed bitmap paints the colour key over every twiddled 16-bit texel
// whose high byte is 0 to 15 or 255 (KeyedTexel), a rule of the texel's
// bits, not of its alpha: an opaque 4-4-4-4 red (0xFF00) or a 5-6-5 black
// disappears, and a transparent 1-5-5-5 texel with red above 3 shows. Only
// the high byte decides the key, so only it is changed; the bits that store
// alpha (bit 15 of 1-5-5-5, the top nibble of 4-4-4-4) are kept, and of
// the values left the one whose colour lies nearest wins.
#include <climits>
#include <cstdlib>

#include "decode/endian.h"
#include "decode/mip_levels.h"
#include "decode/rgba.h"
#include "encode/encode.h"

namespace {

uint32_t AlphaBits(uint32_t texel, int pixelFormat) {
    if (pixelFormat == PixelArgb1555) return texel & 0x8000;
    if (pixelFormat == PixelArgb4444) return texel & 0xF000;
    return 0;  // 5-6-5 and YUV 4:2:2 store none: opaque
}

bool StoredTransparent(uint32_t texel, int pixelFormat) {
    return (pixelFormat == PixelArgb1555 || pixelFormat == PixelArgb4444) &&
           AlphaBits(texel, pixelFormat) == 0;
}

// How far apart two texels' colours lie: the square distance of their
// channels at full range, or of the luma for YUV (its chroma is in the low
// byte, which never changes).
int Distance(uint32_t a, uint32_t b, int pixelFormat) {
    if (pixelFormat == PixelYuv422) {
        const int d = int(a >> 8) - int(b >> 8);
        return d * d;
    }
    const Rgba p = ExpandTexelRgba(a, pixelFormat), q = ExpandTexelRgba(b, pixelFormat);
    const int r = p.r - q.r, g = p.g - q.g, bl = p.b - q.b;
    return r * r + g * g + bl * bl;
}

bool KeyableFormat(int pixelFormat) {
    return pixelFormat == PixelArgb1555 || pixelFormat == PixelRgb565 ||
           pixelFormat == PixelArgb4444 || pixelFormat == PixelYuv422;
}

// Calls visit(offset, pixelFormat) with the offset from the header of each
// 16-bit texel that a keyed bitmap of some stored level shows, once each.
template <typename Visit>
void EachKeyableTexel(const TextureHeader* header, const TexturePlan& plan, uint64_t available,
                      Visit visit) {
    if (plan.check != TextureFits) return;
    const int levels = MipLevelCount(plan);
    for (int level = 0; level < levels; ++level) {
        TexturePlan p;
        if (!PlanMipLevel(header, plan, available, level, &p) || !p.maskCanKey || p.check != TextureFits ||
            !KeyableFormat(p.pixelFormat))
            continue;
        const bool rectangle = p.layout.decoder == DecoderTwiddledRectangle;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const uint64_t position =
                    rectangle ? RectanglePosition(SharedTwiddleTable(), p.width, p.height, x, y)
                              : uint64_t(TwiddleSpread(uint32_t(x))) << 1 | TwiddleSpread(uint32_t(y));
                visit(p.layout.dataOffset + 2 * position, p.pixelFormat);
            }
    }
}

void Count(uint32_t texel, int pixelFormat, KeyCounts* counts) {
    const bool keyed = KeyedTexel(texel), transparent = StoredTransparent(texel, pixelFormat);
    if (transparent && !keyed) ++counts->shownTransparent;
    if (!transparent && keyed) ++counts->keyedOpaque;
}

}  // namespace

uint32_t MatchKeyTexel(uint32_t texel, int pixelFormat) {
    const bool transparent = StoredTransparent(texel, pixelFormat);
    if (!KeyableFormat(pixelFormat) || KeyedTexel(texel) == transparent) return texel;
    uint32_t best = texel;
    int bestDistance = INT_MAX, bestStep = INT_MAX;
    for (uint32_t high = 0; high < 256; ++high) {
        const uint32_t candidate = high << 8 | (texel & 0xFF);
        if (KeyedTexel(candidate) != transparent ||
            AlphaBits(candidate, pixelFormat) != AlphaBits(texel, pixelFormat))
            continue;
        const int distance = Distance(candidate, texel, pixelFormat);
        const int step = std::abs(int(high) - int(texel >> 8));
        if (distance < bestDistance || (distance == bestDistance && step < bestStep))
            best = candidate, bestDistance = distance, bestStep = step;
    }
    return best;
}

KeyCounts CountKeyMismatches(const TextureHeader* header, const TexturePlan& plan, uint64_t available) {
    const uint8_t* start = reinterpret_cast<const uint8_t*>(header);
    KeyCounts counts;
    EachKeyableTexel(header, plan, available, [start, &counts](uint64_t at, int pixelFormat) {
        Count(ReadLe16(start + at), pixelFormat, &counts);
    });
    return counts;
}

// Counted first and then changed: in a hostile texture two levels, or a
// level and the image, may share bytes, and the counts are the texture's
// as it was, as CountKeyMismatches gives them.
KeyCounts MatchKey(TextureHeader* header, const TexturePlan& plan, uint64_t available) {
    const KeyCounts counts = CountKeyMismatches(header, plan, available);
    uint8_t* start = reinterpret_cast<uint8_t*>(header);
    EachKeyableTexel(header, plan, available, [start](uint64_t at, int pixelFormat) {
        WriteLe16(start + at, MatchKeyTexel(ReadLe16(start + at), pixelFormat));
    });
    return counts;
}
