/*
 * Turns the bytes of a palette file into a list of RGBA colours, then spreads one bank of that
 * list over a 256-entry table through which index texels become pixels. ReadPalette and
 * ReadPaletteHead both go through ReadAny, which picks a reader by the first bytes; the readers
 * fill the output in place, and a failure clears it at the end. To load only part of a file, call
 * PaletteBytesToRead on its first bytes, then pass what it asked for, with the true file size, to
 * ReadPaletteHead. BuildIndexColours must fill the table before MapIndices uses it.
 */
#include "decode/palette.h"

#include <cstring>
#include <string_view>

#include "decode/endian.h"

namespace {

PaletteStatus Fail(PaletteError error, int line = 0) { return {error, line}; }

// ---- "PVPL" blocks ------------------------------------------------------------

// A little-endian field of `bytes` bytes at `at`, or false when it does not
// lie wholly inside the data.
bool LoadLe(const uint8_t* data, size_t size, size_t at, int bytes, uint32_t* value) {
    // The first test keeps size - at from wrapping, and comparing with that remainder avoids a sum
    // at + bytes that could overflow. With size 15, a 2-byte field at 14 fails because only 1 byte
    // is left.
    if (at > size || size_t(bytes) > size - at) return false;
    *value = ReadLeBytes(data + at, bytes);
    return true;
}

Rgba ExpandEntry(uint32_t word, uint32_t encoding) {
    switch (encoding) {
        case 0: return ExpandArgb1555(word);
        case 1: return ExpandRgb565(word);
        case 2: return ExpandArgb4444(word);
        default:
            // Reached only for encoding 6, since ReadPvpl refuses the others first. The word
            // 0x80FF4020 gives red 255, green 64, blue 32, alpha 128.
            return {uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word), uint8_t(word >> 24)};
    }
}

bool IsPvpl(const uint8_t* data, uint64_t size) { return size >= 4 && std::memcmp(data, "PVPL", 4) == 0; }

// `size` bytes at hand of a file of `fileSize`.
PaletteStatus ReadPvpl(const uint8_t* data, size_t size, uint64_t fileSize, Palette* out) {
    uint32_t length = 0, encoding = 0, count = 0;
    // The count ends at byte 16, so once these three loads succeed the whole header is at hand.
    if (!LoadLe(data, size, 4, 4, &length) || !LoadLe(data, size, 8, 1, &encoding) ||
        !LoadLe(data, size, 14, 2, &count))
        return Fail(PaletteEndsEarly);
    const uint32_t entryBytes = encoding <= 2 ? 2 : encoding == 6 ? 4 : 0;
    if (entryBytes == 0) return Fail(PaletteUnknownEncoding);
    if (count == 0) return Fail(PaletteEmpty);
    // 64-bit sums: a 32-bit size_t must not wrap on a huge length.
    if (uint64_t(length) < 8 + uint64_t(count) * entryBytes) return Fail(PaletteBadBlockLength);
    // The length counts from byte 8, so 16 two-byte entries need a length of at least 8 + 32 = 40
    // and a file of at least 48 bytes. This compares with fileSize, not size, because a block may
    // run on past its entries into bytes that were not loaded.
    if (fileSize < 8 + uint64_t(length)) return Fail(PaletteEndsEarly);
    // The block lies inside the file; its entries must lie inside the bytes at hand.
    if (uint64_t(size) < 16 + uint64_t(count) * entryBytes) return Fail(PaletteEndsEarly);
    out->entries.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word = 0;
        // The result can be ignored: the checks above have shown that the last entry ends within
        // size.
        LoadLe(data, size, 16 + size_t(i) * entryBytes, int(entryBytes), &word);
        out->entries[i] = ExpandEntry(word, encoding);
    }
    return {};
}

// ---- Text palettes --------------------------------------------------------------

// Hands out the text line by line, without line ends; counts lines from 1.
struct LineReader {
    std::string_view rest;
    int line = 0;
};

// The returned line is a view into the caller's bytes, not a copy. A last line without a line end
// still counts, while a final line end adds no empty line after it.
bool NextLine(LineReader* reader, std::string_view* line) {
    if (reader->rest.empty()) return false;
    const size_t end = reader->rest.find('\n');
    *line = reader->rest.substr(0, end);
    // Without the npos test, end + 1 would wrap to 0 and the last line would be handed out
    // forever.
    reader->rest = end == std::string_view::npos ? std::string_view() : reader->rest.substr(end + 1);
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    ++reader->line;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Splits off the next blank-separated token; empty at the end of the line.
std::string_view NextToken(std::string_view* s) {
    *s = Trim(*s);
    size_t end = 0;
    while (end < s->size() && !IsBlank((*s)[end])) ++end;
    const std::string_view token = s->substr(0, end);
    s->remove_prefix(end);
    return token;
}

// A decimal number up to `limit`; longer digit runs stop counting once past
// it, so no number can overflow.
PaletteError ParseNumber(std::string_view token, uint32_t limit, PaletteError tooLarge,
                         uint32_t* value) {
    if (token.empty()) return PaletteBadNumber;
    uint32_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return PaletteBadNumber;
        // With limit 255, "2560" goes 2, 25, 256 and then stays there, above the limit. The loop
        // still checks the remaining characters, so "999x" is reported as a bad number, not as too
        // large.
        if (v <= limit) v = v * 10 + uint32_t(c - '0');
    }
    if (v > limit) return tooLarge;
    *value = v;
    return PaletteOk;
}

// Three values 0 to 255 at the start of `line`; `exact` refuses anything
// after them.
PaletteError ParseColour(std::string_view line, bool exact, Rgba* colour) {
    uint32_t v[3] = {0, 0, 0};
    for (uint32_t& value : v) {
        const std::string_view token = NextToken(&line);
        if (token.empty()) return PaletteBadLine;
        const PaletteError error = ParseNumber(token, 255, PaletteValueTooLarge, &value);
        if (error != PaletteOk) return error;
    }
    if (exact && !Trim(line).empty()) return PaletteBadLine;
    *colour = {uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), 255};
    return PaletteOk;
}

PaletteStatus ReadJasc(LineReader* reader, Palette* out) {
    std::string_view line;
    if (!NextLine(reader, &line)) return Fail(PaletteEndsEarly, reader->line + 1);
    if (Trim(line) != "0100") return Fail(PaletteBadVersion, reader->line);
    if (!NextLine(reader, &line)) return Fail(PaletteEndsEarly, reader->line + 1);
    uint32_t count = 0;
    const PaletteError countError =
        ParseNumber(Trim(line), kPaletteMaxEntries, PaletteTooManyColours, &count);
    if (countError != PaletteOk) return Fail(countError, reader->line);
    if (count == 0) return Fail(PaletteEmpty, reader->line);
    // ParseNumber has already capped the count, so a short file with a huge count cannot force a
    // large allocation.
    out->entries.resize(count);
    for (Rgba& colour : out->entries) {
        if (!NextLine(reader, &line)) return Fail(PaletteEndsEarly, reader->line + 1);
        const PaletteError error = ParseColour(line, true, &colour);
        if (error != PaletteOk) return Fail(error, reader->line);
    }
    return {};
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

PaletteStatus ReadGimp(LineReader* reader, Palette* out) {
    std::string_view line;
    while (NextLine(reader, &line)) {
        line = Trim(line);
        if (line.empty() || line.front() == '#' || StartsWith(line, "Name:") ||
            StartsWith(line, "Columns:"))
            continue;
        // Tested after the skips, so comments and blank lines may still follow the 65536th colour.
        if (out->entries.size() == kPaletteMaxEntries) return Fail(PaletteTooManyColours, reader->line);
        Rgba colour;
        const PaletteError error = ParseColour(line, false, &colour);
        if (error != PaletteOk) return Fail(error, reader->line);
        out->entries.push_back(colour);
    }
    if (out->entries.empty()) return Fail(PaletteEmpty);
    return {};
}

PaletteStatus ReadAny(const uint8_t* data, size_t size, uint64_t fileSize, Palette* out) {
    // Comes before the text size limit, which does not apply to a "PVPL" file with a long tail.
    if (IsPvpl(data, size)) {
        out->kind = PalettePvpl;
        return ReadPvpl(data, size, fileSize, out);
    }
    if (fileSize > kTextPaletteMaxBytes) return Fail(PaletteTooLarge);
    LineReader reader{std::string_view(reinterpret_cast<const char*>(data), size)};
    if (StartsWith(reader.rest, "\xEF\xBB\xBF")) reader.rest.remove_prefix(3);
    std::string_view first;
    if (!NextLine(&reader, &first)) return Fail(PaletteNotPalette);
    first = Trim(first);
    if (first == "JASC-PAL") {
        out->kind = PaletteJasc;
        return ReadJasc(&reader, out);
    }
    if (first == "GIMP Palette") {
        out->kind = PaletteGimp;
        return ReadGimp(&reader, out);
    }
    return Fail(PaletteNotPalette);
}

// The limits in these texts are written out by hand and must change together with
// kPaletteMaxEntries and kTextPaletteMaxBytes.
const char* ErrorText(PaletteError error) {
    switch (error) {
        case PaletteOk: return "no fault";
        case PaletteNotPalette: return "not a palette (no \"PVPL\", \"JASC-PAL\" or \"GIMP Palette\" header)";
        case PaletteEndsEarly: return "ends early";
        case PaletteUnknownEncoding: return "unknown colour encoding (0, 1, 2 and 6 are read)";
        case PaletteBadBlockLength: return "block length too short for its entries";
        case PaletteBadVersion: return "unknown JASC version (\"0100\" is read)";
        case PaletteBadNumber: return "not a decimal number";
        case PaletteValueTooLarge: return "colour value above 255";
        case PaletteBadLine: return "expected \"R G B\"";
        case PaletteEmpty: return "holds no colours";
        case PaletteTooManyColours: return "more than 65536 colours";
        case PaletteTooLarge: return "too large (a text palette is at most 4 MiB)";
    }
    return "unknown fault";
}

}  // namespace

PaletteStatus ReadPalette(const uint8_t* data, size_t size, Palette* out) {
    return ReadPaletteHead(data, size, size, out);
}

PaletteStatus ReadPaletteHead(const uint8_t* data, size_t size, uint64_t fileSize, Palette* out) {
    *out = Palette();
    const PaletteStatus status = ReadAny(data, size, fileSize, out);
    // A reader may fail with its kind set and some colours already stored; this drops them.
    if (status.error != PaletteOk) *out = Palette();
    return status;
}

uint64_t PaletteBytesToRead(const uint8_t* first, uint64_t fileSize) {
    const uint64_t kind = fileSize < kPaletteKindBytes ? fileSize : kPaletteKindBytes;
    if (IsPvpl(first, kind)) return fileSize < kPvplMaxBytes ? fileSize : kPvplMaxBytes;
    // An overlong text gets only its first bytes, since ReadAny refuses it by fileSize before
    // looking at any line.
    return fileSize <= kTextPaletteMaxBytes ? fileSize : kind;
}

std::string PaletteStatusText(const PaletteStatus& status) {
    std::string text = status.line > 0 ? "line " + std::to_string(status.line) + ": " : "";
    return text + ErrorText(status.error);
}

void BuildIndexColours(IndexColours* out, int indexBits, uint32_t bank, const Palette* palette) {
    const uint32_t entries = indexBits == 4 ? 16 : 256;
    out->mask = entries - 1;
    // In 32 bits a large bank would wrap and land on real entries instead of counting as missing.
    const uint64_t first = uint64_t(bank) * entries;
    // All 256 slots are filled even for 4-bit indices, whose 16 colours simply repeat.
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t index = i & out->mask;
        out->missing[i] = 0;
        if (palette == nullptr) {
            const uint8_t grey = uint8_t(indexBits == 4 ? index * 17 : index);
            out->colour[i] = {grey, grey, grey, 255};
        } else if (first + index < palette->entries.size()) {
            out->colour[i] = palette->entries[size_t(first + index)];
        } else {
            // With 40 entries, 4-bit bank 2 starts at entry 32: indices 0 to 7 find colours, 8 to
            // 15 come here.
            out->colour[i] = {0, 0, 0, 0};
            out->missing[i] = 1;
        }
    }
}

uint64_t MapIndices(const IndexColours& colours, const uint8_t* indices, size_t count, Rgba* out) {
    uint64_t missing = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t index = indices[i] & colours.mask;
        out[i] = colours.colour[index];
        // Adding the 0 or 1 flag counts pixels, so an absent entry used twice counts twice.
        missing += colours.missing[index];
    }
    return missing;
}
