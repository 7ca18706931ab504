// Panels 3 to 8: each from a companion app of its own, there only while that app publishes. A
// region that appears gets the panel its swapchain and placement; a writer that stops takes it
// out of the frames at once and, 10 s later, gives its swapchain back; the shortcuts, the layer
// limit and the files treat it as they treat Main and Inputs.
#include <cmath>
#include <filesystem>
#include <optional>

#include "host/harness.h"
#include "overlay/panel_constants.h"
#include "placement/pose_math.h"
#include "support/expected_picture.h"
#include "support/regions.h"

namespace {

constexpr PanelId panel3 = 2, panel4 = 3;

// A panel's region: panel 3's is extraRegionNames[0].
FrameSourceRegion extraRegion(PanelId id) {
    return FrameSourceRegion(frame_source::extraRegionNames[id - firstExtraPanel]);
}

} // namespace

class ExtraPanels : public LayerHarness {
protected:
    std::optional<FrameSourceRegion> region3;

    // Panel 3's app publishes an 800 x 450 picture; its header asks for no recentre.
    void panel3Publishes() {
        region3.emplace(extraRegion(panel3));
        region3->publish(800, 450);
    }

    // Frames until the layer has looked for panel 3's region, which it does every 2 s.
    void framesOverTwoSeconds() {
        for (int i = 0; i < 4; ++i) {
            wait(700);
            frame();
        }
    }
    bool inFrame(PanelId id) const { return lastQuad(id) != nullptr; }
    std::vector<std::string> quadOrder() const {
        std::vector<std::string> order;
        for (const XrCompositionLayerQuad* quad : lastFrame().quads()) {
            for (PanelId id = 0; id < panelCount; ++id) {
                if (layerState.panels[id].swapchain == quad->subImage.swapchain) {
                    order.push_back(panelConstants[id].name);
                }
            }
        }
        return order;
    }
};

TEST_F(ExtraPanels, aRegionThatAppearsMidSessionBringsItsPanelAfterMainAndInputs) {
    start();
    frames(3);
    EXPECT_EQ(panel(panel3).swapchain, XR_NULL_HANDLE);
    EXPECT_EQ(quadOrder(), (std::vector<std::string>{"Main", "Inputs"}));

    region3.emplace(extraRegion(panel3));
    region3->header(640, 360, 1, 0); // there, but not publishing yet
    const size_t mark = logMark();
    framesOverTwoSeconds();
    EXPECT_EQ(eventsSince(mark), lines({"Panel[2] app conectada (retry)."}));
    EXPECT_EQ(panel(panel3).swapchain, XR_NULL_HANDLE) << "no swapchain before a picture";

    region3->picture(640, 360, 9);
    region3->header(640, 360, 1, 1, 0); // and asks for a recentre, as an app's first header may
    frame();
    EXPECT_EQ(eventsSince(mark),
              lines({"Panel[2] app conectada (retry).", "LOAD[2]: sin config, uso defaults.",
                     "Swapchain[2] -> 640x360 (3 imagenes).", "Panel[2] presente: su app publica.",
                     "SAVE[2]: guardado (modo world)",
                     "RECENTER[2] -> panel activado y recentrado frente al piloto."}));
    EXPECT_FALSE(inFrame(panel3)) << "a new swapchain sits out one frame";
    frame();
    EXPECT_EQ(quadOrder(), (std::vector<std::string>{"Main", "Inputs", "Panel3"}));
    std::vector<uint8_t> expected = placeholderPixels(panel3, 640, 360);
    takePicture(expected, 640, 360, region3->bytes->data() + frame_source::pictureOffset, 640, 360);
    EXPECT_EQ(textureBytes(panel3), expected);
    EXPECT_EQ(lastLine("INJECT[2]"),
              "INJECT[2] #1 layers=4 tex=640x360 mode=0 pos(0.010000,-0.080000,-0.650000)")
        << "recentred in front of the eyes, as the app's first header asked";
}

TEST_F(ExtraPanels, aPanelLeavesTheFramesWhenItsAppStopsAndGivesItsSwapchainBackTenSecondsLater) {
    region3.emplace(extraRegion(panel3));
    region3->publish(512, 384, 1); // asking for no recentre: it stays at its default place
    start();
    EXPECT_EQ(lastLine("Panel[2]"), "Panel[2] app conectada.");
    frames(2);
    ASSERT_TRUE(inFrame(panel3));
    EXPECT_EQ(lastQuad(panel3)->pose.position.z, panelConstants[panel3].defaultPose.position.z);

    region3->set(0x08, 0); // the app stops
    size_t mark = logMark();
    frame();
    EXPECT_FALSE(inFrame(panel3)) << "at once, with no placeholder";
    EXPECT_TRUE(inFrame(panelMain));
    EXPECT_EQ(eventsSince(mark), lines({"Panel[2] fuera de los frames: su app no publica."}));
    const XrSwapchain kept = panel(panel3).swapchain;
    wait(9000);
    frame();
    region3->set(0x08, 1); // back within 10 s: the same swapchain
    frame();
    EXPECT_EQ(panel(panel3).swapchain, kept);
    EXPECT_TRUE(inFrame(panel3));
    EXPECT_EQ(lastLine("Panel[2]"), "Panel[2] presente: su app publica.");

    region3->set(0x08, 0);
    frame();
    const int texturesBefore = platform::host::layerTextures();
    mark = logMark();
    wait(9999);
    frame();
    EXPECT_EQ(panel(panel3).swapchain, kept) << "not before 10 s";
    wait(1);
    frame();
    EXPECT_EQ(eventsSince(mark), lines({"Panel[2] liberado: 10 s sin imagen."}));
    EXPECT_EQ(panel(panel3).swapchain, XR_NULL_HANDLE);
    EXPECT_EQ(runtime.aliveCount(ObjectKind::swapchain), 2) << "Main's and Inputs'";
    EXPECT_EQ(platform::host::layerTextures(), texturesBefore - 2);
    EXPECT_TRUE(panel(panel3).pixels.empty());

    region3->publish(512, 384, 2); // the app again: a new swapchain, the placement it had
    mark = logMark();
    frames(2);
    EXPECT_EQ(eventsSince(mark), lines({"Swapchain[2] -> 512x384 (3 imagenes).",
                                        "Panel[2] presente: su app publica."}));
    EXPECT_TRUE(inFrame(panel3));
}

// The lookups of the regions that are not there come one a frame, never six in one.
TEST_F(ExtraPanels, absentRegionsAreLookedForEveryTwoSecondsOneAFrame) {
    FrameSourceRegion main(frame_source::mainRegionName), inputs(frame_source::inputsRegionName);
    start();
    frame();
    machine().fileMappingOpens.clear();
    wait(2000);
    std::vector<int> looksPerFrame;
    for (int i = 0; i < 8; ++i) {
        int before = 0;
        for (const auto& [name, count] : machine().fileMappingOpens) {
            before += count;
        }
        frame();
        int after = 0;
        for (const auto& [name, count] : machine().fileMappingOpens) {
            after += count;
        }
        looksPerFrame.push_back(after - before);
    }
    // Main's and Inputs' apps are there; the six others are looked for in six frames in a row.
    EXPECT_EQ(looksPerFrame, (std::vector<int>{1, 1, 1, 1, 1, 1, 0, 0}));
    for (const wchar_t* name : frame_source::extraRegionNames) {
        EXPECT_EQ(machine().fileMappingOpens[name], 1);
    }
}

TEST_F(ExtraPanels, theShortcutsShowHideAndCycleThroughThePanelsPresent) {
    panel3Publishes();
    start();
    frames(2);
    size_t mark = logMark();
    shortcut('X');
    shortcut('X');
    shortcut('X');
    EXPECT_EQ(eventsSince(mark), lines({"PANEL ACTIVO -> INPUTS", "PANEL ACTIVO -> PANEL3",
                                        "PANEL ACTIVO -> MAIN (Ingeniero)"}))
        << "panel 4 is not there: the cycle passes it by";

    mark = logMark();
    shortcut('3');
    EXPECT_FALSE(inFrame(panel3));
    shortcut('3');
    EXPECT_TRUE(inFrame(panel3));
    EXPECT_EQ(layerState.activePanel, panel3);
    shortcut('4'); // absent: shown or hidden for when it comes, never the active panel
    EXPECT_EQ(layerState.activePanel, panel3);
    shortcut('S');
    shortcut('D');
    shortcut('O');
    shortcut('D');
    shortcut('C');
    EXPECT_EQ(eventsSince(mark),
              lines({"TOGGLE PANEL3 -> OFF", "TOGGLE PANEL3 -> ON", "TOGGLE PANEL4 -> OFF",
                     "SAVE[2]: guardado (modo world)", "SHOW[2] -> driving",
                     "AVISO: sin telemetria del simulador, los paneles con show=driving o "
                     "show=pits se muestran siempre.",
                     "EDIT[2] -> ON (Panel activo: Panel3)", "SAVE[2]: guardado (modo world)",
                     "OPACIDAD[2] -> 0.900000", "SAVE[2]: guardado (modo world)",
                     "EDIT[2] -> OFF (guardado automatico)", "SAVE[2]: guardado (modo world)",
                     "RECENTER[2] -> panel activado y recentrado frente al piloto.",
                     "PANEL[2] RECENTRADO."}));
    const std::string file = dataFolder() + "/vr_panel3_config.txt";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(dataFolder() + "/vr_panel4_config.txt"))
        << "a panel whose app never published has no file";
}

// Released while it is the active panel, a panel hands that role back to Main.
TEST_F(ExtraPanels, thePanelGoneHandsTheActiveRoleBackToMain) {
    panel3Publishes();
    start();
    frames(2);
    shortcut('3');
    shortcut('3');
    shortcut('D');
    ASSERT_TRUE(panel(panel3).editing);
    region3->set(0x08, 0);
    frame();
    wait(10000);
    frame();
    EXPECT_EQ(layerState.activePanel, panelMain);
    EXPECT_FALSE(panel(panel3).editing);
    EXPECT_EQ(lastLine("SAVE[2]"), "SAVE[2]: guardado (modo world)") << "its edit saved";
}

// Within the runtime's limit: the application's layers, then Main, Inputs and 3 to 8 in order;
// a panel left out is said once a session.
TEST_F(ExtraPanels, underALayerLimitTheLaterPanelsStayOutEachSaidOnce) {
    std::optional<FrameSourceRegion> region4;
    region3.emplace(extraRegion(panel3));
    region4.emplace(extraRegion(panel4));
    region3->publish(800, 450);
    region4->publish(800, 450);
    runtime.maxLayerCount = 4;
    start();
    frame(); // the new swapchains sit this one out
    const size_t mark = logMark();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(frame(), XR_SUCCESS);
    }
    EXPECT_EQ(quadOrder(), (std::vector<std::string>{"Main", "Inputs", "Panel3"}));
    EXPECT_EQ(eventsSince(mark),
              lines({"AVISO: Panel[3] omitido: el runtime admite 4 capas por frame."}));
    EXPECT_EQ(endFrameFailureCount.load(), 0);
}

// The runtime refuses the new panel's swapchain: asked again every 2 s, not every frame, and
// Main and Inputs go on.
TEST_F(ExtraPanels, aRefusedSwapchainIsAskedForAgainOnTheRetryRhythm) {
    panel3Publishes();
    start();
    runtime.fail("xrCreateSwapchain", XR_ERROR_RUNTIME_FAILURE, 100);
    const size_t mark = logMark();
    frames(10);
    EXPECT_EQ(eventsSince(mark), lines({"LOAD[2]: sin config, uso defaults.",
                                        "ERROR: swapchain[2] 800x450 rechazada (-2)."}));
    EXPECT_TRUE(inFrame(panelMain));
    runtime.faults.clear();
    wait(2000);
    frames(2);
    EXPECT_TRUE(inFrame(panel3));
}

// A session that ends saves only the panels that came; the next starts without them.
TEST_F(ExtraPanels, aNewSessionStartsWithThePanelsAbsentUntilTheirAppsPublish) {
    panel3Publishes();
    start();
    frames(2);
    size_t mark = logMark();
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    EXPECT_EQ(eventsSince(mark),
              lines({"SAVE[0]: guardado (modo world)", "SAVE[1]: guardado (modo world)",
                     "SAVE[2]: guardado (modo world)"}));
    region3->set(0x08, 0);
    mark = logMark();
    ASSERT_EQ(createSession(), XR_SUCCESS);
    frames(2);
    EXPECT_EQ(panel(panel3).swapchain, XR_NULL_HANDLE);
    EXPECT_EQ(lastLine("LOAD[2]"), "LOAD[2]: sin config, uso defaults.") << "the first session's";
    region3->set(0x08, 1);
    frames(2);
    EXPECT_EQ(lastLine("LOAD[2]"), "LOAD[2]: config cargada (modo world)");
    EXPECT_TRUE(inFrame(panel3));
}

namespace {

using Outline = std::vector<std::pair<float, float>>;

// A quad's corners on the plane one metre ahead of the LOCAL origin, where straight edges stay
// straight.
Outline outline(const XrPosef& pose, float width, float height) {
    Outline corners;
    for (const auto& [sx, sy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
        const XrVector3f corner =
            pose.position + rotateVector(pose.orientation, {sx * width / 2, sy * height / 2, 0});
        corners.push_back({corner.x / -corner.z, corner.y / -corner.z});
    }
    return corners;
}

// A default panel's quad at scale 1, for a picture of 16:9.
Outline defaultOutline(PanelId id) {
    return outline(panelConstants[id].defaultPose, 0.5f, 0.28125f);
}

// Two convex outlines overlap unless an edge of one separates them.
bool separated(const Outline& a, const Outline& b) {
    for (const Outline* shape : {&a, &b}) {
        for (size_t i = 0; i < shape->size(); ++i) {
            const auto [x0, y0] = (*shape)[i];
            const auto [x1, y1] = (*shape)[(i + 1) % shape->size()];
            const float nx = y0 - y1, ny = x1 - x0;
            float low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};
            for (int which = 0; which < 2; ++which) {
                for (const auto& [x, y] : which == 0 ? a : b) {
                    low[which] = std::min(low[which], nx * x + ny * y);
                    high[which] = std::max(high[which], nx * x + ny * y);
                }
            }
            if (high[0] < low[1] || high[1] < low[0]) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// The eight default places, as seen from the LOCAL origin: no panel covers another (for
// pictures of 16:9 at scale 1), and each of 3 to 8 lies within 40 degrees of straight ahead.
TEST(PanelPlaces, theDefaultsOverlapNowhereAndPanelsThreeToEightLieWithinFortyDegrees) {
    for (PanelId a = 0; a < panelCount; ++a) {
        for (PanelId b = a + 1; b < panelCount; ++b) {
            EXPECT_TRUE(separated(defaultOutline(a), defaultOutline(b)))
                << panelConstants[a].name << " and " << panelConstants[b].name;
        }
    }
    for (PanelId id = firstExtraPanel; id < panelCount; ++id) {
        const XrVector3f& p = panelConstants[id].defaultPose.position;
        const float degrees =
            std::acos(-p.z / std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z)) * 180.0f / 3.14159265f;
        EXPECT_LT(degrees, 40.0f) << panelConstants[id].name;
        EXPECT_FALSE(isDegenerateQuat(panelConstants[id].defaultPose.orientation));
    }
}

// Nor where a recentre puts Main and Inputs, for a driver looking straight ahead: Inputs with a
// picture of 4:3, the taller shape the publisher's demo gives it.
TEST_F(ExtraPanels, theDefaultsOfThreeToEightAreClearOfMainAndInputsRecentred) {
    FrameSourceRegion main(frame_source::mainRegionName), inputs(frame_source::inputsRegionName);
    main.publish(800, 450);
    inputs.publish(512, 384);
    start();
    frames(3);
    shortcut('C');
    shortcut('X');
    shortcut('C');
    frame();
    for (const PanelId recentred : {panelMain, panelInputs}) {
        const XrCompositionLayerQuad* quad = lastQuad(recentred);
        ASSERT_NE(quad, nullptr);
        for (PanelId id = firstExtraPanel; id < panelCount; ++id) {
            EXPECT_TRUE(separated(outline(quad->pose, quad->size.width, quad->size.height),
                                  defaultOutline(id)))
                << panelConstants[recentred].name << " recentred and " << panelConstants[id].name;
        }
    }
}
