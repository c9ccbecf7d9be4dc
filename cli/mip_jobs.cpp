// --all-mips: one job for each level a texture stores, found from its
// header alone.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "convert/file_names.h"
#include "convert/thumbnail_texture.h"
#include "kestrane/kestrane.h"

namespace {

// A "PVRT" block's header: tag, length, codes and sides.
constexpr size_t kTextureHeaderBytes = 16;

// The header of a job's texture (behind any GBIX block), read as the job's
// conversion will read it: the levels follow from its codes and sides alone.
bool ReadHeader(const BatchJob& job, uint8_t (&header)[kTextureHeaderBytes]) {
    TextureReader reader;
    if (job.folder.empty()) {
        if (OpenTextureReader(job.input.c_str(), &reader) != ConvertOk) return false;
    } else {
        const HANDLE file = OpenWalkedFile(job);
        if (file == INVALID_HANDLE_VALUE) return false;
        const ConvertResult measured = UseTextureHandle(file, &reader);
        reader.ownsFile = true;  // closed with the reader
        if (measured != ConvertOk) return false;
    }
    TextureHead head;
    return ReadTextureHead(&reader, &head) == ConvertOk && reader.Read(head.at, header, sizeof header);
}

// The levels worth writing: those a decoder takes on their own, as
// kestrane_decode_rgba judges each one of the whole texture.
std::vector<int> WrittenLevels(const uint8_t (&header)[kTextureHeaderBytes]) {
    kestrane_texture_info info;
    kestrane_texture_info_init(&info);
    if (kestrane_probe(header, sizeof header, &info) != KESTRANE_OK) return {0};
    std::vector<int> levels;
    for (int level = 0; level < info.mip_levels; ++level) {
        kestrane_rgba_options options;
        kestrane_rgba_options_init(&options);
        options.mip_level = level;
        const kestrane_status verdict = kestrane_rgba_header_verdict(header, sizeof header, &options, nullptr, 0);
        if (verdict == KESTRANE_ERROR_MIP_LEVEL) continue;
        if (level == 0 || verdict != KESTRANE_ERROR_OUTSIDE_LIMITS) levels.push_back(level);
    }
    return levels;
}

BatchJob LevelJob(const BatchJob& job, int level) {
    BatchJob out = job;
    const size_t dot = job.output.rfind(L'.');
    out.output = job.output.substr(0, dot) + L".mip" + std::to_wstring(level) + job.output.substr(dot);
    out.mipLevel = level;
    return out;
}

}  // namespace

void ExpandMipJobs(std::vector<BatchJob>* jobs) {
    std::vector<BatchJob> out;
    for (const BatchJob& job : *jobs) {
        if (!job.refusal.empty()) {
            out.push_back(job);
            continue;
        }
        uint8_t header[kTextureHeaderBytes];
        const bool known = ReadHeader(job, header);
        for (int level : known ? WrittenLevels(header) : std::vector<int>{0}) out.push_back(LevelJob(job, level));
    }
    jobs->swap(out);
}
