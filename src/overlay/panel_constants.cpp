#include "overlay/panel_constants.h"
#include "panels/frame_source_layout.h"

// Main and Inputs face slightly upward (-8 degrees about X), 0.12 m low and 0.55 m ahead, side by
// side about a middle 0.30 m right: at scale 1 each is 0.5 m wide, and Main's right edge lies
// 0.02 m from Inputs' left one. Panels 3 to 8 hang 1.1 m away, each facing the LOCAL origin,
// where none covers another, nor Main and Inputs where a recentre puts them, as seen from there
// (for pictures of 16:9; Inputs' of 4:3): 3, 4 and 5 in a row above the pair, in the middle,
// left and right (18 degrees up; 30 aside); 6 and 7 in a second row above that (34 degrees up;
// 18 aside); 8 below Main (36 degrees down). Every centre of them lies within 40 degrees of
// straight ahead.
const PanelConstants panelConstants[panelCount] = {
    {"Main",
     frame_source::mainRegionName,
     "vr_main_config.txt",
     {{-0.069756f, 0.0f, 0.0f, 0.997564f}, {0.04f, -0.12f, -0.55f}}},
    {"Inputs",
     frame_source::inputsRegionName,
     "vr_inputs_config.txt",
     {{-0.069756f, 0.0f, 0.0f, 0.997564f}, {0.56f, -0.12f, -0.55f}}},
    {"Panel3",
     frame_source::extraRegionNames[0],
     "vr_panel3_config.txt",
     {{0.156434f, 0.0f, 0.0f, 0.987688f}, {0.0f, 0.339919f, -1.046162f}}},
    {"Panel4",
     frame_source::extraRegionNames[1],
     "vr_panel4_config.txt",
     {{0.151104f, 0.255633f, -0.040488f, 0.954034f}, {-0.523081f, 0.339919f, -0.906003f}}},
    {"Panel5",
     frame_source::extraRegionNames[2],
     "vr_panel5_config.txt",
     {{0.151104f, -0.255633f, 0.040488f, 0.954034f}, {0.523081f, 0.339919f, -0.906003f}}},
    {"Panel6",
     frame_source::extraRegionNames[3],
     "vr_panel6_config.txt",
     {{0.288772f, 0.149599f, -0.045737f, 0.944531f}, {-0.281805f, 0.615112f, -0.867308f}}},
    {"Panel7",
     frame_source::extraRegionNames[4],
     "vr_panel7_config.txt",
     {{0.288772f, -0.149599f, 0.045737f, 0.944531f}, {0.281805f, 0.615112f, -0.867308f}}},
    {"Panel8",
     frame_source::extraRegionNames[5],
     "vr_panel8_config.txt",
     {{-0.309017f, 0.0f, 0.0f, 0.951057f}, {0.0f, -0.646564f, -0.889919f}}},
};
