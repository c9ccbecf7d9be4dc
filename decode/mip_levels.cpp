#include "decode/mip_levels.h"

#include "decode/endian.h"

namespace {

// A chain's element bits: a texel, or a vector-quantised block's code.
int ElementBits(MipChain chain) {
    switch (chain) {
    case MipsTexels16: return 16;
    case MipsTexels8:
    case MipsCodes8: return 8;
    case MipsTexels4:
    case MipsCodes4: return 4;
    case MipsNone: break;
    }
    return 0;
}

bool IsCodes(MipChain chain) { return chain == MipsCodes8 || chain == MipsCodes4; }

uint64_t ElementBytes(uint64_t elements, int bits) { return (elements * uint64_t(bits) + 7) / 8; }

// The first element of the level of side n within its chain: a twiddled
// chain begins with one unused element, so M(n); a vector-quantised one
// with the 1 x 1 level's code, then the level of side n at M(n / 2).
uint64_t FirstElement(MipChain chain, int side) {
    if (!IsCodes(chain)) return uint64_t(MipChainLength(side));
    return side == 1 ? 0 : uint64_t(MipChainLength(side / 2));
}

uint64_t ElementsOf(MipChain chain, int side) {
    if (!IsCodes(chain)) return uint64_t(side) * uint64_t(side);
    const uint64_t blocks = side / 2 != 0 ? uint64_t(side / 2) : 1;
    return blocks * blocks;
}

}  // namespace

int MipLevelCount(const TexturePlan& plan) {
    if (DataFormatRowOf(plan.dataFormat).mips == MipsNone) return 1;
    int levels = 1;
    for (int side = plan.width; side > 1; side /= 2) ++levels;
    return levels;
}

bool MipChainHoldsImage(const TexturePlan& plan) {
    switch (DataFormatRowOf(plan.dataFormat).mips) {
    case MipsTexels16:
    case MipsCodes8:
    case MipsCodes4: return plan.texels == TexelsColour16;
    case MipsTexels4: return plan.texels == TexelsIndex4;
    case MipsTexels8: return plan.texels == TexelsIndex8;
    case MipsNone: break;
    }
    return false;
}

MipLevelPlace MipLevelOf(const TexturePlan& plan, int level) {
    if (level == 0) {
        const uint64_t start =
            plan.layout.decoder == DecoderNone ? uint64_t{kTextureHeaderSize} : plan.layout.dataOffset;
        return {plan.width, plan.height, start, plan.readEnd > start ? plan.readEnd - start : 0};
    }
    const MipChain chain = DataFormatRowOf(plan.dataFormat).mips;
    const int side = plan.width >> level;
    const uint64_t chainStart = plan.layout.dataOffset - MipChainBytes(chain, plan.width);
    const int bits = ElementBits(chain);
    return {side, side, chainStart + FirstElement(chain, side) * uint64_t(bits) / 8,
            ElementBytes(ElementsOf(chain, side), bits)};
}

bool PlanMipLevel(const TextureHeader* header, const TexturePlan& plan, uint64_t available, int level,
                  TexturePlan* out) {
    if (level < 0 || level >= MipLevelCount(plan)) return false;
    if (level == 0) {
        *out = plan;
        return true;
    }
    if (!MipChainHoldsImage(plan)) return false;
    const int side = plan.width >> level;
    TextureHeader reshaped = *header;
    WriteLe16(reshaped.width, uint32_t(side));
    WriteLe16(reshaped.height, uint32_t(side));
    *out = PlanTexture(&reshaped, available);
    // The 1 x 1 level of a vector-quantised chain is not where a texture
    // 1 wide would begin; no decoder takes an odd side of those layouts.
    if (IsCodes(DataFormatRowOf(plan.dataFormat).mips) && side == 1) out->check = TextureOutsideLimits;
    return true;
}
