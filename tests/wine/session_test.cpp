// A session of the real DLL on a real Direct3D 11 device: the immediate context is taken
// and given back, and the panel files appear when the session ends.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>

#include "support/panel_files.h"
#include "support/wine_support.h"

namespace {

ULONG references(ID3D11Device* device) {
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    return context->Release(); // what is left once our own reference is gone
}

} // namespace

TEST(WineSession, takesAndReleasesTheContextAndWritesThePanelFiles) {
    removeDataFolder();
    WineApp app;
    ASSERT_TRUE(app.d3d.create());
    const ULONG before = references(app.d3d.device);
    app.d3d.destroy();
    ASSERT_TRUE(app.start()) << app.failure;
    EXPECT_EQ(references(app.d3d.device), before + 1) << "one reference held by the layer";
    const std::vector<std::string> log = logMessages();
    EXPECT_TRUE(hasLine(log, "D3D11 device capturado."));
    EXPECT_EQ(log.back(), "Overlay LISTO. Dual-quad inicializado.");
    EXPECT_EQ(app.runtime.aliveCount(ObjectKind::swapchain), 2);

    ASSERT_EQ(app.destroySession(), XR_SUCCESS);
    EXPECT_EQ(references(app.d3d.device), before);
    EXPECT_EQ(app.runtime.aliveCount(ObjectKind::swapchain), 0);
    EXPECT_EQ(app.runtime.aliveCount(ObjectKind::space), 0);
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
    EXPECT_EQ(logMessages().back(), "SAVE[1]: guardado (modo world)");

    EXPECT_EQ(readFile(dataFolder() + "\\vr_main_config.txt"), panel_files::defaultMain);
    EXPECT_EQ(readFile(dataFolder() + "\\vr_inputs_config.txt"), panel_files::defaultInputs);

    // A second session reads them back; numbers are read and written as on any Windows.
    {
        std::ofstream edited(dataFolder() + "\\vr_main_config.txt", std::ios::binary);
        edited << "px=1e-5\nscale=2.5\nqw=1\n";
    }
    ASSERT_EQ(app.createSession(), XR_SUCCESS);
    const std::vector<std::string> again = logMessages();
    EXPECT_TRUE(hasLine(again, "LOAD[1]: config cargada (modo world)"));
    app.stop();
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
    EXPECT_EQ(readFile(dataFolder() + "\\vr_main_config.txt"),
              "mode=world\r\nscale=2.5\r\npx=1e-05\r\npy=-0.12\r\npz=-0.55\r\n"
              "qx=-0.069756\r\nqy=0\r\nqz=0\r\nqw=1\r\n");
}

// A simulator may set a locale of its own through the C runtime, one that writes 0,3 for 0.3.
// The panel files and the log keep their points, and what was written is read back the same.
TEST(WineSession, aDecimalCommaLocaleChangesNoNumberOfTheLayers) {
    removeDataFolder();
    ASSERT_NE(std::setlocale(LC_ALL, "German_Germany.1252"), nullptr);
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.2f", 0.25);
    ASSERT_STREQ(shown, "0,25") << "the C runtime takes the locale";

    WineApp app;
    ASSERT_TRUE(app.start()) << app.failure;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(app.frame(), XR_SUCCESS);
    }
    ASSERT_EQ(app.destroySession(), XR_SUCCESS);
    EXPECT_EQ(readFile(dataFolder() + "\\vr_main_config.txt"), panel_files::defaultMain);
    const std::vector<std::string> log = logMessages();
    EXPECT_TRUE(
        logged("INJECT[0] #1 layers=2 tex=800x450 mode=0 pos(0.040000,-0.120000,-0.550000)"));

    {
        std::ofstream edited(dataFolder() + "\\vr_main_config.txt", std::ios::binary);
        edited
            << "scale=1.25\r\npx=0.35\r\npy=-0.125\r\npz=-0.5\r\nqx=0\r\nqy=0\r\nqz=0\r\nqw=1\r\n";
    }
    ASSERT_EQ(app.createSession(), XR_SUCCESS);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(app.frame(), XR_SUCCESS);
    }
    const std::vector<const XrCompositionLayerQuad*> quads = app.runtime.frames.back().quads();
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0]->pose.position.x, 0.35f);
    EXPECT_EQ(quads[0]->pose.position.y, -0.125f);
    EXPECT_EQ(quads[0]->size.width, 0.625f) << "scale 1.25 read as such";
    app.stop();
    EXPECT_EQ(readFile(dataFolder() + "\\vr_main_config.txt"),
              "mode=world\r\nscale=1.25\r\npx=0.35\r\npy=-0.125\r\npz=-0.5\r\n"
              "qx=0\r\nqy=0\r\nqz=0\r\nqw=1\r\n");
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
    std::setlocale(LC_ALL, "C");
}
