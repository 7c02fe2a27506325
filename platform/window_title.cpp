// What SDL leaves undone on X11. The window's title as window managers
// read it: _NET_WM_NAME in UTF-8 and WM_NAME in plain ASCII; SDL converts
// WM_NAME through the process's locale and sets _NET_WM_NAME only where
// Xlib supports it, so under the C locale a window manager would show
// mangled bytes or only the first title ever set. And whether a window
// manager runs at all, which full screen needs.
#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

#include "platform/sdl_window.h"

// Last: Xlib's macros (None, Status, True, ...) would clash with the headers above.
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace mode13 {

std::string ascii_title(const std::string& text) {
    std::string ascii;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            ascii += static_cast<char>(byte);
        } else if (text.compare(i, 3, "\u2014") == 0) {
            ascii += '-';  // the dash between the title's parts
            i += 2;
        } else if ((byte & 0xC0) != 0x80) {
            ascii += '?';  // one for each character, none for its continuation bytes
        }
    }
    return ascii;
}

void set_native_title(SDL_Window* window, const std::string& text) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    // Xlib's own functions from the library SDL has loaded for its window,
    // so that the viewer does not link Xlib itself.
    static void* xlib = SDL_LoadObject("libX11.so.6");
    if (!xlib) {
        return;
    }
    using InternAtom = Atom (*)(Display*, const char*, int);
    using ChangeProperty = int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
    using Flush = int (*)(Display*);
    const auto intern_atom = reinterpret_cast<InternAtom>(SDL_LoadFunction(xlib, "XInternAtom"));
    const auto change_property = reinterpret_cast<ChangeProperty>(SDL_LoadFunction(xlib, "XChangeProperty"));
    const auto flush = reinterpret_cast<Flush>(SDL_LoadFunction(xlib, "XFlush"));
    if (!intern_atom || !change_property || !flush) {
        return;
    }
    Display* display = info.info.x11.display;
    const Window id = info.info.x11.window;
    const std::string ascii = ascii_title(text);
    change_property(display, id, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(ascii.data()), static_cast<int>(ascii.size()));
    change_property(display, id, intern_atom(display, "_NET_WM_NAME", 0),
                    intern_atom(display, "UTF8_STRING", 0), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    flush(display);
#else
    (void)window;
    (void)text;
#endif
}

bool x11_without_window_manager(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    static void* xlib = SDL_LoadObject("libX11.so.6");
    if (!xlib) {
        return false;
    }
    using InternAtom = Atom (*)(Display*, const char*, int);
    using GetWindowProperty = int (*)(Display*, Window, Atom, long, long, int, Atom, Atom*, int*,
                                      unsigned long*, unsigned long*, unsigned char**);
    using Free = int (*)(void*);
    const auto intern_atom = reinterpret_cast<InternAtom>(SDL_LoadFunction(xlib, "XInternAtom"));
    const auto get_property =
        reinterpret_cast<GetWindowProperty>(SDL_LoadFunction(xlib, "XGetWindowProperty"));
    const auto x_free = reinterpret_cast<Free>(SDL_LoadFunction(xlib, "XFree"));
    if (!intern_atom || !get_property || !x_free) {
        return false;
    }
    // A window manager that follows the desktop conventions names its
    // window in this property of the root window.
    Display* display = info.info.x11.display;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status =
        get_property(display, DefaultRootWindow(display), intern_atom(display, "_NET_SUPPORTING_WM_CHECK", 0),
                     0, 1, 0, XA_WINDOW, &type, &format, &count, &after, &data);
    const bool managed = status == Success && data && count == 1;
    if (data) {
        x_free(data);
    }
    return !managed;
#else
    (void)window;
    return false;
#endif
}

}  // namespace mode13
