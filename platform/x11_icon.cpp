// The window icon. The pixels are built in (platform/x11_icon_pixels.h, made
// at build time from the installed icon's own PNG files by x11_icon_make.cpp),
// so a window shows the icon even when the program was not installed.
#include "platform/x11_icon.h"

#include <X11/Xatom.h>

#include <vector>

#include "platform/x11_icon_pixels.h"
#include "platform/x11_internal.h"

namespace {

// A ChangeProperty request is 6 units of 4 bytes before its data.
const long kChangePropertyHeaderUnits = 6;

}  // namespace

void X11SetWindowIcon(Window xid) {
    Display* d = X11Display();
    if (d == nullptr) return;
    // Format-32 property data travels as an array of longs, one value each.
    // Sizes are added smallest first while the request stays within the
    // server's limit without BIG-REQUESTS.
    const long limit = long(XMaxRequestSize(d)) - kChangePropertyHeaderUnits;
    std::vector<unsigned long> data;
    for (const X11IconImage& image : kIconImages) {
        const size_t pixels = size_t(image.width) * size_t(image.height);
        if (long(data.size() + 2 + pixels) > limit) break;
        data.push_back(unsigned(image.width));
        data.push_back(unsigned(image.height));
        data.insert(data.end(), image.argb, image.argb + pixels);
    }
    if (data.empty()) return;
    XChangeProperty(d, xid, X11Atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
}
