// The tuned decoders and the conversion against the tests' model of the
// format (tests/model/format_model.h), over
// many random textures of every path and size class, with every output
// buffer pre-set to a sentinel so that fill bytes and the bytes past the
// buffer are proven untouched. Every kernel tier that the processor runs is
// held against the model, not only the one a conversion would choose.
// A hash of all outputs, recorded from the first, straightforward decoders,
// pins the results across rewrites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "decode/decode.h"
#include "decode/kernels.h"
#include "tests/model/format_model.h"
#include "tests/model/texture_writer.h"

namespace {

constexpr uint8_t kSentinel = 0xCD;
constexpr size_t kGuard = 64;  // sentinel bytes past the end of each buffer

uint64_t g_state = 0x6B657374726E65ull;

// splitmix64: the same sequence on every platform and standard library.
uint64_t Next() {
    uint64_t z = (g_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
int Below(int n) { return int(Next() % uint64_t(n)); }

// Texel bytes leaning towards the values where the mask and the key change
// their minds (high bytes 0x0F/0x10, 0xFF), mixed with uniform noise.
std::vector<uint8_t> RandomBytes(size_t n) {
    static const uint8_t kEdges[] = {0x00, 0x0F, 0x10, 0xF0, 0xFF, 0x80};
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = Below(4) == 0 ? kEdges[Below(6)] : uint8_t(Next());
    return out;
}

uint64_t Fnv(uint64_t hash, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001B3ull;
    return hash;
}

enum Path { kColour, kMask, kIndex8, kIndex4, kVq, kSmallVq, kLinear, kPathCount };
const char* const kPathNames[] = {"colour", "mask", "index8", "index4", "vq", "smallvq", "linear"};

struct Case {
    Path path;
    int w, h, pf;
};

std::string Describe(const Case& c) {
    return std::string(kPathNames[c.path]) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) +
           " pf " + std::to_string(c.pf);
}

// Bytes of input each path reads for w by h (both > 0).
size_t InputBytes(const Case& c) {
    if (c.path == kLinear) return 2 * size_t(c.w) * size_t(c.h);
    if (c.path == kVq || c.path == kSmallVq) {
        const uint64_t last = model::Position(uint32_t(c.w / 2 - 1), uint32_t(c.h / 2 - 1));
        return size_t((c.path == kVq ? last : last >> 1) + 1);
    }
    const uint64_t last = model::Position(uint32_t(c.w - 1), uint32_t(c.h - 1));
    if (c.path == kIndex8) return size_t(last) + 1;
    if (c.path == kIndex4) return size_t(last >> 1) + 1;
    return 2 * (size_t(last) + 1);
}

int Bits(const Case& c) { return c.path == kIndex8 ? 8 : c.path == kIndex4 ? 4 : 24; }

// The tiers this processor runs, the plain loops first.
std::vector<const DecodeKernels*> Tiers() {
    std::vector<const DecodeKernels*> out;
    for (int tier = TierPlain; tier < kKernelTiers; ++tier)
        if (const DecodeKernels* k = KernelsOfTier(KernelTier(tier))) out.push_back(k);
    return out;
}

// One tier's decoders; the vector-quantised ones have no tiers.
void RunTier(const DecodeKernels& k, uint8_t* out, const uint8_t* in, const uint8_t* book,
             const Case& c) {
    switch (c.path) {
    case kVq: return DecodeVq(out, in, book, c.w, c.h, c.pf);
    case kSmallVq: return DecodeSmallVq(out, in, book, c.w, c.h, c.pf);
    case kLinear: return DecodeLinearWith(k, out, in, c.w, c.h, c.pf);
    default: return DecodeTwiddledWith(k, out, in, c.w, c.h, c.pf, c.path == kMask ? kMask16 : kColour16);
    }
}

// The public entry points, which choose their tier themselves.
void RunProduct(uint8_t* out, const uint8_t* in, const uint8_t* book, const Case& c) {
    switch (c.path) {
    case kVq: return DecodeVq(out, in, book, c.w, c.h, c.pf);
    case kSmallVq: return DecodeSmallVq(out, in, book, c.w, c.h, c.pf);
    case kLinear: return DecodeLinear(out, in, c.w, c.h, c.pf);
    default: return DecodeTwiddled(out, in, c.w, c.h, c.pf, c.path == kMask ? MaskPass : ColourPass);
    }
}

void RunReference(uint8_t* out, const uint8_t* in, const uint8_t* book, const Case& c) {
    switch (c.path) {
    case kVq: return model::DecodeVq(out, in, book, c.w, c.h, c.pf);
    case kSmallVq: return model::DecodeSmallVq(out, in, book, c.w, c.h, c.pf);
    case kLinear: return model::DecodeLinear(out, in, c.w, c.h, c.pf);
    default: return model::DecodeTwiddled(out, in, c.w, c.h, c.pf, c.path == kMask);
    }
}

// A sentinel-filled buffer with a guard tail, for one case.
std::vector<uint8_t> Sentinels(const Case& c) {
    return std::vector<uint8_t>(size_t(model::Stride(Bits(c), uint32_t(c.w))) * size_t(c.h) + kGuard,
                                kSentinel);
}

// Index of the first byte where got and want differ, or their size.
size_t FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    return size_t(std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
}

// A side length for a path: edge sizes, odd and non-square ones, powers of
// two and the largest legal side, as the path's limits allow.
int Side(Path path, int multiple) {
    static const int kSides[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 17, 31, 32, 33, 63, 64,
                                 100, 127, 128, 130, 255, 256, 257, 500, 512, 513};
    const int max = (path == kVq || path == kSmallVq) ? kVqMaxSide : kTwiddledMaxSide;
    int side = Below(8) == 0 ? Below(max) + 1 : kSides[Below(int(sizeof kSides / sizeof *kSides))];
    if (Below(40) == 0) side = max;
    side -= side % multiple;
    return side == 0 ? multiple : side;
}

Case RandomCase(Path path) {
    static const int kColourFormats[] = {0, 1, 2, 0, 1, 2, 3, 4, 7, 200};
    Case c{path, 0, 0, kColourFormats[Below(10)]};
    const int wStep = (path == kIndex4 || path == kVq || path == kSmallVq) ? 2 : 1;
    const int hStep = path == kSmallVq ? 4 : wStep;
    c.w = Side(path, wStep);
    c.h = Below(3) == 0 ? c.w - c.w % hStep : Side(path, hStep);
    if (c.h == 0) c.h = hStep;
    if (path == kIndex4) c.pf = 5;
    if (path == kIndex8) c.pf = 6;
    return c;
}

TEST(DecodeGolden, EveryPathMatchesTheReferenceAndTheRecordedHash) {
    const std::vector<const DecodeKernels*> tiers = Tiers();
    g_state = 0x6B657374726E65ull;
    uint64_t hash = 0xCBF29CE484222325ull;
    for (int n = 0; n < 90; ++n)
        for (int p = 0; p < kPathCount; ++p) {
            const Case c = RandomCase(Path(p));
            const std::vector<uint8_t> in = RandomBytes(InputBytes(c));
            const std::vector<uint8_t> book = RandomBytes(kVqCodebookBytes);
            std::vector<uint8_t> want = Sentinels(c), got = want;
            RunReference(want.data(), in.data(), book.data(), c);
            RunProduct(got.data(), in.data(), book.data(), c);
            ASSERT_EQ(FirstDifference(got, want), got.size()) << Describe(c) << ": first wrong byte";
            for (const DecodeKernels* k : tiers) {
                std::vector<uint8_t> tier = Sentinels(c);
                RunTier(*k, tier.data(), in.data(), book.data(), c);
                ASSERT_EQ(FirstDifference(tier, want), tier.size())
                    << k->name << " " << Describe(c) << ": first wrong byte";
            }
            hash = Fnv(hash, got);
        }
    EXPECT_EQ(hash, 0xC8BA16A5AD0D0BDCull) << "outputs differ from the recorded ones";
}

// The pixel bytes of a 24-bit case set to 0, its fill bytes left alone.
void ClearPixels(std::vector<uint8_t>* buffer, const Case& c) {
    const size_t stride = size_t(model::Stride(24, uint32_t(c.w)));
    for (int row = 0; row < c.h; ++row)
        std::fill_n(buffer->begin() + long(size_t(row) * stride), 3 * size_t(c.w), uint8_t{0});
}

// The keyed mode stands in for a colour pass, a mask pass and the merge.
// A PixelFormat without a colour row has a colour pass that writes
// nothing, so there the merge keys a cleared image.
TEST(DecodeGolden, KeyedDecodeMatchesColourAndMaskPassesMerged) {
    const std::vector<const DecodeKernels*> tiers = Tiers();
    g_state = 0x6B65796564ull;
    static const int kKeyedFormats[] = {0, 1, 2, 0, 1, 2, 3, 7, 255};
    for (int n = 0; n < 150; ++n) {
        Case c = RandomCase(kColour);
        c.pf = kKeyedFormats[Below(9)];
        const std::vector<uint8_t> in = RandomBytes(InputBytes(c));
        std::vector<uint8_t> want = Sentinels(c), mask = want;
        if (c.pf > 2) ClearPixels(&want, c);
        model::DecodeTwiddled(want.data(), in.data(), c.w, c.h, c.pf, false);
        model::DecodeTwiddled(mask.data(), in.data(), c.w, c.h, c.pf, true);
        model::ColourKey(want.data(), mask.data(), c.w, c.h, c.pf);
        std::vector<uint8_t> got = Sentinels(c);
        DecodeTwiddledKeyed(got.data(), in.data(), c.w, c.h, c.pf);
        ASSERT_EQ(FirstDifference(got, want), got.size()) << "keyed " << Describe(c);
        for (const DecodeKernels* k : tiers) {
            std::vector<uint8_t> tier = Sentinels(c);
            DecodeTwiddledWith(*k, tier.data(), in.data(), c.w, c.h, c.pf, kKeyed16);
            ASSERT_EQ(FirstDifference(tier, want), tier.size()) << k->name << " keyed " << Describe(c);
        }
    }
}

// ---- The whole conversion --------------------------------------------------

// A random texture file that both passes can decode within their limits:
// header, then random bytes out to the furthest byte either pass reads.
bool RandomTexture(int dataFormat, int pf, int w, int h, std::vector<uint8_t>* file) {
    *file = EncodeHeader(pf, dataFormat, w, h);
    uint64_t furthest = 16;
    const model::Header header{pf, dataFormat, uint32_t(w), uint32_t(h)};
    for (bool mask : {false, true}) {
        const model::Pass plan = model::PlanPass(header, mask);
        if (plan.action == model::Outside) return false;
        if (plan.action == model::Reads && plan.end > furthest) furthest = plan.end;
    }
    const std::vector<uint8_t> body = RandomBytes(size_t(furthest) - 16);
    file->insert(file->end(), body.begin(), body.end());
    if (Below(4) == 0) {  // a GBIX block of odd length puts the header off alignment
        const std::vector<uint8_t> gbix = {'G', 'B', 'I', 'X', 3, 0, 0, 0, 1, 2, 3};
        file->insert(file->begin(), gbix.begin(), gbix.end());
    }
    return true;
}

TEST(DecodeGolden, ConversionMatchesReferencePassesAndMerge) {
    g_state = 0x636F6E76657274ull;
    static const int kDataFormats[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 17, 11, 13};
    static const int kPixelFormats[] = {0, 1, 2, 3, 4, 5, 6, 7, 255};
    int converted = 0;
    for (int df : kDataFormats)
        for (int pf : kPixelFormats)
            for (int n = 0; n < 6; ++n) {
                // The rectangular layout takes powers of two, wide, tall or square.
                const bool powers = df == DataTwiddledRectangle;
                const int w = n == 0 ? 1024 : powers ? 1 << Below(7) : Below(70) + 1;
                const int h = n == 0 ? 1024 : powers ? 1 << Below(7) : Below(70) + 1;
                std::vector<uint8_t> file;
                if (!RandomTexture(df, pf, w, h, &file)) continue;
                for (bool key : {true, false}) {
                    BITMAPINFOHEADER info;
                    uint8_t* pixels = nullptr;
                    ASSERT_EQ(ConvertTextureBytes(file.data(), file.size(), key, &info, &pixels),
                              ConvertOk);
                    const std::vector<uint8_t> got(pixels, pixels + info.biSizeImage);
                    LocalFree(pixels);
                    ASSERT_TRUE(got == model::Convert(file.data(), file.size(), key).pixels)
                        << "DataFormat " << df << " PixelFormat " << pf << " " << w << "x" << h
                        << (key ? " keyed" : " opaque");
                    ++converted;
                }
            }
    // Guards against a generator that quietly produces nothing decodable.
    EXPECT_GT(converted, 400);
}

// ---- Bands of rows -----------------------------------------------------------

// The bitmap's rows decoded band by band, the bands in file order (the
// last band first), each in a sentinel-filled buffer of bandRows rows:
// bytes past the rows of a short last band must stay untouched.
bool BandedRows(const std::vector<uint8_t>& file, bool keyed, int bandRows, std::vector<uint8_t>* rows) {
    const TextureHeader* header = LocateTextureHeader(file.data(), file.size());
    const size_t at = size_t(reinterpret_cast<const uint8_t*>(header) - file.data());
    const TexturePlan plan = PlanTexture(header, file.size() - at);
    const size_t stride = size_t(plan.rowStride);
    rows->clear();
    for (int k = BitmapBandCount(plan, bandRows) - 1; k >= 0; --k) {
        std::vector<uint8_t> band(stride * size_t(bandRows) + kGuard, kSentinel);
        DecodeImageBand(plan, header, band.data(), keyed, bandRows, k);
        const int height = std::min(bandRows, plan.height - k * bandRows);
        const size_t used = stride * size_t(height);
        if (std::count(band.begin() + long(used), band.end(), kSentinel) != long(band.size() - used))
            return false;
        rows->insert(rows->end(), band.begin(), band.begin() + long(used));
    }
    return true;
}

// Every layout's rows a band at a time are the model's bitmap rows: bands
// of several sizes, from the smallest to one band for the whole image, and
// heights that leave a short last band.
TEST(DecodeGolden, BandsInFileOrderAreTheModelsRows) {
    g_state = 0x62616E6473ull;
    struct BandCase {
        int dataFormat, pixelFormat, w, h;
    };
    static const BandCase kCases[] = {
        {1, 1, 37, 70}, {2, 0, 64, 64},  {1, 2, 1024, 9},   {1, 7, 21, 45},  {8, 6, 128, 100},
        {1, 6, 33, 35}, {6, 5, 64, 64},  {1, 5, 130, 66},   {3, 1, 100, 98}, {4, 2, 256, 256},
        {16, 0, 66, 68}, {17, 1, 128, 128}, {9, 1, 70, 33}, {9, 2, 3, 1},    {1, 4, 16, 16},
        {10, 1, 8, 8},  {9, 1, 0, 5},
    };
    for (const BandCase& c : kCases)
        for (const int bandRows : {4, 8, 32, 1024}) {
            std::vector<uint8_t> file;
            ASSERT_TRUE(RandomTexture(c.dataFormat, c.pixelFormat, c.w, c.h, &file));
            for (const bool keyed : {true, false}) {
                std::vector<uint8_t> got;
                ASSERT_TRUE(BandedRows(file, keyed, bandRows, &got))
                    << "a band wrote past its rows: DataFormat " << c.dataFormat << " " << c.w << "x" << c.h;
                EXPECT_TRUE(got == model::Convert(file.data(), file.size(), keyed).pixels)
                    << "DataFormat " << c.dataFormat << " PixelFormat " << c.pixelFormat << " " << c.w
                    << "x" << c.h << " bands of " << bandRows << (keyed ? " keyed" : " opaque");
            }
        }
}

// Out of range, a band decodes nothing: its buffer keeps every byte.
TEST(DecodeGolden, BandsOutOfRangeWriteNothing) {
    std::vector<uint8_t> file;
    g_state = 0x6F7574ull;
    ASSERT_TRUE(RandomTexture(1, 1, 16, 16, &file));
    const TexturePlan plan = PlanTexture(reinterpret_cast<const TextureHeader*>(file.data()), file.size());
    const struct {
        int bandRows, band;
    } kRefused[] = {{3, 0}, {2, 0}, {0, 0}, {6, 1}, {4, -1}, {4, 4}, {16, 1}};
    for (const auto& r : kRefused) {
        std::vector<uint8_t> band(size_t(plan.rowStride) * 16 + kGuard, kSentinel);
        DecodeImageBand(plan, reinterpret_cast<const TextureHeader*>(file.data()), band.data(), true,
                        r.bandRows, r.band);
        EXPECT_EQ(std::count(band.begin(), band.end(), kSentinel), long(band.size()))
            << r.bandRows << " rows, band " << r.band;
    }
}

}  // namespace
