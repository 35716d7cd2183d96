#include "SaveFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using valdrune::fixture::ReadFile;
using valdrune::fixture::SampleSave;

// The example save a newcomer tries the programs on is the sample save the
// tests know, byte for byte, so that every example in the README and the
// manual page shows what the tests check.
TEST(ExampleSave, IsTheSampleSave) {
    const std::filesystem::path example{VALDRUNE_EXAMPLE_SAVE};
    ASSERT_TRUE(std::filesystem::is_regular_file(example)) << example;
    EXPECT_TRUE(ReadFile(example) == SampleSave())
        << example << " differs from the sample save; write it anew with build/tests/support/valdrune-example-save";
}

} // namespace
