// mode13-tool: the viewer's companion on the command line.
#include "outputs/interrupt.h"
#include "tools/commands.h"

int main(int argc, char** argv) {
    const int status = mode13::tool_main(argc, argv);
    // A run that a signal stopped ends by that signal, as the shell expects.
    mode13::interrupt_end_process();
    return status;
}
