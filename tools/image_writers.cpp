/*
 * Turns presented frames of palette indices into image files. The PNG path is one call that opens,
 * writes and closes its file. The GIF path is spread over calls that share a GifWriter: gif_open
 * sets the delay and creates the file, gif_add_frame appends a picture at a time, and gif_close
 * finishes the file and hands back the first error kept in the writer. The first frame's palette
 * becomes the GIF's global colour table, and later frames are compared with it.
 */
#include "tools/image_writers.h"

#include <gif_lib.h>
#include <png.h>

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>

namespace mode13 {

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so fclose never sees the null of a
// failed fopen.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::optional<std::string> write_png_frame(const std::filesystem::path& path,
                                           std::span<const uint8_t, screen_size> frame,
                                           std::span<const uint8_t, palette_size> dac) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        return path.string() + ": cannot be written";
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null info covers both failures, since it is also null when png is;
    // png_destroy_write_struct accepts a null png.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return path.string() + ": out of memory";
    }
    // libpng reports failure by jumping back here; nothing below holds a
    // resource that the jump would skip releasing (the file is closed by
    // its owner on return).
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return path.string() + ": cannot be written";
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, screen_width, screen_height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i].red = widen_component(dac[3 * i]);
        colours[i].green = widen_component(dac[3 * i + 1]);
        colours[i].blue = widen_component(dac[3 * i + 2]);
    }
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    // One index a pixel and no padding between rows: row 1 starts at byte 320, row 199 at 63680.
    for (int row = 0; row < screen_height; ++row) {
        png_write_row(png, frame.data() + row * screen_width);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // FileCloser drops the result of fclose, so buffered bytes are pushed out here, where a
    // failure to write them can still be reported.
    if (std::fflush(file.get()) != 0) {
        return path.string() + ": cannot be written";
    }
    return std::nullopt;
}

// Defined outside the unnamed namespace because the header declares it; the wrapper keeps giflib's
// types out of that header.
struct GifFile {
    GifFileType* handle;
};

namespace {

ColorMapObject* make_colour_map(std::span<const uint8_t, palette_size> dac) {
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    for (int i = 0; i < 256; ++i) {
        map->Colors[i].Red = widen_component(dac[3 * i]);
        map->Colors[i].Green = widen_component(dac[3 * i + 1]);
        map->Colors[i].Blue = widen_component(dac[3 * i + 2]);
    }
    return map;
}

// GifErrorString gives null for a code it does not know, hence the fallback text.
std::string gif_fault(const GifWriter& writer, int code) {
    const char* text = GifErrorString(code);
    return writer.name + ": " + (text ? text : "cannot be written");
}

}  // namespace

// The message is lost here; a caller that wants it calls gif_close first, after which this call
// finds no open file.
GifWriter::~GifWriter() { gif_close(*this); }

std::optional<std::string> gif_open(GifWriter& writer, const std::filesystem::path& path, double fps) {
    writer.name = path.string();
    // Written as a negated range so that NaN is refused too. The upper limit keeps the delay at 1
    // or more.
    if (!(fps > 0.0 && fps <= 100.0)) {
        return writer.name + ": frame rate must be above 0 and at most 100";
    }
    // GIF delays are whole hundredths of a second.
    writer.delay_centiseconds = static_cast<int>(std::lround(100.0 / fps));
    int code = 0;
    GifFileType* handle = EGifOpenFileName(path.c_str(), false, &code);
    if (!handle) {
        return gif_fault(writer, code);
    }
    writer.gif = new GifFile{handle};
    // Extension blocks belong to GIF89a. The version must be chosen before the screen descriptor,
    // with which giflib writes the file's signature.
    EGifSetGifVersion(handle, true);
    return std::nullopt;
}

void gif_add_frame(GifWriter& writer, std::span<const uint8_t, screen_size> frame,
                   std::span<const uint8_t, palette_size> dac) {
    // After an error later frames are dropped; the error waits in the writer for gif_close, as
    // this function returns nothing.
    if (!writer.gif || writer.error) {
        return;
    }
    GifFileType* gif = writer.gif->handle;
    // giflib keeps its own copy of the map once the screen descriptor is put, so a null SColorMap
    // means no frame has been written.
    const bool first = gif->SColorMap == nullptr;
    ColorMapObject* map = make_colour_map(dac);
    int status = GIF_OK;
    if (first) {
        status = EGifPutScreenDesc(gif, screen_width, screen_height, 8, 0, map);
        if (status == GIF_OK) {
            // The NETSCAPE2.0 application block: loop for ever.
            static const unsigned char loop[] = {1, 0, 0};
            status = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
            if (status == GIF_OK) {
                status = EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
            }
            if (status == GIF_OK) {
                status = EGifPutExtensionBlock(gif, 3, loop);
            }
            if (status == GIF_OK) {
                status = EGifPutExtensionTrailer(gif);
            }
        }
    }
    // A frame carries its own colour table only when the palette changed.
    bool same_palette = true;
    // The comparison is with the first frame's palette, not the previous frame's: with palettes A,
    // B, A only the second frame carries a table.
    for (int i = 0; i < 256 && same_palette; ++i) {
        const GifColorType& c = gif->SColorMap->Colors[i];
        same_palette = c.Red == map->Colors[i].Red && c.Green == map->Colors[i].Green &&
                       c.Blue == map->Colors[i].Blue;
    }
    if (status == GIF_OK) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.DelayTime = writer.delay_centiseconds;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType bytes[4];
        const size_t length = EGifGCBToExtension(&control, bytes);
        // The control block applies to the image that follows it, so it has to precede the image
        // descriptor for each frame.
        status = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), bytes);
    }
    if (status == GIF_OK) {
        status = EGifPutImageDesc(gif, 0, 0, screen_width, screen_height, false,
                                  same_palette ? nullptr : map);
    }
    for (int row = 0; row < screen_height && status == GIF_OK; ++row) {
        status = EGifPutLine(gif, const_cast<GifPixelType*>(frame.data() + row * screen_width),
                             screen_width);
    }
    GifFreeMapObject(map);
    if (status != GIF_OK) {
        writer.error = gif_fault(writer, gif->Error);
    }
}

// Can be called again: once the file is closed it only returns the stored error.
std::optional<std::string> gif_close(GifWriter& writer) {
    if (!writer.gif) {
        return writer.error;
    }
    if (!writer.gif->handle->SColorMap && !writer.error) {
        // No frame was presented (Esc before the first pass): the file still
        // needs its screen descriptor to be a valid, empty GIF.
        const std::array<uint8_t, palette_size> black{};
        ColorMapObject* map = make_colour_map(black);
        if (EGifPutScreenDesc(writer.gif->handle, screen_width, screen_height, 8, 0, map) != GIF_OK) {
            writer.error = gif_fault(writer, writer.gif->handle->Error);
        }
        GifFreeMapObject(map);
    }
    int code = 0;
    // An earlier error is kept over one from closing, as it is nearer the cause.
    if (EGifCloseFile(writer.gif->handle, &code) != GIF_OK && !writer.error) {
        writer.error = gif_fault(writer, code);
    }
    delete writer.gif;
    writer.gif = nullptr;
    return writer.error;
}

}  // namespace mode13
