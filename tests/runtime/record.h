// What the headset saw, as lines of text in <record folder>\record.txt, written as it happens
// so that a test reads what the runtime received even after a crash. The vocabulary:
//   instance <id> created ...          instance <id> destroyed sessions-with-it=<n> ...
//   session <id> created ...           session <id> destroyed frames=<n> live-spaces=<n>
//                                      live-swapchains=<n> [with-instance]
//   state <session> <STATE>            space|swapchain <id> created|destroyed ...
//   frame <session> <n> layers=<count> <layer>...   (only when the frame's layers change)
//   views <session> <n> layer <i> view <v> #<swapchain> <x>,<y> <w>x<h> [depth #<swapchain>
//         <x>,<y> <w>x<h> range <min> <max> z <near> <far>] fov <hex> pose <hex> bytes <hex>
//         [<hex>]                      (a projection's views, when they change but for poses)
//   error <function> <code> <why>      a call that broke a rule of OpenXR
//   lost <function> <code> <why>       a call refused because the session is lost
//   scripted <function> <code> <why>   a call refused because the configuration says so
//   exit-call <function>               a call made while the process exits
//   composed <session> view ...        unloaded live-sessions=<n> ...
#pragma once

#include <cstdio>
#include <string>

namespace headset {

struct Record {
    std::FILE* file = nullptr;
    std::string folder; // empty: nothing is written

    void open(const std::string& where);
    void line(const std::string& text);
    void close();
};

} // namespace headset
