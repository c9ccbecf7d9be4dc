/*
 * Makes RGBA test pictures and measures how far two of them differ. The gradient, sprite and noise
 * pictures compute their bytes directly. The pooled and random-word pictures first fill an array
 * of encoded words from a seeded generator and pass it to ExpandWords, so their colours survive
 * encoding exactly. The functions keep no state between calls, so the same arguments give the same
 * picture.
 */
#include "tests/model/pictures.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "tests/model/format_model.h"

namespace {

void PutPixel(std::vector<uint8_t>& out, size_t i, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    out[4 * i] = r, out[4 * i + 1] = g, out[4 * i + 2] = b, out[4 * i + 3] = a;
}

}  // namespace

std::vector<uint8_t> GradientPicture(int w, int h) {
    std::vector<uint8_t> out(4 * size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The max keeps a picture one pixel wide or high from dividing by zero; otherwise the
            // last column and row reach exactly 1.
            const double u = double(x) / std::max(w - 1, 1), v = double(y) / std::max(h - 1, 1);
            PutPixel(out, size_t(y) * size_t(w) + size_t(x), uint8_t(255 * u + 0.5),
                     uint8_t(255 * v + 0.5), uint8_t(255 * (1 - u) * (0.3 + 0.7 * v) + 0.5), 255);
        }
    return out;
}

std::vector<uint8_t> SpritePicture(int w, int h) {
    std::vector<uint8_t> out(4 * size_t(w) * size_t(h));
    // The centre lies between pixels for even sizes: 8 x 8 gives 3.5, a radius of 3.04 and a ring
    // out to 3.8.
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, radius = 0.38 * std::min(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = std::hypot(x - cx, y - cy) / radius;
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (d <= 1.0) {
                // Light falls from 1 at the centre to 0.4 at the rim, which keeps each channel
                // within a byte; green peaks at 170 + 40 = 210 on every seventh column.
                const double light = 1.0 - 0.6 * d * d;
                PutPixel(out, i, uint8_t(230 * light), uint8_t(170 * light + 40 * (x % 7 == 0)),
                         uint8_t(60 + 120 * (1 - light)), 255);
            } else if (d <= 1.25) {
                PutPixel(out, i, 40, 90, 220, 128);
            } else {
                PutPixel(out, i, 255, 0, 255, 0);
            }
        }
    return out;
}

std::vector<uint8_t> NoisePicture(int w, int h, uint32_t seed) {
    std::vector<uint8_t> out(4 * size_t(w) * size_t(h));
    // Xorshift never leaves a state of zero, so the 1 gives seed 0 a usable start.
    uint32_t s = seed * 2654435761u + 1;
    for (size_t i = 0; i < out.size(); ++i) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        out[i] = (i % 4 == 3) ? 255 : uint8_t(s >> 24);
    }
    return out;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool withAlpha) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (i % 4 == 3 && !withAlpha) continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    // Identical pictures would divide by zero below, and so have a fixed value.
    if (sum == 0 || n == 0) return 99.0;
    // sum / n is the mean squared error: samples that all differ by 1 give 10 log10(65025), about
    // 48.1 dB.
    return 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

namespace {

uint32_t RandomWord(std::mt19937& random, int encoding) {
    return encoding == 6 ? uint32_t(random()) : uint32_t(random() & 0xFFFF);
}

}  // namespace

std::vector<uint8_t> ExpandWords(const std::vector<uint32_t>& words, int encoding) {
    std::vector<uint8_t> out(4 * words.size());
    for (size_t i = 0; i < words.size(); ++i) model::ExpandWord(words[i], encoding, &out[4 * i]);
    return out;
}

std::vector<uint8_t> RandomWordsPicture(int w, int h, int encoding, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> words(size_t(w) * size_t(h));
    for (uint32_t& word : words) word = RandomWord(random, encoding);
    return ExpandWords(words, encoding);
}

std::vector<uint8_t> PooledBlocksPicture(int w, int h, int encoding, int pool, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> blocks(4 * size_t(pool)), words(size_t(w) * size_t(h));
    for (uint32_t& word : blocks) word = RandomWord(random, encoding);
    for (int by = 0; by < h / 2; ++by)
        for (int bx = 0; bx < w / 2; ++bx) {
            // The pool must hold at least one block, because its size is the divisor here.
            const size_t b = random() % size_t(pool);
            // k runs down the left column, then the right: top-left, bottom-left, top-right,
            // bottom-right, the order of a codebook entry's texels.
            for (int k = 0; k < 4; ++k)
                words[size_t(2 * by + k % 2) * size_t(w) + size_t(2 * bx + k / 2)] =
                    blocks[4 * b + size_t(k)];
        }
    return ExpandWords(words, encoding);
}

std::vector<uint8_t> PooledColoursPicture(int w, int h, int encoding, int pool, bool opaque,
                                          uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> colours(static_cast<size_t>(pool)), words(size_t(w) * size_t(h));
    // The alpha bits of a word; encoding 1 has none, so its mask of 0 makes `opaque` change
    // nothing.
    const uint32_t alpha = encoding == 0   ? 0x8000u
                           : encoding == 2 ? 0xF000u
                           : encoding == 6 ? 0xFF000000u
                                           : 0;
    for (uint32_t& c : colours) c = RandomWord(random, encoding) | (opaque ? alpha : 0);
    if (!opaque) colours[0] &= ~alpha;
    for (uint32_t& word : words) word = colours[random() % size_t(pool)];
    return ExpandWords(words, encoding);
}
