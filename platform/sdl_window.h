// The window machine's own state, for the window tests: the SDL handles
// that set_graphics_mode opens, and where the picture lands in the window.
#pragma once

#include <SDL.h>

#include <string>

namespace mode13 {

// Open from set_graphics_mode to restore_video_mode, null otherwise.
extern SDL_Window* sdl_window;
extern SDL_Renderer* sdl_renderer;
extern SDL_Texture* sdl_texture;

constexpr int default_window_width = 960;
constexpr int default_window_height = 720;

// Paces the animation at rate frames a second, at once and for every
// later window; 0, the default, is one frame per display refresh. Above
// the display's refresh the loop runs a pass per frame at that rate; at or
// below it a pass per refresh, the passes between two animation steps
// holding the frame while the view keys and Esc still act.
void set_animation_rate(double rate);

// The display's refreshes a second, once the window is open (60 until then).
double display_refresh();

// Leaves SIGINT and SIGTERM to the program's own handlers: SDL would turn
// them into a plain quit. Called before the window opens.
void leave_signals_to_the_program();

// The largest 4:3 rectangle that fits an output of w x h pixels, centred:
// the 320 x 200 screen stretched to the shape a VGA monitor gave it, with
// black bars where the window's shape differs.
SDL_Rect picture_rect(int w, int h);

// A title in plain ASCII, for the window managers' WM_NAME: the dash
// between its parts as "-", every other character beyond ASCII, and every
// control, as one "?".
std::string ascii_title(const std::string& text);

// Sets the window's title where SDL leaves it unseen or mangled (X11 under
// a locale that is not UTF-8): _NET_WM_NAME in UTF-8 and WM_NAME in ASCII.
void set_native_title(SDL_Window* window, const std::string& text);

// True on an X server where no window manager runs: nobody there acts on
// a request for full screen.
bool x11_without_window_manager(SDL_Window* window);

}  // namespace mode13
