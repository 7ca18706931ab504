// The data folder when the disk says no: saves that cannot write log their line, the
// placement in memory stays, and the next save that can write puts it in the file.
#include <chrono>
#include <filesystem>

#include "host/harness.h"

namespace fs = std::filesystem;

class Disk : public LayerHarness {
protected:
    void SetUp() override {
        start();
        frame();
        moveCursor(100, 100);
    }
    // A left drag in edit mode: 30 pixels to the right, saved when the button goes up.
    void dragMain() {
        shortcut('D');
        press({vk::leftButton});
        frame();
        moveCursor(110, 100);
        frame();
        moveCursor(140, 100);
        frame();
        release({vk::leftButton});
        frame();
    }
    std::string savePath() const {
        return "SAVE[0]: no se pudo abrir " + documents +
               "\\iRacing\\TidewrightVR\\vr_main_config.txt";
    }
};

TEST_F(Disk, aReadOnlyFolderKeepsThePlacementUntilASaveCanWrite) {
    machine().readOnly.insert(dataFolder()); // the log exists already and can still grow
    ASSERT_FALSE(configExists(panelMain));
    dragMain();
    EXPECT_EQ(lastLine("SAVE[0]"), savePath());
    EXPECT_FALSE(configExists(panelMain));
    const float moved = panel(panelMain).pose.position.x;
    EXPECT_NEAR(moved, 0.30f + 0.024f, 1e-6f) << "the placement stays in memory";
    frame();
    EXPECT_NEAR(lastQuad(panelMain)->pose.position.x, moved, 1e-6f);

    machine().readOnly.clear();
    shortcut('D'); // edit mode off saves
    EXPECT_EQ(lastLine("SAVE[0]"), "SAVE[0]: guardado (modo world)");
    EXPECT_NE(configFile(panelMain).find("px=0.324\r\n"), std::string::npos);
}

TEST_F(Disk, aFolderWhereTheFileShouldBeLosesNothingInMemory) {
    fs::create_directories(dataFolder() + "/vr_main_config.txt");
    dragMain();
    EXPECT_EQ(lastLine("SAVE[0]"), savePath());
    ASSERT_EQ(destroySession(), XR_SUCCESS); // teardown tries again, and logs again
    EXPECT_EQ(lastLine("SAVE[0]"), savePath());
    fs::remove(dataFolder() + "/vr_main_config.txt");
    ASSERT_EQ(createSession(), XR_SUCCESS);
    EXPECT_EQ(lastLine("LOAD[0]"), "LOAD[0]: sin config, uso defaults.");
}

TEST_F(Disk, aReadOnlyFileIsReportedAndLeftAsItWas) {
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    const std::string before = configFile(panelMain);
    machine().readOnly.insert(dataFolder() + "/vr_main_config.txt");
    ASSERT_EQ(createSession(), XR_SUCCESS);
    frame();
    dragMain();
    EXPECT_EQ(lastLine("SAVE[0]"), savePath());
    EXPECT_EQ(configFile(panelMain), before);
    machine().readOnly.clear();
}

TEST(DiskLoad, tenMegabytesOfGarbageOrAMegabyteLineLoadInBoundedTime) {
    // Run on the session fixture: the file is read at session start.
    class Run : public LayerHarness {
    public:
        void TestBody() override {}
        using LayerHarness::TearDown;
        double load(const std::string& text) {
            writeConfig(panelMain, text);
            const auto started = std::chrono::steady_clock::now();
            start();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                .count();
        }
        using LayerHarness::panel;
    };
    std::string noise(10 << 20, '\0');
    for (size_t i = 0; i < noise.size(); ++i) {
        noise[i] = char((i * 2654435761u) >> 13);
    }
    const std::string garbage = noise;
    const std::string longLine = "px=0.5\nmode=" + std::string(1 << 20, 'c') + "\nscale=2\n";
    for (const std::string* text : {&garbage, &longLine}) {
        Run run;
        EXPECT_LT(run.load(*text), 5.0) << "seconds to start a session";
        EXPECT_TRUE(layerState.overlayReady);
        if (text == &longLine) {
            EXPECT_EQ(run.panel(panelMain).pose.position.x, 0.5f);
            EXPECT_EQ(run.panel(panelMain).scale, 2.0f);
        }
        run.TearDown();
    }
}
