// kestrane-info's two outputs of the same facts.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "cli/info.h"
#include "cli/json.h"

namespace {

// The attribute lets the compiler check each call's arguments against its format string; it stands
// on a separate declaration because GCC does not accept it on a function's definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Two spaces, the name padded to 14 and one more space put every value after 17 characters, as
// long as the name is no longer than 14.
std::string Row(const char* name, const std::string& value) { return Format("  %-14s %s\n", name, value.c_str()); }

std::string GbixRow(const kestrane_texture_info& i) {
    if (!i.has_gbix) return Row("GBIX", "none");
    // The index is shown in both bases: 255 gives "index 255 (0x000000ff)".
    return Row("GBIX", Format("index %" PRIu32 " (0x%08" PRIx32 "), block length %" PRIu32, i.gbix_index,
                              i.gbix_index, i.gbix_length));
}

std::string LevelRows(const TextureFacts& f) {
    // This counts the levels whose probe succeeded, not info.mip_levels: ProbeLevels leaves out a
    // level that fails, so the count can be lower and the level numbers below can have gaps.
    std::string out = Row("mip levels", std::to_string(f.levels.size()));
    for (const kestrane_mip_level& l : f.levels)
        out += Format("    level %-2d %5d x %-5d offset %-10" PRIu64 " %10" PRIu64 " %-5s  %s\n", l.level, l.width,
                      l.height, l.offset, l.size, l.size == 1 ? "byte" : "bytes",
                      l.decodes ? "decodes" : kestrane_strerror(l.verdict));
    return out;
}

std::string PaletteRow(const TextureFacts& f) {
    const kestrane_texture_info& i = f.info;
    if (i.index_bits == 0) return Row("palette", "none needed");
    const std::string from = f.palette.empty() ? "none found beside it (grey levels)" : "from " + f.palette;
    return Row("palette", Format("%d-bit indices, %d entries a bank, ", i.index_bits, i.palette_entries) + from);
}

// Called only when Texture() holds, so the ReasonOf in the last row can only give the text of
// info.verdict.
std::string TextureRows(const TextureFacts& f) {
    const kestrane_texture_info& i = f.info;
    return GbixRow(i) + Row("header at", Format("%" PRIu64, i.header_offset)) +
           Row("PixelFormat", Format("%d %s", i.pixel_format, kestrane_pixel_format_name(i.pixel_format))) +
           Row("DataFormat", Format("%d %s", i.data_format, kestrane_data_format_name(i.data_format))) +
           Row("size", Format("%d x %d", i.width, i.height)) + LevelRows(f) +
           Row("bytes", Format("%" PRIu64 " needed, %" PRIu64 " present", i.bytes_needed, i.bytes_present)) +
           Row("block length", Format("%" PRIu32 " in its field, %" PRIu64 " present", i.block_length,
                                      i.block_present)) +
           PaletteRow(f) + Row("decodes", i.decodes ? "yes" : "no: " + ReasonOf(f));
}

// Each level has the same keys whether it decodes or not; "reason" is null when it does.
void LevelsJson(const TextureFacts& f, JsonWriter* j) {
    j->Key("mip_levels").Open('[');
    for (const kestrane_mip_level& l : f.levels) {
        j->Open('{').Key("level").Number(uint64_t(l.level)).Key("width").Number(uint64_t(l.width));
        j->Key("height").Number(uint64_t(l.height)).Key("offset").Number(l.offset).Key("size").Number(l.size);
        j->Key("decodes").Bool(l.decodes != 0).Key("reason");
        if (l.decodes) j->Null();
        else j->Text(kestrane_strerror(l.verdict));
        j->Close('}');
    }
    j->Close(']');
}

// The code must not be negative: the cast would turn -1 into 18446744073709551615.
void CodeJson(const char* key, int code, const char* name, JsonWriter* j) {
    j->Key(key).Open('{').Key("code").Number(uint64_t(code)).Key("name").Text(name).Close('}');
}

// Two nulls differ in meaning here: "palette" itself is null when the texture has no indices,
// while an index texture without a palette file gets an object whose "file" is null.
void PaletteJson(const TextureFacts& f, JsonWriter* j) {
    j->Key("palette");
    if (f.info.index_bits == 0) {
        j->Null();
        return;
    }
    j->Open('{').Key("bits").Number(uint64_t(f.info.index_bits));
    j->Key("entries").Number(uint64_t(f.info.palette_entries));
    j->Key("file");
    if (f.palette.empty()) j->Null();
    else j->Text(f.palette);
    j->Close('}');
}

// Adds keys to the object that FactsJson has open, so it neither opens nor closes that one.
void TextureJson(const TextureFacts& f, JsonWriter* j) {
    const kestrane_texture_info& i = f.info;
    j->Key("gbix");
    if (i.has_gbix) j->Open('{').Key("index").Number(i.gbix_index).Key("length").Number(i.gbix_length).Close('}');
    else j->Null();
    j->Key("header_offset").Number(i.header_offset);
    CodeJson("pixel_format", i.pixel_format, kestrane_pixel_format_name(i.pixel_format), j);
    CodeJson("data_format", i.data_format, kestrane_data_format_name(i.data_format), j);
    j->Key("width").Number(uint64_t(i.width)).Key("height").Number(uint64_t(i.height));
    LevelsJson(f, j);
    j->Key("bytes_needed").Number(i.bytes_needed);
    j->Key("block_length").Open('{').Key("field").Number(i.block_length);
    j->Key("present").Number(i.block_present).Close('}');
    PaletteJson(f, j);
}

}  // namespace

std::string FactsTable(const TextureFacts& f) {
    if (f.Texture()) return f.file + "\n" + TextureRows(f);
    std::string out = f.file + "\n" + Row("texture", "no: " + ReasonOf(f));
    // An unread file gets no such row, since Probe returned before the probe could fill in
    // bytes_present.
    if (f.unread.empty()) out += Row("bytes", Format("%" PRIu64 " present", f.info.bytes_present));
    return out;
}

// The keys written here appear for every file, so a reader can test "texture" before looking for
// those of TextureJson. A file that was read but is no texture gives read true, texture false,
// decodes false and the probe's status as its reason.
std::string FactsJson(const TextureFacts& f) {
    JsonWriter j;
    j.Open('{').Key("file").Text(f.file).Key("read").Bool(f.unread.empty()).Key("texture").Bool(f.Texture());
    j.Key("bytes_present").Number(f.info.bytes_present);
    if (f.Texture()) TextureJson(f, &j);
    j.Key("decodes").Bool(f.Texture() && f.info.decodes != 0).Key("reason");
    const std::string reason = ReasonOf(f);
    if (reason.empty()) j.Null();
    else j.Text(reason);
    // Result refers to a string inside j; returning by value copies it before j is destroyed.
    return j.Close('}').Result();
}
