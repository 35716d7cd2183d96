#pragma once

#include "CharacterRecord.h"
#include "OsFile.h"
#include "RowName.h"
#include "SaveFixture.h"
#include "SaveImage.h"

#include <gtest/gtest.h>

namespace valdrune::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ImageBytes() {
    return {SaveImage.begin(), SaveImage.end()};
}

// Every test starts from the state the window creates: no save open, an
// empty image, slot 0 current, and a fresh folder holding a copy of the
// sample save.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        SavePath.clear();
        CreateSaveImage();
        RecordBase = 0;
        sample = fixture::SampleSave();
        samplePath = dir.file("sample.data");
        fixture::WriteFile(samplePath, sample);
    }
    void TearDown() override {
        os::SetFaultHookForTesting({});
        SavePath.clear();
        ReleaseSaveImage();
        RecordBase = 0;
    }

    void OpenSample() { SavePath = samplePath; }

    fixture::TempDir dir;
    Bytes sample;
    std::string samplePath;
};

// Runs `f` and returns the text of the FileError it throws ("" when none).
template <typename F> std::string ErrorText(F&& f) {
    try {
        f();
    } catch (const FileError& error) {
        return error.what();
    }
    return {};
}

} // namespace valdrune::test
