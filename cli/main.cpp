#include <csignal>
#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
    // A write past the file size limit (ulimit -f) then fails with "File too large" and is
    // reported like a full disk, instead of killing the tool half way through a temporary file.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    corvane::cli::Io io{std::cout, std::cerr};
    return corvane::cli::run(args, io);
}
