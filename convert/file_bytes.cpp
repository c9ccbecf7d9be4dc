// Whole-file reads and the buffers they go into.
#include "convert/file_bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "convert/display.h"
#include "decode/endian.h"
#include "decode/format.h"
#include "kestrane/kestrane.h"

bool HoldBlock(uint8_t** block, size_t* held, size_t bytes) {
    if (*block != nullptr && *held >= bytes) return true;
    if (*block != nullptr) LocalFree(*block);
    // Windows may refuse a block of 0 bytes, and an empty file or an image
    // of width 0 asks for one; a spare byte costs nothing.
    *block = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, bytes ? bytes : 1));
    *held = *block != nullptr ? bytes : 0;
    return *block != nullptr;
}

namespace {

void Tell(std::string* detail, const std::string& text) {
    if (detail != nullptr) *detail = text;
}

// The read of all `size` bytes; a short one (the file shrank) is no
// failure of the system's, so it gives no system reason.
bool ReadAll(HANDLE file, uint8_t* block, DWORD size) {
    DWORD read = 0;
    SetLastError(0);
    return ReadFile(file, block, size, &read, nullptr) && read == size;
}

}  // namespace

ConvertResult ReadWholeHandle(HANDLE file, DWORD limit, uint8_t** block, size_t* held, DWORD* length,
                              std::string* detail) {
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    // INVALID_FILE_SIZE is also a real low half; only with high 0 is it both.
    if (size == INVALID_FILE_SIZE && high == 0) {
        Tell(detail, SystemDetail(ConvertCannotRead, GetLastError()));
        return ConvertCannotRead;
    }
    if (high != 0 || size > limit) {
        Tell(detail, FileSizeDetail("a texture file", uint64_t{high} << 32 | size, limit));
        return ConvertTooLarge;
    }
    if (!HoldBlock(block, held, size)) return ConvertNoMemory;
    // A short read would leave part of the buffer uninitialised.
    if (!ReadAll(file, *block, size)) {
        Tell(detail, SystemDetail(ConvertCannotRead, GetLastError()));
        return ConvertCannotRead;
    }
    *length = size;
    return ConvertOk;
}

ConvertResult ReadTextureSource(LPCWSTR source, uint8_t** block, size_t* held, DWORD* length,
                                std::string* detail) {
    HANDLE file = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Tell(detail, SystemDetail(ConvertCannotOpen, GetLastError()));
        return ConvertCannotOpen;
    }
    TextureSpan span;
    const ConvertResult result = ReadTextureSpan(file, block, held, length, &span, detail);
    CloseHandle(file);
    return result;
}

namespace {

// `count` bytes from `at`; a short read is no failure of the system's.
bool ReadAt(HANDLE file, uint64_t at, uint8_t* out, DWORD count) {
    LARGE_INTEGER position;
    position.QuadPart = int64_t(at);
    SetLastError(0);
    return SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && ReadAll(file, out, count);
}

// Where the texture of a file of `size` bytes lies, from its first bytes
// and its header alone: from the header to where the header says its data
// ends (the file's end, when that comes first). A file without a header
// where one must be is its first bytes, which say so. False when reading
// fails.
bool FindTextureSpan(HANDLE file, DWORD size, TextureSpan* span) {
    uint8_t first[8] = {};
    const DWORD firstBytes = std::min<DWORD>(size, sizeof first);
    if (!ReadAt(file, 0, first, firstBytes)) return false;
    const uint64_t at = TextureHeaderOffset(first, firstBytes);
    *span = {size, 0, std::min<DWORD>(size, sizeof first + kTextureHeaderSize)};
    if (at == kHeaderOffsetCut || at > size || size - at < kTextureHeaderSize) return true;
    uint8_t header[kTextureHeaderSize];
    if (!ReadAt(file, at, header, sizeof header)) return false;
    kestrane_texture_info info;
    kestrane_texture_info_init(&info);
    // The header on its own: what its layout reads, counted from it.
    const uint64_t needed = kestrane_probe(header, sizeof header, &info) == KESTRANE_OK
                                ? std::max<uint64_t>(info.bytes_needed, sizeof header)
                                : sizeof header;
    *span = {size, DWORD(at), DWORD(at + std::min<uint64_t>(needed, size - at))};
    return true;
}

}  // namespace

namespace {

// The file's length within the texture limit, and where its texture lies.
ConvertResult MeasureTexture(HANDLE file, TextureSpan* span, std::string* detail) {
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    if (size == INVALID_FILE_SIZE && high == 0) {
        Tell(detail, SystemDetail(ConvertCannotRead, GetLastError()));
        return ConvertCannotRead;
    }
    if (high != 0 || size > kMaxTextureFileBytes) {
        Tell(detail, TextureFileSizeDetail(uint64_t{high} << 32 | size));
        return ConvertTooLarge;
    }
    if (FindTextureSpan(file, size, span)) return ConvertOk;
    Tell(detail, SystemDetail(ConvertCannotRead, GetLastError()));
    return ConvertCannotRead;
}

}  // namespace

ConvertResult ReadTextureFront(HANDLE file, std::vector<uint8_t>* front, TextureSpan* span, uint64_t* cut,
                               std::string* detail) {
    const ConvertResult measured = MeasureTexture(file, span, detail);
    if (measured != ConvertOk) return measured;
    const DWORD headerEnd = std::min<DWORD>(span->end, span->header + kTextureHeaderSize);
    *cut = span->header > kGbixBlockBytes ? span->header - kGbixBlockBytes : 0;
    front->resize(size_t(headerEnd - *cut));
    bool read = ReadAt(file, 0, front->data(), *cut != 0 ? DWORD{kGbixBlockBytes} : headerEnd);
    if (read && *cut != 0) {
        read = ReadAt(file, span->header, front->data() + kGbixBlockBytes, headerEnd - span->header);
        WriteLe32(front->data() + 4, kGbixBodyBytes);
    }
    if (read) return ConvertOk;
    Tell(detail, SystemDetail(ConvertCannotRead, GetLastError()));
    return ConvertCannotRead;
}

namespace {

ConvertResult ReadTextureFrom(HANDLE file, bool fromHeader, uint8_t** block, size_t* held, DWORD* length,
                              TextureSpan* span, std::string* detail) {
    const ConvertResult measured = MeasureTexture(file, span, detail);
    if (measured != ConvertOk) return measured;
    const DWORD from = fromHeader ? span->header : 0;
    if (!HoldBlock(block, held, span->end - from)) return ConvertNoMemory;
    if (!ReadAt(file, from, *block, span->end - from)) {
        Tell(detail, SystemDetail(ConvertCannotRead, GetLastError()));
        return ConvertCannotRead;
    }
    *length = span->end - from;
    return ConvertOk;
}

}  // namespace

ConvertResult ReadTextureSpan(HANDLE file, uint8_t** block, size_t* held, DWORD* length, TextureSpan* span,
                              std::string* detail) {
    return ReadTextureFrom(file, true, block, held, length, span, detail);
}

ConvertResult ReadTextureWithBlocks(HANDLE file, uint8_t** block, size_t* held, DWORD* length,
                                    std::string* detail) {
    TextureSpan span;
    return ReadTextureFrom(file, false, block, held, length, &span, detail);
}

ConvertResult ReadTextureHandle(HANDLE file, uint8_t** block, size_t* held, DWORD* length,
                                std::string* detail) {
    TextureSpan span;
    return ReadTextureSpan(file, block, held, length, &span, detail);
}

std::string TextureFileSizeDetail(uint64_t size) {
    return FileSizeDetail("a texture file", size, kMaxTextureFileBytes);
}

void FreeConvertBlocks(ConvertBlocks* blocks) {
    if (blocks->file != nullptr) LocalFree(blocks->file);
    if (blocks->colour != nullptr) LocalFree(blocks->colour);
    *blocks = ConvertBlocks{};
}

const char kStandardInputName[] = "standard input";
const char kStandardOutputName[] = "standard output";

bool IsStandardStream(LPCWSTR name) { return name != nullptr && name[0] == L'-' && name[1] == 0; }
std::string ReadName(LPCWSTR name) { return IsStandardStream(name) ? kStandardInputName : Display(name); }
std::string WrittenName(LPCWSTR name) { return IsStandardStream(name) ? kStandardOutputName : Display(name); }

namespace {

// A stream's block, grown by doubling up to `room` bytes.
bool Grow(uint8_t** bytes, size_t* capacity, size_t size, uint64_t room) {
    if (size < *capacity) return true;
    const uint64_t doubled = uint64_t(*capacity) * 2;
    const size_t want = size_t(std::min(std::max<uint64_t>(doubled, uint64_t{64} << 10), room));
    auto* grown = static_cast<uint8_t*>(std::realloc(*bytes, want));
    if (grown == nullptr) return false;
    *bytes = grown, *capacity = want;
    return true;
}

struct Stream {
    uint64_t limit;
    const char* what;
    std::string* detail;
    uint8_t* bytes = nullptr;
    size_t size = 0, capacity = 0;
    StreamHead head;  // head.bound 0: not yet known
};

// The most bytes the stream may hold: its limit, or a bound below it.
uint64_t Limit(const Stream& s) { return s.head.bound != 0 ? std::min(s.head.bound, s.limit) : s.limit; }

ConvertResult Refuse(Stream* s, ConvertResult kind, const std::string& detail) {
    std::free(s->bytes);
    s->bytes = nullptr;
    Tell(s->detail, detail);
    return kind;
}

// The bytes to read: to the stream's end, or one past its limit.
uint64_t Room(const Stream& s) { return s.head.ends ? Limit(s) : Limit(s) + 1; }

ConvertResult ReadOn(Stream* s, StreamJudge judge, void* context) {
    for (;;) {
        if (s->size >= Room(*s)) {
            if (s->size > Limit(*s)) return Refuse(s, ConvertTooLarge, StreamSizeDetail(s->what, Limit(*s)));
            return ConvertOk;  // the texture ends here
        }
        if (!Grow(&s->bytes, &s->capacity, s->size, Room(*s))) return Refuse(s, ConvertNoMemory, "");
        SetLastError(0);
        const size_t room = size_t(std::min<uint64_t>(s->capacity, Room(*s))) - s->size;
        const ptrdiff_t got = ReadStandardInputPart(s->bytes + s->size, room);
        if (got < 0) return Refuse(s, ConvertCannotRead, SystemDetail(ConvertCannotRead, GetLastError()));
        if (got == 0) return ConvertOk;  // what the bytes are is the reader's to say
        s->size += size_t(got);
        if (judge == nullptr || s->head.bound != 0) continue;
        s->head = judge(s->bytes, s->size, context);
        if (s->head.refusal != ConvertOk) return Refuse(s, s->head.refusal, s->head.detail);
        // Bytes read past where the texture ends are not its own.
        if (s->head.ends && s->size > s->head.bound) s->size = size_t(s->head.bound);
        // Taken whole at once: a texture's block is then its own length.
        if (s->head.ends && s->capacity < Room(*s)) {
            auto* whole = static_cast<uint8_t*>(std::realloc(s->bytes, size_t(Room(*s))));
            if (whole == nullptr) return Refuse(s, ConvertNoMemory, "");
            s->bytes = whole, s->capacity = size_t(Room(*s));
        }
    }
}

bool StartsAs(const uint8_t* head, size_t size, const uint8_t* magic) {
    return std::memcmp(head, magic, std::min<size_t>(size, 4)) == 0;
}

StreamHead NotTexture() { return {ConvertNotTexture, "", 0, false}; }

}  // namespace

ConvertResult ReadStandardInputWithin(uint64_t limit, const char* what, StreamJudge judge, void* context,
                                      uint8_t** bytes, size_t* size, std::string* detail) {
    Stream s{limit, what, detail, nullptr, 0, 0, StreamHead{}};
    const ConvertResult result = ReadOn(&s, judge, context);
    *bytes = s.bytes, *size = s.size;
    return result;
}

StreamHead TextureStreamHead(const uint8_t* head, size_t size, void*) {
    const bool gbix = StartsAs(head, size, kGbixMagic);
    if (!gbix && !StartsAs(head, size, kPvrtMagic)) return NotTexture();
    if (gbix && size < kGbixPrefixBytes) return {};
    // Where "PVRT" must be: at 0, or right behind the GBIX block, whose
    // length its prefix says.
    const uint64_t at = gbix ? kGbixPrefixBytes + uint64_t{ReadLe32(head + 4)} : 0;
    if (at + kTextureHeaderSize > kMaxTextureFileBytes) return NotTexture();
    if (size >= at + 4 && !IsPvrtMagic(head + at)) return NotTexture();
    if (size < at + kTextureHeaderSize) return {};
    kestrane_texture_info info;
    kestrane_texture_info_init(&info);
    if (kestrane_probe(head, size, &info) != KESTRANE_OK) return NotTexture();
    // Whatever the verdict: a thumbnail reads textures the bitmap's limits
    // refuse, and the texture's length comes from its header alone.
    if (info.bytes_needed > kMaxTextureFileBytes)
        return {ConvertTooLarge, FileSizeDetail("a texture", info.bytes_needed, kMaxTextureFileBytes), 0, false};
    return {ConvertOk, "", info.bytes_needed, true};
}
