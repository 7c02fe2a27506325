/*
 * Reduces one screen-sized RGBA picture to palette indices and at most 256 colours, with each
 * libimagequant object held by a unique_ptr so that every early return frees it.
 */
#include "import/quantise_liq.h"

#include <libimagequant.h>

#include <memory>

#include "math/screen.h"

namespace mode13::import {

namespace {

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

// A false return leaves palette untouched, since it is filled only once remapping has succeeded.
bool quantise_with_libimagequant(const uint8_t* rgba, uint8_t* pixels, uint8_t* palette) {
    const std::unique_ptr<liq_attr, LiqAttrFree> attr(liq_attr_create());
    if (!attr) {
        return false;
    }
    liq_set_max_colors(attr.get(), 256);
    // The palette keeps 6 bits of each component, so the quantiser
    // chooses among the colours that can be shown.
    liq_set_min_posterization(attr.get(), 2);
    // The image refers to rgba without copying it, so those pixels must outlive it; gamma 0.0
    // selects the library's default.
    const std::unique_ptr<liq_image, LiqImageFree> image(
        liq_image_create_rgba(attr.get(), rgba, screen_width, screen_height, 0.0));
    liq_result* raw_result = nullptr;
    if (!image || liq_image_quantize(image.get(), attr.get(), &raw_result) != LIQ_OK || !raw_result) {
        return false;
    }
    const std::unique_ptr<liq_result, LiqResultFree> result(raw_result);
    liq_set_dithering_level(result.get(), 1.0f);
    if (liq_write_remapped_image(result.get(), image.get(), pixels, screen_size) != LIQ_OK) {
        return false;
    }
    // Read after the remap, which can still adjust the palette.
    const liq_palette* found = liq_get_palette(result.get());
    // Entries past count keep the caller's bytes: with 200 colours, bytes 600 to 767 stay as they
    // were.
    for (unsigned i = 0; i < found->count && i < 256; ++i) {
        palette[3 * i] = found->entries[i].r;
        palette[3 * i + 1] = found->entries[i].g;
        palette[3 * i + 2] = found->entries[i].b;
    }
    return true;
}

}  // namespace mode13::import
