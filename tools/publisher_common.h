// Shared by the two publishers: command-line options and a named region they own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/windows/win32.h"

// Looks up options by scanning argv, maps a named block of shared memory and times a publishing
// loop. A program creates its region before writing to it, then loops while the clock runs. The
// clock's stop flag is static because the console handler has no object to work on.
struct Options {
    int argc;
    char** argv;

    const char* value(const char* name) const {
        for (int i = 1; i + 1 < argc; ++i) {
            // The first match wins, and the next argument is returned whatever it is, even another
            // option. A name in last place has no value.
            if (std::strcmp(argv[i], name) == 0) {
                return argv[i + 1];
            }
        }
        return nullptr;
    }
    bool flag(const char* name) const {
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], name) == 0) {
                return true;
            }
        }
        return false;
    }
    double number(const char* name, double fallback) const {
        const char* text = value(name);
        // Text that is not a number gives 0, not the fallback.
        return text != nullptr ? std::atof(text) : fallback;
    }
    // "WIDTHxHEIGHT"
    bool size(const char* name, uint32_t& width, uint32_t& height) const {
        const char* text = value(name);
        unsigned w = 0, h = 0;
        // Parsing into locals keeps the caller's defaults when the text is incomplete, such as
        // "800x".
        if (text == nullptr || std::sscanf(text, "%ux%u", &w, &h) != 2) {
            return false;
        }
        width = w;
        height = h;
        return true;
    }
};

// A file mapping backed by the paging file, created under a name for other processes.
class OwnedRegion {
public:
    bool create(const wchar_t* name, size_t size) {
        handle =
            CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(size), name);
        // If the name already exists, Windows opens that mapping with its old contents; a new one
        // starts zeroed.
        if (handle == nullptr) {
            return false;
        }
        bytes = static_cast<uint8_t*>(MapViewOfFile(handle, FILE_MAP_ALL_ACCESS, 0, 0, size));
        return bytes != nullptr;
    }
    ~OwnedRegion() {
        if (bytes != nullptr) {
            UnmapViewOfFile(bytes);
        }
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
    // Nothing checks the bounds: create must have succeeded, and offset plus the value's size must
    // fit the region.
    template <class Value>
    void put(size_t offset, const Value& value) {
        std::memcpy(bytes + offset, &value, sizeof value);
    }
    uint8_t* bytes = nullptr;

private:
    HANDLE handle = nullptr;
};

// Runs until the time is up, or until Ctrl+C when no time was given.
class RunClock {
public:
    explicit RunClock(double seconds) : limit(seconds) {
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        SetConsoleCtrlHandler(&RunClock::stop, TRUE);
    }
    double elapsed() const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    }
    bool running() const { return !stopped && (limit <= 0 || elapsed() < limit); }

private:
    static BOOL WINAPI stop(DWORD) {
        stopped = true;
        // TRUE keeps Windows from ending the process, so the loop can finish and the closing
        // writes still happen.
        return TRUE;
    }
    static inline volatile bool stopped = false;
    double limit;
    LARGE_INTEGER frequency{};
    LARGE_INTEGER start{};
};
