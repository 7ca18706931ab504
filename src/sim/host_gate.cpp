// Fail-closed: only a host whose path names the simulator ever gets an overlay.
#include "sim/host_gate.h"
#include "layer/log.h"
#include "platform/platform.h"

bool checkHostProcess() {
    const std::string path = platform::executablePath();
    std::string folded = path;
    // ASCII letters only: an accented capital must never help a match.
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    const bool isSimulator = folded.find("iracing") != std::string::npos;
    layerLog("Proceso: " + path + " | iRacing=" + (isSimulator ? "SI" : "NO"));
    return isSimulator;
}
