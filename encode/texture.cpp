// The texture file: checks against the decoders' limits, the header, the
// layouts with their mip chains, and the "GBIX" block.
#include <algorithm>

#include "decode/decode.h"
#include "decode/endian.h"
#include "encode/internal.h"

namespace {

// kestrane-convert reads files below 2 GiB.
const uint64_t kMaxFileBytes = 0x7FFFFFFFu;

bool IsColour16(int pixelFormat) { return TexelKindOf(pixelFormat) == TexelsColour16; }
bool IsYuv(int pixelFormat) { return pixelFormat == PixelYuv422; }
bool Is16Bit(int pixelFormat) { return IsColour16(pixelFormat) || IsYuv(pixelFormat); }
bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }
bool Even(int v) { return v % 2 == 0; }

// Each layout option, the decoder that reads it and its word.
struct LayoutName {
    EncodeLayout layout;
    TextureDecoder decoder;
    const char* word;
};
const LayoutName kLayoutNames[] = {
    {EncodeTwiddled, DecoderTwiddled, "twiddled"},
    {EncodeVq, DecoderVq, "vq"},
    {EncodeSmallVq, DecoderSmallVq, "small-vq"},
    {EncodeLinear, DecoderLinear, "linear"},
};

// DecoderNone for a value outside the enum.
TextureDecoder DecoderOf(EncodeLayout layout) {
    for (const LayoutName& n : kLayoutNames)
        if (n.layout == layout) return n.decoder;
    return DecoderNone;
}

const char* LayoutWord(EncodeLayout layout) {
    for (const LayoutName& n : kLayoutNames)
        if (n.layout == layout) return n.word;
    return kLayoutNames[0].word;
}

// The PixelFormats that have an encoder, and their option words.
const int kPixelValues[] = {PixelArgb1555, PixelRgb565, PixelArgb4444,
                           PixelYuv422,   PixelIndex4, PixelIndex8};
const char* const kPixelWords[] = {"1555", "565", "4444", "yuv422", "index4", "index8"};

const char* PixelWord(int pixelFormat) {
    for (size_t i = 0; i < sizeof kPixelValues / sizeof kPixelValues[0]; ++i)
        if (kPixelValues[i] == pixelFormat) return kPixelWords[i];
    return "index8";
}

std::string Size(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

std::string CheckOptionValues(const EncodeOptions& o) {
    if (o.layout < EncodeTwiddled || o.layout > EncodeLinear) return "unknown layout";
    if (!Is16Bit(o.pixelFormat) && !IsIndexPixelFormat(o.pixelFormat))
        return "unknown pixel format " + std::to_string(o.pixelFormat);
    if (o.effort < EffortFast || o.effort > EffortMax) return "unknown effort";
    const int pe = o.paletteEncoding;
    if (pe != kPaletteAuto && pe != kPalette1555 && pe != kPalette565 && pe != kPalette4444 &&
        pe != kPalette8888)
        return "unknown palette encoding " + std::to_string(pe);
    if (!IsIndexPixelFormat(o.pixelFormat) && o.dither)
        return "dithering applies to the index formats only";
    if (!IsIndexPixelFormat(o.pixelFormat) && pe != kPaletteAuto)
        return "a palette encoding applies to the index formats only";
    if (IsIndexPixelFormat(o.pixelFormat) && o.layout != EncodeTwiddled)
        return std::string("the ") + LayoutWord(o.layout) +
               " layout takes 16-bit pixels only (1555, 565 or 4444), not " + PixelWord(o.pixelFormat);
    // A codebook's 2 x 2 blocks are trained on colours, not on YUV pairs.
    if (IsYuv(o.pixelFormat) && o.layout != EncodeTwiddled && o.layout != EncodeLinear)
        return std::string("the ") + LayoutWord(o.layout) + " layout takes 1555, 565 or 4444, not yuv422";
    if (o.mips && o.layout == EncodeLinear) return "the linear layout has no mip levels";
    // The chain's 1 x 1 level cannot hold a pair.
    if (o.mips && IsYuv(o.pixelFormat)) return "yuv422 textures have no mip levels";
    if (!o.mipImages.empty() && !o.mips) return "hand-made mip levels need a texture with mip levels";
    if (o.givenPalette != nullptr && !IsIndexPixelFormat(o.pixelFormat))
        return "a given palette applies to the index formats only";
    if (o.givenPalette != nullptr && o.givenPaletteEntries <= 0) return "the given palette is empty";
    return "";
}

std::string NotPowersOfTwo(const std::string& layout, int w, int h) {
    return "a " + layout + " texture needs sides that are powers of two; this one is " + Size(w, h) +
           " (--layout linear takes any size)";
}

// Hand-made levels, largest first, each half the one before it.
std::string CheckMipImages(const EncodeOptions& o, int w) {
    int side = w;
    for (size_t i = 0; i < o.mipImages.size(); ++i) {
        const PictureView& level = o.mipImages[i];
        const int half = side / 2;
        if (level.width != half || level.height != half || half == 0)
            return "mip level " + std::to_string(i + 1) + " is " + Size(level.width, level.height) +
                   "; below " + Size(side, side) + " it must be " +
                   (half == 0 ? std::string("absent: that level is the last") : Size(half, half));
        if (level.pixels == nullptr) return "mip level " + std::to_string(i + 1) + " has no pixels";
        side = half;
    }
    return "";
}

// The same rules as PlanPass, in words.
std::string CheckSides(const EncodeOptions& o, int w, int h) {
    const std::string name = LayoutWord(o.layout), size = "; this one is " + Size(w, h);
    if (IsYuv(o.pixelFormat) && !Even(w)) return "a yuv422 texture needs an even width" + size;
    if (o.layout == EncodeTwiddled) {
        if (w > kTwiddledMaxSide || h > kTwiddledMaxSide)
            return "a twiddled texture is at most " + Size(kTwiddledMaxSide, kTwiddledMaxSide) + size;
        if (!IsPowerOfTwo(w) || !IsPowerOfTwo(h)) return NotPowersOfTwo(name, w, h);
        // Rectangles are stored as DataFormat 13, which holds 16-bit texels only.
        if (IsIndexPixelFormat(o.pixelFormat) && w != h)
            return "a twiddled index texture needs a square picture" + size +
                   " (--layout twiddled with 1555, 565, 4444 or yuv422 takes rectangles)";
        if (o.pixelFormat == PixelIndex4 && (!Even(w) || !Even(h)))
            return "a 4-bit index texture needs even sides" + size;
    } else if (o.layout == EncodeLinear) {
        if (w > 65535 || h > 65535) return "a texture side is at most 65535" + size;
        if (kTextureHeaderSize + kGbixBlockBytes + 2 * uint64_t(w) * uint64_t(h) > kMaxFileBytes)
            return "a linear texture of " + Size(w, h) + " does not fit a file below 2 GiB";
    } else {
        if (w > kVqMaxSide || h > kVqMaxSide)
            return "a " + name + " texture is at most " + Size(kVqMaxSide, kVqMaxSide) + size;
        if (o.layout == EncodeVq && (!Even(w) || !Even(h)))
            return "a vq texture needs even sides" + size;
        if (o.layout == EncodeSmallVq && (!Even(w) || h % 4 != 0))
            return "a small-vq texture needs an even width and a height that is a multiple of 4" + size;
        if (!IsPowerOfTwo(w) || !IsPowerOfTwo(h)) return NotPowersOfTwo(name, w, h);
    }
    return "";
}

uint32_t Position(int x, int y) {
    return (TwiddleSpread(uint32_t(x)) << 1) | TwiddleSpread(uint32_t(y));
}

// Nibble n of a 4-bit stream: byte n / 2, the high nibble for odd n.
void PutNibble(uint8_t* stream, uint64_t n, uint32_t v) {
    uint8_t& b = stream[n >> 1];
    b = (n & 1) ? uint8_t((b & 0x0F) | (v << 4)) : uint8_t((b & 0xF0) | (v & 0x0F));
}

// A row-major grid of values at its twiddled positions in a stream of
// 4, 8 or 16-bit elements, element `first` onwards.
void PutTwiddled(uint8_t* stream, uint64_t first, int bits, int w, int h,
                 const std::vector<uint32_t>& values) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint64_t n = first + Position(x, y);
            const uint32_t v = values[size_t(y) * size_t(w) + size_t(x)];
            if (bits == 4) PutNibble(stream, n, v);
            else if (bits == 8) stream[n] = uint8_t(v);
            else WriteLe16(stream + 2 * n, v);
        }
}

// DataFormat 13: square blocks of side min(W, H), each in the twiddled
// order, left to right when W > H, top to bottom when H > W.
void PutRectangle(uint8_t* stream, int w, int h, const std::vector<uint32_t>& values) {
    const int side = std::min(w, h);
    const uint64_t block = uint64_t(side) * uint64_t(side);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint64_t n = uint64_t(x / side + y / side) * block + Position(x % side, y % side);
            WriteLe16(stream + 2 * n, values[size_t(y) * size_t(w) + size_t(x)]);
        }
}

// The pictures to store, full image first, then its mip levels smallest
// first; `levels` keeps the reductions' pixels. Hand-made levels (largest
// first) stand for the largest ones; the levels below the smallest of them
// are its box reductions.
std::vector<PictureView> Pictures(const PictureView& image, const EncodeOptions& o,
                                  bool weightByAlpha, std::vector<Picture>* levels) {
    std::vector<PictureView> out = {image};
    if (!o.mips) return out;
    *levels = MipLevels(o.mipImages.empty() ? image : o.mipImages.back(), weightByAlpha);
    for (const Picture& level : *levels) out.push_back(level.View());
    for (auto given = o.mipImages.rbegin(); given != o.mipImages.rend(); ++given) out.push_back(*given);
    return out;
}

// Twiddled layouts: the mip chain starts with one unused element, then the
// levels from 1 x 1, each square whole.
void WriteTwiddled(uint8_t* file, const TextureLayout& layout, const EncodeOptions& o,
                   const PictureView& image, EncodedTexture* out) {
    const int bits = o.pixelFormat == PixelIndex4 ? 4 : o.pixelFormat == PixelIndex8 ? 8 : 16;
    int encoding = o.paletteEncoding;
    // 8-8-8-8 by default: a palette of 16 or 256 entries costs at most 1 KiB,
    // and full colours are worth about 2.5 dB over 5-6-5.
    if (bits != 16 && encoding == kPaletteAuto) encoding = kPalette8888;
    std::vector<Picture> levels;
    const std::vector<PictureView> pictures =
        Pictures(image, o, StoresAlpha(bits == 16 ? o.pixelFormat : encoding), &levels);
    std::vector<std::vector<uint32_t>> values;
    if (bits == 16) {
        for (const PictureView& p : pictures) values.push_back(PackedTexels(p, o.pixelFormat));
    } else {
        const IndexedImages indexed = IndexPictures(pictures, 1 << bits, encoding, o);
        for (const std::vector<uint8_t>& i : indexed.indices) values.emplace_back(i.begin(), i.end());
        // A given palette is the caller's file already.
        if (o.givenPalette == nullptr) out->palette = PaletteBlock(encoding, indexed.entries);
    }
    uint8_t* stream = file + kTextureHeaderSize;
    uint64_t element = 1;
    for (size_t p = 1; p < pictures.size(); ++p) {
        PutTwiddled(stream, element, bits, pictures[p].width, pictures[p].height, values[p]);
        element += uint64_t(pictures[p].width) * uint64_t(pictures[p].width);
    }
    if (image.width != image.height) return PutRectangle(stream, image.width, image.height, values[0]);
    const uint64_t dataElement = (layout.dataOffset - kTextureHeaderSize) * 8 / uint64_t(bits);
    PutTwiddled(stream, dataElement, bits, image.width, image.height, values[0]);
}

// Vector-quantised layouts: the codebook, then the chain of index levels
// from 1 x 1 (one code), then the full image's codes at block positions.
void WriteVq(uint8_t* file, const TextureLayout& layout, const EncodeOptions& o,
             const PictureView& image) {
    const bool small = o.layout == EncodeSmallVq;
    const int bits = small ? 4 : 8;
    std::vector<Picture> levels;
    const std::vector<PictureView> pictures =
        Pictures(image, o, StoresAlpha(o.pixelFormat), &levels);
    const VqImages vq = VectorQuantise(pictures, small ? 16 : 256, o.pixelFormat, o.effort);
    for (size_t t = 0; t < vq.codebook.size(); ++t)
        WriteLe16(file + layout.codebookOffset + 2 * t, vq.codebook[t]);
    uint8_t* chain = file + layout.codebookOffset + (small ? kSmallVqCodebookBytes : kVqCodebookBytes);
    uint64_t element = 0;
    for (size_t p = 1; p < pictures.size(); ++p) {
        const int side = std::max(pictures[p].width / 2, 1);
        PutTwiddled(chain, element, bits, side, side,
                    std::vector<uint32_t>(vq.codes[p].begin(), vq.codes[p].end()));
        element += uint64_t(side) * uint64_t(side);
    }
    PutTwiddled(file + layout.dataOffset, 0, bits, image.width / 2, image.height / 2,
                std::vector<uint32_t>(vq.codes[0].begin(), vq.codes[0].end()));
}

void WriteLinear(uint8_t* file, const TextureLayout& layout, int pixelFormat,
                 const PictureView& image) {
    // Packed straight into the file: a linear picture may be 64 Mi pixels,
    // and a texel list beside it would cost 256 MiB more.
    const size_t count = size_t(image.width) * size_t(image.height);
    uint8_t* at = file + layout.dataOffset;
    if (pixelFormat != PixelYuv422) {
        for (size_t i = 0; i < count; ++i)
            WriteLe16(at + 2 * i, PackPixel(image.pixels + 4 * i, pixelFormat));
        return;
    }
    for (size_t i = 0; i + 1 < count; i += 2) {
        uint32_t pair[2];
        PackYuvPair(image.pixels + 4 * i, image.pixels + 4 * i + 4, pair);
        WriteLe16(at + 2 * i, pair[0]);
        WriteLe16(at + 2 * i + 2, pair[1]);
    }
}

EncodedTexture Refusal(const std::string& reason) {
    EncodedTexture out;
    out.reason = reason;
    return out;
}

// The header, and the decoders' plan of it: where each part lies and the
// file length both decoding passes read.
bool PlanFile(const EncodeOptions& o, int w, int h, std::vector<uint8_t>* header, TexturePlan* plan) {
    header->assign(kTextureHeaderSize, 0);
    // Planned through a stand-in of the same extent: YUV pairs are 16-bit
    // texels as 5-6-5 ones are, and square blocks side by side fill the
    // 2 W H bytes after the header that the linear layout takes.
    const int dataFormat = EncodedDataFormatOf(o, w, h);
    WriteTextureHeader(header->data(), IsYuv(o.pixelFormat) ? int(PixelRgb565) : o.pixelFormat,
                       dataFormat == DataTwiddledRectangle ? int(DataLinear) : dataFormat, w, h, 0);
    const TextureHeader* view = reinterpret_cast<const TextureHeader*>(header->data());
    // Planned as though every byte it reads were there: only the limits
    // and the extent matter here.
    *plan = PlanTexture(view, UINT64_MAX);
    if (plan->pass[ColourPass].action != PassDecodes || plan->pass[MaskPass].action != PassDecodes)
        return false;
    return plan->readEnd + kGbixBlockBytes <= kMaxFileBytes;
}

}  // namespace

int EncodedDataFormat(const EncodeOptions& o) {
    return DataFormatFor(DecoderOf(o.layout), o.mips, TexelKindOf(o.pixelFormat));
}

int EncodedDataFormatOf(const EncodeOptions& o, int width, int height) {
    if (o.layout == EncodeTwiddled && !o.mips && width != height) return DataTwiddledRectangle;
    return EncodedDataFormat(o);
}

std::string CheckEncodeOptions(const EncodeOptions& o) { return CheckOptionValues(o); }

std::string CheckEncodable(const EncodeOptions& o, int width, int height) {
    const std::string values = CheckOptionValues(o);
    if (!values.empty()) return values;
    if (width <= 0 || height <= 0) return "the picture is empty";
    if (o.mips && (width != height || !IsPowerOfTwo(width)))
        return "mip levels need a square picture whose side is a power of two; this one is " +
               Size(width, height);
    const std::string sides = CheckSides(o, width, height);
    return sides.empty() ? CheckMipImages(o, width) : sides;
}

EncodedTexture EncodeTexture(const EncodeOptions& o, const PictureView& image) {
    const std::string reason = CheckEncodable(o, image.width, image.height);
    if (!reason.empty()) return Refusal(reason);
    if (image.pixels == nullptr) return Refusal("the picture has no pixels");
    std::vector<uint8_t> header;
    TexturePlan plan;
    // Reached only if the checks above and the decoders' plan disagree.
    if (!PlanFile(o, image.width, image.height, &header, &plan))
        return Refusal("the decoders cannot read a texture of this kind and size");
    const TextureLayout& layout = plan.layout;
    const uint64_t end = plan.readEnd;
    EncodedTexture out;
    const size_t at = o.gbix ? kGbixBlockBytes : 0;
    out.texture.assign(at + size_t(end), 0);
    uint8_t* file = out.texture.data() + at;
    const int dataFormat = EncodedDataFormatOf(o, image.width, image.height);
    WriteTextureHeader(file, o.pixelFormat, dataFormat, image.width, image.height, uint32_t(end - 8));
    if (o.layout == EncodeTwiddled) WriteTwiddled(file, layout, o, image, &out);
    else if (o.layout == EncodeLinear) WriteLinear(file, layout, o.pixelFormat, image);
    else WriteVq(file, layout, o, image);
    if (o.gbix) WriteGbixBlock(out.texture.data(), o.globalIndex);
    out.ok = true;
    return out;
}

// ---- Option words -------------------------------------------------------------

namespace {

template <typename T, size_t kCount>
bool Lookup(const std::string& word, const char* const (&words)[kCount], const T (&values)[kCount],
            T* out) {
    for (size_t i = 0; i < kCount; ++i)
        if (word == words[i]) {
            *out = values[i];
            return true;
        }
    return false;
}

}  // namespace

bool ParseEncodeLayout(const std::string& word, EncodeLayout* out) {
    for (const LayoutName& n : kLayoutNames)
        if (word == n.word) {
            *out = n.layout;
            return true;
        }
    return false;
}

bool ParseEncodePixel(const std::string& word, int* out) {
    return Lookup(word, kPixelWords, kPixelValues, out);
}

bool ParseEncodeEffort(const std::string& word, EncodeEffort* out) {
    static const char* const words[] = {"fast", "normal", "max"};
    static const EncodeEffort values[] = {EffortFast, EffortNormal, EffortMax};
    return Lookup(word, words, values, out);
}

bool ParsePaletteEncoding(const std::string& word, int* out) {
    static const char* const words[] = {"1555", "565", "4444", "8888"};
    static const int values[] = {kPalette1555, kPalette565, kPalette4444, kPalette8888};
    return Lookup(word, words, values, out);
}

// ---- Like an existing texture -------------------------------------------------

namespace {

TextureLikeness Unlike(const std::string& reason) {
    TextureLikeness out;
    out.reason = reason;
    return out;
}

// Layout and mips of a DataFormat that has a decoder; false for the rest.
bool LayoutOf(int dataFormat, EncodeLayout* layout, bool* mips) {
    if (dataFormat == DataTwiddledRectangle) {
        *layout = EncodeTwiddled;
        *mips = false;
        return true;
    }
    const DataFormatRow row = DataFormatRowOf(dataFormat);
    for (const LayoutName& n : kLayoutNames)
        if (n.decoder == row.decoder) {
            *layout = n.layout;
            *mips = row.mips != MipsNone;
            return true;
        }
    return false;
}

}  // namespace

// The header is found as the converter finds it (LocateTexture).
TextureLikeness OptionsLikeTexture(const uint8_t* file, size_t length, const EncodeOptions& base) {
    TextureLikeness out;
    out.options = base;
    const TextureLocation at = LocateTexture(file, length);
    if (at.verdict == GbixEndsEarly) return Unlike("the GBIX block ends early");
    const TextureHeader* header = LocatedHeader(file, at);
    if (header == nullptr) return Unlike("not a texture: no PVRT header");
    out.options.gbix = at.hasGbix;
    out.options.globalIndex = at.globalIndex;
    const int pf = HeaderPixelFormat(header), df = HeaderDataFormat(header);
    if (!LayoutOf(df, &out.options.layout, &out.options.mips))
        return Unlike("the texture's DataFormat " + std::to_string(df) + " has no encoder");
    if (!Is16Bit(pf) && !IsIndexPixelFormat(pf))
        return Unlike("the texture's PixelFormat " + std::to_string(pf) + " has no encoder");
    if (IsIndexPixelFormat(pf) && out.options.layout != EncodeTwiddled)
        return Unlike("the texture's index pixels in a DataFormat " + std::to_string(df) +
                      " have no decoder");
    out.options.pixelFormat = pf;
    out.width = HeaderWidth(header);
    out.height = HeaderHeight(header);
    // LocateTexture put the header inside the file, so the block before it is too.
    out.gbixBlock.assign(file, file + at.headerOffset);
    const uint8_t* chain = file + at.headerOffset + kTextureHeaderSize;
    const bool chain16 = DataFormatRowOf(df).mips == MipsTexels16;
    const uint64_t chainBytes = chain16 ? MipChainBytes(MipsTexels16, out.width) : 0;
    out.mipChainCut = chainBytes > length - at.headerOffset - kTextureHeaderSize;
    if (!out.mipChainCut) out.mipChain.assign(chain, chain + chainBytes);
    out.ok = true;
    return out;
}

std::string KeepMipsRefusal(const TextureLikeness& like, int width, int height) {
    const EncodeOptions& o = like.options;
    if (IsIndexPixelFormat(o.pixelFormat))
        return "the mip levels of an index texture cannot be kept: they index a palette made anew";
    if (o.layout == EncodeVq || o.layout == EncodeSmallVq)
        return "the mip levels of a vq texture cannot be kept: they index a codebook trained anew";
    if (!o.mips) return "";
    if (like.mipChainCut) return "the model ends within its mip levels";
    if (width != like.width || height != like.height)
        return "the model's mip levels are for " + Size(like.width, like.height) + ", not " +
               Size(width, height);
    return "";
}

void DressLike(const TextureLikeness& like, bool keepMips, std::vector<uint8_t>* texture) {
    if (keepMips && texture->size() >= kTextureHeaderSize + like.mipChain.size())
        std::copy(like.mipChain.begin(), like.mipChain.end(), texture->begin() + kTextureHeaderSize);
    texture->insert(texture->begin(), like.gbixBlock.begin(), like.gbixBlock.end());
}
