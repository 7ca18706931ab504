// The C boundary: no exception of the layer's own work may reach the loader or application.
#pragma once

#include "layer/log.h"

// Runs `work`, swallowing anything it throws. The line tells which hook lost its work.
template <class Work>
void shielded(const char* where, Work&& work) noexcept {
    try {
        work();
    } catch (...) {
        layerLog(std::string("ERROR: excepcion interna en ") + where + ".");
    }
}
