// Writes the window icon's pixels (x11_icon_pixels.h, included by
// x11_icon.cpp) from the committed icon files, at build time:
//   kestrane-x11-icon-make OUTPUT SIZE=PNG...
// The PNG files are the installed icon's own (desktop/icons/), so the window
// and the desktop show the same pixels. Rows top first, 0xAARRGGBB with alpha
// not premultiplied, as _NET_WM_ICON holds them; the sizes in the order given,
// which is smallest first. A file that is not a square PNG of its named size
// fails the build, and no header is left behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {

struct Icon {
    int side = 0;
    std::vector<uint32_t> argb;
};

bool ReadPng(const char* path, int side, Icon* icon) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty() || bytes.size() > (1u << 24)) return false;
    int width = 0, height = 0, channels = 0;
    unsigned char* rgba = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4);
    if (rgba == nullptr) return false;
    const bool fits = width == side && height == side;
    if (fits) {
        icon->side = side;
        for (size_t i = 0; i < size_t(side) * size_t(side); ++i) {
            const unsigned char* p = rgba + 4 * i;
            icon->argb.push_back(uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    }
    stbi_image_free(rgba);
    return fits;
}

void WriteArray(std::ostream& out, const Icon& icon) {
    out << "const uint32_t kIcon" << icon.side << "[" << icon.side << " * " << icon.side << "] = {\n";
    char word[16];
    for (size_t i = 0; i < icon.argb.size(); ++i) {
        std::snprintf(word, sizeof word, "0x%08x", unsigned(icon.argb[i]));
        out << (i % 6 == 0 ? "    " : " ") << word << "," << (i % 6 == 5 || i + 1 == icon.argb.size() ? "\n" : "");
    }
    out << "};\n\n";
}

std::string Header(const std::vector<Icon>& icons) {
    std::ostringstream out;
    out << "// The window icon's pixels, made at build time by platform/x11_icon_make.cpp\n"
           "// from desktop/icons/kestrane-SIZE.png. Rows top first, 0xAARRGGBB,\n"
           "// alpha not premultiplied, as _NET_WM_ICON holds them.\n"
           "#pragma once\n\n#include <cstdint>\n\n";
    for (const Icon& icon : icons) WriteArray(out, icon);
    out << "struct X11IconImage {\n    int width, height;\n    const uint32_t* argb;\n};\n\n"
           "// Smallest first.\nconst X11IconImage kIconImages[] = {\n";
    for (const Icon& icon : icons)
        out << "    {" << icon.side << ", " << icon.side << ", kIcon" << icon.side << "},\n";
    out << "};\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT SIZE=PNG...\n", argv[0]);
        return 2;
    }
    std::vector<Icon> icons;
    for (int i = 2; i < argc; ++i) {
        const char* equals = std::strchr(argv[i], '=');
        const int side = equals ? std::atoi(argv[i]) : 0;
        Icon icon;
        if (side <= 0 || side > 256 || !ReadPng(equals + 1, side, &icon)) {
            std::fprintf(stderr, "%s: %s is not a %d x %d PNG\n", argv[0], argv[i], side, side);
            return 1;
        }
        icons.push_back(icon);
    }
    const std::string text = Header(icons);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::remove(argv[1]);
        std::fprintf(stderr, "%s: %s cannot be written\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
