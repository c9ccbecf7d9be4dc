// The container, the header fields and the DataFormat table.
#include "decode/format.h"

#include <cstring>

#include "decode/endian.h"

// Turns the bytes at the front of a texture file into a header position and integer fields, writes
// those bytes back, and maps the header's codes to layouts, mip sizes and names. A reader starts
// with LocateTexture, passes its result to LocatedHeader, reads the fields through the Header
// accessors, and takes the layout from DataFormatRowOf. TextureHeaderOffset holds the GBIX rule
// for both LocateTexture and TextureHeaderProgress, so the two agree on where a header begins.
// DataFormatFor searches the same rows backwards for writers. The tables are constant, so no call
// changes what a later one returns.
const uint8_t kPvrtMagic[4] = {'P', 'V', 'R', 'T'};
const uint8_t kGbixMagic[4] = {'G', 'B', 'I', 'X'};

int HeaderPixelFormat(const TextureHeader* header) { return header->pixelFormat; }
int HeaderDataFormat(const TextureHeader* header) { return header->dataFormat; }
int HeaderWidth(const TextureHeader* header) { return int(ReadLe16(header->width)); }
int HeaderHeight(const TextureHeader* header) { return int(ReadLe16(header->height)); }
uint32_t HeaderBlockLength(const TextureHeader* header) { return ReadLe32(header->blockLength); }

// Values are narrowed without a check: the codes keep their low 8 bits and the sides their low 16,
// so a width of 65536 would be stored as 0.
void WriteTextureHeader(uint8_t* at, int pixelFormat, int dataFormat, int width, int height,
                        uint32_t blockLength) {
    std::memcpy(at, kPvrtMagic, 4);
    WriteLe32(at + 4, blockLength);
    at[8] = uint8_t(pixelFormat);
    at[9] = uint8_t(dataFormat);
    at[10] = at[11] = 0;
    WriteLe16(at + 12, uint32_t(width));
    WriteLe16(at + 14, uint32_t(height));
}

// The body length of 8 makes TextureHeaderOffset return 8 + 8 = 16, so the PVRT header must follow
// directly after these 16 bytes.
void WriteGbixBlock(uint8_t* at, uint32_t globalIndex) {
    std::memcpy(at, kGbixMagic, 4);
    WriteLe32(at + 4, kGbixBodyBytes);
    WriteLe32(at + 8, globalIndex);
    WriteLe32(at + 12, 0);
}

namespace {

// The body bytes that hold the index: at most 4, and only those present.
uint32_t GlobalIndex(const uint8_t* file, size_t length, uint32_t gbixLength) {
    uint64_t bytes = gbixLength < 4 ? gbixLength : 4;
    // The subtraction cannot wrap, because LocateTexture calls this only after TextureHeaderOffset
    // has seen at least 8 bytes. With a body length of 8 in a 10-byte file, 2 bytes are read; with
    // no body bytes the index is 0.
    if (bytes > length - kGbixPrefixBytes) bytes = length - kGbixPrefixBytes;
    return ReadLeBytes(file + kGbixPrefixBytes, int(bytes));
}

}  // namespace

uint64_t TextureHeaderOffset(const uint8_t* first, uint64_t length) {
    if (length < 4 || !IsGbixMagic(first)) return 0;
    if (length < kGbixPrefixBytes) return kHeaderOffsetCut;
    // At least 8, so a result of 0 can only mean that there is no GBIX block. A length of
    // 0xFFFFFFFF gives 0x100000007, which 32-bit arithmetic would wrap to 7.
    return kGbixPrefixBytes + uint64_t{ReadLe32(first + 4)};
}

TextureLocation LocateTexture(const uint8_t* file, size_t length) {
    TextureLocation l = {};
    const uint64_t at = TextureHeaderOffset(file, length);
    if (at == kHeaderOffsetCut) {
        l.verdict = GbixEndsEarly;
        return l;
    }
    // Filled in before the header is checked, so the GBIX fields stay set even when the verdict
    // becomes NoTextureHeader.
    if (at != 0) {
        l.hasGbix = true;
        l.gbixLength = ReadLe32(file + 4);
        l.globalIndex = GlobalIndex(file, length, l.gbixLength);
    }
    // The order matters: the first test keeps length - at from wrapping, and the second ensures
    // the magic's bytes are present before they are compared.
    if (at > length || length - at < kTextureHeaderSize || !IsPvrtMagic(file + at)) {
        l.verdict = NoTextureHeader;
        return l;
    }
    l.verdict = TextureLocated;
    l.headerOffset = at;
    l.blockLength = ReadLe32(file + at + 4);
    return l;
}

namespace {

// Whether the first min(length, 4) bytes at p are those of a magic.
bool AgreesWith(const uint8_t* p, uint64_t length, const uint8_t* magic) {
    // An empty prefix agrees with either magic, and p is not touched then.
    return length == 0 || std::memcmp(p, magic, length < 4 ? size_t(length) : 4) == 0;
}

}  // namespace

HeaderProgress TextureHeaderProgress(const uint8_t* first, uint64_t length) {
    if (length < 4)
        return AgreesWith(first, length, kPvrtMagic) || AgreesWith(first, length, kGbixMagic) ? HeaderIncomplete
                                                                                             : HeaderRuledOut;
    if (!IsPvrtMagic(first) && !IsGbixMagic(first)) return HeaderRuledOut;
    const uint64_t at = TextureHeaderOffset(first, length);
    // Stops before length - at could wrap. With a GBIX body of 8 bytes the header begins at 16: 16
    // bytes are incomplete, 18 ending in "PV" still are, and 32 with the full magic are complete.
    if (at == kHeaderOffsetCut || length <= at) return HeaderIncomplete;
    if (!AgreesWith(first + at, length - at, kPvrtMagic)) return HeaderRuledOut;
    return length - at < kTextureHeaderSize ? HeaderIncomplete : HeaderComplete;
}

const TextureHeader* LocatedHeader(const uint8_t* file, const TextureLocation& location) {
    if (location.verdict != TextureLocated) return nullptr;
    // Points into the caller's buffer without copying, so the buffer must outlive the result. The
    // cast needs no alignment, as the record consists of bytes.
    return reinterpret_cast<const TextureHeader*>(file + location.headerOffset);
}

TexelKind TexelKindOf(int pixelFormat) {
    switch (pixelFormat) {
    case PixelArgb1555:
    case PixelRgb565:
    case PixelArgb4444: return TexelsColour16;
    case PixelYuv422: return TexelsYuv422;
    case PixelBlank4: return TexelsBlank4;
    case PixelIndex4: return TexelsIndex4;
    case PixelIndex8: return TexelsIndex8;
    default: return TexelsOther16;
    }
}

int MipChainLength(int n) {
    int result = 1;
    // For n = 8 the terms are 16, 4 and 1, which with the initial 1 make 22. For n = 0 or 1 the
    // loop does not run and the result is 1.
    for (int m = n / 2; m != 0; m /= 2) result += m * m;
    return result;
}

// For width 8, texel chains use M(8) = 22 and take 44, 11 or 22 bytes at 16, 4 or 8 bits. Code
// chains use M(4) = 6 and take 6 or 3 bytes.
uint64_t MipChainBytes(MipChain mips, int width) {
    switch (mips) {
    case MipsTexels16: return 2 * uint64_t(MipChainLength(width));
    case MipsTexels4: return uint64_t(MipChainLength(width)) / 2;
    case MipsTexels8: return uint64_t(MipChainLength(width));
    case MipsCodes8: return uint64_t(MipChainLength(width / 2));
    case MipsCodes4: return uint64_t(MipChainLength(width / 2)) / 2;
    case MipsNone: break;
    }
    return 0;
}

bool IsIndexPixelFormat(int pixelFormat) {
    const TexelKind texels = TexelKindOf(pixelFormat);
    return texels == TexelsIndex4 || texels == TexelsIndex8;
}

namespace {

// Each layout's plain form comes before its aliases, so that the reverse
// finds it first.
const DataFormatRow kDataFormatRows[] = {
    {DataTwiddled, DecoderTwiddled, MipsNone},
    {DataTwiddledAlias5, DecoderTwiddled, MipsNone},
    {DataTwiddledAlias7, DecoderTwiddled, MipsNone},
    {DataTwiddledMips16, DecoderTwiddled, MipsTexels16},
    {DataTwiddledMips4, DecoderTwiddled, MipsTexels4},
    {DataTwiddledMips8, DecoderTwiddled, MipsTexels8},
    {DataVq, DecoderVq, MipsNone},
    {DataVqMips, DecoderVq, MipsCodes8},
    {DataSmallVq, DecoderSmallVq, MipsNone},
    {DataSmallVqMips, DecoderSmallVq, MipsCodes4},
    {DataLinear, DecoderLinear, MipsNone},
    {DataTwiddledRectangle, DecoderTwiddledRectangle, MipsNone},
};

struct CodeName {
    int code;
    const char* name;
};

const CodeName kPixelFormatNames[] = {
    {PixelArgb1555, "ARGB 1-5-5-5"}, {PixelRgb565, "RGB 5-6-5"},   {PixelArgb4444, "ARGB 4-4-4-4"},
    {PixelYuv422, "YUV 4:2:2"},      {PixelBlank4, "bump map"},    {PixelIndex4, "4-bit index"},
    {PixelIndex8, "8-bit index"},
};

// DataStride has a name here but no row in kDataFormatRows, so it can be named in a message while
// DataFormatRowOf gives it DecoderNone.
const CodeName kDataFormatNames[] = {
    {DataTwiddled, "twiddled"},
    {DataTwiddledMips16, "twiddled with mips of 16-bit texels"},
    {DataVq, "vector-quantised"},
    {DataVqMips, "vector-quantised with mips"},
    {DataTwiddledAlias5, "twiddled"},
    {DataTwiddledMips4, "twiddled with mips of 4-bit texels"},
    {DataTwiddledAlias7, "twiddled"},
    {DataTwiddledMips8, "twiddled with mips of 8-bit texels"},
    {DataLinear, "linear"},
    {DataStride, "stride"},
    {DataTwiddledRectangle, "rectangular twiddled"},
    {DataSmallVq, "small vector-quantised"},
    {DataSmallVqMips, "small vector-quantised with mips"},
};

template <size_t N>
const char* NameOf(const CodeName (&names)[N], int code) {
    for (const CodeName& entry : names)
        if (entry.code == code) return entry.name;
    return "unknown";
}

// The chain a layout keeps for texels of this kind; MipsNone where it keeps none.
MipChain ChainOf(TextureDecoder decoder, TexelKind texels) {
    switch (decoder) {
    case DecoderTwiddled:
        if (texels == TexelsIndex4) return MipsTexels4;
        if (texels == TexelsIndex8) return MipsTexels8;
        // YUV texels and those of unlisted pixel formats are 16-bit too, so they share the 16-bit
        // chain.
        return texels == TexelsBlank4 ? MipsNone : MipsTexels16;
    case DecoderVq: return MipsCodes8;
    case DecoderSmallVq: return MipsCodes4;
    default: return MipsNone;
    }
}

}  // namespace

const char* PixelFormatName(int pixelFormat) { return NameOf(kPixelFormatNames, pixelFormat); }
const char* DataFormatName(int dataFormat) { return NameOf(kDataFormatNames, dataFormat); }

DataFormatRow DataFormatRowOf(int dataFormat) {
    for (const DataFormatRow& row : kDataFormatRows)
        if (row.dataFormat == dataFormat) return row;
    return {dataFormat, DecoderNone, MipsNone};
}

int DataFormatFor(TextureDecoder decoder, bool mips, TexelKind texels) {
    const MipChain chain = mips ? ChainOf(decoder, texels) : MipsNone;
    // Without this test, a request for mips that the layout cannot keep would match its plain row:
    // a linear image with mips would come back as DataLinear.
    if (mips && chain == MipsNone) return 0;
    for (const DataFormatRow& row : kDataFormatRows)
        if (row.decoder == decoder && row.mips == chain) return row.dataFormat;
    return 0;
}
