// The failure kinds in words, and the one message line.
#include "convert/failure.h"

#include <cstdio>

// Puts failure kinds, system errors and byte counts into the words of a message. The phrases here
// are the base: the detail builders start with one, and FailureLine falls back on one when there
// is no detail.
const char* ConvertResultText(ConvertResult result) {
    switch (result) {
    case ConvertOk: return "converted";
    case ConvertCannotOpen: return "cannot be opened";
    case ConvertCannotRead: return "cannot be read";
    case ConvertTooLarge: return "too large";
    case ConvertNotTexture: return "not a PVR texture";
    case ConvertTruncated: return "data ends before the texture does";
    case ConvertUnsupported: return "dimensions not supported by its layout";
    case ConvertNoMemory: return "not enough memory";
    case ConvertCannotWrite: return "cannot be written";
    case ConvertEmptyImage: return "empty image, no PNG to write";
    case ConvertBadPalette: return "palette cannot be used";
    case ConvertReplacesRead: return "output would replace a file this run reads";
    case ConvertNoMipLevel: return "no such mip level";
    case ConvertNotDecoded: return "texels not decoded";
    case ConvertBankPastEnd: return "bank past the end of the palette";
    }
    // Reached by a value without a case, so a new kind needs its own line above.
    return "unknown failure";
}

std::string FailureLine(const ConvertFailure& failure) {
    // A detail replaces the kind's phrase, which is why SystemDetail and FileSizeDetail put that
    // phrase in themselves.
    return failure.file + ": " + (failure.detail.empty() ? ConvertResultText(failure.kind) : failure.detail);
}

std::string SystemDetail(ConvertResult kind, DWORD error) {
    const std::string words = ConvertResultText(kind);
    return error == 0 ? words : words + ": " + SystemErrorText(error);
}

namespace {

// `bytes` in `unit`s: exact, one short of exact, or to a hundredth.
std::string InUnit(uint64_t bytes, uint64_t unit, const char* name) {
    if (bytes % unit == 0) return std::to_string(bytes / unit) + " " + name;
    // 2047 bytes in KiB become "2 KiB - 1", where rounding would claim a full 2.00; 1536 bytes
    // fall through to "1.50 KiB".
    if ((bytes + 1) % unit == 0) return std::to_string((bytes + 1) / unit) + " " + name + " - 1";
    char text[48];
    std::snprintf(text, sizeof text, "%.2f %s", double(bytes) / double(unit), name);
    return text;
}

}  // namespace

std::string ByteSizeText(uint64_t bytes) {
    const uint64_t kib = 1024, mib = kib << 10, gib = mib << 10;
    // The + 1 lifts a size one byte short of a unit into that unit: 1048575 reads "1 MiB - 1", not
    // "1024 KiB - 1". The largest unit must be tested first.
    if (bytes + 1 >= gib) return InUnit(bytes, gib, "GiB");
    if (bytes + 1 >= mib) return InUnit(bytes, mib, "MiB");
    if (bytes + 1 >= kib) return InUnit(bytes, kib, "KiB");
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string FileSizeDetail(const char* what, uint64_t size, uint64_t limit) {
    return std::string(ConvertResultText(ConvertTooLarge)) + ": " + what + " of " + ByteSizeText(size) +
           "; at most " + ByteSizeText(limit) + " is read";
}
