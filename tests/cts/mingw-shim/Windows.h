// The conformance suite includes <Windows.h>, which Debian's mingw-w64 spells windows.h. This
// header, on the suite's include path, stands in for it. It belongs to the test build only.
#pragma once

#include <windows.h>
