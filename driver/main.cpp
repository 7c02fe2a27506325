// mode13, the viewer: plays the character of the current folder in a window
// until Esc. It reads no command line.
#include "driver/viewer.h"

int main() { return mode13::run_viewer(".", -1); }
