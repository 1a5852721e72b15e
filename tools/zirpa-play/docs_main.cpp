// Prints zirpa-play's man page or its bash completion, for the build to install.
#include <cstdio>
#include <cstring>

#include "help.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "man") == 0) {
        std::fputs(zirpa::cli::ManPage().c_str(), stdout);
    } else if (argc == 2 && std::strcmp(argv[1], "bash-completion") == 0) {
        std::fputs(zirpa::cli::BashCompletion().c_str(), stdout);
    } else {
        std::fputs("usage: zirpa_play_docs man|bash-completion\n", stderr);
        return 64;
    }
    return std::fflush(stdout) == 0 ? 0 : 74;
}
