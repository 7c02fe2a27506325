#include "import/picture.h"

#include <stb_image.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "assets/pcx.h"

namespace mode13::import {

namespace {

struct StbiFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};

// An image decoded, laid over black and scaled to 320 x 200 pixels of
// red, green, blue and alpha (always opaque).
std::optional<Fault> scaled_image(const ImageFile& image, std::vector<unsigned char>& scaled) {
    const std::string& label = image.label;
    if (image.bytes.size() > static_cast<size_t>(INT_MAX)) {
        return Fault{label, "", "is too large to read"};
    }
    int width = 0, height = 0, channels = 0;
    const std::unique_ptr<unsigned char, StbiFree> decoded(stbi_load_from_memory(
        image.bytes.data(), static_cast<int>(image.bytes.size()), &width, &height, &channels, 4));
    if (!decoded) {
        // stb gives no reason when its first buffer cannot be had, and says
        // "outofmem" of the others: under the reader's memory limit.
        const char* reason = stbi_failure_reason();
        if (!reason || std::strcmp(reason, "outofmem") == 0) {
            return Fault{label, "", "cannot be read as an image: there is not memory enough to decode it"};
        }
        return Fault{label, "", std::string("cannot be read as an image: ") + reason};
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

    scaled.assign(static_cast<size_t>(screen_size) * 4, 0);
    if (!stbir_resize_uint8_srgb(rgba, width, height, 0, scaled.data(), screen_width, screen_height, 0, 4,
                                 STBIR_ALPHA_CHANNEL_NONE, 0)) {
        return Fault{label, "", "cannot be scaled to 320 x 200"};
    }
    return std::nullopt;
}

// 320 x 200 pixels of red, green, blue and alpha reduced to 256 colours;
// label names what they came from in a fault.
std::optional<Fault> quantised(const std::vector<unsigned char>& rgba, const std::string& label, Quantiser quantiser,
                               demo::Picture& picture) {
    picture.pixels.assign(static_cast<size_t>(screen_size), 0);
    picture.palette.fill(0);
    if (!quantiser(rgba.data(), picture.pixels.data(), picture.palette.data())) {
        return Fault{label, "", "cannot be reduced to 256 colours"};
    }
    return std::nullopt;
}

// The rim of a tile, as the demo's: the face triangle's two short edges
// (the picture's left column and bottom row) light, a dark groove just
// inside, and the middle as the skin is. Each quad of two faces then shows
// one tile with a rim all round. m is the distance to the nearer short
// edge as a share of that edge's length.
constexpr double rim_share = 0.08;
constexpr double groove_share = 0.11;

unsigned char rimmed(unsigned char value, double m) {
    if (m < rim_share) {
        const double light = 0.3 + 0.5 * (1.0 - m / rim_share);
        return static_cast<unsigned char>(value + (255 - value) * light + 0.5);
    }
    if (m < groove_share) {
        return static_cast<unsigned char>(value * 0.35 + 0.5);
    }
    return value;
}

}  // namespace

std::optional<Fault> picture_from_image(const ImageFile& image, Quantiser quantiser, demo::Picture& picture) {
    std::vector<unsigned char> rgba;
    if (auto error = scaled_image(image, rgba)) {
        return error;
    }
    return quantised(rgba, image.label, quantiser, picture);
}

std::optional<Fault> picture_from_halves(const std::optional<ImageFile>& skin,
                                         const std::optional<ImageFile>& background, Quantiser quantiser,
                                         demo::Picture& picture) {
    std::vector<unsigned char> skin_pixels, background_pixels;
    if (skin) {
        if (auto error = scaled_image(*skin, skin_pixels)) {
            return error;
        }
    }
    if (background) {
        if (auto error = scaled_image(*background, background_pixels)) {
            return error;
        }
    }
    // The demo picture's colours where a half has no image of its own.
    const demo::Picture demo_picture = demo::paint_picture();
    std::vector<unsigned char> rgba(static_cast<size_t>(screen_size) * 4, 255);
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            const size_t at = static_cast<size_t>(y * screen_width + x);
            unsigned char* out = &rgba[4 * at];
            const bool tile = demo::in_tile(x, y);
            if (tile && skin) {
                // Past the long edge the tile goes on as its mirror image
                // about the middle of that edge, as a quad's second face
                // shows it.
                double s = x / static_cast<double>(screen_width - 1);
                double r = (screen_height - 1 - y) / static_cast<double>(screen_height - 1);
                size_t from = at;
                if (s + r > 1.0) {
                    s = 1.0 - s, r = 1.0 - r;
                    from = static_cast<size_t>(screen_size - 1) - at;
                }
                for (int c = 0; c < 3; ++c) {
                    out[c] = rimmed(skin_pixels[4 * from + static_cast<size_t>(c)], std::min(s, r));
                }
            } else if (!tile && background) {
                std::copy_n(&background_pixels[4 * at], 3, out);
            } else {
                const uint8_t index = demo_picture.pixels[at];
                std::copy_n(&demo_picture.palette[3 * static_cast<size_t>(index)], 3, out);
            }
        }
    }
    const std::string label = skin && background ? skin->label + " and " + background->label
                              : skin              ? skin->label
                                                  : background ? background->label : std::string("the picture");
    return quantised(rgba, label, quantiser, picture);
}

std::optional<Fault> picture_for_options(const std::optional<ImageFile>& whole, const std::optional<ImageFile>& skin,
                                         const std::optional<ImageFile>& background, Quantiser quantiser,
                                         demo::Picture& picture) {
    if (whole) {
        return picture_from_image(*whole, quantiser, picture);
    }
    if (skin || background) {
        return picture_from_halves(skin, background, quantiser, picture);
    }
    picture = demo::paint_picture();
    return std::nullopt;
}

}  // namespace mode13::import
