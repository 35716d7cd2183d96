#pragma once

#include "CharacterRecord.h"
#include "CoreFixture.h"
#include "SaveImage.h"
#include "Utf8Path.h"

#include <string>

namespace valdrune::test {

inline Bytes ImageBytes() {
    return {SaveImage.begin(), SaveImage.end()};
}

// Every test of the window's module state starts from the state the window
// creates (no save open, an empty image, slot 0 current), with the sample
// save and a folder for the copies of the files its saves replace.
class StateTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        SavePath.clear();
        CreateSaveImage();
        RecordBase = 0;
        windowBackups = Utf8FromPath(dir.path() / "window backups");
    }
    void TearDown() override {
        SavePath.clear();
        ReleaseSaveImage();
        RecordBase = 0;
        CoreTest::TearDown();
    }

    void OpenSample() { SavePath = samplePath; }

    // The backup folder the window would pass to its saves.
    std::string windowBackups;
};

} // namespace valdrune::test
