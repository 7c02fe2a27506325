// stb's image decoder and scaler, compiled into the page's importer: the
// native build links Debian's compiled stb, the web page builds the same
// headers' code here.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_resize.h>
