// The checks of kestrane_decode_rgba, one list that both the call and
// kestrane_rgba_reason follow, so that the reason is always the call's, and
// the reason's words (decode/plan_words.h, which kestrane-convert's lines
// are made of too).
#include <cstring>
#include <new>
#include <string>

#include "decode/format.h"
#include "decode/plan_words.h"
#include "lib/internal.h"

namespace {

// kestrane-convert's PNG limit: 64 Mi pixels, 256 MiB of RGBA.
constexpr uint64_t kMaxRgbaPixels = uint64_t{64} << 20;

// Each version's record, in order.
constexpr size_t kRgbaSizes[] = {kestrane::kRgbaFirstSize, sizeof(kestrane_rgba_options)};

constexpr uint64_t kKnownFlags = KESTRANE_RGBA_REFUSE_UNDECODED;

// The caller's options over the defaults, as far as its record reaches.
bool ChooseOptions(const kestrane_rgba_options* options, kestrane_rgba_options* chosen) {
    kestrane_rgba_options_init_sized(chosen, sizeof *chosen);
    if (options == nullptr) return true;
    if (!kestrane::IsRecordSize(options->struct_size, kRgbaSizes)) return false;
    const size_t size = options->struct_size < sizeof *chosen ? options->struct_size : sizeof *chosen;
    std::memcpy(chosen, options, size);
    chosen->struct_size = sizeof *chosen;
    return (chosen->flags & ~kKnownFlags) == 0;
}

kestrane_status CheckPlan(const TexturePlan& plan, uint64_t flags) {
    if (plan.check == TextureTruncated) return KESTRANE_ERROR_TRUNCATED;
    if (plan.check == TextureOutsideLimits) return KESTRANE_ERROR_OUTSIDE_LIMITS;
    if (uint64_t(plan.width) * uint64_t(plan.height) > kMaxRgbaPixels) return KESTRANE_ERROR_TOO_LARGE;
    if ((flags & KESTRANE_RGBA_REFUSE_UNDECODED) != 0 && UndecodedCode(plan) != NothingUndecoded)
        return KESTRANE_ERROR_NOT_DECODED;
    return KESTRANE_OK;
}

bool IsIndex(const TexturePlan& plan) { return plan.texels == TexelsIndex4 || plan.texels == TexelsIndex8; }

std::string WithLimit(kestrane_status status, const std::string& limit) {
    const std::string words = kestrane_strerror(status);
    return limit.empty() ? words : words + ": " + limit;
}

// The words of a refusal by CheckRgbaRequest.
std::string RefusalText(kestrane_status status, const kestrane::RgbaRequest& r) {
    const TexturePlan& plan = r.found.plan;
    switch (status) {
    case KESTRANE_ERROR_MIP_LEVEL: return MipLevelRefusalText(plan, r.options.mip_level);
    case KESTRANE_ERROR_OUTSIDE_LIMITS: return WithLimit(status, LayoutLimitText(plan));
    case KESTRANE_ERROR_TOO_LARGE:
        return WithLimit(status, PixelCountLimitText(plan.width, plan.height, kMaxRgbaPixels));
    case KESTRANE_ERROR_NOT_DECODED: return NotDecodedText(plan);
    default: return kestrane_strerror(status);
    }
}

struct Verdict {
    kestrane_status status;
    std::string line;
};

// What kestrane_decode_rgba returns for the request but for running out of
// memory for the picture, and the line for it: its refusal, a palette's,
// or the texels'.
Verdict JudgeRequest(const void* data, size_t size, const kestrane_rgba_options* options, bool restPresent) {
    kestrane::RgbaRequest request;
    const kestrane_status checked = kestrane::CheckRgbaRequest(data, size, options, &request, restPresent);
    if (checked != KESTRANE_OK) return {checked, RefusalText(checked, request)};
    if (IsIndex(request.found.plan)) {
        IndexColours colours;
        bool grey = false;
        PaletteStatus read;
        const kestrane_status status = kestrane::RgbaIndexColours(request, &colours, &grey, &read);
        if (status == KESTRANE_ERROR_BAD_PALETTE)
            return {status, PaletteRefusalText(read, request.options.palette_size)};
        if (status != KESTRANE_OK) return {status, ""};
    }
    return {KESTRANE_OK, NotDecodedText(request.found.plan)};
}

// The verdict on a texture of which data[0..size) are the first bytes.
// Until its header is whole there is none yet, and the line is that of
// the bytes as they stand.
Verdict JudgeHeader(const void* data, size_t size, const kestrane_rgba_options* options) {
    if (data == nullptr && size > 0) return JudgeRequest(data, size, options, false);
    const HeaderProgress progress = TextureHeaderProgress(static_cast<const uint8_t*>(data), size);
    if (progress == HeaderComplete) return JudgeRequest(data, size, options, true);
    const Verdict now = JudgeRequest(data, size, options, false);
    if (progress == HeaderRuledOut || now.status == KESTRANE_ERROR_INVALID_ARGUMENT) return now;
    return {KESTRANE_ERROR_TRUNCATED, now.line};
}

// The words are built in strings; no exception may cross the C interface.
template <typename Judge>
Verdict Guarded(Judge judge) {
    try {
        return judge();
    } catch (const std::bad_alloc&) {
        return {KESTRANE_ERROR_NO_MEMORY, kestrane_strerror(KESTRANE_ERROR_NO_MEMORY)};
    }
}

// As snprintf writes a line.
size_t PutLine(const std::string& line, char* text, size_t text_size) {
    if (text != nullptr && text_size > 0) {
        const size_t n = line.size() < text_size ? line.size() : text_size - 1;
        std::memcpy(text, line.data(), n);
        text[n] = '\0';
    }
    return line.size();
}

}  // namespace

namespace kestrane {

kestrane_status CheckRgbaRequest(const void* data, size_t size, const kestrane_rgba_options* options,
                                 RgbaRequest* out, bool restPresent) {
    if (!ChooseOptions(options, &out->options)) return KESTRANE_ERROR_INVALID_ARGUMENT;
    const kestrane_rgba_options& chosen = out->options;
    if ((data == nullptr && size > 0) || (chosen.palette == nullptr && chosen.palette_size > 0))
        return KESTRANE_ERROR_INVALID_ARGUMENT;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->found = restPresent ? LocateWithRest(bytes, size) : Locate(bytes, size);
    if (out->found.header == nullptr) return KESTRANE_ERROR_NOT_TEXTURE;
    if (LocateLevel(&out->found, chosen.mip_level) != KESTRANE_OK) return KESTRANE_ERROR_MIP_LEVEL;
    return CheckPlan(out->found.plan, chosen.flags);
}

kestrane_status RgbaIndexColours(const RgbaRequest& request, IndexColours* colours, bool* grey,
                                 PaletteStatus* read) {
    const kestrane_rgba_options& options = request.options;
    Palette palette;
    const bool given = options.palette != nullptr;
    if (given) {
        // The palette's entries are held in a vector; no exception may cross
        // the C interface.
        try {
            *read = ReadPalette(static_cast<const uint8_t*>(options.palette), options.palette_size, &palette);
        } catch (const std::bad_alloc&) {
            return KESTRANE_ERROR_NO_MEMORY;
        }
        if (read->error != PaletteOk) return KESTRANE_ERROR_BAD_PALETTE;
    }
    BuildIndexColours(colours, request.found.plan.texels == TexelsIndex4 ? 4 : 8, options.bank,
                      given ? &palette : nullptr);
    *grey = !given;
    return KESTRANE_OK;
}

}  // namespace kestrane

extern "C" {

size_t kestrane_rgba_reason(const void* data, size_t size, const kestrane_rgba_options* options, char* text,
                            size_t text_size) {
    const Verdict verdict = Guarded([&] { return JudgeRequest(data, size, options, false); });
    return PutLine(verdict.line, text, text_size);
}

kestrane_status kestrane_rgba_header_verdict(const void* data, size_t size, const kestrane_rgba_options* options,
                                             char* reason, size_t reason_size) {
    const Verdict verdict = Guarded([&] { return JudgeHeader(data, size, options); });
    PutLine(verdict.line, reason, reason_size);
    return verdict.status;
}

}  // extern "C"
