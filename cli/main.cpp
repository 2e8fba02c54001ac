#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    corvane::cli::Io io{std::cout, std::cerr};
    return corvane::cli::run(args, io);
}
