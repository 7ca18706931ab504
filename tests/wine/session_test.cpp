// A session of the real DLL on a real Direct3D 11 device: the immediate context is taken
// and given back, and the panel files appear when the session ends.
#include <gtest/gtest.h>

#include <fstream>

#include "wine/wine_support.h"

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
    EXPECT_NE(std::find(log.begin(), log.end(), "D3D11 device capturado."), log.end());
    EXPECT_EQ(log.back(), "Overlay LISTO. Dual-quad inicializado.");
    EXPECT_EQ(app.runtime.aliveCount(ObjectKind::swapchain), 2);

    ASSERT_EQ(app.destroySession(), XR_SUCCESS);
    EXPECT_EQ(references(app.d3d.device), before);
    EXPECT_EQ(app.runtime.aliveCount(ObjectKind::swapchain), 0);
    EXPECT_EQ(app.runtime.aliveCount(ObjectKind::space), 0);
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
    EXPECT_EQ(logMessages().back(), "SAVE[1]: guardado (modo world)");

    EXPECT_EQ(readFile(dataFolder() + "\\vr_main_config.txt"),
              "mode=world\r\nscale=1\r\npx=0.3\r\npy=-0.12\r\npz=-0.55\r\n"
              "qx=-0.069756\r\nqy=0\r\nqz=0\r\nqw=0.997564\r\n");
    EXPECT_EQ(readFile(dataFolder() + "\\vr_inputs_config.txt"),
              "mode=world\r\nscale=1\r\npx=0.3\r\npy=-0.4\r\npz=-0.55\r\n"
              "qx=-0.069756\r\nqy=0\r\nqz=0\r\nqw=0.997564\r\n");

    // A second session reads them back; numbers are read and written as on any Windows.
    {
        std::ofstream edited(dataFolder() + "\\vr_main_config.txt", std::ios::binary);
        edited << "px=1e-5\nscale=2.5\nqw=1\n";
    }
    ASSERT_EQ(app.createSession(), XR_SUCCESS);
    const std::vector<std::string> again = logMessages();
    EXPECT_NE(std::find(again.begin(), again.end(), "LOAD[1]: config cargada (modo world)"),
              again.end());
    app.stop();
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
    EXPECT_EQ(readFile(dataFolder() + "\\vr_main_config.txt"),
              "mode=world\r\nscale=2.5\r\npx=1e-05\r\npy=-0.12\r\npz=-0.55\r\n"
              "qx=-0.069756\r\nqy=0\r\nqz=0\r\nqw=1\r\n");
}
