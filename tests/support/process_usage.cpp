/*
 * Measures what the running process holds, and judges whether a series of such measures keeps
 * growing. The documented counters are asked first; where the handle count comes back as 0, the
 * system's handle table is filtered down to this process instead. The search for open registry
 * keys walks that same table and asks the object manager about each handle in it. The table is
 * read into one static buffer that the next reading overwrites, so readings must not overlap. The
 * growth calculation stands apart and works on whatever numbers its caller sampled.
 */
#include "support/process_usage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/windows/win32.h"

#include <psapi.h>

namespace {

// Looks the function up at run time and gives null when ntdll does not export it, which both
// callers test before calling. The step through void* keeps compilers from warning about a cast
// between unrelated function types.
template <class Function>
Function ntdll(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name)));
}

// The process's handles as the system's handle table lists them: Wine's GetProcessHandleCount
// answers 0, its NtQuerySystemInformation has the table.
std::vector<HANDLE> handlesInTable() {
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    static const Query query = ntdll<Query>("NtQuerySystemInformation");
    // Laid over the raw table by a pointer cast, so the order and widths of these fields must stay
    // as the system writes them.
    struct Entry {
        ULONG process;
        BYTE type, flags;
        USHORT handle;
        PVOID object;
        ACCESS_MASK access;
    };
    static std::vector<uint8_t> table(size_t(16) << 20);
    ULONG length = 0;
    constexpr ULONG systemHandleInformation = 16;
    std::vector<HANDLE> mine;
    // A table larger than the buffer makes the query fail, and the list is then empty, just as
    // when the function is not there.
    if (query == nullptr ||
        query(systemHandleInformation, table.data(), ULONG(table.size()), &length) != 0) {
        return mine;
    }
    ULONG count = 0;
    std::memcpy(&count, table.data(), sizeof count);
    // The count takes four bytes, but the entries start at pointer alignment: at byte 8 in a
    // 64-bit process.
    const auto* entries = reinterpret_cast<const Entry*>(table.data() + sizeof(void*));
    for (ULONG i = 0; i < count; ++i) {
        if (entries[i].process == GetCurrentProcessId()) {
            mine.push_back(reinterpret_cast<HANDLE>(uintptr_t(entries[i].handle)));
        }
    }
    return mine;
}

// What the object manager says of a handle: its type's name (class 2) or the object's (1).
std::wstring objectText(HANDLE handle, ULONG informationClass) {
    using QueryObject = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    static const QueryObject query = ntdll<QueryObject>("NtQueryObject");
    struct Text { // UNICODE_STRING, which both answers begin with
        USHORT length, capacity;
        const wchar_t* buffer;
    };
    alignas(Text) uint8_t answer[2048] = {};
    ULONG length = 0;
    if (query == nullptr || query(handle, informationClass, answer, sizeof answer, &length) != 0) {
        return {};
    }
    Text text{};
    std::memcpy(&text, answer, sizeof text);
    // The length is in bytes, so 6 means the three characters of "Key". The characters are copied
    // here because the buffer may point into `answer`, which ends with this call.
    return text.buffer == nullptr ? std::wstring() : std::wstring(text.buffer, text.length / 2);
}

bool sameText(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

} // namespace

ProcessUsage processUsage() {
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                         sizeof memory);
    // Stays 0 if the call fails, which leads to the handle table just as Wine's answer of 0 does.
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    ProcessUsage usage;
    // Private bytes are the commit charge; Wine leaves PrivateUsage at 0 and keeps the same
    // figure in PagefileUsage, as Windows does too.
    usage.privateBytes =
        double(memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage);
    usage.workingSet = double(memory.WorkingSetSize);
    usage.handles = double(handles != 0 ? handles : handlesInTable().size());
    return usage;
}

int registryKeysOpen(const std::wstring& path) {
    int open = 0;
    for (HANDLE handle : handlesInTable()) {
        // Only a key's name is asked for: the name of some other objects can block.
        if (objectText(handle, 2) == L"Key" && sameText(objectText(handle, 1), path)) {
            // Counts handles, not keys: the same key opened twice adds two.
            ++open;
        }
    }
    return open;
}

double steadyGrowth(const std::vector<double>& series, size_t parts) {
    // The division drops the remainder: 11 values in 3 parts make parts of 3, and the last two
    // values go unused.
    const size_t length = parts == 0 ? 0 : series.size() / parts;
    if (parts < 2 || length == 0) {
        return 0;
    }
    std::vector<double> medians;
    for (size_t part = 0; part < parts; ++part) {
        // A copy, because nth_element reorders what it works on and the series must keep its order
        // in time.
        std::vector<double> values(series.begin() + long(part * length),
                                   series.begin() + long((part + 1) * length));
        std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
        medians.push_back(values[values.size() / 2]);
    }
    std::vector<double> growths;
    for (size_t part = 1; part < parts; ++part) {
        growths.push_back((medians[part] - medians[part - 1]) / double(length));
    }
    // With an even number of growths this takes the upper of the middle two, so three parts report
    // the larger of their two growths. Twelve values in four parts, six of 10 and then six of 50,
    // have medians 10, 10, 50, 50 and growths 0, 13.3, 0: the result is 0. Values rising by 1 each
    // time give 1.
    std::nth_element(growths.begin(), growths.begin() + long(growths.size() / 2), growths.end());
    return growths[growths.size() / 2];
}
