#include "overlay/panel_constants.h"
#include "panels/frame_source_layout.h"

// Main and Inputs face slightly upward (-8 degrees about X), 0.12 m low and 0.55 m ahead, side by
// side about a middle 0.30 m right: at scale 1 each is 0.5 m wide, and Main's right edge lies
// 0.02 m from Inputs' left one. Panels 3 to 8 hang 1.1 m away, each facing the LOCAL origin,
// where none covers another as seen from there (for pictures of 16:9): 3, 4 and 5 in a row above
// the pair, in the middle, left and right (13 degrees up; 28 degrees aside); 6 and 7 in a second
// row above that (29 degrees up; 17 aside); 8 below Main (34 degrees down). Every centre of them
// lies within 40 degrees of straight ahead.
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
     {{0.113203f, 0.0f, 0.0f, 0.993572f}, {0.0f, 0.247446f, -1.071807f}}},
    {"Panel4",
     frame_source::extraRegionNames[1],
     "vr_panel4_config.txt",
     {{0.109841f, 0.240367f, -0.027386f, 0.964059f}, {-0.503183f, 0.247446f, -0.946349f}}},
    {"Panel5",
     frame_source::extraRegionNames[2],
     "vr_panel5_config.txt",
     {{0.109841f, -0.240367f, 0.027386f, 0.964059f}, {0.503183f, 0.247446f, -0.946349f}}},
    {"Panel6",
     frame_source::extraRegionNames[3],
     "vr_panel6_config.txt",
     {{0.247630f, 0.143101f, -0.037009f, 0.957513f}, {-0.281285f, 0.533291f, -0.920043f}}},
    {"Panel7",
     frame_source::extraRegionNames[4],
     "vr_panel7_config.txt",
     {{0.247630f, -0.143101f, 0.037009f, 0.957513f}, {0.281285f, 0.533291f, -0.920043f}}},
    {"Panel8",
     frame_source::extraRegionNames[5],
     "vr_panel8_config.txt",
     {{-0.292372f, 0.0f, 0.0f, 0.956305f}, {0.0f, -0.615112f, -0.911941f}}},
};
