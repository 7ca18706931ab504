// The data folder under a Documents folder outside the ANSI code page, and a save whose file
// another program holds open: the real DLL under Wine, in a prefix of its own, since the test
// moves the prefix's Documents folder.
#include <gtest/gtest.h>

#include <cstring>

#include "support/panel_files.h"
#include "support/wine_support.h"

#include <shlobj.h>

namespace {

// A user name as drivers have them, in the redirected Documents folder.
const wchar_t* const documents = L"C:\\Usuarios\\J\u00fcrgen \u03a9mega \u6d4b\u8bd5\\Documents";

std::wstring dataFolderW() {
    return std::wstring(documents) + L"\\iRacing\\TidewrightVR";
}

std::string readWide(const std::wstring& path) {
    return readFile(utf8(path));
}

std::vector<std::string> logLines() {
    return logMessages(utf8(dataFolderW()));
}

std::vector<std::string> filesIn(const std::wstring& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                names.push_back(utf8(found.cFileName));
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool setFolderValue(const wchar_t* key, DWORD type) {
    HKEY opened = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LONG set =
        RegSetValueExW(opened, L"Personal", 0, type, reinterpret_cast<const BYTE*>(documents),
                       DWORD((std::wcslen(documents) + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
    return set == ERROR_SUCCESS;
}

// Moves the prefix's Documents folder, as a user whose profile lives there has it, and starts
// each test without the layer's files.
bool redirectDocuments() {
    const wchar_t* folders[] = {L"C:\\Usuarios",
                                L"C:\\Usuarios\\J\u00fcrgen \u03a9mega \u6d4b\u8bd5", documents};
    for (const wchar_t* folder : folders) {
        CreateDirectoryW(folder, nullptr);
    }
    for (const wchar_t* name :
         {L"tidewright_vr.log", L"vr_main_config.txt", L"vr_inputs_config.txt"}) {
        DeleteFileW((dataFolderW() + L"\\" + name).c_str());
    }
    const wchar_t* explorer = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
    return setFolderValue((std::wstring(explorer) + L"User Shell Folders").c_str(),
                          REG_EXPAND_SZ) &&
           setFolderValue((std::wstring(explorer) + L"Shell Folders").c_str(), REG_SZ);
}

} // namespace

TEST(Saves, theFilesLiveInADocumentsFolderOutsideTheAnsiCodePage) {
    ASSERT_TRUE(redirectDocuments());
    wchar_t seen[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, seen);
    ASSERT_EQ(std::wstring(seen), documents) << "the system's own answer";

    WineApp app;
    ASSERT_TRUE(app.start()) << app.failure;
    app.frame();
    ASSERT_EQ(app.destroySession(), XR_SUCCESS);
    EXPECT_EQ(filesIn(dataFolderW()),
              (std::vector<std::string>{"tidewright_vr.log", "vr_inputs_config.txt",
                                        "vr_main_config.txt"}));
    EXPECT_EQ(readWide(dataFolderW() + L"\\vr_main_config.txt"), panel_files::defaultMain);
    EXPECT_TRUE(logged("SAVE[1]: guardado (modo world)", utf8(dataFolderW())));

    // A second session reads them back from there.
    ASSERT_EQ(app.createSession(), XR_SUCCESS);
    EXPECT_TRUE(logged("LOAD[0]: config cargada (modo world)", utf8(dataFolderW())));
    EXPECT_TRUE(logged("LOAD[1]: config cargada (modo world)", utf8(dataFolderW())));
    app.stop();

    std::printf("the data folder: %s\n", utf8(dataFolderW()).c_str());
    for (const std::string& name : filesIn(dataFolderW())) {
        std::printf("  %s\n", name.c_str());
    }
    const std::vector<std::string> lines = logLines();
    for (size_t i = 0; i < lines.size() && i < 6; ++i) {
        std::printf("  log: %s\n", lines[i].c_str());
    }
}

TEST(Saves, aFileHeldOpenByAnotherProgramKeepsItsContentAndTheFailureIsLogged) {
    ASSERT_TRUE(redirectDocuments());
    const std::wstring file = dataFolderW() + L"\\vr_main_config.txt";
    WineApp app;
    ASSERT_TRUE(app.start()) << app.failure;
    app.frame();
    ASSERT_EQ(app.destroySession(), XR_SUCCESS); // the file is there now
    ASSERT_EQ(app.createSession(), XR_SUCCESS);
    app.frame();
    const std::string before = readWide(file);
    ASSERT_FALSE(before.empty());

    ToolProcess holder("file_holder.exe", "\"" + utf8(file) + "\"");
    ASSERT_NE(holder.handle, nullptr);
    Sleep(500);                              // it has the file open
    sendShortcut('C', [&] { app.frame(); }); // the recentre moves Main and saves it
    const std::string failed =
        "SAVE[0]: no se pudo guardar " + utf8(file) + " (el archivo anterior sigue intacto).";
    EXPECT_TRUE(logged(failed, utf8(dataFolderW()))) << logLines().back();
    EXPECT_TRUE(logged("PANEL[0] RECENTRADO.", utf8(dataFolderW())));
    holder.stop();
    EXPECT_EQ(readWide(file), before) << "the old content stays";
    EXPECT_EQ(GetFileAttributesW((file + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);

    // Let go, the next save writes the placement that stayed in memory.
    app.stop();
    EXPECT_NE(readWide(file), before);
}
