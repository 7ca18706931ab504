// A placement per car: the player's car from the session information, its own panel files
// under "cars", a car change within a session, and session texts no simulator writes.
#include <filesystem>
#include <set>

#include "host/harness.h"
#include "sim/session_info.h"
#include "support/regions.h"

namespace fs = std::filesystem;

namespace {

// Session information as the simulator lays it out: other sections hold CarIdx keys too.
std::string sessionText(const std::string& player,
                        std::initializer_list<std::pair<const char*, const char*>> drivers) {
    // The index also stands under the session results, ahead of DriverInfo, and a CarIdx of 9
    // follows in the last section, so a plain search for the key would go astray. The player is a
    // string so that a test can pass "-1" or a number far too large.
    std::string text = "---\nWeekendInfo:\n TrackName: sebring international\nSessionInfo:\n"
                       " Sessions:\n - SessionNum: 0\n   ResultsPositions:\n   - Position: 1\n"
                       "     CarIdx: " +
                       player + "\nDriverInfo:\n DriverCarIdx: " + player +
                       "\n DriverHeadPosX: -0.643\n DriverTires:\n - TireIndex: 0\n"
                       "   TireCompoundType: \"Hard\"\n Drivers:\n";
    for (const auto& [index, path] : drivers) {
        text += std::string(" - CarIdx: ") + index + "\n   UserName: Someone\n   CarPath: " + path +
                "\n   CarID: 157\n";
    }
    return text + "SplitTimeInfo:\n Sectors:\n - SectorNum: 0\n   CarIdx: 9\n...\n";
}

// The player is the middle of three drivers, so code that took the first or the last entry would
// return another car.
std::string oneCar(const char* path) {
    return sessionText("4", {{"0", "safety pcbmwm2csr"}, {"4", path}, {"7", "porsche992cup"}});
}

} // namespace

TEST(SessionInfo, findsThePlayersCarPathAndNothingElse) {
    // An array, because a string built from the bare literal would stop at the zero byte. Its size
    // less one leaves out the terminator.
    const char withZero[] =
        "DriverInfo:\n DriverCarIdx: 1\n Drivers:\n - CarIdx: 1\n   CarPath: a\0b\n";
    // An empty result means that no car was found. Quotes, a carriage return and trailing spaces
    // are taken off the path. Indentation decides what belongs together: a Drivers list at the
    // left margin is not DriverInfo's, and a CarPath nested deeper inside the entry is passed over
    // for the entry's own.
    const std::pair<std::string, std::string> cases[] = {
        {oneCar("mercedesamggt4"), "mercedesamggt4"},
        {sessionText("0", {{"0", "safety pcbmwm2csr"}, {"4", "x"}}), "safety pcbmwm2csr"},
        {oneCar("\"bmwm4gt3\""), "bmwm4gt3"},
        {sessionText("5", {{"0", "a"}, {"4", "b"}}), ""}, // no entry of the player's
        {sessionText("-1", {{"0", "a"}}), ""},
        {sessionText("99999999", {{"0", "a"}}), ""},
        {sessionText("4", {{"4", ""}}), ""},
        {"DriverInfo:\r\n DriverCarIdx: 1\r\n Drivers:\r\n - CarIdx: 1\r\n   CarPath: crlf \r\n",
         "crlf"},
        {"DriverInfo:\n DriverCarIdx: 1\n Drivers:\n - CarIdx: 1\n", ""},
        {"DriverInfo:\n Drivers:\n - CarIdx: 0\n   CarPath: a\n", ""}, // no DriverCarIdx
        {"DriverInfo:\n DriverCarIdx: 1\nDrivers:\n - CarIdx: 1\n   CarPath: a\n", ""},
        {"DriverInfo:\n DriverCarIdx: 1\n Drivers:\n - CarIdx: 0\n   CarPath: a\n Other: 1\n"
         "   CarIdx: 1\n   CarPath: b\n",
         ""}, // the list ended before
        {"DriverInfo:\n DriverCarIdx: 1\n Drivers:\n - CarIdx: 1\n   Nested:\n   - CarPath: x\n"
         "   CarPath: real\n",
         "real"},
        {"DriverInfo", ""},
        {"", ""},
        {std::string(withZero, sizeof withZero - 1),
         std::string("a\0b", 3)}, // zero bytes are the caller's to cut; the folder name cleans
    };
    for (const auto& [text, path] : cases) {
        EXPECT_EQ(playerCarPath(text), path) << text;
    }
}

TEST(SessionInfo, aCarPathBecomesAFolderNameOnlyOfSafeCharacters) {
    // Each unsafe byte becomes one underscore: "../../Windows" has six of them before its name,
    // and the two bytes of an accented letter give two. Spaces survive only inside the name, and
    // the result is cut at 64 characters. Windows reserves names such as CON and LPT9 for devices
    // in any letter case, so those get an underscore at the end; COM10 and CONSOLE are ordinary
    // names.
    const std::pair<std::string, std::string> cases[] = {
        {"mercedesamggt4", "mercedesamggt4"},
        {"safety pcbmwm2csr", "safety pcbmwm2csr"},
        {"ferrari_296-gt3", "ferrari_296-gt3"},
        {"..", "__"},
        {"../../Windows", "______Windows"},
        {"C:\\evil/x", "C__evil_x"},
        {std::string("a\0b\r\n\x1b[2J", 9), "a_b____2J"},
        {"caf\xc3\xa9", "caf__"},
        {std::string(100, 'a'), std::string(64, 'a')},
        {std::string(63, 'a') + "/", std::string(63, 'a') + "_"},
        {" spaced ", "_spaced_"},
        {"CON", "CON_"},
        {"nul", "nul_"},
        {"Com1", "Com1_"},
        {"LPT9", "LPT9_"},
        {"COM10", "COM10"},
        {"CONSOLE", "CONSOLE"},
        {"", ""},
    };
    for (const auto& [path, folder] : cases) {
        EXPECT_EQ(carFolderName(path), folder) << path;
    }
}

// SetUp does not start a session. Each test first writes its panel files and session text, since
// both are read when the session is created.
class CarPlacement : public LayerHarness {
protected:
    void SetUp() override { telemetry.standard(); }
    // The update number tells the layer that the text has changed; a new text under the old number
    // goes unnoticed.
    void drive(const std::string& text, int32_t update) { telemetry.sessionInfo(text, update); }
    // Every folder below Documents that holds a file.
    std::set<std::string> foldersWithFiles() const {
        std::set<std::string> folders;
        for (const auto& entry : fs::recursive_directory_iterator(documents)) {
            if (entry.is_regular_file()) {
                folders.insert(fs::relative(entry.path().parent_path(), documents).string());
            }
        }
        return folders;
    }
    TelemetryRegion telemetry;
};

TEST_F(CarPlacement, aCarsFirstSessionStartsFromTheGeneralFilesAndSavesInItsOwn) {
    const std::string general = "mode=world\r\npx=0.1\r\n";
    writeConfig(panelMain, general);
    drive(oneCar("mercedesamggt4"), 1);
    start();
    const std::vector<std::string> log = this->log();
    // The rest of the log after the car's line is compared whole, so an additional line or another
    // order fails too. Main finds a general file to start from; Inputs has none and takes the
    // defaults.
    const auto car = std::find(log.begin(), log.end(),
                               "COCHE: mercedesamggt4 (paneles en cars\\mercedesamggt4)");
    ASSERT_NE(car, log.end());
    EXPECT_EQ(std::vector<std::string>(car + 1, log.end()),
              lines({"LOAD[0]: sin config de este coche, parto de la general.",
                     "LOAD[0]: config cargada (modo world)", "LOAD[1]: sin config, uso defaults.",
                     "Overlay LISTO. Dual-quad inicializado."}));
    frames(2);
    EXPECT_FLOAT_EQ(lastQuad(panelMain)->pose.position.x, 0.1f);
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    // The car's file is a full record: it has a scale line although the general file it started
    // from gave only the mode and px.
    EXPECT_EQ(
        configFile(panelMain, "mercedesamggt4").rfind("mode=world\r\nscale=1\r\npx=0.1\r\n", 0),
        0u);
    EXPECT_TRUE(configExists(panelInputs, "mercedesamggt4"));
    EXPECT_EQ(configFile(panelMain), general) << "the general file is left as it was";
    EXPECT_FALSE(configExists(panelInputs));
}

// The general file says 0.1 and the car's own 0.2, so the position shows which of them was used.
TEST_F(CarPlacement, aCarWithFilesOfItsOwnTakesThem) {
    writeConfig(panelMain, "px=0.1\r\n");
    writeConfig(panelMain, "px=0.2\r\nshow=pits\r\n", "mercedesamggt4");
    drive(oneCar("mercedesamggt4"), 1);
    start();
    frames(2);
    EXPECT_FLOAT_EQ(lastQuad(panelMain)->pose.position.x, 0.2f);
    EXPECT_EQ(panel(panelMain).showRule, ShowRule::pits);
}

TEST_F(CarPlacement, aCarChangeSavesTheOldCarsPanelsAndTakesTheNewCarsPlacement) {
    writeConfig(panelMain, "px=0.2\r\n", "mercedesamggt4");
    writeConfig(panelMain, "px=-0.3\r\n", "ferrari296gt3");
    drive(oneCar("mercedesamggt4"), 1);
    start();
    frames(2);
    shortcut('S'); // Main shows only while driving, in this car
    frame();
    EXPECT_NE(lastQuad(panelMain), nullptr) << "no place in this telemetry: shown as always";

    drive(oneCar("ferrari296gt3"), 2);
    const size_t mark = logMark();
    frame();
    // Both panels are saved before the new car is announced and loaded. The other way round, the
    // new car's placement would end up in the old car's files.
    EXPECT_EQ(
        eventsSince(mark),
        lines({"SAVE[0]: guardado (modo world)", "SAVE[1]: guardado (modo world)",
               "COCHE: cambio de mercedesamggt4 a ferrari296gt3 (paneles en "
               "cars\\ferrari296gt3)",
               "LOAD[0]: config cargada (modo world)", "LOAD[1]: sin config, uso defaults."}));
    EXPECT_FLOAT_EQ(lastQuad(panelMain)->pose.position.x, -0.3f) << "in the frame of the change";
    // The new car's file has no show line, so the rule goes back to its default and the one set
    // for the old car is not carried over.
    EXPECT_EQ(panel(panelMain).showRule, ShowRule::always);
    EXPECT_NE(configFile(panelMain, "mercedesamggt4").find("\r\nshow=driving\r\n"),
              std::string::npos);

    // Going back proves that the rule set with 'S' was kept in the first car's file and is loaded
    // from there.
    drive(oneCar("mercedesamggt4"), 3);
    frame();
    EXPECT_EQ(lastLine("COCHE"), "COCHE: cambio de ferrari296gt3 a mercedesamggt4 (paneles en "
                                 "cars\\mercedesamggt4)");
    EXPECT_EQ(panel(panelMain).showRule, ShowRule::driving);
    EXPECT_FLOAT_EQ(panel(panelMain).pose.position.x, 0.2f);
}

TEST_F(CarPlacement, theUpdateCounterDecidesWhenTheTextIsReadAgain) {
    drive(oneCar("mercedesamggt4"), 1);
    start();
    frames(2);
    // None of the three texts that follow may cause an event, neither a save nor a load, so they
    // share one mark.
    size_t mark = logMark();
    drive(oneCar("ferrari296gt3"), 1); // the same counter: not read again
    frames(2);
    drive(oneCar("mercedesamggt4"), 2); // read again, the same car
    frames(2);
    drive(sessionText("4", {}), 3); // read again, no car named: the placement in use stays
    frames(2);
    EXPECT_EQ(eventsSince(mark), std::vector<std::string>{});
    // The layer still reads the text after a reading that named no car. The change it logs starts
    // from mercedesamggt4, so the text sent under the repeated counter was never taken up.
    drive(oneCar("ferrari296gt3"), 4);
    frame();
    EXPECT_EQ(lastLine("COCHE"), "COCHE: cambio de mercedesamggt4 a ferrari296gt3 (paneles en "
                                 "cars\\ferrari296gt3)");
}

TEST_F(CarPlacement, hostileSessionTextsReachNoPathAsTheyStand) {
    struct Case {
        const char* what;
        std::string text;
        std::string folder; // "" for the general files
    };
    // Each folder is the cleaned form of the path, as carFolderName() makes it: three climbs of
    // "../" become nine underscores. Where no car can be found the folder is empty and the general
    // files are used.
    const Case cases[] = {
        {"climbing out", oneCar("../../../Windows/System32"), "_________Windows_System32"},
        {"a drive", oneCar("C:\\evil"), "C__evil"},
        {"a device", oneCar("CON"), "CON_"},
        {"control bytes", oneCar("gt4\x1b[2J\x7f"), "gt4__2J_"},
        {"over-long", oneCar(std::string(300, 'z').c_str()), std::string(64, 'z')},
        {"empty", oneCar(""), ""},
        {"only dots", oneCar("."), "_"},
        {"no YAML", std::string(4000, '\n') + "\xff\xfe:: - - -", ""},
    };
    attach();
    ASSERT_EQ(negotiate(), XR_SUCCESS);
    ASSERT_EQ(createInstance(), XR_SUCCESS);
    for (const Case& hostile : cases) {
        // Cleared before each case, so the folders found afterwards come from this text alone.
        fs::remove_all(dataFolder());
        drive(hostile.text, 1);
        ASSERT_EQ(createSession(), XR_SUCCESS);
        frames(2);
        ASSERT_EQ(destroySession(), XR_SUCCESS);
        const std::string own = hostile.folder.empty() ? "" : "/cars/" + hostile.folder;
        // The set of folders is compared whole, so a file in one more folder below Documents fails
        // the case. Without a car both entries are the same path and the set holds just one.
        EXPECT_EQ(foldersWithFiles(),
                  (std::set<std::string>{"iRacing/TidewrightVR", "iRacing/TidewrightVR" + own}))
            << hostile.what;
        EXPECT_TRUE(configExists(panelMain, hostile.folder)) << hostile.what;
    }
}

TEST_F(CarPlacement, aSessionTextOutsideTheMapIsNotRead) {
    const std::string text = oneCar("mercedesamggt4");
    const int32_t end = int32_t(telemetry_layout::mappedSize);
    struct Case {
        const char* what;
        int32_t offset, length;
        bool read;
    };
    // The text is read only if its whole range lies inside the map: ending exactly at the end is
    // allowed, one byte more is not. With the offset 0x7ffffff0, adding the length in 32 bits
    // would overflow, so a check on the bare sum could be passed by mistake.
    const Case cases[] = {
        {"ending at the map's end", end - int32_t(text.size()), int32_t(text.size()), true},
        {"one byte past it", end - int32_t(text.size()) + 1, int32_t(text.size()), false},
        {"past it by far", 0x7ffffff0, int32_t(text.size()), false},
        {"a negative offset", -16, int32_t(text.size()), false},
        {"a negative length", 0x20000, -1, false},
        {"a length past it", 0x20000, 0x7fffffff, false},
        {"cut by a zero byte", 0x20000, int32_t(text.size()), false},
    };
    attach();
    ASSERT_EQ(negotiate(), XR_SUCCESS);
    ASSERT_EQ(createInstance(), XR_SUCCESS);
    for (const Case& where : cases) {
        // Wipes the previous case's text, so a car can only be found through what this case
        // writes.
        std::fill(telemetry.bytes->begin() + 0x20000, telemetry.bytes->end(), uint8_t(0));
        // The text itself has to be stored inside the map even if the case's offset lies outside
        // it: -16 becomes 0x20000, and an offset too high becomes the last place where the text
        // fits.
        const int32_t at = std::clamp(where.offset, 0x20000, end - int32_t(text.size()));
        telemetry.sessionInfo(text, 1, at);
        // The zero goes in front of the drivers' list. DriverCarIdx is still readable, but the
        // entry it points to is cut off, so no car is named.
        if (std::string(where.what) == "cut by a zero byte") {
            (*telemetry.bytes)[size_t(at) + text.find("Drivers:")] = 0;
        }
        // Put in after sessionInfo(), so that the case's offset and length are the ones the layer
        // finds.
        telemetry.put(telemetry_layout::sessionInfoOffsetOffset, where.offset);
        telemetry.put(telemetry_layout::sessionInfoLengthOffset, where.length);
        const size_t mark = logMark();
        ASSERT_EQ(createSession(), XR_SUCCESS);
        frame();
        const std::vector<std::string> events = eventsSince(mark);
        EXPECT_EQ(std::count(events.begin(), events.end(),
                             "COCHE: mercedesamggt4 (paneles en cars\\mercedesamggt4)"),
                  where.read ? 1 : 0)
            << where.what;
        // The session is ended in each round because the next case is only read when a new one is
        // created.
        ASSERT_EQ(destroySession(), XR_SUCCESS);
    }
}

TEST_F(CarPlacement, withoutTelemetryTheGeneralFilesServe) {
    telemetry.remove();
    writeConfig(panelMain, "px=0.1\r\n");
    start();
    frames(2);
    EXPECT_FLOAT_EQ(lastQuad(panelMain)->pose.position.x, 0.1f);
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    // Without a car the general file is both the source and the target: it held only px, and the
    // session's end rewrites it as a full record.
    EXPECT_EQ(configFile(panelMain).rfind("mode=world\r\nscale=1\r\npx=0.1\r\n", 0), 0u);
    EXPECT_FALSE(fs::exists(dataFolder() + "/cars"));
}
