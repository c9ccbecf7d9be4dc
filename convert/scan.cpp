// The windowed file scan.
#include "convert/scan.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "convert/bitmap.h"
#include "convert/display.h"
#include "convert/replace_file.h"

namespace {

struct Scan {
    const ScanRequest* request;
    const ScanCallbacks* callbacks;
    ScanReport* report;
    HANDLE reader;  // a second handle, for the textures found
    std::string sourceName;  // as messages name it
    ConvertBlocks blocks;    // the texture found, as read, and its rows
};

bool ReadAt(HANDLE file, uint64_t offset, uint8_t* buffer, size_t bytes) {
    LARGE_INTEGER at;
    at.QuadPart = int64_t(offset);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
    DWORD got = 0;
    SetLastError(0);  // a short read is no failure of the system's
    return ReadFile(file, buffer, DWORD(bytes), &got, nullptr) && got == bytes;
}

// What messages call the texture found at `offset`.
std::string FoundName(const Scan& scan, uint64_t offset) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "%08" PRIx64, offset);
    return scan.sourceName + ": texture at " + hex;
}

// Sets the failure; an output that cannot be written is the file the line
// names, with the system's reason (GetLastError, still the failed call's).
void FailFound(const Scan& scan, uint64_t offset, ConvertResult kind, const std::wstring& output,
               ConvertOutcome* outcome) {
    std::string detail;
    if (kind == ConvertCannotWrite) {
        detail = SystemDetail(kind, GetLastError());
        outcome->failure = ConvertFailure{kind, Display(output.c_str()), detail};
        return;
    }
    if (kind == ConvertReplacesRead) detail = ReplacesReadFileText(output, scan.request->reads->Replaced(output));
    if (kind == ConvertCannotRead) detail = SystemDetail(kind, GetLastError());
    outcome->failure = ConvertFailure{kind, FoundName(scan, offset), detail};
}

bool ReplacesRead(const ScanRequest& request, const std::wstring& output) {
    return request.reads != nullptr && !request.reads->Replaced(output).empty();
}

// Names a texture's outputs, judging both before either is written; on
// ConvertReplacesRead *image is the name refused.
ConvertResult NameOutputs(const ScanRequest& request, uint64_t start, std::wstring* image,
                          std::wstring* extracted) {
    *image = ScanOutputName(request.prefix, start, ImageExtension(request.format));
    *extracted = ScanOutputName(request.prefix, start, L"pvr");
    if (ReplacesRead(request, *image)) return ConvertReplacesRead;
    if (!request.extract || !ReplacesRead(request, *extracted)) return ConvertOk;
    *image = *extracted;
    return ConvertReplacesRead;
}

// The scan has already judged the block a texture that decodes, so what can
// still fail is its picture (a PNG empty or too large, a palette) or the
// writing; the notes of an index texture come back as well.
void ConvertFoundBytes(Scan* scan, uint64_t offset, size_t bytes, const std::wstring& output,
                       ConvertOutcome* outcome) {
    const ScanRequest& r = *scan->request;
    ConvertRequest request;
    request.bytes = scan->blocks.file;
    request.length = DWORD(bytes);
    request.input = r.source;
    request.name = FoundName(*scan, offset);
    request.format = r.format;
    request.opaque = !r.keyed;
    request.palette = r.palette;
    request.bank = r.bank;
    request.palettes = r.palettes;
    request.flushOutput = r.flushEach;
    request.pngLevel = r.pngLevel;
    request.strictDecoding = r.strictDecoding;
    request.output = output.c_str();
    request.blocks = &scan->blocks;
    RunConversion(request, outcome);
}

void ConvertFound(Scan* scan, const ScanCandidate& c, ConvertOutcome* outcome) {
    const ScanRequest& request = *scan->request;
    std::wstring output, own;
    const ConvertResult named = NameOutputs(request, c.start, &output, &own);
    if (named != ConvertOk) return FailFound(*scan, c.start, named, output, outcome);
    const size_t bytes = size_t(c.end - c.start);  // bounded by the plan's size checks
    if (!HoldBlock(&scan->blocks.file, &scan->blocks.fileBytes, bytes))
        return FailFound(*scan, c.start, ConvertNoMemory, output, outcome);
    if (!ReadAt(scan->reader, c.start, scan->blocks.file, bytes))
        return FailFound(*scan, c.start, ConvertCannotRead, output, outcome);
    ConvertFoundBytes(scan, c.start, bytes, output, outcome);
    if (outcome->failure.kind != ConvertOk || !request.extract) return;
    const FilePart part = {scan->blocks.file, bytes};
    const ReplaceFlush flush = request.flushEach ? ReplaceFlushed : ReplaceUnflushed;
    if (!ReplaceFileWith(own.c_str(), &part, 1, flush)) FailFound(*scan, c.start, ConvertCannotWrite, own, outcome);
}

void Tell(const Scan& scan, uint64_t offset, ConvertResult kind, const std::string& line) {
    if (scan.callbacks->message) scan.callbacks->message({offset, kind, line}, scan.callbacks->context);
}

void OnCandidate(const ScanCandidate& c, void* context) {
    auto* scan = static_cast<Scan*>(context);
    if (scan->callbacks->candidate) return scan->callbacks->candidate(c, scan->callbacks->context);
    if (c.verdict != ScanTexture) return;
    ConvertOutcome outcome;
    ConvertFound(scan, c, &outcome);
    for (const std::string& note : outcome.notes) Tell(*scan, c.start, ConvertOk, note);
    scan->report->undecoded += outcome.undecoded;
    if (outcome.failure.kind == ConvertOk) {
        ++scan->report->converted;
        return;
    }
    ++scan->report->failed;
    Tell(*scan, c.start, outcome.failure.kind, FailureLine(outcome.failure));
}

// Reads the file window by window; the bytes kept from one window to the
// next are the look-behind of a GBIX and a header that did not fit.
ConvertResult ScanWindows(HANDLE file, Scan* scan) {
    const uint64_t fileLength = scan->report->fileBytes;
    const uint64_t windowBytes =
        scan->request->windowBytes != 0 && scan->request->windowBytes < kScanWindowBytes
            ? scan->request->windowBytes
            : kScanWindowBytes;
    const size_t capacity = size_t(windowBytes) + kScanLookBehind + kTextureHeaderSize;
    auto* window = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, capacity));
    if (window == nullptr) return ConvertNoMemory;
    ScanState state = {};
    uint64_t windowOffset = 0;  // file offset of window[0]
    size_t kept = 0, next = 0;  // bytes carried over; first position not yet looked at
    ConvertResult result = ConvertOk;
    while (windowOffset + kept < fileLength) {
        const uint64_t left = fileLength - windowOffset - kept;
        const size_t want = size_t(left < windowBytes ? left : windowBytes);
        DWORD got = 0;
        if (!ReadFile(file, window + kept, DWORD(want), &got, nullptr) || got != want) {
            result = ConvertCannotRead;
            break;
        }
        const size_t filled = kept + want;
        next = ScanWindow(window, filled, next, filled, windowOffset, fileLength, kMaxImageBytes,
                          &state, OnCandidate, scan);
        if (scan->callbacks->progress)
            scan->callbacks->progress(windowOffset + filled, fileLength, scan->callbacks->context);
        const size_t from = next > kScanLookBehind ? next - kScanLookBehind : 0;
        std::memmove(window, window + from, filled - from);
        windowOffset += from, kept = filled - from, next -= from;
    }
    scan->report->counts = state.counts;
    LocalFree(window);
    return result;
}

}  // namespace

std::wstring ScanOutputName(const std::wstring& prefix, uint64_t offset, const wchar_t* ext) {
    static const char kHex[] = "0123456789abcdef";
    std::wstring digits;
    for (int shift = 60; shift >= 0; shift -= 4) {
        const unsigned nibble = unsigned(offset >> shift) & 15u;
        if (nibble != 0 || !digits.empty() || shift < 32) digits += wchar_t(kHex[nibble]);
    }
    return prefix + L"." + digits + L"." + ext;
}

ScanReport ScanFile(const ScanRequest& request, const ScanCallbacks& callbacks) {
    ScanReport report = {};
    HANDLE file = CreateFileW(request.source, GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        report.fileResult = ConvertCannotOpen;
        report.fileDetail = SystemDetail(ConvertCannotOpen, GetLastError());
        return report;
    }
    HANDLE reader = CreateFileW(request.source, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    DWORD high = 0xFFFFFFFFu;  // left so by a failure; no file has 2^64 - 1 bytes
    const DWORD low = GetFileSize(file, &high);
    if (reader == INVALID_HANDLE_VALUE || (low == INVALID_FILE_SIZE && high == 0xFFFFFFFFu)) {
        report.fileResult = ConvertCannotRead;
        report.fileDetail = SystemDetail(ConvertCannotRead, GetLastError());
    } else {
        report.fileBytes = uint64_t{high} << 32 | low;
        Scan scan = {&request, &callbacks, &report, reader, Display(request.source), ConvertBlocks()};
        report.fileResult = ScanWindows(file, &scan);
        FreeConvertBlocks(&scan.blocks);
    }
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    CloseHandle(file);
    return report;
}
