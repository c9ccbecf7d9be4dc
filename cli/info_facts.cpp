// Gathering what kestrane-info says about a file.
#include "cli/info.h"

#include "cli/batch.h"
#include "convert/display.h"
#include "convert/failure.h"
#include "convert/file_bytes.h"
#include "convert/palette_file.h"

namespace {

void ProbeLevels(const std::vector<uint8_t>& front, uint64_t total, uint64_t cut, TextureFacts* facts) {
    for (int level = 0; level < facts->info.mip_levels; ++level) {
        kestrane_mip_level place;
        kestrane_mip_level_init(&place);
        if (kestrane_probe_mip_level_within(front.data(), front.size(), total, level, &place) != KESTRANE_OK)
            continue;
        place.offset += cut;
        facts->levels.push_back(place);
    }
}

// The file's front only (its texels, however many, are not needed for the
// facts), and the offsets behind a GBIX body cut short moved back to where
// they are in the file.
ConvertResult Probe(const wchar_t* path, TextureFacts* facts, std::string* detail) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *detail = SystemDetail(ConvertCannotOpen, GetLastError());
        return ConvertCannotOpen;
    }
    std::vector<uint8_t> front;
    TextureSpan span;
    uint64_t cut = 0;
    const ConvertResult read = ReadTextureFront(file, &front, &span, &cut, detail);
    CloseHandle(file);
    if (read != ConvertOk) return read;
    const uint64_t total = span.fileLength - cut;
    kestrane_texture_info& i = facts->info;
    facts->found = kestrane_probe_within(front.data(), front.size(), total, &i);
    i.bytes_present += cut;
    if (facts->found != KESTRANE_OK) return ConvertOk;
    ProbeLevels(front, total, cut, facts);
    i.gbix_length += uint32_t(cut);
    i.header_offset += cut, i.bytes_needed += cut;
    return ConvertOk;
}

}  // namespace

TextureFacts DescribeFile(const wchar_t* path) {
    TextureFacts facts;
    facts.file = Display(path);
    kestrane_texture_info_init(&facts.info);
    // A folder would otherwise read as a file that cannot be read.
    if (IsFolder(path)) {
        facts.unread = "is a folder, not a texture";
        return facts;
    }
    std::string detail;
    const ConvertResult read = Probe(path, &facts, &detail);
    if (read != ConvertOk) {
        facts.unread = detail.empty() ? ConvertResultText(read) : detail;
        return facts;
    }
    if (facts.info.index_bits != 0) facts.palette = Display(PaletteBesideTexture(path).c_str());
    return facts;
}

// The order matters: a file that was never probed still has found at its default,
// KESTRANE_ERROR_NOT_TEXTURE, which would hide the real reason in unread.
std::string ReasonOf(const TextureFacts& facts) {
    if (!facts.unread.empty()) return facts.unread;
    if (facts.found != KESTRANE_OK) return kestrane_strerror(facts.found);
    return facts.info.decodes ? std::string() : kestrane_strerror(facts.info.verdict);
}
