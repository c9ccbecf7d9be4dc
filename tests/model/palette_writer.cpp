/*
 * Builds palette files in memory. The binary kind is appended field by field through a
 * little-endian helper, while the text kinds are put together as a string and turned into bytes at
 * the end.
 */
#include "tests/model/palette_writer.h"

namespace {

// Keeps only the low `bytes` bytes: 0x12345678 with 2 appends 78 56.
void PutLe(std::vector<uint8_t>* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

std::string Rgb(const Rgba& c) {
    return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

std::vector<uint8_t> EncodePvplPalette(int encoding, const std::vector<uint32_t>& entries) {
    const int entryBytes = encoding == 6 ? 4 : 2;
    std::vector<uint8_t> out = {'P', 'V', 'P', 'L'};
    // The length leaves out the magic and itself: three 2-byte entries give 8 + 6 = 14 in a
    // 22-byte file.
    PutLe(&out, uint32_t(8 + entries.size() * size_t(entryBytes)), 4);
    out.push_back(uint8_t(encoding));
    // These zeros put the count at offset 14 and the entries at 16.
    out.insert(out.end(), 5, 0);
    PutLe(&out, uint32_t(entries.size()), 2);
    for (uint32_t word : entries) PutLe(&out, word, entryBytes);
    return out;
}

std::vector<uint8_t> EncodeJascPalette(const std::vector<Rgba>& colours) {
    std::string text = "JASC-PAL\r\n0100\r\n" + std::to_string(colours.size()) + "\r\n";
    for (const Rgba& c : colours) text += Rgb(c) + "\r\n";
    return Bytes(text);
}

std::vector<uint8_t> EncodeGimpPalette(const std::vector<Rgba>& colours, const std::string& name) {
    std::string text = "GIMP Palette\nName: " + name + "\nColumns: 16\n#\n";
    for (size_t i = 0; i < colours.size(); ++i) text += Rgb(colours[i]) + "\tIndex " + std::to_string(i) + "\n";
    return Bytes(text);
}
