#include "outputs/image_writers.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "outputs/output_file.h"
#include "platform/platform.h"

namespace mode13 {

namespace {

// A write that failed in the image library, in its own words.
Fault library_failed(const std::string& name, const char* library_says) {
    return Fault{name, "", std::string("cannot be written: the image library failed (") + library_says + ")"};
}

// libpng reports a failure through this, and then jumps back to the
// setjmp of the writer; the message is kept for the fault.
void png_failure(png_structp png, png_const_charp message) {
    auto* kept = static_cast<std::string*>(png_get_error_ptr(png));
    *kept = message;
    png_longjmp(png, 1);
}

void png_append(png_structp png, png_bytep data, png_size_t length) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

void png_no_flush(png_structp) {}

}  // namespace

std::optional<Fault> encode_indexed_png(const std::string& name, std::span<const uint8_t> pixels, int width,
                                        int height, std::span<const uint8_t, palette_size> dac,
                                        std::optional<uint8_t> transparent, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::string library_says;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &library_says, png_failure, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return library_failed(name, "out of memory");
    }
    // libpng reports failure by jumping back here; nothing below holds a
    // resource that the jump would skip releasing.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return library_failed(name, library_says.c_str());
    }
    png_set_write_fn(png, &bytes, png_append, png_no_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color colours[palette_entries];
    for (int i = 0; i < palette_entries; ++i) {
        colours[i].red = widen_component(dac[3 * i]);
        colours[i].green = widen_component(dac[3 * i + 1]);
        colours[i].blue = widen_component(dac[3 * i + 2]);
    }
    png_set_PLTE(png, info, colours, palette_entries);
    // Opaque entries up to the transparent one, which ends the table.
    png_byte alpha[palette_entries];
    if (transparent) {
        std::fill(alpha, alpha + *transparent, png_byte{255});
        alpha[*transparent] = 0;
        png_set_tRNS(png, info, alpha, *transparent + 1, nullptr);
    }
    png_write_info(png, info);
    for (int row = 0; row < height; ++row) {
        png_write_row(png, pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(width));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::nullopt;
}

std::optional<Fault> encode_png_frame(const std::string& name, std::span<const uint8_t> pixels,
                                      ImageShape shape, std::span<const uint8_t, palette_size> dac,
                                      std::vector<uint8_t>& bytes, std::optional<uint8_t> transparent) {
    return encode_indexed_png(name, pixels, shape.width(), shape.height(), dac, transparent, bytes);
}

std::optional<Fault> write_png_frame(const std::filesystem::path& path, std::span<const uint8_t> pixels,
                                     ImageShape shape, std::span<const uint8_t, palette_size> dac,
                                     std::optional<uint8_t> transparent) {
    // The image is made in memory, then written as one file.
    std::vector<uint8_t> bytes;
    if (auto error = encode_png_frame(path.string(), pixels, shape, dac, bytes, transparent)) {
        return error;
    }
    return write_whole_file(path, bytes);
}

struct GifFile {
    GifFileType* handle;
};

namespace {

ColorMapObject* make_colour_map(std::span<const uint8_t, palette_size> dac) {
    ColorMapObject* map = GifMakeMapObject(palette_entries, nullptr);
    for (int i = 0; i < palette_entries; ++i) {
        map->Colors[i].Red = widen_component(dac[3 * i]);
        map->Colors[i].Green = widen_component(dac[3 * i + 1]);
        map->Colors[i].Blue = widen_component(dac[3 * i + 2]);
    }
    return map;
}

// The output's own fault when a write failed there (it names the system's
// reason), else the library's words.
void gif_fault(GifWriter& writer, int code) {
    if (!writer.error) {
        const char* text = GifErrorString(code);
        writer.error = writer.out && writer.out->error ? *writer.out->error
                                                       : library_failed(writer.name, text ? text : "");
    }
}

// giflib's bytes go to the output, or to memory.
int gif_put(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* writer = static_cast<GifWriter*>(gif->UserData);
    if (writer->memory) {
        writer->memory->insert(writer->memory->end(), bytes, bytes + length);
        return length;
    }
    output_write(*writer->out, std::span(bytes, static_cast<size_t>(length)));
    return writer->out->error ? 0 : length;
}

// The screen descriptor with the first palette, and the block that makes
// the animation loop for ever (NETSCAPE2.0).
int put_header(GifFileType* gif, ImageShape shape, std::span<const uint8_t, palette_size> dac) {
    ColorMapObject* map = make_colour_map(dac);
    int status = EGifPutScreenDesc(gif, shape.width(), shape.height(), 8, 0, map);
    GifFreeMapObject(map);
    static const unsigned char loop[] = {1, 0, 0};
    if (status == GIF_OK) {
        status = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    }
    if (status == GIF_OK) {
        status = EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    }
    if (status == GIF_OK) {
        status = EGifPutExtensionBlock(gif, 3, loop);
    }
    if (status == GIF_OK) {
        status = EGifPutExtensionTrailer(gif);
    }
    return status;
}

}  // namespace

Rectangle changed_area(const std::vector<uint8_t>& now, const std::vector<uint8_t>& before, int width, int height) {
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const uint8_t* a = now.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        const uint8_t* b = before.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        if (std::memcmp(a, b, static_cast<size_t>(width)) == 0) {
            continue;
        }
        top = std::min(top, y);
        bottom = y;
        int x0 = 0;
        while (a[x0] == b[x0]) {
            ++x0;
        }
        int x1 = width - 1;
        while (a[x1] == b[x1]) {
            --x1;
        }
        left = std::min(left, x0);
        right = std::max(right, x1);
    }
    if (bottom < 0) {
        return {0, 0, 1, 1};
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

GifWriter::~GifWriter() { gif_close(*this); }

void gif_start(GifWriter& writer, OutputFile& out, long rate, ImageShape shape) {
    writer.out = &out;
    writer.name = out.path.string();
    writer.rate = rate;
    writer.shape = shape;
}

void gif_start_in_memory(GifWriter& writer, std::vector<uint8_t>& bytes, const std::string& name, long rate,
                         ImageShape shape) {
    writer.memory = &bytes;
    writer.name = name;
    writer.rate = rate;
    writer.shape = shape;
}

void gif_add_frame(GifWriter& writer, std::span<const uint8_t> pixels,
                   std::span<const uint8_t, palette_size> dac, std::optional<uint8_t> transparent) {
    if ((!writer.out && !writer.memory) || writer.error) {
        return;
    }
    if (!writer.gif) {
        int code = 0;
        GifFileType* handle = EGifOpen(&writer, gif_put, &code);
        if (!handle) {
            gif_fault(writer, code);
            return;
        }
        writer.gif = new GifFile{handle};
        EGifSetGifVersion(handle, true);
    }
    GifFileType* gif = writer.gif->handle;
    const int width = writer.shape.width();
    const int height = writer.shape.height();
    const bool first = writer.previous.empty();
    int status = first ? put_header(gif, writer.shape, dac) : GIF_OK;

    // A new palette is carried by a whole frame with a colour table of its
    // own; otherwise only what changed is drawn over the frame before.
    const bool same_palette = std::equal(dac.begin(), dac.end(), writer.previous_dac.begin());
    const std::vector<uint8_t> now(pixels.begin(), pixels.end());
    // A frame with transparent pixels cannot be drawn over the one before,
    // which would show through them: it is drawn whole and cleared after.
    const Rectangle area = first || !same_palette || transparent
                               ? Rectangle{0, 0, width, height}
                               : changed_area(now, writer.previous, width, height);
    // Otherwise, within the rectangle, the pixels that did not change are
    // given an index that no changed pixel has, which the frame marks
    // transparent: the frame before shows through them, and the long runs
    // of one index compress well. A rectangle whose changed pixels take
    // every index keeps its pixels as they are.
    std::vector<uint8_t> drawn;
    int unchanged = NO_TRANSPARENT_COLOR;
    if (!first && same_palette && !transparent) {
        const auto area_width = static_cast<size_t>(area.width);
        const auto area_height = static_cast<size_t>(area.height);
        // Where pixel (x, y) of the rectangle stands in the frame.
        const auto at = [&](size_t x, size_t y) {
            return (static_cast<size_t>(area.top) + y) * static_cast<size_t>(width) +
                   static_cast<size_t>(area.left) + x;
        };
        std::array<bool, palette_entries> used{};
        drawn.resize(area_width * area_height);
        for (size_t y = 0; y < area_height; ++y) {
            for (size_t x = 0; x < area_width; ++x) {
                const uint8_t index = now[at(x, y)];
                drawn[y * area_width + x] = index;
                used[index] = used[index] || index != writer.previous[at(x, y)];
            }
        }
        const auto unused = std::find(used.begin(), used.end(), false);
        if (unused != used.end()) {
            unchanged = static_cast<int>(unused - used.begin());
            for (size_t y = 0; y < area_height; ++y) {
                for (size_t x = 0; x < area_width; ++x) {
                    if (now[at(x, y)] == writer.previous[at(x, y)]) {
                        drawn[y * area_width + x] = static_cast<uint8_t>(unchanged);
                    }
                }
            }
        }
    }
    if (status == GIF_OK) {
        GraphicsControlBlock control{};
        control.DisposalMode =
            transparent ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;  // else the next draws over it
        control.DelayTime = gif_delay(writer.frames, writer.rate);
        control.TransparentColor = transparent ? *transparent : unchanged;
        GifByteType bytes[4];
        const size_t length = EGifGCBToExtension(&control, bytes);
        status = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), bytes);
    }
    ColorMapObject* map = first || same_palette ? nullptr : make_colour_map(dac);
    if (status == GIF_OK) {
        status = EGifPutImageDesc(gif, area.left, area.top, area.width, area.height, false, map);
    }
    for (int row = 0; row < area.height && status == GIF_OK; ++row) {
        const uint8_t* line =
            drawn.empty() ? now.data() + static_cast<size_t>(area.top + row) * static_cast<size_t>(width) +
                                static_cast<size_t>(area.left)
                          : drawn.data() + static_cast<size_t>(row) * static_cast<size_t>(area.width);
        status = EGifPutLine(gif, const_cast<GifPixelType*>(line), area.width);
    }
    if (map) {
        GifFreeMapObject(map);
    }
    if (status != GIF_OK) {
        gif_fault(writer, gif->Error);
    }
    writer.previous = now;
    std::copy(dac.begin(), dac.end(), writer.previous_dac.begin());
    writer.frames += 1;
}

std::optional<Fault> gif_close(GifWriter& writer) {
    if (!writer.gif) {
        return writer.error;
    }
    int code = 0;
    if (EGifCloseFile(writer.gif->handle, &code) != GIF_OK) {
        gif_fault(writer, code);
    }
    delete writer.gif;
    writer.gif = nullptr;
    return writer.error;
}

}  // namespace mode13
