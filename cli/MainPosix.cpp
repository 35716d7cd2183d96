// valdrune-save's start on POSIX systems: the arguments are UTF-8 as the
// system gives them, and the standard streams take UTF-8.

#include "Program.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return valdrune::cli::Run(args, std::cout, std::cerr);
}
