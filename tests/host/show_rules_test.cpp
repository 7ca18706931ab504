// Panels that follow the driving: a panel file's show rule, the car's place in the telemetry,
// the driver's own show and hide, and the shortcut that cycles the rule.
#include "host/harness.h"
#include "support/regions.h"

namespace {

// The tests put the car somewhere in a simulated telemetry region, run frames and judge a panel by
// whether its quad was in the last one submitted. Panel files are written before a session is
// created, because the session reads its show rules from them at that point. ShowRules has the
// car's place published from the start and tests what each rule decides, how it combines with the
// driver's own hiding, and how the shortcut saves it. ShowRulesUndecided starts without the place,
// where a panel must stay in view and the reason be logged once in each session.
const char* const noTelemetry = "AVISO: sin telemetria del simulador, los paneles con "
                                "show=driving o show=pits se muestran siempre.";

struct Place {
    const char* name;
    bool onTrack, onPitRoad, inStall, inGarage, garageVisible;
};

// The flags run onTrack, onPitRoad, inStall, inGarage, garageVisible. Only this place, with
// onTrack alone set, counts as driving in the cases below.
const Place driving{"on track", true, false, false, false, false};
const Place pitRoad{"on pit road", true, true, false, false, false};
const Place stall{"in the stall", true, false, true, false, false};
const Place stallOnPitRoad{"in the stall on pit road", true, true, true, false, false};
const Place offTrack{"off the track", false, false, false, false, false};
// onTrack is true here too, so the garage flag alone has to hide a driving panel and show a pits
// one.
const Place garage{"in the garage", true, false, false, true, false};
const Place garageScreen{"with the garage screen up", true, false, false, false, true};

} // namespace

class ShowRules : public LayerHarness {
protected:
    void SetUp() override { telemetry.withPlace(true); }
    void at(const Place& place) {
        telemetry.place(place.onTrack, place.onPitRoad, place.inStall, place.inGarage,
                        place.garageVisible);
    }
    // A session whose Main panel has `rule`, past the frame a new swapchain sits out.
    void startWith(const char* rule) {
        // The file has to exist before start(), since changing it later would not reach the
        // session already running.
        writeConfig(panelMain, std::string("mode=world\r\nshow=") + rule + "\r\n");
        start();
        frames(2);
    }
    // Looks at what was submitted and not at the panel's state: a panel hidden by its rule still
    // has visible set.
    bool mainShown() const { return lastQuad(panelMain) != nullptr; }
    TelemetryRegion telemetry;
};

// One session goes through a rule's places in order with a single frame for each, so a decision
// that came a frame late would fail. Driving and pits expect opposite answers wherever both are
// tried: on pit road driving gives false and pits true.
TEST_F(ShowRules, eachRuleShowsMainOnlyWhereItSaysFromTheFrameThePlaceChangesIn) {
    struct Case {
        const char* rule;
        std::vector<std::pair<Place, bool>> shown;
    };
    const Case cases[] = {
        {"driving",
         {{stall, false},
          {stallOnPitRoad, false},
          {pitRoad, false},
          {driving, true},
          {offTrack, false},
          {garage, false},
          {driving, true}}},
        {"pits",
         {{stall, true},
          {driving, false},
          {pitRoad, true},
          {driving, false},
          {offTrack, true},
          {garage, true},
          {stallOnPitRoad, true}}},
        {"always", {{stall, true}, {driving, true}, {offTrack, true}, {garage, true}}},
    };
    attach();
    ASSERT_EQ(negotiate(), XR_SUCCESS);
    ASSERT_EQ(createInstance(), XR_SUCCESS);
    for (const Case& rule : cases) {
        // One instance serves all the rules, but each needs a session of its own to read the
        // rewritten file.
        writeConfig(panelMain, std::string("mode=world\r\nshow=") + rule.rule + "\r\n");
        ASSERT_EQ(createSession(), XR_SUCCESS);
        // A new swapchain sits out its first frame, so this one is run without a check.
        frame();
        for (const auto& [place, shown] : rule.shown) {
            at(place);
            frame();
            EXPECT_EQ(mainShown(), shown) << rule.rule << ", " << place.name;
            EXPECT_NE(lastQuad(panelInputs), nullptr) << "Inputs has no rule";
        }
        ASSERT_EQ(destroySession(), XR_SUCCESS);
    }
}

TEST_F(ShowRules, eachChangeOfTheRulesDecisionHasItsLine) {
    at(stall);
    startWith("driving");
    // Taken after the start, so that only the two changes of place below can add lines.
    const size_t mark = logMark();
    at(driving);
    // Three frames in the same place must give one line: the decision is logged when it changes,
    // not in each frame.
    frames(3);
    at(pitRoad);
    frame();
    EXPECT_EQ(eventsSince(mark), lines({"SHOW[0]: la regla driving muestra el panel.",
                                        "SHOW[0]: la regla driving oculta el panel."}));
    EXPECT_TRUE(panel(panelMain).visible) << "the driver's choice stays";
}

// A panel is in view only if the driver's choice and the rule both allow it. Neither may overwrite
// the other, so the test changes them in turn: hidden by the driver while the rule shows it, then
// shown by the driver while the rule hides it.
TEST_F(ShowRules, aPanelTheDriverHidStaysHiddenUntilTheDriverShowsIt) {
    at(driving);
    startWith("driving");
    ASSERT_TRUE(mainShown());
    shortcut('P');
    EXPECT_EQ(lastLine("TOGGLE"), "TOGGLE MAIN -> OFF");
    at(stall);
    frame();
    at(driving);
    frames(2);
    EXPECT_FALSE(mainShown()) << "back on track, but the driver hid it";
    at(stall);
    // The toggle works on the driver's choice even while the rule keeps the panel out of view, so
    // the log says ON and no quad appears yet.
    shortcut('P');
    EXPECT_EQ(lastLine("TOGGLE"), "TOGGLE MAIN -> ON");
    EXPECT_FALSE(mainShown()) << "shown by the driver, hidden by the rule";
    at(driving);
    frame();
    EXPECT_TRUE(mainShown());
}

TEST_F(ShowRules, theShortcutCyclesTheActivePanelsRuleSavesItAndObeysItAtOnce) {
    at(stall);
    // With no show key the rule is always, which is why Main is in view in the stall and the first
    // step of the cycle leads to driving.
    writeConfig(panelMain, "mode=world\r\npx=0.1\r\n");
    start();
    frames(2);
    ASSERT_TRUE(mainShown());
    size_t mark = logMark();
    shortcut('S');
    EXPECT_EQ(eventsSince(mark), lines({"SAVE[0]: guardado (modo world)", "SHOW[0] -> driving",
                                        "SHOW[0]: la regla driving oculta el panel."}));
    EXPECT_FALSE(mainShown());
    const std::string file = configFile(panelMain);
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 10);
    // The rule is the last line of the saved file: 12 characters of show=driving and 2 of line
    // ending make the 14 taken here.
    EXPECT_EQ(file.substr(file.size() - 14), "show=driving\r\n");

    shortcut('S');
    EXPECT_EQ(lastLine("SHOW[0] ->"), "SHOW[0] -> pits");
    EXPECT_TRUE(mainShown());
    EXPECT_NE(configFile(panelMain).find("\r\nshow=pits\r\n"), std::string::npos);
    shortcut('S');
    EXPECT_EQ(lastLine("SHOW[0] ->"), "SHOW[0] -> always");
    const std::string always = configFile(panelMain);
    EXPECT_EQ(always.find("show="), std::string::npos) << "always is the default";
    // One line fewer than the 10 counted under driving, as the key is left out and not written
    // with its default.
    EXPECT_EQ(std::count(always.begin(), always.end(), '\n'), 9);

    shortcut('X'); // Inputs becomes the active panel
    mark = logMark();
    shortcut('S');
    EXPECT_EQ(eventsSince(mark), lines({"SAVE[1]: guardado (modo world)", "SHOW[1] -> driving",
                                        "SHOW[1]: la regla driving oculta el panel."}));
    // Main is back at always after its full cycle, so only Inputs may vanish in the stall.
    EXPECT_EQ(lastQuad(panelInputs), nullptr);
    EXPECT_TRUE(mainShown());
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    ASSERT_EQ(createSession(), XR_SUCCESS);
    EXPECT_EQ(panel(panelInputs).showRule, ShowRule::driving) << "read back from its file";
}

TEST_F(ShowRules, aFileWithoutTheKeyReadsAlwaysAndAnUnknownValueToo) {
    struct File {
        const char* text;
        ShowRule rule;
        // Whether the load must log that it did not know the value. An absent key and an unknown
        // value both read always, and only this line tells them apart.
        bool unknownLine;
    };
    // Values must match to the letter, so a capital, a trailing space or an empty value is
    // unknown. A repeated key takes its last value: pits followed by always gives always.
    const File files[] = {
        {"mode=world\r\n", ShowRule::always, false},
        {"show=pits\r\n", ShowRule::pits, false},
        {"show=always\r\n", ShowRule::always, false},
        {"show=Driving\r\n", ShowRule::always, true},
        {"show=driving \r\n", ShowRule::always, true},
        {"show=\r\n", ShowRule::always, true},
        {"show=pits\r\nshow=always\r\n", ShowRule::always, false},
    };
    attach();
    ASSERT_EQ(negotiate(), XR_SUCCESS);
    ASSERT_EQ(createInstance(), XR_SUCCESS);
    for (const File& file : files) {
        writeConfig(panelMain, file.text);
        const size_t mark = logMark();
        ASSERT_EQ(createSession(), XR_SUCCESS);
        EXPECT_EQ(panel(panelMain).showRule, file.rule) << file.text;
        const std::vector<std::string> events = eventsSince(mark);
        const auto loaded =
            std::find(events.begin(), events.end(), "LOAD[0]: config cargada (modo world)");
        // Stops the test here if the load line is absent, since the check below steps back from
        // it.
        ASSERT_NE(loaded, events.end());
        // The comparison with begin comes first, so that loaded - 1 is never taken at the start of
        // the list.
        EXPECT_EQ(loaded != events.begin() &&
                      *(loaded - 1) == "LOAD[0]: show desconocido, uso always.",
                  file.unknownLine)
            << file.text;
        ASSERT_EQ(destroySession(), XR_SUCCESS);
    }
}

// Without the place of the car a rule cannot decide: the panel shows as with always, and one
// line in each session says why.
class ShowRulesUndecided : public LayerHarness {
protected:
    void startWith(const char* rule) {
        writeConfig(panelMain, std::string("show=") + rule + "\r\n");
        start();
        // Several frames, so that a warning repeated in each of them would be counted more than
        // once.
        frames(5);
    }
    size_t count(const std::string& line) const {
        const std::vector<std::string> all = log();
        return size_t(std::count(all.begin(), all.end(), line));
    }
};

TEST_F(ShowRulesUndecided, withoutTelemetryOneLinePerSession) {
    startWith("driving");
    EXPECT_NE(lastQuad(panelMain), nullptr);
    EXPECT_EQ(count(noTelemetry), 1u);
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    ASSERT_EQ(createSession(), XR_SUCCESS);
    frames(3);
    // The log runs on across sessions: one line from the first and one from the second.
    EXPECT_EQ(count(noTelemetry), 2u);
}

TEST_F(ShowRulesUndecided, withTheHeadButNotThePlaceTheLineNamesWhatIsMissing) {
    TelemetryRegion telemetry;
    telemetry.standard();
    startWith("pits");
    EXPECT_NE(lastQuad(panelMain), nullptr);
    // The garage variables are not named as missing. The recording in telemetry_replay_test.cpp
    // lacks them as well, and the rules still decide there.
    EXPECT_EQ(count("AVISO: la telemetria del simulador no publica IsOnTrack, OnPitRoad, "
                    "PlayerCarInPitStall; los paneles con show=driving o show=pits se muestran "
                    "siempre."),
              1u);
}

TEST_F(ShowRulesUndecided, whenTheSimulatorStopsPublishingThePanelComesBack) {
    TelemetryRegion telemetry;
    telemetry.withPlace();
    telemetry.place(true, false, true); // in the stall
    startWith("driving");
    EXPECT_EQ(lastQuad(panelMain), nullptr);
    // With no buffers there is no sample to read, though the region itself is still there.
    telemetry.put(telemetry_layout::bufferCountOffset, int32_t(0)); // as it does when it ends
    frame();
    EXPECT_NE(lastQuad(panelMain), nullptr);
    EXPECT_EQ(count(noTelemetry), 1u);
}

// No telemetry exists here either, but no rule needs the car's place, so there is nothing to warn
// about.
TEST_F(ShowRulesUndecided, noLineWhileEveryPanelShowsAlways) {
    startWith("always");
    EXPECT_EQ(count(noTelemetry), 0u);
    EXPECT_NE(lastQuad(panelMain), nullptr);
}
