// Textures, palettes and an allocator made in code for the library's tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "kestrane/kestrane.h"
#include "tests/support.h"

namespace libtest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes* b, uint32_t v) {
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A "GBIX" block stating `bodyLength` body bytes, of which `bodyPresent`
// follow, the first four holding `index`.
inline Bytes Gbix(uint32_t bodyLength, uint32_t index, size_t bodyPresent) {
    Bytes b = {'G', 'B', 'I', 'X'};
    Put32(&b, bodyLength);
    for (size_t i = 0; i < bodyPresent; ++i) b.push_back(i < 4 ? uint8_t(index >> (8 * i)) : 0);
    return b;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Linear 5-6-5, 3 x 2: red, green, blue over white, black, grey.
inline Bytes LinearTexture() {
    Bytes data;
    for (uint32_t t : {0xF800u, 0x07E0u, 0x001Fu, 0xFFFFu, 0x0000u, 0x8410u}) Put16(&data, t);
    return TextureBytes(1, 9, 3, 2, data);
}

// Its RGBA: 5-6-5 widened to 8 bits as (v << 3) | (v >> 2) and
// (v << 2) | (v >> 4), opaque.
inline Bytes LinearTextureRgba() {
    return {255, 0,   0,   255, 0, 255, 0, 255, 0,   0,   255, 255,
            255, 255, 255, 255, 0, 0,   0, 255, 132, 130, 132, 255};
}

// A "PVPL" palette of 8-8-8-8 entries, each A << 24 | R << 16 | G << 8 | B.
inline Bytes Pvpl8888(const std::vector<uint32_t>& entries) {
    Bytes b = {'P', 'V', 'P', 'L'};
    Put32(&b, uint32_t(8 + 4 * entries.size()));
    b.push_back(6);
    for (int i = 0; i < 5; ++i) b.push_back(0);
    Put16(&b, uint32_t(entries.size()));
    for (uint32_t e : entries) Put32(&b, e);
    return b;
}

// An allocator that counts its blocks and can be told to fail.
struct CountingAllocator {
    kestrane_allocator table{&Alloc, &Free, this};
    std::set<void*> live;
    int taken = 0;
    bool fail = false;
    static void* Alloc(void* user, size_t size) {
        auto* self = static_cast<CountingAllocator*>(user);
        if (self->fail || size == 0) return nullptr;
        void* block = std::malloc(size);
        self->live.insert(block);
        ++self->taken;
        return block;
    }
    static void Free(void* user, void* block) {
        auto* self = static_cast<CountingAllocator*>(user);
        EXPECT_EQ(self->live.erase(block), 1u) << "a block this allocator did not give";
        std::free(block);
    }
};

// kestrane_decode_rgba of a heap copy of exactly the file's bytes, its
// pixels taken into *pixels and given back.
inline kestrane_status DecodeRgba(const Bytes& file, const kestrane_rgba_options* options, Bytes* pixels,
                                  kestrane_rgba_image* image) {
    GuardedBytes guarded(file);
    const kestrane_status status = kestrane_decode_rgba(guarded.data, guarded.size, options, nullptr, image);
    pixels->assign(image->pixels, image->pixels + image->size);
    kestrane_free(image->pixels);
    return status;
}

}  // namespace libtest
