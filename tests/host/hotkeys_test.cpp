// The Ctrl+Shift shortcuts, pressed the way a driver presses them, frame by frame.
#include <fstream>
#include <set>

#include "host/harness.h"
#include "panels/placeholder.h"
#include "support/panel_files.h"
#include "support/placeholder_colours.h"
#include "support/regions.h"

using namespace colours;

// Plays the Ctrl+Shift shortcuts by setting keys on the simulated machine and submitting frames,
// then reads the result from the log, the layer state, the panel files, the submitted quads and
// the last uploaded pictures. The layer sees the keys when a frame runs, so a press or release
// takes effect with the frame after it. Checks on the log take a mark first and compare the events
// written since. The fixture starts a session and runs one frame before each test;
// HotkeysElsewhere leaves the start to its test, which must choose the executable first.
class Hotkeys : public LayerHarness {
protected:
    void SetUp() override {
        start();
        frame();
    }
    // The fill colour the panel's last uploaded picture shows in its middle.
    ::testing::AssertionResult shows(PanelId id, Bgra colour) {
        const std::vector<uint8_t> bytes = textureBytes(id);
        // Byte offset of the middle pixel at four bytes per pixel: an 800x450 picture gives (225 *
        // 800 + 400) * 4 = 721600.
        const size_t middle =
            (size_t(panel(id).height / 2) * panel(id).width + panel(id).width / 2) * 4;
        // The pixel covers the bytes middle to middle + 3, so a shorter buffer, or an empty one
        // when nothing was uploaded, is reported instead of read past its end.
        if (bytes.size() <= middle + 3) {
            return ::testing::AssertionFailure() << "no picture";
        }
        const Bgra seen = Bgra::at(bytes.data() + middle);
        // The failure message gives the colour found, in blue, green, red order, so a wrong
        // repaint can be told from a missing one.
        if (seen != colour) {
            return ::testing::AssertionFailure()
                   << "(" << int(seen.b) << ", " << int(seen.g) << ", " << int(seen.r) << ")";
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(Hotkeys, holdingAShortcutFiresOnceAndPressingAgainFiresAgain) {
    press({vk::control, vk::shift, 'P'});
    const size_t mark = logMark();
    // The keys stay down for all thirty frames, so a shortcut that fired per frame would log
    // thirty toggles here.
    frames(30);
    EXPECT_EQ(eventsSince(mark), lines({"TOGGLE MAIN -> OFF"}));
    EXPECT_EQ(lastQuad(panelMain), nullptr);
    // Ctrl and Shift stay down. The frame between release and press lets the layer see P up;
    // without it the two presses would look like one long hold.
    release({'P'});
    frame();
    press({'P'});
    frame();
    EXPECT_EQ(eventsSince(mark), lines({"TOGGLE MAIN -> OFF", "TOGGLE MAIN -> ON"}));
    EXPECT_EQ(panel(panelMain).injectLogCount, 1u) << "shown again: its INJECT lines restart";
    // rfind with position 0 tests for a prefix: the rest of the INJECT line is left open.
    EXPECT_EQ(lastLine("INJECT[0]").rfind("INJECT[0] #1 ", 0), 0u);
}

TEST_F(Hotkeys, theOrderOfPressingDoesNotMatter) {
    // In both orders a modifier comes last, so P is already down when the combination becomes
    // complete.
    for (const auto& order : {std::vector<int>{'P', vk::control, vk::shift},
                              std::vector<int>{vk::shift, 'P', vk::control}}) {
        // The first pass hides Main and the second shows it again, so the check counts events and
        // does not compare their text.
        const size_t mark = logMark();
        for (int key : order) {
            machine().keys[size_t(key)] = true;
            frame();
        }
        EXPECT_EQ(eventsSince(mark).size(), 1u) << "fires at the first frame with all three";
        // P goes up while both modifiers are still held, and a frame runs, so the second order
        // starts with the latch cleared.
        release({'P'});
        frame();
        release({vk::control, vk::shift});
    }
}

TEST_F(Hotkeys, releasingCtrlFirstLeavesTheLatchSet) {
    press({vk::control, vk::shift, 'P'});
    frame();
    // Ctrl goes up while P is held. If that cleared the latch, pressing Ctrl again would complete
    // the combination and toggle Main a second time.
    release({vk::control});
    frame();
    press({vk::control}); // P never went up
    const size_t mark = logMark();
    frames(3);
    EXPECT_EQ(eventsSince(mark), lines({})) << "nothing until P is pressed again";
    // Now P goes up with Ctrl and Shift held, which does clear the latch, and the next press
    // fires.
    release({'P'});
    frame();
    press({'P'});
    frame();
    EXPECT_EQ(eventsSince(mark), lines({"TOGGLE MAIN -> ON"}));

    // After an untidy release, Ctrl+Shift first and P after works as usual.
    release({vk::control, vk::shift, 'P'});
    frame();
    // The modifiers get a frame of their own with P up before P is pressed, which gives the layer
    // a chance to clear a latch left over from the release above.
    press({vk::control, vk::shift});
    frame();
    press({'P'});
    frame();
    EXPECT_EQ(lastEvent(), "TOGGLE MAIN -> OFF");
}

TEST_F(Hotkeys, ctrlOrShiftAloneDoNothingAndLeaveTheLatch) {
    const size_t mark = logMark();
    // Each modifier is tried with the other one up, and everything is released before the next
    // round.
    for (int modifier : {vk::control, vk::shift}) {
        machine().keys[size_t(modifier)] = true;
        press({'P'});
        frame();
        release({modifier, 'P'});
        frame();
    }
    EXPECT_EQ(eventsSince(mark), lines({}));
    // A latch set by these half combinations would swallow the full one pressed next.
    EXPECT_FALSE(layerState.hotkeys.latchToggleMain);
    press({vk::control, vk::shift, 'P', 0x12 /* Alt */});
    frame();
    EXPECT_EQ(lastEvent(), "TOGGLE MAIN -> OFF") << "Alt is never read";
}

TEST_F(Hotkeys, xAndTabShareOneLatch) {
    press({vk::control, vk::shift, 'X'});
    frame();
    EXPECT_EQ(lastEvent(), "PANEL ACTIVO -> INPUTS");
    EXPECT_EQ(layerState.activePanel, panelInputs);
    // X is still down, so the latch it set also blocks Tab.
    press({vk::tab});
    frames(2);
    EXPECT_EQ(layerState.activePanel, panelInputs) << "Tab while X is held does not switch";
    // Both keys have to be up for a frame before either can switch again; Ctrl and Shift are held
    // throughout.
    release({'X', vk::tab});
    frame();
    press({vk::tab});
    frame();
    EXPECT_EQ(lastEvent(), "PANEL ACTIVO -> MAIN (Ingeniero)");
}

TEST_F(Hotkeys, inputsAndRecentreInOneFrameToggleFirstThenRecentreInputs) {
    // Both keys go down before the same frame, so the order of the log lines comes from the layer
    // and not from the driver.
    press({vk::control, vk::shift, 'I', 'C'});
    const size_t mark = logMark();
    frame();
    EXPECT_EQ(eventsSince(mark),
              lines({"TOGGLE INPUTS -> OFF", "SAVE[1]: guardado (modo world)",
                     "RECENTER[1] -> panel activado y recentrado frente al piloto.",
                     "PANEL[1] RECENTRADO."}));
    // The toggle hid Inputs and the recentre then showed it and made it active. In the opposite
    // order the panel would end up hidden.
    EXPECT_TRUE(panel(panelInputs).visible);
    EXPECT_EQ(layerState.activePanel, panelInputs);
}

TEST_F(Hotkeys, ctrlShiftPBringsMainBackAfterRepeatedFailuresHidBoth) {
    // Sixteen refusals and one frame without a panel make the seventeen frames below.
    runtime.refuseFramesWithPanels(XR_ERROR_RUNTIME_FAILURE, 16);
    frames(17); // the first carries no panel
    EXPECT_FALSE(panel(panelMain).visible);
    EXPECT_FALSE(panel(panelInputs).visible);
    shortcut('P');
    EXPECT_EQ(lastLine("TOGGLE"), "TOGGLE MAIN -> ON");
    EXPECT_EQ(layerState.activePanel, panelMain);
    EXPECT_NE(lastQuad(panelMain), nullptr);
    EXPECT_EQ(lastQuad(panelInputs), nullptr);
    // The shortcut plays two frames with Main shown, one with the key down and one with it up, so
    // the count stands at #2.
    EXPECT_EQ(lastLine("INJECT[0]").rfind("INJECT[0] #2 ", 0), 0u) << "numbered from #1 again";

    runtime.refuseFramesWithPanels(XR_ERROR_RUNTIME_FAILURE);
    // One refused frame is enough now: bringing Main back with the shortcut did not start a new
    // count of tolerated failures.
    frame();
    EXPECT_FALSE(panel(panelMain).visible) << "the next failure hides both again at once";
    EXPECT_EQ(lastEvent(), "xrEndFrame fallo repetido (codigo -2): overlays DESACTIVADOS "
                           "(Ctrl+Shift+P/I para reintentar).");
    // The first press shows Main and the second hides it. If frames were still being refused, Main
    // would be hidden between the two and the second press would log ON.
    shortcut('P');
    shortcut('P');
    EXPECT_EQ(lastLine("TOGGLE"), "TOGGLE MAIN -> OFF") << "a second press hides it again";
}

TEST_F(Hotkeys, editModeOnAndOffWithItsColoursAndSaves) {
    // A second frame after the one in SetUp, so that both placeholders have been uploaded before
    // they are read.
    frame();
    EXPECT_TRUE(shows(panelMain, yellow));
    EXPECT_TRUE(shows(panelInputs, sky));
    const size_t mark = logMark();
    shortcut('D');
    EXPECT_TRUE(shows(panelMain, orange));
    shortcut('D');
    EXPECT_TRUE(shows(panelMain, yellow));
    // Entering edit mode saves nothing; leaving it writes the file before the OFF line is logged.
    EXPECT_EQ(eventsSince(mark),
              lines({"EDIT[0] -> ON (Panel activo: Main)", "SAVE[0]: guardado (modo world)",
                     "EDIT[0] -> OFF (guardado automatico)"}));
    // D acts on the active panel, so after the switch the same key edits Inputs and the log index
    // changes from 0 to 1.
    shortcut('X');
    shortcut('D');
    EXPECT_EQ(lastEvent(), "EDIT[1] -> ON (Panel activo: Inputs)");
    EXPECT_TRUE(shows(panelInputs, orange));
}

TEST_F(Hotkeys, editModeOnACarPanelLetsGoOfTheCarFirst) {
    TelemetryRegion telemetry;
    telemetry.standard();
    // The panel file is written between two sessions, so that the new session is the one that
    // loads car mode from it.
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    writeConfig(panelMain, "mode=car\ncar_qw=1\nfix_qw=1\nqw=1\n");
    ASSERT_EQ(createSession(), XR_SUCCESS);
    frames(2);
    EXPECT_TRUE(shows(panelMain, green));
    const size_t mark = logMark();
    shortcut('D');
    // The save already says world mode, so the panel has let go of the car by the time its file is
    // written, and edit mode starts after that.
    EXPECT_EQ(eventsSince(mark),
              lines({"SAVE[0]: guardado (modo world)", "EDIT[0]: desanclado del auto.",
                     "EDIT[0] -> ON (Panel activo: Main)"}));
    EXPECT_TRUE(shows(panelMain, orange));
}

// Both panels hold a picture of the companion app that is no longer taken (its sequence is the
// one never taken): only a repaint can bring a placeholder back, so each switch shows which
// panel it repainted.
TEST_F(Hotkeys, switchingPanelsRepaintsOnlyTheNewActiveOne) {
    FrameSourceRegion main(frame_source::mainRegionName);
    FrameSourceRegion inputs(frame_source::inputsRegionName);
    main.publish(800, 450);
    inputs.publish(800, 450);
    wait(2000); // the session began without them: the next try finds them
    frames(2);
    main.set(0x0C, frame_source::noSequence);
    inputs.set(0x0C, frame_source::noSequence);
    // Whether the panel still shows the published picture, judged by the pixel in column 400 of
    // row 225. The expected column value is 400 % 256 = 144 because a colour channel holds one
    // byte.
    const auto picture = [&](PanelId id) {
        const std::vector<uint8_t> bytes = textureBytes(id);
        const size_t middle = (size_t(225) * 800 + 400) * 4;
        return bytes.size() > middle + 3 &&
               isPicturePixel(bytes.data() + middle, 400 % 256, 225, 1);
    };
    frame();
    // Both pictures must have survived the changed sequence; otherwise a placeholder seen later
    // would not prove a repaint.
    ASSERT_TRUE(picture(panelMain));
    ASSERT_TRUE(picture(panelInputs));
    shortcut('X'); // Inputs becomes active
    frame();
    EXPECT_TRUE(picture(panelMain)) << "the panel left is not repainted";
    EXPECT_TRUE(shows(panelInputs, sky)) << "the new active one is";
    shortcut('D'); // Inputs in edit mode, orange
    // Inputs is left while it is in edit mode. Its orange stays because leaving a panel neither
    // repaints it nor ends its editing.
    shortcut('X'); // back to Main, which is not editing
    frame();
    EXPECT_TRUE(shows(panelInputs, orange)) << "the panel left behind keeps its edit mode";
    EXPECT_TRUE(shows(panelMain, yellow));
    EXPECT_TRUE(panel(panelInputs).editing);
}

class HotkeysElsewhere : public LayerHarness {};

TEST_F(HotkeysElsewhere, outsideTheSimulatorTheShortcutsOnlyChangeAndLogTheIdleState) {
    // Set before start(), because the process is checked when the layer is loaded.
    machine().executable = "C:\\Games\\other.exe";
    start();
    const size_t mark = logMark();
    shortcut('I');
    shortcut('C');
    // Panel ids are written by the overlay's set-up, which never runs here: the recentre line
    // names the Inputs record by its initial id 0.
    EXPECT_EQ(eventsSince(mark),
              lines({"TOGGLE INPUTS -> OFF",
                     "RECENTER[0] -> panel activado y recentrado frente al piloto.",
                     "PANEL[1] RECENTRADO."}));
    // The runtime received the application's own structure and not a copy with panels added.
    EXPECT_EQ(lastFrame().address, &application.info);
    // The recentre inside the simulator logs a SAVE line; here there is neither that line nor a
    // file.
    EXPECT_FALSE(configExists(panelInputs));
}

namespace {

// Whether every pixel of the panel's last uploaded picture carries this alpha.
bool everyAlphaIs(const std::vector<uint8_t>& bytes, uint8_t alpha) {
    // Alpha is the fourth byte of each BGRA pixel.
    for (size_t i = 3; i < bytes.size(); i += 4) {
        if (bytes[i] != alpha) {
            return false;
        }
    }
    // An empty buffer counts as a failure, so a missing upload cannot pass as a uniform alpha.
    return !bytes.empty();
}

} // namespace

TEST_F(Hotkeys, opacityStepsDownByTenthsInEditModeAndWrapsToOpaque) {
    const size_t before = logMark();
    shortcut('O');
    EXPECT_EQ(panel(panelMain).opacity, 1.0f) << "outside edit mode it does nothing";
    EXPECT_TRUE(eventsSince(before).empty());

    shortcut('D');
    const size_t mark = logMark();
    shortcut('O');
    EXPECT_EQ(eventsSince(mark),
              lines({"SAVE[0]: guardado (modo world)", "OPACIDAD[0] -> 0.900000"}));
    // The file is written at the step itself, with the opacity on its own line after qw.
    EXPECT_NE(configFile(panelMain).find("qw=0.997564\r\nopacity=0.9\r\n"), std::string::npos);
    frame();
    // 0.9 * 255 = 229.5, which is rounded up to 230.
    EXPECT_TRUE(everyAlphaIs(textureBytes(panelMain), 230)) << "0.9 of 255, the placeholder too";
    EXPECT_EQ(lastQuad(panelMain)->layerFlags, XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT |
                                                   XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT);
    EXPECT_EQ(lastQuad(panelInputs)->layerFlags, 0u) << "only the active panel changes";

    // The list goes on from 0.9. After 0.1 comes 1.0 and not 0, so stepping never makes the panel
    // invisible, and 0.9 then shows that the round starts again.
    const float expected[] = {0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 1.0f, 0.9f};
    for (const float opacity : expected) {
        shortcut('O');
        EXPECT_FLOAT_EQ(panel(panelMain).opacity, opacity);
        // Back at full opacity, the opacity line leaves the file and the blend flags leave the
        // quad.
        if (opacity == 1.0f) {
            EXPECT_EQ(lastEvent(), "OPACIDAD[0] -> 1.000000");
            EXPECT_EQ(configFile(panelMain), panel_files::defaultMain)
                << "an opaque panel's file is as it always was";
            frame();
            EXPECT_TRUE(everyAlphaIs(textureBytes(panelMain), 255));
            EXPECT_EQ(lastQuad(panelMain)->layerFlags, 0u);
        }
    }
    // Between tenths, as a hand edit leaves it: the next step is the tenth below.
    panel(panelMain).opacity = 0.65f;
    shortcut('O');
    EXPECT_FLOAT_EQ(panel(panelMain).opacity, 0.6f);
    frame();
    // 0.6 * 255 = 153.
    EXPECT_TRUE(everyAlphaIs(textureBytes(panelMain), 153));
}

// The picture of the companion app takes the panel's opacity in the one pass that sets alpha.
TEST_F(Hotkeys, aPictureOfTheCompanionTakesThePanelsOpacity) {
    FrameSourceRegion main(frame_source::mainRegionName);
    main.publish(800, 450);
    wait(2000);
    frames(2);
    shortcut('D');
    // Four steps lead from 1.0 through 0.9, 0.8 and 0.7 to 0.6, hence the alpha of 153 below.
    for (int step = 0; step < 4; ++step) {
        shortcut('O');
    }
    frame();
    const std::vector<uint8_t> bytes = textureBytes(panelMain);
    ASSERT_TRUE(everyAlphaIs(bytes, 153));
    const size_t middle = (size_t(225) * 800 + 400) * 4;
    // The cast wraps 400 to 144, the column value as stored in one byte. Colours multiplied by the
    // opacity would be lower.
    EXPECT_EQ(bytes[middle], uint8_t(400)) << "the picture's own colour stays";
    EXPECT_EQ(bytes[middle + 1], uint8_t(225));
}

namespace {

// The keys the README's table of shortcuts names after "Ctrl+Shift+", as virtual-key codes.
std::set<int> shortcutsInTheReadme() {
    // If the file cannot be opened the loop does not run and the set stays empty, which the caller
    // checks for.
    std::ifstream file(TW_README);
    std::set<int> keys;
    bool inTable = false;
    for (std::string line; std::getline(file, line);) {
        // Any other heading of this level ends the table, so rows of later sections are not read.
        if (line.rfind("### ", 0) == 0) {
            inTable = line == "### Shortcuts";
            continue;
        }
        if (!inTable || line.rfind("| Ctrl+Shift+", 0) != 0) {
            continue;
        }
        // Cuts out the first cell without its leading "| ". The space before the closing bar stays
        // in, and marks the end of the last key.
        const std::string keysCell = line.substr(2, line.find('|', 2) - 2);
        // Declared per row, so a range cannot reach back to a key of the row above.
        int previous = -1;
        for (size_t at = keysCell.find("Ctrl+Shift+"); at != std::string::npos;
             at = keysCell.find("Ctrl+Shift+", at + 1)) {
            // 11 is the length of "Ctrl+Shift+"; the key runs from there to the next space.
            const std::string key = keysCell.substr(at + 11, keysCell.find(' ', at + 11) - at - 11);
            // Digits and capital letters have their character code as virtual-key code. A longer
            // name other than Tab becomes -1, which the test reports.
            const int code = key == "Tab" ? 0x09 : key.size() == 1 ? int(key[0]) : -1;
            // "Ctrl+Shift+3 to Ctrl+Shift+8" names every key between as well.
            const bool range = at >= 4 && keysCell.compare(at - 4, 4, " to ") == 0;
            // For "3 to 8" the first key is already in the set, this loop adds 4 to 7, and the
            // insert after it adds 8. Outside a range it starts at code and adds nothing.
            for (int between = range && previous >= 0 ? previous + 1 : code; between < code;
                 ++between) {
                keys.insert(between);
            }
            keys.insert(code);
            previous = code;
        }
    }
    return keys;
}

} // namespace

// Every letter, digit and Tab with Ctrl and Shift, pressed on a panel in edit mode, where every
// shortcut acts: those that write a line are the README's shortcuts, all of them and no other.
TEST_F(Hotkeys, theReadmeListsEveryShortcutAndNoOther) {
    const std::set<int> documented = shortcutsInTheReadme();
    ASSERT_FALSE(documented.empty());
    EXPECT_EQ(documented.count(-1), 0u) << "a key the README names that is no letter";
    std::vector<int> candidates = {0x09};
    for (int key = '0'; key <= '9'; ++key) {
        candidates.push_back(key);
    }
    for (int key = 'A'; key <= 'Z'; ++key) {
        candidates.push_back(key);
    }
    std::set<int> acting;
    for (const int key : candidates) {
        // Some keys leave the active panel out of edit mode: D ends it and X moves to the other
        // panel. It is therefore switched on again before each key that needs it.
        if (!panel(layerState.activePanel).editing) {
            shortcut('D');
        }
        // Taken after the D above, so the lines of that shortcut are not credited to the key under
        // test.
        const size_t mark = logMark();
        shortcut(key);
        if (!eventsSince(mark).empty()) {
            acting.insert(key);
        }
    }
    // Comparing whole sets catches both a shortcut the README leaves out and one it names that
    // does nothing.
    EXPECT_EQ(acting, documented);
}
