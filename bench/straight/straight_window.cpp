// mode13-straight-window: the viewer's window done the straightforward way,
// as the yardstick for the window program's first frame. It reads the same
// three files with the same readers, opens an SDL2 window of 960 x 720 with
// SDL linked as any program links it, and shows every pass drawn by the
// oracle renderer (one thread), scaled to 4:3, until Esc or the window
// closes:
//
//   mode13-straight-window DIR [--passes N]
#include <SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/fault.h"
#include "assets/frames.h"
#include "bench/straight/straight_files.h"
#include "math/angle.h"
#include "tests/oracle/oracle.h"

namespace {

using namespace mode13;

int usage(const std::string& message) {
    std::fprintf(stderr, "mode13-straight-window: %s (usage: mode13-straight-window DIR [--passes N])\n",
                 message.c_str());
    return 2;
}

// The message is printed before SDL_Quit, since shutting SDL down can discard the error text.
// SDL_Quit may be called even when SDL_Init failed, so every set-up step can end here.
int sdl_failed(const char* what) {
    std::fprintf(stderr, "mode13-straight-window: %s: %s\n", what, SDL_GetError());
    SDL_Quit();
    return 1;
}

// Returns the process's exit status; passes of 0 means no limit. The files are loaded before SDL
// starts, so a load error can return without shutting SDL down.
int run(const std::string& dir, long passes) {
    Scene scene;
    std::vector<uint8_t> picture;
    std::array<uint8_t, palette_size> palette{};
    if (auto error = load_straight_files(dir, scene, picture, palette)) {
        print_fault(*error);
        return 1;
    }
    // The palette is turned into opaque 32-bit colours once, so each pixel later costs one lookup.
    // Entry 2, for example, takes its red, green and blue from palette bytes 6, 7 and 8.
    std::array<uint32_t, palette_entries> colours{};
    for (int i = 0; i < palette_entries; ++i) {
        colours[i] = 0xFF000000u | (uint32_t{widen_component(palette[3 * i])} << 16) |
                     (uint32_t{widen_component(palette[3 * i + 1])} << 8) | widen_component(palette[3 * i + 2]);
    }

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return sdl_failed("cannot start SDL");
    }
    SDL_Window* window = SDL_CreateWindow("mode13", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                                          SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        return sdl_failed("cannot open a window");
    }
    // With vsync, presenting waits for the display's refresh. The loop has no timer of its own, so
    // this is its only pacing.
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) {
        return sdl_failed("cannot make a renderer");
    }
    // SDL reads this hint when a texture is created, so it must be set before SDL_CreateTexture.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height);
    if (texture == nullptr) {
        return sdl_failed("cannot make a texture");
    }

    build_sine_table();
    oracle::Canvas canvas{std::vector<uint8_t>(screen_size), std::vector<float>(screen_size, 0.0f), picture, 0};
    std::vector<uint32_t> pixels(screen_size);
    int32_t frame = 0;
    bool quit = false;
    // quit is tested only here, so the pass that receives Esc or the close event is still drawn
    // and shown.
    for (long pass = 1; !quit && (passes == 0 || pass <= passes); ++pass) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            // Keeping the old value of quit stops later events in the queue from clearing it.
            quit = quit || event.type == SDL_QUIT ||
                   (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE);
        }
        // The first pass shows frame 1, and after last_frame the cycle returns to 1, so frame 0 is
        // not shown.
        frame = frame >= last_frame ? 1 : frame + 1;
        oracle::draw_scene(canvas, 1200, 90, 0, 0, frame, scene.get());
        for (int i = 0; i < screen_size; ++i) {
            pixels[i] = colours[canvas.frame[i]];
        }
        SDL_UpdateTexture(texture, nullptr, pixels.data(), screen_width * 4);
        // The largest 4:3 rectangle in the window, centred.
        int w = 0, h = 0;
        // The window can be resized, so its size is asked for on every pass.
        SDL_GetRendererOutputSize(renderer, &w, &h);
        // Full width is tried first, and full height if that is too tall. An output of 1000 x 600
        // would need 750 rows, so the target becomes 800 x 600 with x = 100 and y = 0.
        SDL_Rect target{0, 0, w, w * 3 / 4};
        if (target.h > h) {
            target.h = h;
            target.w = h * 4 / 3;
        }
        target.x = (w - target.w) / 2;
        target.y = (h - target.h) / 2;
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        // Clearing to black also paints the bars that the target rectangle leaves uncovered.
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, &target);
        SDL_RenderPresent(renderer);
        oracle::advance_depth_bias(canvas);
    }
    release_sine_table();
    // The texture goes before its renderer, because destroying a renderer frees its textures too.
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    long passes = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--passes" && i + 1 < argc) {
            char* end = nullptr;
            passes = std::strtol(argv[++i], &end, 10);
            // Text left after the digits, as in "12x", is refused. So is 0, which run takes as no
            // limit.
            if (*end != '\0' || passes < 1) {
                return usage("--passes takes a whole number, 1 or more");
            }
        } else if (arg.starts_with("--") || !dir.empty()) {
            return usage("unexpected '" + arg + "'");
        } else {
            dir = arg;
        }
    }
    if (dir.empty()) {
        return usage("give DIR");
    }
    return run(dir, passes);
}
