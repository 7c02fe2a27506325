// Writes the page's import_options.js when the page is built: the rows of
// the import's options (import/import_options.h) as the page's form is made
// from them, so that the form offers what mode13-tool import takes.
#include <cstdio>
#include <string>

#include "import/import_options.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: import_options_js FILE\n");
        return 2;
    }
    const std::string script =
        "// Made when the page is built, from the importer's table of options.\n"
        "'use strict';\n"
        "const importOptionRows = " +
        mode13::import::form_rows_json() + ";\n";
    FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(script.data(), 1, script.size(), file) == script.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
