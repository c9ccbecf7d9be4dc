// --all-mips: one job for each level a texture stores, found from its
// header alone.
#include <string>
#include <vector>

#include "cli/batch.h"
#include "convert/file_names.h"
#include "convert/thumbnail_texture.h"
#include "decode/mip_levels.h"

namespace {

// The header of a job's texture, read as the job's conversion will read it.
bool ReadHead(const BatchJob& job, TextureHead* head) {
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
    return ReadTextureHead(&reader, head) == ConvertOk;
}

// The levels worth writing: those a decoder takes on their own.
std::vector<int> WrittenLevels(const TextureHead& head) {
    std::vector<int> levels;
    for (int level = 0; level < MipLevelCount(head.plan); ++level) {
        TexturePlan plan;
        if (!PlanMipLevel(&head.header, head.plan, head.available, level, &plan)) continue;
        if (level == 0 || plan.check != TextureOutsideLimits) levels.push_back(level);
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
        TextureHead head;
        const bool known = ReadHead(job, &head);
        for (int level : known ? WrittenLevels(head) : std::vector<int>{0}) out.push_back(LevelJob(job, level));
    }
    jobs->swap(out);
}
