// The windowed file scan.
#include "convert/scan.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "convert/bitmap.h"
#include "convert/display.h"
#include "convert/replace_file.h"

namespace {

// Where the windows come from: a file, whose length is known and whose
// textures found are read again through a second handle, or standard input,
// read once front to back. A texture found in the stream that runs past the
// window is read ahead into `ahead`, which the next windows take before any
// more of the stream, so that the scan sees every byte as a file's would.
struct Source {
    HANDLE file;            // INVALID_HANDLE_VALUE: standard input
    uint64_t length;        // UINT64_MAX while the stream has not ended
    uint64_t delivered;     // bytes handed to the windows
    std::vector<uint8_t> ahead;
    size_t aheadAt;         // ahead[aheadAt..] are the bytes after `delivered`
    DWORD error;            // a failed read's reason (GetLastError)
    bool failed;
};

struct Scan {
    const ScanRequest* request;
    const ScanCallbacks* callbacks;
    ScanReport* report;
    HANDLE reader;  // a second handle, for the textures found
    std::string sourceName;  // as messages name it
    ConvertBlocks blocks;    // the texture found, as read, and its rows
    Source* source;
    const uint8_t* window;  // the window being scanned: its bytes, first offset and count
    uint64_t windowOffset;
    size_t windowFilled;
    ScanState* state;
    uint64_t claimedBefore;  // state->claimedEnd before the last texture found
};

// Reads standard input until `want` bytes are had or it ends (the length
// then known): false when a read fails.
bool ReadStream(Source* source, uint8_t* into, size_t want, size_t* got, uint64_t endsAfter) {
    *got = 0;
    while (*got < want) {
        const ptrdiff_t part = ReadStandardInputPart(into + *got, want - *got);
        if (part < 0) {
            source->failed = true, source->error = GetLastError();
            return false;
        }
        if (part == 0) {
            source->length = endsAfter + *got;
            return true;
        }
        *got += size_t(part);
    }
    return true;
}

// The next bytes of the source for a window, at most `want`: fewer only
// where it ends.
bool NextBytes(Source* source, uint8_t* into, size_t want, size_t* got) {
    if (source->file != INVALID_HANDLE_VALUE) {
        const uint64_t left = source->length - source->delivered;
        *got = size_t(left < want ? left : want);
        DWORD read = 0;
        SetLastError(0);  // a short read is no failure of the system's
        if (!ReadFile(source->file, into, DWORD(*got), &read, nullptr) || read != *got) {
            source->failed = true, source->error = GetLastError();
            return false;
        }
        source->delivered += *got;
        return true;
    }
    const size_t held = source->ahead.size() - source->aheadAt;
    const size_t taken = held < want ? held : want;
    if (taken > 0) std::memcpy(into, source->ahead.data() + source->aheadAt, taken);
    source->aheadAt += taken;
    if (source->aheadAt == source->ahead.size()) source->ahead.clear(), source->aheadAt = 0;
    size_t read = 0;
    const uint64_t after = source->delivered + taken;
    if (taken < want && source->length == UINT64_MAX && !ReadStream(source, into + taken, want - taken, &read, after))
        return false;
    *got = taken + read;
    source->delivered += *got;
    return true;
}

// Reads the stream ahead until it holds the bytes before `end`; false when
// it ends first (or a read fails).
bool AheadThrough(Source* source, uint64_t end) {
    if (end <= source->delivered) return true;
    source->ahead.erase(source->ahead.begin(), source->ahead.begin() + std::ptrdiff_t(source->aheadAt));
    source->aheadAt = 0;
    const uint64_t need = end - source->delivered;
    const size_t held = source->ahead.size();
    if (held >= need) return true;
    if (source->length != UINT64_MAX) return false;
    source->ahead.resize(size_t(need));
    size_t got = 0;
    const bool read = ReadStream(source, source->ahead.data() + held, size_t(need) - held, &got,
                                 source->delivered + held);
    source->ahead.resize(held + got);
    return read && held + got == need;
}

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
    request.input = IsStandardStream(r.source) ? nullptr : r.source;  // no palette lies beside a stream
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

// The bytes of a texture found: read again from the file, or from the
// stream's window and the bytes read ahead of it (AheadThrough has them).
bool TakeFound(const Scan& scan, const ScanCandidate& c, uint8_t* into) {
    const size_t bytes = size_t(c.end - c.start);
    if (scan.source->file != INVALID_HANDLE_VALUE) return ReadAt(scan.reader, c.start, into, bytes);
    const uint64_t windowEnd = scan.windowOffset + scan.windowFilled;
    const size_t inWindow = size_t((c.end < windowEnd ? c.end : windowEnd) - c.start);
    std::memcpy(into, scan.window + (c.start - scan.windowOffset), inWindow);
    if (bytes > inWindow)
        std::memcpy(into + inWindow, scan.source->ahead.data() + scan.source->aheadAt, bytes - inWindow);
    return true;
}

void ConvertFound(Scan* scan, const ScanCandidate& c, ConvertOutcome* outcome) {
    const ScanRequest& request = *scan->request;
    std::wstring output, own;
    const ConvertResult named = NameOutputs(request, c.start, &output, &own);
    if (named != ConvertOk) return FailFound(*scan, c.start, named, output, outcome);
    const size_t bytes = size_t(c.end - c.start);  // bounded by the plan's size checks
    if (!HoldBlock(&scan->blocks.file, &scan->blocks.fileBytes, bytes))
        return FailFound(*scan, c.start, ConvertNoMemory, output, outcome);
    if (!TakeFound(*scan, c, scan->blocks.file))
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

// A texture the stream's window judged before the stream's length was
// known, and whose data the stream ends before: truncated, as the file's
// scan would have judged it, and counted so.
void JudgeCutShort(Scan* scan, ScanCandidate* c) {
    ScanState* state = scan->state;
    --state->counts.textures, state->counts.unknownLength -= c->unknownLength;
    ++state->counts.truncated;
    state->claimedEnd = scan->claimedBefore;
    c->verdict = ScanTruncated;
    c->plan.check = TextureTruncated;  // cut short by the end, not by its block
}

void OnCandidateOf(Scan* scan, ScanCandidate c) {
    const bool stream = scan->source->file == INVALID_HANDLE_VALUE;
    if (stream && c.verdict == ScanTexture && !AheadThrough(scan->source, c.end) && !scan->source->failed)
        JudgeCutShort(scan, &c);
    if (scan->source->failed) return;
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

void OnCandidate(const ScanCandidate& c, void* context) {
    auto* scan = static_cast<Scan*>(context);
    OnCandidateOf(scan, c);
    scan->claimedBefore = scan->state->claimedEnd;
}

// Reads the source window by window; the bytes kept from one window to the
// next are the look-behind of a GBIX and a header that did not fit.
ConvertResult ScanWindows(Scan* scan) {
    Source* source = scan->source;
    const uint64_t windowBytes =
        scan->request->windowBytes != 0 && scan->request->windowBytes < kScanWindowBytes
            ? scan->request->windowBytes
            : kScanWindowBytes;
    const size_t capacity = size_t(windowBytes) + kScanLookBehind + kTextureHeaderSize;
    auto* window = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, capacity));
    if (window == nullptr) return ConvertNoMemory;
    ScanState state = {};
    scan->state = &state, scan->window = window;
    uint64_t windowOffset = 0;  // source offset of window[0]
    size_t kept = 0, next = 0;  // bytes carried over; first position not yet looked at
    while (windowOffset + kept < source->length) {
        size_t got = 0;
        if (!NextBytes(source, window + kept, size_t(windowBytes), &got)) break;
        const size_t filled = kept + got;
        scan->windowOffset = windowOffset, scan->windowFilled = filled;
        next = ScanWindow(window, filled, next, filled, windowOffset, source->length, kMaxImageBytes,
                          &state, OnCandidate, scan);
        if (source->failed) break;
        // A stream's length is known only at its end: until then, what is read.
        const uint64_t total = source->length != UINT64_MAX ? source->length : windowOffset + filled;
        if (scan->callbacks->progress) scan->callbacks->progress(windowOffset + filled, total, scan->callbacks->context);
        const size_t from = next > kScanLookBehind ? next - kScanLookBehind : 0;
        std::memmove(window, window + from, filled - from);
        windowOffset += from, kept = filled - from, next -= from;
    }
    scan->report->counts = state.counts;
    if (source->length != UINT64_MAX) scan->report->fileBytes = source->length;
    LocalFree(window);
    return source->failed ? ConvertCannotRead : ConvertOk;
}

// The scan of standard input, read once as a stream of windows.
void ScanStandardInput(const ScanRequest& request, const ScanCallbacks& callbacks, ScanReport* report) {
    Source source = {INVALID_HANDLE_VALUE, UINT64_MAX, 0, {}, 0, 0, false};
    Scan scan = {&request, &callbacks, report, INVALID_HANDLE_VALUE, kStandardInputName, ConvertBlocks(),
                 &source, nullptr, 0, 0, nullptr, 0};
    report->fileResult = ScanWindows(&scan);
    if (source.failed) report->fileDetail = SystemDetail(ConvertCannotRead, source.error);
    FreeConvertBlocks(&scan.blocks);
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
    if (IsStandardStream(request.source)) {
        ScanStandardInput(request, callbacks, &report);
        return report;
    }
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
        Source source = {file, report.fileBytes, 0, {}, 0, 0, false};
        Scan scan = {&request, &callbacks, &report, reader, Display(request.source), ConvertBlocks(),
                     &source, nullptr, 0, 0, nullptr, 0};
        report.fileResult = ScanWindows(&scan);
        if (source.failed) report.fileDetail = SystemDetail(ConvertCannotRead, source.error);
        FreeConvertBlocks(&scan.blocks);
    }
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    CloseHandle(file);
    return report;
}
