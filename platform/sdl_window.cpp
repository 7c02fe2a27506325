// The window machine: the 320 x 200 screen in an SDL2 window, and the
// window's key events turned into the keyboard's scan-code bytes.
#include "platform/sdl_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/sdl_keys.h"
#include "platform/step_schedule.h"

namespace mode13 {

SDL_Window* sdl_window = nullptr;
SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;

namespace {

// The palette as the DAC holds it, 6 bits a component, and the same 256
// entries widened to the texture's 8-bit ARGB pixels.
std::array<uint8_t, palette_size> dac{};
std::array<uint32_t, palette_entries> dac_colours{};
// One frame in texture pixels, rebuilt from the palette indices at each present.
std::array<uint32_t, screen_size> screen_pixels{};

bool fullscreen = false;
// Full screen made by giving the window the display's place and size,
// and where the window was before.
bool fullscreen_by_size = false;
SDL_Rect windowed{};
bool window_shown = false;
bool handler_installed = false;
// Keys whose make code went out and whose break code has not: the ones to
// release when the window loses the keyboard.
bool sent_make[SDL_NUM_SCANCODES];

// The pacing of presents when the renderer does not wait for the display.
Uint64 refresh_ticks = 0;  // one refresh period in performance-counter ticks
Uint64 last_present = 0;
int refresh_rate = 60;  // the display's refreshes a second
// The animation's rate: frames a second (0: one a pass). Above the
// display's refresh the passes themselves run at it, each present due on
// a schedule (due, in performance-counter ticks); at or below it a pass
// runs at every refresh and the animation steps on a schedule of its own.
double animation_rate = 0.0;
double due = 0.0;
StepSchedule steps;

// Passes faster than the display refreshes: presents do not wait for it.
bool passes_at_rate() { return animation_rate > refresh_rate; }

uint32_t argb(int entry) {
    return 0xFF000000u | (uint32_t{widen_component(dac[3 * entry])} << 16) |
           (uint32_t{widen_component(dac[3 * entry + 1])} << 8) |
           uint32_t{widen_component(dac[3 * entry + 2])};
}

std::string window_failure(const char* what) {
    return std::string("mode13: cannot open a window: ") + what;
}

void close_window() {
    if (sdl_texture) {
        SDL_DestroyTexture(sdl_texture);
        sdl_texture = nullptr;
    }
    if (sdl_renderer) {
        SDL_DestroyRenderer(sdl_renderer);
        sdl_renderer = nullptr;
    }
    if (sdl_window) {
        SDL_DestroyWindow(sdl_window);
        sdl_window = nullptr;
    }
    SDL_Quit();
}

// A renderer that truly waits for the display makes each present return
// about one refresh after the last. One that returns well before that does
// not wait (SDL's dummy driver, some software paths): sleep out the rest of
// the period, so the loop still runs near the display's rate instead of
// spinning thousands of passes a second. The loop itself is unchanged.
void pace_present() {
    const Uint64 now = SDL_GetPerformanceCounter();
    const Uint64 since = now - last_present;
    if (last_present != 0 && since < refresh_ticks / 2) {
        const Uint64 rest = refresh_ticks - since;
        SDL_Delay(static_cast<Uint32>(rest * 1000 / SDL_GetPerformanceFrequency()));
        last_present = SDL_GetPerformanceCounter();
    } else {
        last_present = now;
    }
}

// At a rate asked for, each present waits until its time on a schedule
// of rate presents a second; a loop that falls more than a pass behind
// takes up the schedule again from now instead of hurrying to catch up.
void pace_at_rate() {
    const double period = static_cast<double>(SDL_GetPerformanceFrequency()) / animation_rate;
    const auto now = static_cast<double>(SDL_GetPerformanceCounter());
    if (due == 0.0 || now > due + period) {
        due = now + period;
        return;
    }
    if (now < due) {
        SDL_Delay(static_cast<Uint32>((due - now) * 1000.0 / static_cast<double>(SDL_GetPerformanceFrequency())));
        while (static_cast<double>(SDL_GetPerformanceCounter()) < due) {
        }
    }
    due += period;
}

void toggle_fullscreen() {
    fullscreen = !fullscreen;
    // Without a window manager nobody acts on SDL's request: the window
    // would keep its size while SDL draws for the whole display, showing
    // an enlarged corner of the picture. There the window itself takes the
    // display's place and size, and gets its own back after.
    if (fullscreen ? x11_without_window_manager(sdl_window) : fullscreen_by_size) {
        fullscreen_by_size = fullscreen;
        if (fullscreen) {
            SDL_GetWindowPosition(sdl_window, &windowed.x, &windowed.y);
            SDL_GetWindowSize(sdl_window, &windowed.w, &windowed.h);
            SDL_Rect bounds{};
            SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(sdl_window), &bounds);
            SDL_SetWindowBordered(sdl_window, SDL_FALSE);
            SDL_SetWindowPosition(sdl_window, bounds.x, bounds.y);
            SDL_SetWindowSize(sdl_window, bounds.w, bounds.h);
        } else {
            SDL_SetWindowBordered(sdl_window, SDL_TRUE);
            SDL_SetWindowSize(sdl_window, windowed.w, windowed.h);
            SDL_SetWindowPosition(sdl_window, windowed.x, windowed.y);
        }
        return;
    }
    // Full screen on the desktop's own mode: the display keeps its
    // resolution and the picture is scaled to it like any window size.
    SDL_SetWindowFullscreen(sdl_window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void deliver(uint8_t byte) {
    if (handler_installed) {
        key_handler(byte);
    }
}

void deliver_key(SDL_Scancode scancode, bool released) {
    if (!handler_installed) {
        return;
    }
    const ScanBytes scan = scan_bytes(scancode, released);
    for (int i = 0; i < scan.count; ++i) {
        key_handler(scan.bytes[i]);
    }
    sent_make[scancode] = !released && scan.count > 0;
}

// When another window takes the keyboard, the releases of the keys held
// now go there instead: send them here, as the keyboard would have, so no
// key stays held in the tables.
void release_held_keys() {
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        if (sent_make[scancode]) {
            deliver_key(static_cast<SDL_Scancode>(scancode), true);
        }
    }
}

bool is_fullscreen_toggle(const SDL_KeyboardEvent& key) {
    return (key.keysym.scancode == SDL_SCANCODE_RETURN ||
            key.keysym.scancode == SDL_SCANCODE_KP_ENTER) &&
           (key.keysym.mod & KMOD_ALT) != 0;
}

void handle_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
        // Alt+Enter belongs to the window, not to the program: its Enter
        // goes nowhere, the way a window manager keeps its own shortcuts.
        if (is_fullscreen_toggle(event.key)) {
            if (!event.key.repeat) {
                toggle_fullscreen();
            }
            break;
        }
        // A repeat event is the keyboard's automatic repeat: the make code
        // again, which the handler takes for the key still held.
        deliver_key(event.key.keysym.scancode, false);
        break;
    case SDL_KEYUP:
        deliver_key(event.key.keysym.scancode, true);
        break;
    case SDL_QUIT:
        // Closing the window, or an interrupt from the terminal, is a press
        // of Esc: the pass under way finishes and the program ends as usual.
        deliver(scan_esc);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            deliver(scan_esc);
        } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            release_held_keys();
        }
        break;
    default:
        break;
    }
}

// SDL's video drivers to try, in SDL's order, when the user names none.
// With no display to talk to, SDL would fall back to drivers that draw
// nowhere ("offscreen", "dummy"): a viewer on one of those would run unseen,
// with no key to stop it. Wayland is tried only where a session names its
// compositor; probing for one elsewhere prints a complaint of its own.
std::string usable_video_drivers() {
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string name = SDL_GetVideoDriver(i);
        if (name == "offscreen" || name == "dummy" || (name == "wayland" && !SDL_getenv("WAYLAND_DISPLAY"))) {
            continue;
        }
        list += (list.empty() ? "" : ",") + name;
    }
    return list;
}

}  // namespace

void set_animation_rate(double rate) {
    animation_rate = rate > 0.0 ? rate : 0.0;
    due = 0.0;
    steps = {};
    // An open window changes whether its presents wait for the refresh.
    if (sdl_renderer) {
        SDL_RenderSetVSync(sdl_renderer, passes_at_rate() ? 0 : 1);
    }
}

double display_refresh() { return refresh_rate; }

bool animation_step_due() {
    if (!(animation_rate > 0.0) || animation_rate >= refresh_rate) {
        return true;
    }
    // Passes come a refresh apart.
    const auto frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    return step_due(steps, static_cast<double>(SDL_GetPerformanceCounter()), frequency / animation_rate,
                    frequency / refresh_rate / 2.0);
}

SDL_Rect picture_rect(int w, int h) {
    // Width and height in the ratio 4:3, as large as fits.
    int pw = w;
    int ph = w * 3 / 4;
    if (ph > h) {
        ph = h;
        pw = h * 4 / 3;
    }
    return SDL_Rect{(w - pw) / 2, (h - ph) / 2, pw, ph};
}

std::optional<std::string> set_graphics_mode() {
    // A driver named in SDL_VIDEODRIVER is taken as asked (the window tests
    // ask for "dummy"); otherwise only the ones that show a window.
    if (!SDL_getenv("SDL_VIDEODRIVER")) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, usable_video_drivers().c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::string reason = SDL_GetError();
        if (!SDL_getenv("SDL_VIDEODRIVER") && !SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY")) {
            reason = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        }
        SDL_Quit();
        return window_failure(reason.c_str());
    }

    // Resizable, at three times the width: 960 x 720 is 320 x 200 on a
    // 4:3 monitor, each pixel 3 wide and 3.6 high. Hidden until the first
    // frame is presented (an OpenGL renderer also replaces the window it is
    // given by a new one, and the first would flash up and vanish).
    sdl_window = SDL_CreateWindow("mode13", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  default_window_width, default_window_height,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!sdl_window) {
        const std::string message = window_failure(SDL_GetError());
        close_window();
        return message;
    }
    // Below a quarter of the default size the pixels would start to vanish.
    SDL_SetWindowMinimumSize(sdl_window, screen_width, screen_width * 3 / 4);

    SDL_DisplayMode mode;
    refresh_rate = 60;
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(sdl_window), &mode) == 0 &&
        mode.refresh_rate > 0) {
        refresh_rate = mode.refresh_rate;
    }
    refresh_ticks = SDL_GetPerformanceFrequency() / static_cast<Uint64>(refresh_rate);
    last_present = 0;
    due = 0.0;
    steps = {};

    // Wait for the display's refresh at each present, so that one pass of
    // the loop and one key step take one refresh (an animation slower than
    // that steps every few passes); at an animation rate above the
    // display's, presents do not wait for it.
    const bool wait_for_refresh = !passes_at_rate();
    sdl_renderer = SDL_CreateRenderer(sdl_window, -1, wait_for_refresh ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (!sdl_renderer) {
        sdl_renderer = SDL_CreateRenderer(sdl_window, -1, 0);
    }
    if (!sdl_renderer) {
        const std::string message = window_failure(SDL_GetError());
        close_window();
        return message;
    }

    // Sharp pixels: each screen pixel becomes a block of whole window
    // pixels, never a blur of its neighbours.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // The screen as a texture of 320 x 200 that is rewritten every frame.
    sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height);
    if (!sdl_texture) {
        const std::string message = window_failure(SDL_GetError());
        close_window();
        return message;
    }

    // A mode switch leaves a DAC that holds nothing yet: every entry black
    // until the first upload.
    dac.fill(0);
    dac_colours.fill(argb(0));
    fullscreen = false;
    fullscreen_by_size = false;
    window_shown = false;
    return std::nullopt;
}

void restore_video_mode() {
    // Leave full screen first, so the desktop gets its own mode back before
    // the window goes; shutting SDL down then lets the screen saver run again.
    if (sdl_window && fullscreen && !fullscreen_by_size) {
        SDL_SetWindowFullscreen(sdl_window, 0);
    }
    fullscreen = false;
    fullscreen_by_size = false;
    close_window();
}

void upload_palette(std::span<const uint8_t, palette_size> new_palette) {
    // Every upload starts again at entry 0 and writes all 256 entries.
    std::copy(new_palette.begin(), new_palette.end(), dac.begin());
    for (int entry = 0; entry < palette_entries; ++entry) {
        dac_colours[entry] = argb(entry);
    }
}

void present_frame(std::span<const uint8_t, screen_size> frame) {
    // The DAC's work: each palette index becomes the colour it names,
    // written straight into the texture's own pixels where the renderer
    // lends them, and through a copy where it does not.
    void* texels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(sdl_texture, nullptr, &texels, &pitch) == 0) {
        for (int y = 0; y < screen_height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(texels) + static_cast<ptrdiff_t>(y) * pitch);
            const uint8_t* indices = frame.data() + y * screen_width;
            for (int x = 0; x < screen_width; ++x) {
                row[x] = dac_colours[indices[x]];
            }
        }
        SDL_UnlockTexture(sdl_texture);
    } else {
        for (int i = 0; i < screen_size; ++i) {
            screen_pixels[i] = dac_colours[frame[i]];
        }
        SDL_UpdateTexture(sdl_texture, nullptr, screen_pixels.data(), screen_width * sizeof(uint32_t));
    }

    // The output size in pixels, which on a high-density display is larger
    // than the window's size in points; it changes whenever the window is
    // resized or goes full screen, so ask each frame.
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(sdl_renderer, &w, &h);
    const SDL_Rect target = picture_rect(w, h);
    // Black bars where the output is not 4:3; a picture that covers the
    // whole output leaves nothing for a clear to do.
    if (target.w != w || target.h != h) {
        SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
        SDL_RenderClear(sdl_renderer);
    }
    SDL_RenderCopy(sdl_renderer, sdl_texture, nullptr, &target);
    // The window appears with its first frame: hidden until now, it never
    // shows a picture that is not a drawn frame, and start-up spends no
    // clear and present on a black one.
    if (!window_shown) {
        window_shown = true;
        SDL_ShowWindow(sdl_window);
    }
    SDL_RenderPresent(sdl_renderer);
    if (passes_at_rate()) {
        pace_at_rate();
    } else {
        pace_present();
    }
}

long present_rate() {
    // Presents follow the display's refresh (or are paced to it), or an
    // animation rate above it; in hundredths of a pass a second.
    if (!sdl_window) {
        return 0;
    }
    return passes_at_rate() ? std::lround(100.0 * animation_rate) : 100L * refresh_rate;
}

void show_title(const std::string& text) {
    if (sdl_window) {
        SDL_SetWindowTitle(sdl_window, text.c_str());
        set_native_title(sdl_window, text);
    }
}

void install_key_handler() {
    std::fill(std::begin(sent_make), std::end(sent_make), false);
    handler_installed = true;
}

void remove_key_handler() { handler_installed = false; }

void poll_keyboard() {
    // Every event that has arrived since the last pass: on a PC the keyboard
    // interrupt would have delivered each at its moment; here they come in
    // order at the start of the pass, which the loop reads after.
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        handle_event(event);
    }
}

void leave_signals_to_the_program() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

}  // namespace mode13
