// The failure kinds in words, and the one message line.
#include "convert/failure.h"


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
    return "unknown failure";
}

std::string FailureLine(const ConvertFailure& failure) {
    return failure.file + ": " + (failure.detail.empty() ? ConvertResultText(failure.kind) : failure.detail);
}

std::string SystemDetail(ConvertResult kind, DWORD error) {
    // What the program refuses is no failure of the system's to open it.
    if (error == ERROR_NOT_REGULAR_FILE) return SystemErrorText(error) + "; only regular files are read";
    const std::string words = ConvertResultText(kind);
    return error == 0 ? words : words + ": " + SystemErrorText(error);
}

std::string FileSizeDetail(const char* what, uint64_t size, uint64_t limit) {
    return std::string(ConvertResultText(ConvertTooLarge)) + ": " + what + " of " + ByteSizeText(size) +
           "; at most " + ByteSizeText(limit) + " is read";
}

std::string StreamSizeDetail(const char* what, uint64_t limit) {
    return std::string(ConvertResultText(ConvertTooLarge)) + ": " + what + " of more than " + ByteSizeText(limit) +
           "; at most " + ByteSizeText(limit) + " is read";
}
