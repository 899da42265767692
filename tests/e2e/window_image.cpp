// Prints what a window shows on screen as a binary PPM (P6): window_image <window id>, the id in
// decimal or 0x-hex; "root" for the whole screen. For checking pixels of the tray icon and for
// screenshots.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The position of a colour mask's lowest bit and its width.
void maskShift(std::uint32_t mask, int& shift, int& bits) {
    shift = 0;
    bits = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
}

std::uint8_t channel(std::uint32_t pixel, int shift, int bits) {
    const std::uint32_t value = (pixel >> shift) & ((1u << bits) - 1);
    return static_cast<std::uint8_t>(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
}

const xcb_visualtype_t* visualOf(const xcb_setup_t* setup, xcb_visualid_t id) {
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens))
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths))
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == id)
                    return visuals.data;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_image <window id>|root\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "window_image: no display\n");
        return 2;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    const xcb_window_t window = std::strcmp(argv[1], "root") == 0
                                    ? screen->root
                                    : static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));

    auto* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!attributes || !geometry) {
        std::fprintf(stderr, "window_image: no such window\n");
        return 1;
    }
    const xcb_visualtype_t* visual = visualOf(setup, attributes->visual);
    auto* image = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width,
                      geometry->height, ~0u),
        nullptr);
    if (!visual || !image || (geometry->depth != 24 && geometry->depth != 32)) {
        std::fprintf(stderr, "window_image: cannot read the window's pixels\n");
        return 1;
    }
    int rShift, rBits, gShift, gBits, bShift, bBits;
    maskShift(visual->red_mask, rShift, rBits);
    maskShift(visual->green_mask, gShift, gBits);
    maskShift(visual->blue_mask, bShift, bBits);

    // 24- and 32-bit depths are stored as 32 bits per pixel, in the client's byte order here.
    const std::uint8_t* data = xcb_get_image_data(image);
    const int width = geometry->width;
    const int height = geometry->height;
    const int stride = xcb_get_image_data_length(image) / height;
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, data + y * stride + x * 4, 4);
            rgb.push_back(channel(pixel, rShift, rBits));
            rgb.push_back(channel(pixel, gShift, gBits));
            rgb.push_back(channel(pixel, bShift, bBits));
        }
    }
    std::printf("P6\n%d %d\n255\n", width, height);
    std::fwrite(rgb.data(), 1, rgb.size(), stdout);
    std::free(image);
    std::free(geometry);
    std::free(attributes);
    xcb_disconnect(c);
    return 0;
}
