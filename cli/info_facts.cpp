// Gathering what kestrane-info says about a file.
#include "cli/info.h"

#include "cli/batch.h"
#include "convert/display.h"
#include "convert/failure.h"
#include "convert/file_bytes.h"
#include "convert/palette_file.h"

namespace {

void ProbeLevels(const uint8_t* bytes, size_t size, TextureFacts* facts) {
    for (int level = 0; level < facts->info.mip_levels; ++level) {
        kestrane_mip_level place;
        kestrane_mip_level_init(&place);
        if (kestrane_probe_mip_level(bytes, size, level, &place) == KESTRANE_OK) facts->levels.push_back(place);
    }
}

// The file's texture from its first byte (its GBIX block too) to where its
// data ends: the facts of bytes past it need only their count.
ConvertResult ReadSpan(const wchar_t* path, ConvertBlocks* blocks, DWORD* length, TextureSpan* span,
                       std::string* detail) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *detail = SystemDetail(ConvertCannotOpen, GetLastError());
        return ConvertCannotOpen;
    }
    const ConvertResult read = ReadTextureSpan(file, false, &blocks->file, &blocks->fileBytes, length, span, detail);
    CloseHandle(file);
    return read;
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
    ConvertBlocks blocks;
    DWORD length = 0;
    TextureSpan span;
    std::string detail;
    const ConvertResult read = ReadSpan(path, &blocks, &length, &span, &detail);
    if (read != ConvertOk) {
        FreeConvertBlocks(&blocks);
        facts.unread = detail.empty() ? ConvertResultText(read) : detail;
        return facts;
    }
    facts.found = kestrane_probe(blocks.file, length, &facts.info);
    if (facts.found == KESTRANE_OK) ProbeLevels(blocks.file, length, &facts);
    FreeConvertBlocks(&blocks);
    // The bytes past the texture's end were not read, but they are there.
    const uint64_t unread = span.fileLength - uint64_t{length};
    facts.info.bytes_present += unread;
    if (facts.found == KESTRANE_OK) facts.info.block_present += unread;
    if (facts.info.index_bits != 0) facts.palette = Display(PaletteBesideTexture(path).c_str());
    return facts;
}

std::string ReasonOf(const TextureFacts& facts) {
    if (!facts.unread.empty()) return facts.unread;
    if (facts.found != KESTRANE_OK) return kestrane_strerror(facts.found);
    return facts.info.decodes ? std::string() : kestrane_strerror(facts.info.verdict);
}
