// The title picture. It is both the background of every frame and the
// texture of every face, and every face shows its lower-left triangle (top-
// left, bottom-left and bottom-right corners). So that triangle holds the
// pattern the figure wears: a tile that is bright at its two short edges
// (the picture's left column and bottom row) and dark in its middle. The
// figure's meshes are cut so that each quad between two rings shows that
// triangle twice, mirrored about the quad's diagonal, and the quad reads as
// one tile with a bright rim. The rest of the picture is a dark violet sky
// with stars and the title in a bitmap font of our own, so that the gold
// figure stands out over both halves.
#include <array>

#include "demo_character/demo.h"

namespace mode13::demo {

namespace {

constexpr int width = screen_width;
constexpr int height = screen_height;

// Palette layout: each ramp runs dark to light.
constexpr int sky_first = 0, sky_count = 64;
constexpr int gold_first = 64, gold_count = 64;
constexpr int title_first = 128, title_count = 32;
constexpr int shadow_first = 160, shadow_count = 16;
constexpr int star_first = 176, star_count = 16;
constexpr int grey_first = 192, grey_count = 64;

struct Colour {
    int r, g, b;  // 0..63, as the display takes them
};

// Fills count entries from first by straight-line steps through the stops.
void ramp(std::array<uint8_t, palette_size>& palette, int first, int count, std::initializer_list<Colour> stops) {
    const std::vector<Colour> s(stops);
    for (int i = 0; i < count; ++i) {
        const int span = static_cast<int>(s.size()) - 1;
        const int pos = i * span * 256 / (count - 1);  // 8 fraction bits
        const int k = pos / 256 < span ? pos / 256 : span - 1;
        const int f = pos - k * 256;
        const Colour& a = s[static_cast<size_t>(k)];
        const Colour& b = s[static_cast<size_t>(k) + 1];
        const int c[3] = {a.r + (b.r - a.r) * f / 256, a.g + (b.g - a.g) * f / 256, a.b + (b.b - a.b) * f / 256};
        for (int j = 0; j < 3; ++j) {
            // Stored as 8-bit components whose top six bits are the display's
            // value, the low bits repeating the top ones as other viewers expect.
            palette[static_cast<size_t>(3 * (first + i) + j)] = widen_component(static_cast<uint8_t>(c[j]));
        }
    }
}

std::array<uint8_t, palette_size> make_palette() {
    std::array<uint8_t, palette_size> palette{};
    ramp(palette, sky_first, sky_count, {{1, 1, 5}, {5, 3, 14}, {14, 6, 24}, {28, 10, 30}, {42, 16, 30}});
    ramp(palette, gold_first, gold_count,
         {{5, 2, 0}, {16, 7, 1}, {32, 17, 3}, {48, 31, 8}, {60, 46, 16}, {63, 60, 40}});
    ramp(palette, title_first, title_count, {{6, 22, 34}, {16, 40, 52}, {36, 58, 63}, {58, 63, 63}});
    ramp(palette, shadow_first, shadow_count, {{0, 0, 2}, {8, 3, 14}});
    ramp(palette, star_first, star_count, {{18, 16, 28}, {63, 63, 63}});
    ramp(palette, grey_first, grey_count, {{0, 0, 0}, {63, 63, 63}});
    return palette;
}

// A 4 x 4 ordered dither threshold, 0..15, so that values between two ramp
// entries blend instead of banding.
int dither(int x, int y) {
    static constexpr int bayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    return bayer[(y & 3) * 4 + (x & 3)];
}

// value 0..1 onto count entries from first, dithered.
uint8_t shade(int first, int count, double value, int x, int y) {
    if (value < 0.0) {
        value = 0.0;
    }
    if (value > 1.0) {
        value = 1.0;
    }
    const int level = static_cast<int>(value * (count - 1) * 16.0) + dither(x, y);
    int index = level / 16;
    if (index > count - 1) {
        index = count - 1;
    }
    return static_cast<uint8_t>(first + index);
}

// A small repeatable random sequence (a linear congruential generator).
struct Random {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// The tile: s runs along the bottom row from the right angle (0 at the
// left), r up the left column (0 at the bottom). Near either short edge it
// is bright, with a thin dark groove just inside; the middle is a dim,
// faintly banded gold.
double tile_value(double s, double r) {
    const double m = s < r ? s : r;                          // 0 at the rim, up to 0.5
    double value = 0.30 + 0.10 * (0.5 - m);                  // the dim middle
    if (m < 0.09) {
        const double rim = 1.0 - m / 0.09;
        value = 0.45 + 0.55 * (1.0 - (1.0 - rim) * (1.0 - rim));
    } else if (m < 0.13) {
        value = 0.16;                                         // the groove
    }
    // Faint bands across the middle give each tile some grain.
    const int band = static_cast<int>((s + 2.0 * r) * 18.0);
    if (m >= 0.13 && (band & 1) != 0) {
        value += 0.06;
    }
    return value;
}

// Glyphs of 5 x 7 pixels, top row first; '#' is set.
struct Glyph {
    char letter;
    std::array<const char*, 7> rows;
};

constexpr Glyph font[] = {
    {'m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'d', {"....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
};

const Glyph* find_glyph(char letter) {
    for (const Glyph& glyph : font) {
        if (glyph.letter == letter) {
            return &glyph;
        }
    }
    return nullptr;
}

// Draws text with its top-left corner at (left, top), each font pixel a
// scale x scale block: first a drop shadow, then the letters with a
// top-to-bottom gradient and a light edge on top of each stroke.
void draw_title(std::vector<uint8_t>& pixels, const char* text, int left, int top, int scale) {
    const int advance = 6 * scale;
    for (int pass = 0; pass < 2; ++pass) {
        const int offset = pass == 0 ? scale : 0;
        int x0 = left;
        for (const char* c = text; *c; ++c, x0 += advance) {
            const Glyph* glyph = find_glyph(*c);
            if (!glyph) {
                continue;
            }
            for (int gy = 0; gy < 7; ++gy) {
                for (int gx = 0; gx < 5; ++gx) {
                    if (glyph->rows[static_cast<size_t>(gy)][gx] != '#') {
                        continue;
                    }
                    for (int py = 0; py < scale; ++py) {
                        for (int px = 0; px < scale; ++px) {
                            const int x = x0 + gx * scale + px + offset;
                            const int y = top + gy * scale + py + offset;
                            if (x < 0 || x >= width || y < 0 || y >= height) {
                                continue;
                            }
                            uint8_t& p = pixels[static_cast<size_t>(y * width + x)];
                            if (pass == 0) {
                                p = static_cast<uint8_t>(shadow_first + 2);
                            } else {
                                const double t = 1.0 - (gy * scale + py) / (7.0 * scale);
                                // A lighter edge along the top of each stroke.
                                const bool top_edge =
                                    py == 0 && (gy == 0 || glyph->rows[static_cast<size_t>(gy - 1)][gx] != '#');
                                const double lift = top_edge ? 0.25 : 0.0;
                                p = shade(title_first, title_count, 0.15 + 0.75 * t + lift, x, y);
                            }
                        }
                    }
                }
            }
        }
    }
}

}  // namespace

bool in_tile(int x, int y) { return x * (height - 1) <= (y + tile_margin) * (width - 1); }

Picture paint_picture() {
    Picture picture;
    picture.palette = make_palette();
    picture.pixels.assign(static_cast<size_t>(width * height), 0);
    std::vector<uint8_t>& pixels = picture.pixels;

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t& p = pixels[static_cast<size_t>(y * width + x)];
            if (in_tile(x, y)) {
                // Past the long edge the tile continues as its mirror image
                // about that edge, as the quads of the meshes show it.
                double s = x / static_cast<double>(width - 1);
                double r = (height - 1 - y) / static_cast<double>(height - 1);
                if (s + r > 1.0) {
                    s = 1.0 - s;
                    r = 1.0 - r;
                }
                p = shade(gold_first, gold_count, tile_value(s, r), x, y);
            } else {
                // Dark at the top left, warming toward the bottom right,
                // away from where the figure stands.
                const double fx = x / static_cast<double>(width - 1);
                const double fy = y / static_cast<double>(height - 1);
                const double glow = 0.45 * fx * fx + 0.9 * fy * fy;
                p = shade(sky_first, sky_count, 0.05 + 0.6 * glow, x, y);
            }
        }
    }

    // Stars in the sky, fewer toward its bright corner.
    Random random{0x6d6f6465u};
    for (int i = 0; i < 90; ++i) {
        const int x = static_cast<int>(random.next() % width);
        const int y = static_cast<int>(random.next() % height);
        const int brightness = static_cast<int>(random.next() % star_count);
        if (in_tile(x, y) || y > 150 || (x > 160 && y < 48)) {
            continue;
        }
        pixels[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(star_first + brightness);
        if (brightness > 12 && x + 1 < width && !in_tile(x + 1, y)) {
            pixels[static_cast<size_t>(y * width + x + 1)] = static_cast<uint8_t>(star_first + brightness / 2);
        }
    }

    draw_title(pixels, "mode13", 174, 10, 4);
    return picture;
}

}  // namespace mode13::demo
