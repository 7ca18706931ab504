// The panel files: what a session start makes of them, and what a save writes.
#include <cmath>
#include <filesystem>

#include "config/panel_config.h"
#include "host/harness.h"
#include "support/panel_files.h"

namespace fs = std::filesystem;

// Round-trips panel placements between their text files and the shared layerState. A test writes a
// file, starts a session that loads it, then checks the panel's state and the LOAD lines in the
// log. Saving goes the other way, either through destroySession or directly through save, and the
// resulting file is compared as text. A file has to be in place before start or createSession,
// since that is when it is read. Tests that run several unrelated sessions destroy each one and
// then replace layerState, so that nothing carries over.
class PanelConfig : public LayerHarness {
protected:
    // Saves one panel in the middle of a session, without the teardown that destroySession brings.
    // The guard holds layerState.lock for the whole of savePanelConfig and lets go on return, so
    // the caller can go on to read the file and the log.
    void save(PanelId id) {
        std::lock_guard<LayerLock> guard(layerState.lock);
        savePanelConfig(panel(id));
    }
};

// The same constants serve as input and as expected output, which is what makes a byte-for-byte
// comparison possible, line ends and number format included.
const char* const worldFile = panel_files::defaultMain;
const char* const carFile = panel_files::carMain;

TEST_F(PanelConfig, aDefaultPanelSavesTheNineLineWorldFile) {
    start();
    // Ending the session is what writes the file here; no test code calls save. The file is read
    // afterwards, and as none existed at the start its content comes from the defaults alone.
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    EXPECT_EQ(configFile(panelMain), worldFile);
}

// Both panels load in one session, one in each mode, so a mix-up of file, index or mode between
// them shows. LOAD[0] belongs to panelMain and LOAD[1] to panelInputs.
TEST_F(PanelConfig, worldAndCarFilesComeBackByteForByte) {
    writeConfig(panelMain, worldFile);
    writeConfig(panelInputs, carFile);
    start();
    EXPECT_EQ(lastLine("LOAD[0]"), "LOAD[0]: config cargada (modo world)");
    EXPECT_EQ(lastLine("LOAD[1]"), "LOAD[1]: config cargada (modo car, ancla auto)");
    EXPECT_EQ(panel(panelInputs).anchorMode, AnchorMode::car);
    EXPECT_TRUE(panel(panelInputs).hasCarPoseAtFix);
    EXPECT_FLOAT_EQ(panel(panelInputs).scale, 1.2f);
    EXPECT_FLOAT_EQ(panel(panelInputs).carPoseAtFix.position.z, -0.04f);
    // Loading also fills savedPose, the copy that stays at zero when there is no file.
    EXPECT_FLOAT_EQ(panel(panelInputs).savedPose.position.x, 0.31f);
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    EXPECT_EQ(configFile(panelMain), worldFile);
    EXPECT_EQ(configFile(panelInputs), carFile);
}

// A missing file is not the same as an empty one: the empty file logs a loaded config in world
// mode, this one logs that defaults are in use.
TEST_F(PanelConfig, aMissingFileKeepsTheDefaultsAndTouchesNothing) {
    start();
    EXPECT_EQ(lastLine("LOAD[0]"), "LOAD[0]: sin config, uso defaults.");
    EXPECT_EQ(panel(panelMain).pose.position.y, -0.12f);
    // The default orientation has w near 1, so a w of 0 shows that not even the defaults were
    // copied into savedPose.
    EXPECT_EQ(panel(panelMain).savedPose.orientation.w, 0.0f) << "nothing was read";
    EXPECT_EQ(panel(panelMain).savedScale, 1.0f);
}

// One file text and the whole state expected after loading it. Where the text lacks a key, the
// expected value is the panel's default.
struct LoadCase {
    const char* name;
    // A std::string, because the garbageBytes text has a zero byte inside, at which a C string
    // would end; its length of 13 is given explicitly.
    std::string file;
    const char* line; // the LOAD line
    float scale;
    XrPosef pose;
    AnchorMode mode;
};

const XrQuaternionf defaultTurn{-0.069756f, 0.0f, 0.0f, 0.997564f};
const XrVector3f defaultPlace{0.04f, -0.12f, -0.55f};

// Joins the harness to the parameter, so each file text runs as a test of its own with a fresh
// fixture.
class PanelConfigLoad : public PanelConfig, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(PanelConfigLoad, loadsAsWrittenAndNeverLosesThePlacement) {
    const LoadCase& c = GetParam();
    writeConfig(panelMain, c.file);
    start();
    // The mode in this line is the text from the file, not the mode chosen: "mode=Car" logs "modo
    // Car" while the panel is in world mode. For that reason anchorMode is checked separately
    // below.
    EXPECT_EQ(lastLine("LOAD[0]"), c.line);
    const PanelState& main = panel(panelMain);
    EXPECT_FLOAT_EQ(main.scale, c.scale);
    EXPECT_FLOAT_EQ(main.pose.position.x, c.pose.position.x);
    EXPECT_FLOAT_EQ(main.pose.position.y, c.pose.position.y);
    EXPECT_FLOAT_EQ(main.pose.position.z, c.pose.position.z);
    EXPECT_FLOAT_EQ(main.pose.orientation.x, c.pose.orientation.x);
    EXPECT_FLOAT_EQ(main.pose.orientation.w, c.pose.orientation.w);
    EXPECT_EQ(main.anchorMode, c.mode);
    // The flag and the mode have to agree. A car file that is turned down must not leave a car
    // pose marked as present on a world panel.
    EXPECT_EQ(main.hasCarPoseAtFix, c.mode == AnchorMode::car);
    EXPECT_FALSE(std::isnan(main.scale));
}

// The squared length is 0.25 + 0.749956 = 0.999956, close enough to 1 that these numbers load as
// written instead of being scaled.
const std::string turnLines = "qx=0\nqy=0.5\nqz=0\nqw=0.866\n";

// Scale is held to 0.3 to 3: 5 gives 3, 0.2 gives 0.3, and "big" reads as 0 and so also gives 0.3.
// Numbers stop at the first character that does not fit, so "-2.5e1xyz" is -25 and "0x10" is 0. A
// position of 1e999 becomes 0, while a scale of 1e999 ends at 3. Keys match exactly, so " px" and
// "PX" are skipped. Car mode needs the exact word "car" and a usable car orientation; missing fix
// lines do not prevent it.
INSTANTIATE_TEST_SUITE_P(
    FileContents, PanelConfigLoad,
    ::testing::Values(LoadCase{"empty",
                               "",
                               "LOAD[0]: config cargada (modo world)",
                               1.0f,
                               {defaultTurn, defaultPlace},
                               AnchorMode::world},
                      LoadCase{"scaleAboveRange",
                               "scale=5\n",
                               "LOAD[0]: config cargada (modo world)",
                               3.0f,
                               {defaultTurn, defaultPlace},
                               AnchorMode::world},
                      LoadCase{"scaleBelowRange",
                               "scale=0.2\n",
                               "LOAD[0]: config cargada (modo world)",
                               0.3f,
                               {defaultTurn, defaultPlace},
                               AnchorMode::world},
                      LoadCase{"scaleNotANumber",
                               "scale=big\n",
                               "LOAD[0]: config cargada (modo world)",
                               0.3f,
                               {defaultTurn, defaultPlace},
                               AnchorMode::world},
                      LoadCase{"zeroOrientationFallsBack",
                               "px=1\npy=2\npz=3\nqx=0\nqy=0\nqz=0\nqw=0\n",
                               "LOAD[0]: config cargada (modo world)",
                               1.0f,
                               {defaultTurn, {1, 2, 3}},
                               AnchorMode::world},
                      LoadCase{"crlfAndLfAlike",
                               "px=1.5\r\nqx=0\r\nqy=0.5\nqz=0\r\nqw=0.866\n",
                               "LOAD[0]: config cargada (modo world)",
                               1.0f,
                               {{0, 0.5f, 0, 0.866f}, {1.5f, -0.12f, -0.55f}},
                               AnchorMode::world},
                      LoadCase{"repeatedKeyLastWins",
                               "px=1\npx=2\n",
                               "LOAD[0]: config cargada (modo world)",
                               1.0f,
                               {defaultTurn, {2, -0.12f, -0.55f}},
                               AnchorMode::world},
                      LoadCase{"blanksAndOtherCaseAreSkipped",
                               " px=1\npx =2\nPX=3\n\n\n#comment\n",
                               "LOAD[0]: config cargada (modo world)",
                               1.0f,
                               {defaultTurn, defaultPlace},
                               AnchorMode::world},
                      LoadCase{"numbersReadAsAtofDoes",
                               "px=  -2.5e1xyz\npy=.5\npz=0x10\nscale=+2.\n",
                               "LOAD[0]: config cargada (modo world)",
                               2.0f,
                               {defaultTurn, {-25, 0.5f, 0}},
                               AnchorMode::world},
                      LoadCase{"wordsAndOverflowsReadAsZero",
                               "px=inf\npy=nan\npz=1e999\nscale=1e999\n",
                               "LOAD[0]: config cargada (modo world)",
                               3.0f,
                               {defaultTurn, {0, 0, 0}},
                               AnchorMode::world},
                      LoadCase{"garbageBytes",
                               std::string("\xff\xfe\x00junk\npx=\x01\n", 13),
                               "LOAD[0]: config cargada (modo world)",
                               1.0f,
                               {defaultTurn, {0, -0.12f, -0.55f}},
                               AnchorMode::world},
                      LoadCase{"carWithTrailingBlankIsWorld",
                               "mode=car \ncar_qw=1\n",
                               "LOAD[0]: config cargada (modo car )",
                               1.0f,
                               {defaultTurn, defaultPlace},
                               AnchorMode::world},
                      LoadCase{"carInOtherCaseIsWorld",
                               "mode=Car\ncar_qw=1\n",
                               "LOAD[0]: config cargada (modo Car)",
                               1.0f,
                               {defaultTurn, defaultPlace},
                               AnchorMode::world},
                      LoadCase{"carWithoutCarOrientationIsWorld",
                               "mode=car\ncar_px=1\n",
                               "LOAD[0]: config cargada (modo car)",
                               1.0f,
                               {defaultTurn, defaultPlace},
                               AnchorMode::world},
                      LoadCase{"carWithCarLinesButNoFixLines",
                               "mode=car\r\ncar_qw=1\r\n" + turnLines,
                               "LOAD[0]: config cargada (modo car, ancla auto)",
                               1.0f,
                               {{0, 0.5f, 0, 0.866f}, defaultPlace},
                               AnchorMode::car}),
    [](const ::testing::TestParamInfo<LoadCase>& param) { return param.param.name; });

// A runtime refuses every frame whose quad's orientation is not of length 1 within 1%, so a
// damaged or hand-edited file must never put its numbers into a quad as they are: an
// orientation of length 0.5 to 2 is made a unit quaternion, one further off is the default,
// and every quad is of length 1.
struct OrientationCase {
    const char* lines;
    // What the pose holds after loading: the file's numbers as written, scaled to length 1, or
    // defaultTurn.
    XrQuaternionf loaded;
    AnchorMode mode;
};

// Rows stand on both sides of each limit. Lengths 0.5 and 2 are still scaled, 0.499 and 2.001 give
// the default. Four ones have length 2 and become 0.5 each. In car mode a car orientation of
// length 0.2 costs the panel its car mode, not just its turn.
TEST_F(PanelConfig, aDamagedOrientationNeverReachesTheRuntime) {
    // 0.6 and 0.6 have length 0.8485, and 0.6 / 0.8485 = 0.7071, the square root of 0.5.
    const float half = std::sqrt(0.5f);
    const OrientationCase cases[] = {
        {"qx=0\nqy=0\nqz=0\nqw=0.5\n", {0, 0, 0, 1}, AnchorMode::world},
        {"qx=0\nqy=0\nqz=0\nqw=2\n", {0, 0, 0, 1}, AnchorMode::world},
        {"qx=1\nqy=1\nqz=1\nqw=1\n", {0.5f, 0.5f, 0.5f, 0.5f}, AnchorMode::world},
        {"qx=0\nqy=0.6\nqz=0\nqw=0.6\n", {0, half, 0, half}, AnchorMode::world},
        {"qx=0\nqy=0\nqz=0\nqw=0.499\n", defaultTurn, AnchorMode::world},
        {"qx=0\nqy=0\nqz=0\nqw=2.001\n", defaultTurn, AnchorMode::world},
        {"qx=0\nqy=0\nqz=0\nqw=0.03\n", defaultTurn, AnchorMode::world},
        // What a runtime takes, of length 1 within 1%, is kept as written, so that a file
        // comes back as it was; a little further off is scaled.
        {"qx=0\nqy=0\nqz=0\nqw=0.991\n", {0, 0, 0, 0.991f}, AnchorMode::world},
        {"qx=0\nqy=0\nqz=0\nqw=1.0099\n", {0, 0, 0, 1.0099f}, AnchorMode::world},
        {"qx=0\nqy=0\nqz=0\nqw=0.989\n", {0, 0, 0, 1}, AnchorMode::world},
        {"qx=0\nqy=0\nqz=0\nqw=1.0101\n", {0, 0, 0, 1}, AnchorMode::world},
        // Fixed to the car: the car-relative and the fix orientations alike.
        {"mode=car\ncar_qw=0.5\nfix_qw=1.5\n", defaultTurn, AnchorMode::car},
        {"mode=car\ncar_qw=0.2\nfix_qw=1\n", defaultTurn, AnchorMode::world},
    };
    for (const OrientationCase& c : cases) {
        SCOPED_TRACE(c.lines);
        writeConfig(panelMain, c.lines);
        start();
        const PanelState& main = panel(panelMain);
        EXPECT_FLOAT_EQ(main.pose.orientation.x, c.loaded.x);
        EXPECT_FLOAT_EQ(main.pose.orientation.y, c.loaded.y);
        EXPECT_FLOAT_EQ(main.pose.orientation.z, c.loaded.z);
        EXPECT_FLOAT_EQ(main.pose.orientation.w, c.loaded.w);
        EXPECT_EQ(main.anchorMode, c.mode);
        // The file gave 0.5 for the car-relative orientation and 1.5 for the one at the fix; both
        // have to arrive as 1.
        if (c.mode == AnchorMode::car) {
            EXPECT_FLOAT_EQ(main.poseInCar.orientation.w, 1.0f);
            EXPECT_FLOAT_EQ(main.carPoseAtFix.orientation.w, 1.0f);
        }
        // Loading sends nothing to the runtime. Frames have to run before there is a quad to look
        // at, and the checks after this are on what was submitted rather than on the panel's
        // state.
        frames(2);
        ASSERT_NE(lastQuad(panelMain), nullptr);
        EXPECT_TRUE(rulebook::isUnitQuaternion(lastQuad(panelMain)->pose.orientation));
        EXPECT_EQ(lastFrame().result, XR_SUCCESS) << "the runtime took the frame";
        ASSERT_EQ(destroySession(), XR_SUCCESS);
        // The reset comes after destroySession, because ending the session saves from this state.
        // Without it the next row would start from this row's placement instead of the defaults.
        layerState = LayerState{};
    }
}

TEST_F(PanelConfig, aHugeFileAndAHugeLineLoadWithoutTrouble) {
    std::string garbage(10 << 20, 'x');
    // Puts a byte from 0 to 250 at every 97th place of the 10 MiB, so zero bytes and line ends are
    // scattered through the run of x.
    for (size_t i = 0; i < garbage.size(); i += 97) {
        garbage[i] = char(i % 251);
    }
    // The newline before px=1 ends whatever garbage line came last, so the key starts a line and
    // must still be found after 10 MiB. The mode value is 1 MiB long and is not "car", so the
    // panel stays in world mode.
    writeConfig(panelMain, garbage + "\npx=1\n" + "mode=" + std::string(1 << 20, 'w') + "\n");
    start();
    EXPECT_EQ(panel(panelMain).pose.position.x, 1.0f);
    EXPECT_EQ(panel(panelMain).anchorMode, AnchorMode::world);
    EXPECT_TRUE(layerState.overlayReady);
}

struct NumberCase {
    float value;
    const char* written;
};

// Six digits turn 0.99756402 into 0.997564 and 1234567 into 1.23457e+06; trailing zeros are
// dropped, and negative zero keeps its sign. start gives the panel a valid pose and scale first,
// without which save would refuse to write.
TEST_F(PanelConfig, numbersAreWrittenWithSixSignificantDigits) {
    start();
    for (const NumberCase c : {NumberCase{1.0f, "1"},
                               {0.3f, "0.3"},
                               {0.99756402f, "0.997564"},
                               {0.00001f, "1e-05"},
                               {-0.12f, "-0.12"},
                               {1234567.0f, "1.23457e+06"},
                               {-0.0f, "-0"}}) {
        panel(panelMain).pose.position.x = c.value;
        save(panelMain);
        // The line ends on both sides pin the whole line: the first keeps "car_px=" from matching,
        // the second keeps "1" from matching the beginning of "1.23457e+06".
        EXPECT_NE(configFile(panelMain).find(std::string("\r\npx=") + c.written + "\r\n"),
                  std::string::npos)
            << c.written;
    }
}

TEST_F(PanelConfig, aFileThatCannotBeOpenedLogsThePathAndChangesNothing) {
    start();
    machine().readOnly.insert(dataFolder()); // no new file can be made there
    panel(panelMain).pose.position.x = 0.7f;
    save(panelMain);
    EXPECT_EQ(log().back(), "SAVE[0]: no se pudo abrir " + documents +
                                "\\iRacing\\TidewrightVR\\vr_main_config.txt");
    // savedPose stands for what is on disk, so a failed write must leave it untouched.
    EXPECT_EQ(panel(panelMain).savedPose.orientation.w, 0.0f) << "no file, nothing saved";
    EXPECT_EQ(panel(panelMain).pose.position.x, 0.7f) << "the placement in memory stays";
    EXPECT_FALSE(configExists(panelMain));
    machine().readOnly.clear();
    // With the folder writable again the same placement saves, so the failure before has neither
    // lost it nor blocked later saves.
    save(panelMain);
    EXPECT_EQ(log().back(), "SAVE[0]: guardado (modo world)");
    EXPECT_NE(configFile(panelMain).find("px=0.7\r\n"), std::string::npos);
}

TEST_F(PanelConfig, anInvalidPoseOrScaleIsNeverSaved) {
    writeConfig(panelMain, worldFile);
    start();
    panel(panelMain).scale = 0.05f;
    save(panelMain);
    EXPECT_EQ(log().back(), "SAVE[0]: ignorado (pose/escala invalida).");
    // The scale is put right before the orientation is spoilt, so the second refusal can come from
    // the orientation alone.
    panel(panelMain).scale = 1.0f;
    panel(panelMain).pose.orientation = {0, 0, 0, 0.03f};
    save(panelMain);
    EXPECT_EQ(log().back(), "SAVE[0]: ignorado (pose/escala invalida).");
    // Both refusals have to leave the file of the last good placement exactly as it was.
    EXPECT_EQ(configFile(panelMain), worldFile);
    panel(panelMain).pose.orientation = defaultTurn; // so teardown saves cleanly
}

// Two conditions are tried one at a time: first no overlay, then an overlay in a host that is not
// the simulator.
TEST_F(PanelConfig, nothingIsSavedWithoutAnOverlayOrOutsideTheSimulator) {
    attach();
    save(panelMain);
    EXPECT_FALSE(configExists(panelMain));
    EXPECT_EQ(log().size(), 2u);
    layerState.overlayReady = true;
    layerState.hostIsSimulator = false;
    // No session has been started to fill the panel in, so the file name and a valid orientation
    // are set by hand. That way neither of them is what stops the second save.
    panel(panelMain).configFileName = "vr_main_config.txt";
    panel(panelMain).pose.orientation.w = 1.0f;
    save(panelMain);
    // Taken back before the harness tears down, as no overlay was really made.
    layerState.overlayReady = false;
    EXPECT_FALSE(configExists(panelMain));
}

// The car and fix lines belong to car mode. Once the panel is back in world mode they must go from
// the file, leaving as many lines as a world panel has.
TEST_F(PanelConfig, aCarPanelFreedFromTheCarSavesNineLines) {
    writeConfig(panelMain, carFile);
    start();
    panel(panelMain).anchorMode = AnchorMode::world;
    panel(panelMain).hasCarPoseAtFix = false;
    save(panelMain);
    const std::string text = configFile(panelMain);
    // rfind with position 0 looks at the beginning of the text and nowhere else, so this is a test
    // for a prefix.
    EXPECT_EQ(text.rfind("mode=world\r\n", 0), 0u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
}

// Found by fuzzing: a second save must give back the first file, byte for byte.
TEST_F(PanelConfig, whatASaveWritesASecondSaveWritesAgain) {
    // The car orientation has a length near 0.0316, far below the 0.5 that loading asks for, so
    // the file comes back as world. If the limit were a squared length of 0.001, the six digits of
    // a save would tip it from just above to just below, and the second session would read a
    // different mode.
    const std::string files[] = {
        // numbers too large for a float
        "px=  -2.5e88yz\nqx=1111111111111111111111111111111111111111111111111111111111111111\n",
        // a car-relative orientation whose squared length is just above 0.001 only with all
        // its digits
        "mode=car\ncar_qx=0.0223809369\ncar_qy=0.022340415\ncar_qz=0\ncar_qw=0\n",
        "scale=2.99999999\npx=0.123456789\n",
    };
    // The first session turns the odd text into a saved file, the second loads that file and saves
    // it again. Rounding has to settle after one pass: 0.123456789 is written as 0.123457, which
    // reads and writes as 0.123457 from then on.
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        writeConfig(panelMain, file);
        start();
        // -2.5e88 is beyond the range of a float, and a plain conversion would give minus
        // infinity.
        EXPECT_TRUE(std::isfinite(panel(panelMain).pose.position.x));
        ASSERT_EQ(destroySession(), XR_SUCCESS);
        // Copied before the second session, whose end writes over the file.
        const std::string first = configFile(panelMain);
        ASSERT_EQ(createSession(), XR_SUCCESS);
        ASSERT_EQ(destroySession(), XR_SUCCESS);
        EXPECT_EQ(configFile(panelMain), first);
        layerState = LayerState{};
    }
    // The file left on disk is from the last text, which has no mode line; the save states world
    // mode all the same.
    EXPECT_EQ(configFile(panelMain).substr(0, 10), "mode=world");
}

struct OpacityCase {
    const char* name;
    const char* line; // in the file
    float opacity;
    // An empty text means that no warning is expected, just the loaded line.
    const char* logged; // the LOAD line it brings before the loaded one, or ""
};

class PanelConfigOpacity : public PanelConfig, public ::testing::WithParamInterface<OpacityCase> {};

TEST_P(PanelConfigOpacity, readsInRangeAndSaysWhatItTookOtherwise) {
    const OpacityCase& c = GetParam();
    // The opacity line follows a complete default file, so nothing else in it can bring a message.
    writeConfig(panelMain, std::string(panel_files::defaultMain) + c.line);
    start();
    EXPECT_FLOAT_EQ(panel(panelMain).opacity, c.opacity);
    std::vector<std::string> expected;
    if (*c.logged != '\0') {
        expected.push_back(c.logged);
    }
    expected.push_back("LOAD[0]: config cargada (modo world)");
    // Collecting all LOAD[0] lines and comparing the lists also catches a warning that is
    // repeated, out of order or not expected.
    std::vector<std::string> loads;
    for (const std::string& line : log()) {
        if (line.rfind("LOAD[0]", 0) == 0) {
            loads.push_back(line);
        }
    }
    EXPECT_EQ(loads, expected);
}

// Opacity is held to 0.1 to 1, and the log gives the value read and the value used: 0.05 becomes
// 0.1. Text that is not a number gives 1, unlike a scale, where it counts as 0 and ends at the
// lower limit. 1e99 becomes infinity as a float, so it is reported as out of range, not as
// invalid.
INSTANTIATE_TEST_SUITE_P(
    FileContents, PanelConfigOpacity,
    ::testing::Values(OpacityCase{"absent", "", 1.0f, ""},
                      OpacityCase{"inRange", "opacity=0.6\r\n", 0.6f, ""},
                      OpacityCase{"least", "opacity=0.1\r\n", 0.1f, ""},
                      OpacityCase{"opaque", "opacity=1\r\n", 1.0f, ""},
                      OpacityCase{"opaqueWithAPoint", "opacity=1.000\r\n", 1.0f, ""},
                      OpacityCase{"zero", "opacity=0\r\n", 0.1f,
                                  "LOAD[0]: opacidad 0.000000 fuera de rango, uso 0.100000."},
                      OpacityCase{"justBelowTheLeast", "opacity=0.09999\r\n", 0.1f,
                                  "LOAD[0]: opacidad 0.099990 fuera de rango, uso 0.100000."},
                      OpacityCase{"justAboveOpaque", "opacity=1.00001\r\n", 1.0f,
                                  "LOAD[0]: opacidad 1.000010 fuera de rango, uso 1.000000."},
                      OpacityCase{"below", "opacity=0.05\r\n", 0.1f,
                                  "LOAD[0]: opacidad 0.050000 fuera de rango, uso 0.100000."},
                      OpacityCase{"negative", "opacity=-2\r\n", 0.1f,
                                  "LOAD[0]: opacidad -2.000000 fuera de rango, uso 0.100000."},
                      OpacityCase{"above", "opacity=1.5\r\n", 1.0f,
                                  "LOAD[0]: opacidad 1.500000 fuera de rango, uso 1.000000."},
                      OpacityCase{"notANumber", "opacity=half\r\n", 1.0f,
                                  "LOAD[0]: opacidad invalida, uso 1.000000."},
                      OpacityCase{"empty", "opacity=\r\n", 1.0f,
                                  "LOAD[0]: opacidad invalida, uso 1.000000."},
                      OpacityCase{"tooLargeForAFloat", "opacity=1e99\r\n", 1.0f,
                                  "LOAD[0]: opacidad inf fuera de rango, uso 1.000000."}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PanelConfig, aSeeThroughPanelSavesItsOpacityLastAndTheNextSessionReadsItBack) {
    start();
    panel(panelMain).opacity = 0.6f;
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    EXPECT_EQ(configFile(panelMain), std::string(panel_files::defaultMain) + "opacity=0.6\r\n");
    // The other panel stayed opaque, and an opaque panel writes no opacity line.
    EXPECT_EQ(configFile(panelInputs), panel_files::defaultInputs);
    ASSERT_EQ(createSession(), XR_SUCCESS);
    EXPECT_FLOAT_EQ(panel(panelMain).opacity, 0.6f);
    EXPECT_EQ(panel(panelInputs).opacity, 1.0f);
    // A file without the line, in a later session, reads as opaque again.
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    // Written after destroySession, whose save would otherwise replace it. layerState is not reset
    // here and still comes from a session at 0.6, so loading has to set the opacity back to 1
    // itself when the line is absent.
    writeConfig(panelMain, panel_files::defaultMain);
    ASSERT_EQ(createSession(), XR_SUCCESS);
    EXPECT_EQ(panel(panelMain).opacity, 1.0f);
}
