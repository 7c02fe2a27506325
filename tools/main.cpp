// mode13-tool: the viewer's companion on the command line.
#include "tools/commands.h"

int main(int argc, char** argv) { return mode13::tool_main(argc, argv); }
