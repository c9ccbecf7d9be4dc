// libFuzzer target: --thumbnail's reading of a texture piece by piece, over
// arbitrary bytes held in a buffer of exactly their length.
//
// The input is the texture itself, so the texture seeds serve; the SIZE
// (1 to 40) and whether alpha is kept come from its last byte and its
// length. A texture whose plan fits must give a thumbnail of the size the
// texture's own sides give (a mip level is at least SIZE, so it reduces to
// the same), opaque when asked; a refused one reads nothing past its header.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "convert/thumbnail_texture.h"

namespace {

// Images of more pixels are filled black or averaged for many seconds
// without reaching any code that smaller ones do not.
constexpr uint64_t kMaxPixels = uint64_t{1} << 20;

void Require(bool condition) {
    if (!condition) std::abort();
}

void Check(const uint8_t* data, size_t size) {
    TextureReader reader;
    reader.memory = data;
    reader.length = size;
    TextureHead head;
    if (ReadTextureHead(&reader, &head) != ConvertOk) return;
    const TexturePlan& plan = head.plan;
    if (plan.check != TextureFits || plan.width == 0 || plan.height == 0) return;
    if (uint64_t(plan.width) * uint64_t(plan.height) > kMaxPixels) return;
    const int maxSide = 1 + (size != 0 ? data[size - 1] : 0) % 40;
    const bool opaque = (size & 1) != 0;
    ThumbnailImage out;
    uint64_t missing = 0;
    Require(MakeTextureThumbnail(&reader, head, maxSide, nullptr, opaque, &out, &missing) == ConvertOk);
    int tw = 0, th = 0;
    Require(ThumbnailSize(plan.width, plan.height, maxSide, &tw, &th));
    Require(out.width == tw && out.height == th);
    Require(out.pixels.size() == size_t(tw) * size_t(th) * 4);
    Require(missing == 0);  // no palette: every index is a grey level
    if (opaque)
        for (size_t i = 3; i < out.pixels.size(); i += 4) Require(out.pixels[i] == 255);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so that a read past them is a finding.
    auto* exact = static_cast<uint8_t*>(std::malloc(size != 0 ? size : 1));
    if (size != 0) std::memcpy(exact, data, size);
    Check(exact, size);
    std::free(exact);
    return 0;
}
