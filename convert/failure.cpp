// The failure kinds in words, and the one message line.
#include "convert/failure.h"


// Goes one way for ConvertRefused: FromLibrary folds three statuses into it, so the kind alone
// cannot give the status back and KESTRANE_OK comes out. Here KESTRANE_OK means "no library
// status", not success. With no default label, a compiler that checks enum switches can point at a
// kind left out.
kestrane_status LibraryStatusOf(ConvertResult result) {
    switch (result) {
    case ConvertTooLarge: return KESTRANE_ERROR_TOO_LARGE;
    case ConvertNotTexture: return KESTRANE_ERROR_NOT_TEXTURE;
    case ConvertTruncated: return KESTRANE_ERROR_TRUNCATED;
    case ConvertUnsupported: return KESTRANE_ERROR_OUTSIDE_LIMITS;
    case ConvertNoMemory: return KESTRANE_ERROR_NO_MEMORY;
    case ConvertBadPalette: return KESTRANE_ERROR_BAD_PALETTE;
    case ConvertNoMipLevel: return KESTRANE_ERROR_MIP_LEVEL;
    case ConvertNotDecoded: return KESTRANE_ERROR_NOT_DECODED;
    case ConvertOk:
    case ConvertCannotOpen:
    case ConvertCannotRead:
    case ConvertCannotWrite:
    case ConvertEmptyImage:
    case ConvertReplacesRead:
    case ConvertBankPastEnd:
    case ConvertRefused: return KESTRANE_OK;
    }
    // Reached only by a value that is none of the enumerators.
    return KESTRANE_OK;
}

ConvertResult FromLibrary(kestrane_status status) {
    switch (status) {
    case KESTRANE_OK: return ConvertOk;
    case KESTRANE_ERROR_NOT_TEXTURE: return ConvertNotTexture;
    case KESTRANE_ERROR_TRUNCATED: return ConvertTruncated;
    case KESTRANE_ERROR_OUTSIDE_LIMITS: return ConvertUnsupported;
    case KESTRANE_ERROR_TOO_LARGE: return ConvertTooLarge;
    case KESTRANE_ERROR_NO_MEMORY: return ConvertNoMemory;
    case KESTRANE_ERROR_BAD_PALETTE: return ConvertBadPalette;
    case KESTRANE_ERROR_MIP_LEVEL: return ConvertNoMipLevel;
    case KESTRANE_ERROR_NOT_DECODED: return ConvertNotDecoded;
    // A call the program made wrongly, or a refusal the conversion has no
    // kind for: said in the status's own words, never as another's.
    case KESTRANE_ERROR_INVALID_ARGUMENT:
    case KESTRANE_ERROR_REFUSED:
    case KESTRANE_ERROR_WRITE: return ConvertRefused;
    }
    // A status outside the named ones still counts as a failure, never as ConvertOk.
    return ConvertRefused;
}

const char* ConvertResultText(ConvertResult result) {
    switch (result) {
    case ConvertOk: return "converted";
    case ConvertCannotOpen: return "cannot be opened";
    case ConvertCannotRead: return "cannot be read";
    case ConvertCannotWrite: return "cannot be written";
    case ConvertEmptyImage: return "empty image, no PNG to write";
    case ConvertReplacesRead: return "output would replace a file this run reads";
    case ConvertBankPastEnd: return "bank past the end of the palette";
    case ConvertRefused: return "refused by the library";
    // These eight are exactly the kinds LibraryStatusOf gives a failure status; a kind listed here
    // but mapped to KESTRANE_OK there would be worded as a success.
    case ConvertTooLarge:
    case ConvertNotTexture:
    case ConvertTruncated:
    case ConvertUnsupported:
    case ConvertNoMemory:
    case ConvertBadPalette:
    case ConvertNoMipLevel:
    case ConvertNotDecoded: return kestrane_strerror(LibraryStatusOf(result));
    }
    return "unknown failure";
}

// Keeps the status beside the kind, since FailureLine needs it to tell apart the statuses that
// share ConvertRefused.
ConvertFailure LibraryFailure(kestrane_status status, const std::string& file, const std::string& detail) {
    return ConvertFailure{FromLibrary(status), file, detail, status};
}

std::string FailureLine(const ConvertFailure& failure) {
    if (!failure.detail.empty()) return failure.file + ": " + failure.detail;
    // Comes before the kind's words: for KESTRANE_ERROR_WRITE with no detail, the kind could only
    // say "refused by the library".
    if (failure.status != KESTRANE_OK) return failure.file + ": " + kestrane_strerror(failure.status);
    return failure.file + ": " + ConvertResultText(failure.kind);
}

std::string SystemDetail(ConvertResult kind, DWORD error) {
    // What the program refuses is no failure of the system's to open it.
    if (error == ERROR_NOT_REGULAR_FILE) return SystemErrorText(error) + "; only regular files are read";
    const std::string words = ConvertResultText(kind);
    // Error 0 comes, for example, from a short read: ReadAll clears the last error first, so the
    // line ends at "cannot be read".
    return error == 0 ? words : words + ": " + SystemErrorText(error);
}

// Takes 64 bits because callers join both halves of the length: high 1 and low 0x40000000 are told
// as 5 GiB, not 1 GiB.
std::string FileSizeDetail(const char* what, uint64_t size, uint64_t limit) {
    return std::string(ConvertResultText(ConvertTooLarge)) + ": " + what + " of " + ByteSizeText(size) +
           "; at most " + ByteSizeText(limit) + " is read";
}

// The limit stands in for the size as well, because ReadOn gives up once it holds more than the
// limit and never learns the full length.
std::string StreamSizeDetail(const char* what, uint64_t limit) {
    return std::string(ConvertResultText(ConvertTooLarge)) + ": " + what + " of more than " + ByteSizeText(limit) +
           "; at most " + ByteSizeText(limit) + " is read";
}
