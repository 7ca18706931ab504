// What this process holds at a moment, as a leak would show it: its handles and its memory; and
// the growth of such a measure that a leak shows and the heap's steps do not.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ProcessUsage {
    double privateBytes = 0;
    double workingSet = 0;
    double handles = 0;
};

ProcessUsage processUsage();
// The handles of this process open on a registry key, by the object manager's name for it
// ("\REGISTRY\MACHINE\SOFTWARE\..."), in any letter case.
int registryKeysOpen(const std::wstring& path);

// The series cut into `parts` equal parts, and the median of the growths from one part's
// median to the next, per element of the series. A leak raises every part above the one before
// it; a step of Wine's heap (which takes the textures of a session in steps of their size, and
// then stays) raises one part, or two, and tips no median of three or more growths.
double steadyGrowth(const std::vector<double>& series, size_t parts);
