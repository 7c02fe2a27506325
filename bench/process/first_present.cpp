// Loaded into mode13 (LD_PRELOAD) by the whole-process timings: the first
// time the window shows a drawn frame (a texture written through an update
// or a lock, then a present), the process ends at once with status 0, so
// that the time from its start to its end is the time to its first frame.
// A present that comes before any texture is written goes by.
#include <dlfcn.h>
#include <unistd.h>

namespace {
bool frame_uploaded = false;
}

extern "C" int SDL_UpdateTexture(void* texture, const void* rect, const void* pixels, int pitch) {
    using Real = int (*)(void*, const void*, const void*, int);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "SDL_UpdateTexture"));
    frame_uploaded = true;
    return real(texture, rect, pixels, pitch);
}

extern "C" void SDL_UnlockTexture(void* texture) {
    using Real = void (*)(void*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "SDL_UnlockTexture"));
    frame_uploaded = true;
    real(texture);
}

extern "C" void SDL_RenderPresent(void* renderer) {
    using Real = void (*)(void*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
    real(renderer);
    if (frame_uploaded) {
        _exit(0);
    }
}
