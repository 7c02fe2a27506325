#include "import/picture.h"

#include <libimagequant.h>
#include <stb_image.h>
#include <stb_image_resize.h>

#include <climits>
#include <memory>
#include <vector>

#include "assets/pcx.h"

namespace mode13::import {

namespace {

struct StbiFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};
struct LiqAttrFree {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
};
struct LiqImageFree {
    void operator()(liq_image* p) const { liq_image_destroy(p); }
};
struct LiqResultFree {
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

}  // namespace

std::optional<Fault> picture_from_image(std::span<const uint8_t> bytes, const std::string& label,
                                            demo::Picture& picture) {
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        return Fault{label, "", "is too large to read"};
    }
    int width = 0, height = 0, channels = 0;
    const std::unique_ptr<unsigned char, StbiFree> decoded(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4));
    if (!decoded) {
        return Fault{label, "", std::string("cannot be read as an image: ") + stbi_failure_reason()};
    }
    // A header that ends before its size (a PNM cut after "P6") decodes to
    // no pixels, which the scaler cannot take.
    if (width <= 0 || height <= 0) {
        return Fault{label, "", "cannot be read as an image: it has no pixels"};
    }

    // Laid over black: the picture has no transparency.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    unsigned char* rgba = decoded.get();
    for (size_t i = 0; i < pixels; ++i) {
        unsigned char* p = rgba + 4 * i;
        for (int c = 0; c < 3; ++c) {
            p[c] = static_cast<unsigned char>((p[c] * p[3] + 127) / 255);
        }
        p[3] = 255;
    }

    std::vector<unsigned char> scaled(static_cast<size_t>(screen_size) * 4);
    if (!stbir_resize_uint8_srgb(rgba, width, height, 0, scaled.data(), screen_width, screen_height, 0, 4,
                                 STBIR_ALPHA_CHANNEL_NONE, 0)) {
        return Fault{label, "", "cannot be scaled to 320 x 200"};
    }

    const std::unique_ptr<liq_attr, LiqAttrFree> attr(liq_attr_create());
    if (!attr) {
        return Fault{label, "", "the colour quantiser cannot start"};
    }
    liq_set_max_colors(attr.get(), 256);
    // The palette keeps 6 bits of each component, so the quantiser
    // chooses among the colours that can be shown.
    liq_set_min_posterization(attr.get(), 2);
    const std::unique_ptr<liq_image, LiqImageFree> image(
        liq_image_create_rgba(attr.get(), scaled.data(), screen_width, screen_height, 0.0));
    liq_result* raw_result = nullptr;
    if (!image || liq_image_quantize(image.get(), attr.get(), &raw_result) != LIQ_OK || !raw_result) {
        return Fault{label, "", "cannot be reduced to 256 colours"};
    }
    const std::unique_ptr<liq_result, LiqResultFree> result(raw_result);
    liq_set_dithering_level(result.get(), 1.0f);

    picture.pixels.assign(static_cast<size_t>(screen_size), 0);
    if (liq_write_remapped_image(result.get(), image.get(), picture.pixels.data(), picture.pixels.size()) != LIQ_OK) {
        return Fault{label, "", "cannot be reduced to 256 colours"};
    }
    const liq_palette* palette = liq_get_palette(result.get());
    picture.palette.fill(0);
    for (unsigned i = 0; i < palette->count && i < 256; ++i) {
        picture.palette[3 * i] = palette->entries[i].r;
        picture.palette[3 * i + 1] = palette->entries[i].g;
        picture.palette[3 * i + 2] = palette->entries[i].b;
    }
    return std::nullopt;
}

}  // namespace mode13::import
