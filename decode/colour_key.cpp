// The colour-key merge: where the mask pass marked a texel transparent, the
// colour pass gets magenta, which the viewer's window shows see-through.
// DecodeImage keys in the colour pass itself; this is the merge of the two
// passes as the format defines it.
#include "decode/decode.h"
#include "decode/pixel_sse2.h"

namespace {

// Green is not part of the test: a white mask pixel keys too.
void KeyPixel(uint8_t* c, const uint8_t* m) {
    if (m[0] == 255 && m[2] == 255) {
        c[0] = 255;
        c[1] = 0;
        c[2] = 255;
    }
}

#if KESTRANE_SSE2
// Four pixels (12 bytes) through 16-byte registers; the last 4 bytes of
// each load are the next pixels', which the blend passes through unchanged.
void KeyFour(uint8_t* c, const uint8_t* m) {
    const __m128i ones = _mm_cmpeq_epi8(pixel_sse2::Load(m), _mm_set1_epi8(-1));
    // Blue (byte 3i) and red (byte 3i + 2) both 255, flagged at byte 3i.
    const __m128i starts = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0);
    const __m128i hit = _mm_and_si128(_mm_and_si128(ones, _mm_srli_si128(ones, 2)), starts);
    if (_mm_movemask_epi8(hit) == 0) return;  // most groups hold no keyed pixel
    const __m128i keyed = _mm_or_si128(hit, _mm_or_si128(_mm_slli_si128(hit, 1), _mm_slli_si128(hit, 2)));
    const __m128i magenta = _mm_setr_epi8(-1, 0, -1, -1, 0, -1, -1, 0, -1, -1, 0, -1, 0, 0, 0, 0);
    const __m128i colour = pixel_sse2::Load(c);
    const __m128i out = _mm_or_si128(_mm_andnot_si128(keyed, colour), _mm_and_si128(keyed, magenta));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c), out);
}
#endif

void KeyRow(uint8_t* c, const uint8_t* m, int width) {
    int x = 0;
#if KESTRANE_SSE2
    // Only while the 16 bytes stay within the row's pixel bytes.
    for (; x + 6 <= width; x += 4) KeyFour(c + 3 * size_t(x), m + 3 * size_t(x));
#endif
    for (; x < width; ++x) KeyPixel(c + 3 * size_t(x), m + 3 * size_t(x));
}

}  // namespace

void ApplyColourKey(uint8_t* colour, const uint8_t* mask, const TextureHeader* header) {
    // Index outputs hold raw palette indices, to which the key means nothing,
    // and their buffers are too small for a 24-bit walk.
    if (BitsPerPixel(HeaderPixelFormat(header)) != 24) return;
    const int width = HeaderWidth(header), height = HeaderHeight(header);
    const size_t stride = size_t(RowStride(24, width));
    for (int r = 0; r < height; ++r)
        KeyRow(colour + size_t(r) * stride, mask + size_t(r) * stride, width);
}
