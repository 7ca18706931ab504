// The data folder when the disk says no: saves that cannot write log their line, the
// placement in memory stays, and the next save that can write puts it in the file.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "host/harness.h"

namespace fs = std::filesystem;

// Drives a layer session on a simulated machine whose disk can refuse writes, then compares the
// log line, the file on disk and the pose in memory. The fixture starts a session and draws one
// frame, and dragMain moves the main panel so that there is something to save. Tests that plant a
// config or change the documents folder end the session first and create it again, because the
// config is read at session start. The last test runs the harness by hand to time that read.
class Disk : public LayerHarness {
protected:
    void SetUp() override {
        start();
        frame();
        moveCursor(100, 100);
    }
    // A left drag in edit mode: 30 pixels to the right, saved when the button goes up.
    void dragMain() {
        // The shortcut toggles edit mode, so whoever drags a second time has to switch it off in
        // between, as the loop over the faults does.
        shortcut('D');
        press({vk::leftButton});
        frame();
        // This step passes the drag threshold and starts the drag without moving the panel; the
        // next 30 pixels move it 0.024 metres, at 0.0008 a pixel. A second drag begins with the
        // cursor at 140, so the step back to 110 starts it and the same 30 pixels follow.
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
    EXPECT_NEAR(moved, 0.04f + 0.024f, 1e-6f) << "the placement stays in memory";
    frame();
    EXPECT_NEAR(lastQuad(panelMain)->pose.position.x, moved, 1e-6f);

    // Nothing is dragged again, so the px=0.064 found in the file below can come only from the
    // placement kept in memory.
    machine().readOnly.clear();
    shortcut('D'); // edit mode off saves
    EXPECT_EQ(lastLine("SAVE[0]"), "SAVE[0]: guardado (modo world)");
    EXPECT_NE(configFile(panelMain).find("px=0.064\r\n"), std::string::npos);
}

struct SaveFault {
    const char* name;
    std::function<void(platform::host::HostPlatform&, const std::string& file)> arm;
};

// A save is all or nothing: when anything after the open fails, the old file stays byte for
// byte, nothing is left beside it, the placement last saved stays what it was, and the next
// save that can write does.
TEST_F(Disk, aSaveThatFailsAfterTheOpenLeavesTheOldFileWhole) {
    const SaveFault faults[] = {
        {"a disk full from the first byte",
         [](auto& m, auto&) {
             m.writableBytes = 0;
         }},
        {"a disk full after 20 bytes",
         [](auto& m, auto&) {
             m.writableBytes = 20;
         }},
        {"a flush or close that fails",
         [](auto& m, auto&) {
             m.failFinish = true;
         }},
        {"a replace that fails",
         [](auto& m, auto&) {
             m.failReplace = true;
         }},
        {"a read-only file",
         [](auto& m, const std::string& file) {
             // Just the file is read-only and the folder is not, so the expected line is the one
             // for a failed save, not the one savePath() builds for a failed open.
             m.readOnly.insert(file);
         }},
    };
    const std::string file = dataFolder() + "/vr_main_config.txt";
    dragMain();
    shortcut('D'); // edit mode off saves: the file the faults must not harm
    for (const SaveFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const std::string before = configFile(panelMain);
        // Copied before the fault is armed: savedPose has to equal this after the failed save,
        // while pose has moved on by another drag.
        const XrPosef saved = panel(panelMain).savedPose;
        ASSERT_NE(before.find("mode=world\r\n"), std::string::npos);
        fault.arm(machine(), file);
        const size_t mark = logMark();
        dragMain();
        EXPECT_EQ(lastLine("SAVE[0]"), "SAVE[0]: no se pudo guardar " + documents +
                                           "\\iRacing\\TidewrightVR\\vr_main_config.txt "
                                           "(el archivo anterior sigue intacto).");
        // The failure line says "guardar", so searching for "guardado" finds success lines alone.
        for (const std::string& line : eventsSince(mark)) {
            EXPECT_EQ(line.find("guardado"), std::string::npos) << line;
        }
        EXPECT_EQ(configFile(panelMain), before);
        EXPECT_FALSE(fs::exists(file + ".tmp")) << "nothing left beside it";
        EXPECT_EQ(panel(panelMain).savedPose.position.x, saved.position.x);
        EXPECT_NE(panel(panelMain).pose.position.x, saved.position.x) << "moved in memory";

        // All the faults are lifted together, whichever was armed, so that none reaches the next
        // row; -1 takes the byte limit away.
        machine().writableBytes = -1;
        machine().failFinish = machine().failReplace = false;
        machine().readOnly.clear();
        // Leaving edit mode makes the save that must now succeed, and it also lets the next row's
        // dragMain switch edit mode on.
        shortcut('D');
        EXPECT_EQ(lastLine("SAVE[0]"), "SAVE[0]: guardado (modo world)");
        EXPECT_NE(configFile(panelMain), before);
        EXPECT_EQ(panel(panelMain).savedPose.position.x, panel(panelMain).pose.position.x);
    }
}

TEST_F(Disk, aFolderWhereTheFileShouldBeLosesNothingInMemory) {
    fs::create_directories(dataFolder() + "/vr_main_config.txt");
    dragMain();
    const std::string failed = "SAVE[0]: no se pudo guardar " + documents +
                               "\\iRacing\\TidewrightVR\\vr_main_config.txt "
                               "(el archivo anterior sigue intacto).";
    EXPECT_EQ(lastLine("SAVE[0]"), failed);
    ASSERT_EQ(destroySession(), XR_SUCCESS); // teardown tries again, and logs again
    EXPECT_EQ(lastLine("SAVE[0]"), failed);
    EXPECT_TRUE(fs::is_directory(dataFolder() + "/vr_main_config.txt"));
    // fs::remove throws on a directory that is not empty, so this also shows that the failed saves
    // put nothing inside it.
    fs::remove(dataFolder() + "/vr_main_config.txt");
    ASSERT_EQ(createSession(), XR_SUCCESS);
    EXPECT_EQ(lastLine("LOAD[0]"), "LOAD[0]: sin config, uso defaults.");
}

TEST_F(Disk, aFileACrashLeftBesideTheRealOneIsIgnoredAndWrittenOver) {
    // The session ends before the files are planted, because teardown can save and would then
    // write over them.
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    writeConfig(panelMain, "mode=world\r\npx=0.11\r\n");
    // The leftover is cut off in the middle of a line and disagrees with the real file on both
    // keys, so reading it would show as mode car or x 9. The temporary stream closes at the end of
    // the statement, before the session opens.
    std::ofstream(dataFolder() + "/vr_main_config.txt.tmp", std::ios::binary) << "mode=car\r\npx=9";
    ASSERT_EQ(createSession(), XR_SUCCESS);
    EXPECT_EQ(lastLine("LOAD[0]"), "LOAD[0]: config cargada (modo world)");
    EXPECT_EQ(panel(panelMain).pose.position.x, 0.11f);
    frame();
    dragMain();
    EXPECT_EQ(lastLine("SAVE[0]"), "SAVE[0]: guardado (modo world)");
    EXPECT_FALSE(fs::exists(dataFolder() + "/vr_main_config.txt.tmp"));
    // The drag starts from the loaded 0.11 and adds 0.024, which gives 0.134.
    EXPECT_NE(configFile(panelMain).find("px=0.134\r\n"), std::string::npos);
}

TEST_F(Disk, aDocumentsFolderOutsideAsciiHoldsTheFilesLikeAnyOther) {
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    const std::string other = documents + "/J\u00fcrgen \u03a9mega \u6d4b\u8bd5";
    fs::create_directories(other);
    // Changed between two sessions, so the new one finds its log and both configs under this
    // folder from the start.
    machine().documents = other;
    ASSERT_EQ(createSession(), XR_SUCCESS);
    frame();
    dragMain();
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    EXPECT_EQ(lastLine("SAVE[0]"), "SAVE[0]: guardado (modo world)");
    for (const char* name : {"tidewright_vr.log", "vr_main_config.txt", "vr_inputs_config.txt"}) {
        EXPECT_TRUE(fs::exists(other + "/iRacing/TidewrightVR/" + name)) << name;
    }
}

TEST(DiskLoad, tenMegabytesOfGarbageOrAMegabyteLineLoadInBoundedTime) {
    // Run on the session fixture: the file is read at session start.
    class Run : public LayerHarness {
    public:
        // The base class leaves TestBody pure virtual, so an empty one is needed to create a Run
        // by hand.
        void TestBody() override {}
        using LayerHarness::TearDown;
        double load(const std::string& text) {
            writeConfig(panelMain, text);
            // The clock starts after the file is written, so the time covers the session start and
            // not the making of the input.
            const auto started = std::chrono::steady_clock::now();
            start();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                .count();
        }
        using LayerHarness::panel;
    };
    std::string noise(10 << 20, '\0');
    // A fixed formula gives the same bytes on each run, so a failure can be repeated: index 0
    // gives a zero byte and index 1 gives 187.
    for (size_t i = 0; i < noise.size(); ++i) {
        noise[i] = char((i * 2654435761u) >> 13);
    }
    const std::string garbage = noise;
    // The good keys stand on both sides of the megabyte line, so the reader has to get past it and
    // still take scale=2.
    const std::string longLine = "px=0.5\nmode=" + std::string(1 << 20, 'c') + "\nscale=2\n";
    for (const std::string* text : {&garbage, &longLine}) {
        Run run;
        EXPECT_LT(run.load(*text), 5.0) << "seconds to start a session";
        EXPECT_TRUE(layerState.overlayReady);
        if (text == &longLine) {
            EXPECT_EQ(run.panel(panelMain).pose.position.x, 0.5f);
            EXPECT_EQ(run.panel(panelMain).scale, 2.0f);
        }
        // The framework does not tear down a Run made by hand, and layerState is global, so this
        // must happen before the next Run starts. The checks above are EXPECTs, so a failed one
        // still gets here.
        run.TearDown();
    }
}
