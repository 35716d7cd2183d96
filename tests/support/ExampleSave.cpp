// Writes the example save shipped as examples/example.data, for trying the
// editor and valdrune-save without the game: the tests' sample save, a few
// invented characters from the editor's own tables in slots 0, 1, 2, 4, 7,
// 50 and 100 (slot 7 with ids outside the tables), every other byte a
// pattern. core_tests checks that the shipped file is what this writes.
//
//   valdrune-example-save OUT

#include "SaveFixture.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: valdrune-example-save OUT\n", stderr);
        return 2;
    }
    try {
        valdrune::fixture::WriteFile(std::string(argv[1]), valdrune::fixture::SampleSave());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "valdrune-example-save: %s\n", error.what());
        return 1;
    }
    return 0;
}
