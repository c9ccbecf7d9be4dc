#include "tests/model/texture_writer.h"

#include "decode/decode.h"

namespace {

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

uint32_t Position(int x, int y) { return (TwiddleSpread(uint32_t(x)) << 1) | TwiddleSpread(uint32_t(y)); }

bool IsTwiddled(int df) { return df == 1 || df == 2 || df == 5 || df == 6 || df == 7 || df == 8; }
bool IsVq(int df) { return df == 3 || df == 4; }
bool IsSmallVq(int df) { return df == 16 || df == 17; }

// Filler that is easy to tell from image data when a skip goes wrong.
uint8_t Filler(size_t i) { return uint8_t(0xA5 ^ (i * 7)); }

std::vector<uint8_t> TwiddledData(const TextureSource& s) {
    const int w = s.width, h = s.height;
    std::vector<uint8_t> out;
    if (w == 0 || h == 0) return out;
    const size_t positions = size_t(Position(w - 1, h - 1)) + 1;
    const int pf = s.pixelFormat;
    const size_t bytes = pf == 5 ? positions / 2 + (positions & 1) : pf == 6 ? positions : 2 * positions;
    out.resize(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = Filler(i);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = Position(x, y);
            const uint16_t v = s.texels[size_t(y) * size_t(w) + size_t(x)];
            if (pf == 5) {
                uint8_t& b = out[p >> 1];
                b = (p & 1) ? uint8_t((b & 0x0F) | (v << 4)) : uint8_t((b & 0xF0) | (v & 0x0F));
            } else if (pf == 6) {
                out[p] = uint8_t(v);
            } else {
                out[2 * p] = uint8_t(v);
                out[2 * p + 1] = uint8_t(v >> 8);
            }
        }
    return out;
}

std::vector<uint8_t> VqData(const TextureSource& s, bool small) {
    std::vector<uint8_t> out;
    for (uint16_t t : s.codebook) PutU16(out, t);
    const int bw = s.width / 2, bh = s.height / 2;
    if (bw == 0 || bh == 0) return out;
    const size_t positions = size_t(Position(bw - 1, bh - 1)) + 1;
    std::vector<uint8_t> index(small ? (positions + 1) / 2 : positions);
    for (size_t i = 0; i < index.size(); ++i) index[i] = small ? 0 : Filler(i);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            const uint32_t q = Position(bx, by);
            const uint8_t c = s.codes[size_t(by) * size_t(bw) + size_t(bx)];
            if (!small) index[q] = c;
            else if (q & 1) index[q >> 1] = uint8_t((index[q >> 1] & 0x0F) | (c << 4));
            else index[q >> 1] = uint8_t((index[q >> 1] & 0xF0) | (c & 0x0F));
        }
    out.insert(out.end(), index.begin(), index.end());
    return out;
}

std::vector<uint8_t> LinearData(const TextureSource& s) {
    std::vector<uint8_t> out;
    for (uint16_t t : s.texels) PutU16(out, t);
    return out;
}

}  // namespace

std::vector<uint8_t> EncodeHeader(int pixelFormat, int dataFormat, int width, int height) {
    std::vector<uint8_t> out = {'P', 'V', 'R', 'T', 0, 0, 0, 0,
                                uint8_t(pixelFormat), uint8_t(dataFormat), 0, 0};
    PutU16(out, uint32_t(width));
    PutU16(out, uint32_t(height));
    return out;
}

uint64_t MipChainBytes(int dataFormat, int width) {
    const uint64_t full = uint64_t(MipChainLength(width)), half = uint64_t(MipChainLength(width / 2));
    switch (dataFormat) {
    case 2: return 2 * full;
    case 4: return half;
    case 6: return full / 2;
    case 8: return full;
    case 17: return half / 2;
    default: return 0;
    }
}

std::vector<uint8_t> EncodeTexture(const TextureSource& s) {
    std::vector<uint8_t> out;
    if (s.gbix) {
        out = {'G', 'B', 'I', 'X'};
        PutU16(out, s.gbixLength & 0xFFFF);
        PutU16(out, s.gbixLength >> 16);
        for (uint32_t i = 0; i < s.gbixLength; ++i) out.push_back(uint8_t(i));
    }
    const std::vector<uint8_t> header = EncodeHeader(s.pixelFormat, s.dataFormat, s.width, s.height);
    out.insert(out.end(), header.begin(), header.end());
    const int df = s.dataFormat;
    std::vector<uint8_t> data;
    if (IsTwiddled(df)) data = TwiddledData(s);
    else if (IsVq(df) || IsSmallVq(df)) data = VqData(s, IsSmallVq(df));
    else if (df == 9) data = LinearData(s);
    // The mip chain lies between the codebook and the index data in the
    // vector-quantised layouts, and in front of the texels elsewhere.
    const size_t codebookBytes = IsVq(df) ? 2048 : IsSmallVq(df) ? 128 : 0;
    const uint64_t mip = MipChainBytes(df, s.width);
    out.insert(out.end(), data.begin(), data.begin() + long(codebookBytes < data.size() ? codebookBytes : data.size()));
    for (uint64_t i = 0; i < mip; ++i) out.push_back(Filler(size_t(i)));
    if (codebookBytes < data.size()) out.insert(out.end(), data.begin() + long(codebookBytes), data.end());
    return out;
}
