// What the layer costs the simulator's frame: its own time on the calling thread, without the
// runtime's xrEndFrame, and the pictures it took, said in the log with every heartbeat and at
// the session's end. Lock held.
#pragma once

#include <cstdint>

// The frame whose work began at `startStamp` (the time-stamp counter) is done.
void countFrameCost(uint64_t startStamp);
void countPictureTaken();
// The line over the frames since the last one, when there were at least `leastFrames`: the
// median, the 99th percentile and the longest, in microseconds. The count starts afresh.
void logFrameCost(uint32_t leastFrames);
