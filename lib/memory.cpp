// Results through the caller's allocator, the status words and the version.
#include <cstdlib>

#include "lib/internal.h"

namespace kestrane {

unsigned char* Allocator::Take(size_t size) const {
    if (size == 0) size = 1;  // neither malloc nor a caller need answer a request for 0
    void* block = allocator_ != nullptr ? allocator_->alloc(allocator_->user, size) : std::malloc(size);
    return static_cast<unsigned char*>(block);
}

void Allocator::Give(void* block) const {
    if (block == nullptr) return;
    if (allocator_ != nullptr) allocator_->free(allocator_->user, block);
    else std::free(block);
}

}  // namespace kestrane

extern "C" {

void kestrane_free(void* block) { std::free(block); }

unsigned kestrane_version(void) {
    return KESTRANE_VERSION_MAJOR * 10000u + KESTRANE_VERSION_MINOR * 100u + KESTRANE_VERSION_PATCH;
}

// The texture words are those kestrane-convert prints for the same faults.
const char* kestrane_strerror(int status) {
    switch (status) {
    case KESTRANE_OK: return "no error";
    case KESTRANE_ERROR_INVALID_ARGUMENT: return "invalid argument";
    case KESTRANE_ERROR_NOT_TEXTURE: return "not a PVR texture";
    case KESTRANE_ERROR_TRUNCATED: return "data ends before the texture does";
    case KESTRANE_ERROR_OUTSIDE_LIMITS: return "dimensions not supported by its layout";
    case KESTRANE_ERROR_TOO_LARGE: return "too large";
    case KESTRANE_ERROR_NO_MEMORY: return "not enough memory";
    case KESTRANE_ERROR_BAD_PALETTE: return "palette cannot be used";
    case KESTRANE_ERROR_MIP_LEVEL: return "no such mip level in the texture";
    case KESTRANE_ERROR_REFUSED: return "the encoder refuses the picture";
    case KESTRANE_ERROR_WRITE: return "the output cannot be written";
    case KESTRANE_ERROR_NOT_DECODED: return "texels not decoded";
    }
    return "unknown status";
}

}  // extern "C"
