// Every built plug-in file, as the host sees it before running anything:
// its export table (names, ordinals, nothing more), the DLLs it needs, and
// the constant texts its three reporting exports give.
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "import_patch.h"
#include "plugin_module.h"
#include "run_checks.h"
#include "test_plugins.h"

namespace {

struct PluginFacts {
    const char* shortName;
    const char* displayName;  // UTF-8
    const char* version;      // how the version text begins
};

// A plug-in that BuiltPlugins finds needs a row here, or SetUp fails for it on the null answer of
// FactsOf. A row whose file was not built goes unnoticed, because the tests are made from the
// files and not from this table.
const PluginFacts kPlugins[] = {
    {"PXINV", "陰画", "PXINV version 1.0"},
    {"PXDSV", "浮かび上がり", "PXDSV version 1.0"},
    {"PXGLD", "移動", "PXGLD version 1.0"},
    {"PXCRP", "切り取り", "PXCRP version 1.1"},
    {"PXLAY", "重ね合わせ", "PXLAY version 1.0"},
    {"PXPAN", "ｽｸﾛｰﾙ", "PXPAN version 1.0"},
};

// The short names of the plug-in files the program was given: every
// plug-in the tree builds.
std::vector<std::string> BuiltPlugins() {
    std::vector<std::string> names;
    for (const std::string& file : PluginFiles()) {
        // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so a bare file
        // name is taken whole. "C:\out\PXINV.PXE" becomes "PXINV.PXE", nine characters, of which
        // the first five are kept.
        size_t slash = file.find_last_of('\\');
        std::string name = file.substr(slash + 1);
        names.push_back(name.substr(0, name.size() - 4));  // without ".PXE"
    }
    return names;
}

// The answer points into kPlugins and is not to be freed. The comparison minds case, so "pxinv"
// would find nothing.
const PluginFacts* FactsOf(const std::string& shortName) {
    for (const PluginFacts& f : kPlugins)
        if (shortName == f.shortName) return &f;
    return nullptr;
}

class PluginFileTest : public testing::TestWithParam<std::string> {
protected:
    // A failed ASSERT here skips the test's body, but gtest still runs TearDown, so
    // UnloadPluginModule can meet a plugin_ that was never loaded.
    void SetUp() override {
        facts_ = FactsOf(GetParam());
        ASSERT_NE(facts_, nullptr) << GetParam();
        std::string problem;
        ASSERT_TRUE(LoadPluginModule(PluginFile(GetParam() + ".PXE"), &plugin_, &problem)) << problem;
    }
    void TearDown() override { UnloadPluginModule(&plugin_); }

    const PluginFacts* facts_ = nullptr;
    PluginModule plugin_;
};

TEST_P(PluginFileTest, ExportsExactlyTheFourFunctionsByNameAndOrdinal) {
    // The handle of a loaded module is the address its image is mapped at. The offsets in its
    // headers count from there, so base is added to each of them below.
    const BYTE* base = reinterpret_cast<const BYTE*>(plugin_.module);
    const IMAGE_NT_HEADERS* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // Stops the test when there is no export table: with an address of 0 the code below would read
    // the DOS header as an export directory.
    ASSERT_NE(dir.VirtualAddress, 0u);
    const IMAGE_EXPORT_DIRECTORY* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    EXPECT_STREQ(reinterpret_cast<const char*>(base + exports->Name), (GetParam() + ".PXE").c_str());
    EXPECT_EQ(exports->Base, 1u);
    // This counts the address slots and the next line the names. Four of each leaves no room for a
    // fifth function exported by ordinal alone, which the set of names below could not show.
    EXPECT_EQ(exports->NumberOfFunctions, 4u);
    ASSERT_EQ(exports->NumberOfNames, 4u);
    const DWORD* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::set<std::string> exported;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) exported.insert(reinterpret_cast<const char*>(base + names[i]));
    EXPECT_EQ(exported, (std::set<std::string>{"EffectMovie", "GetEMCopyRight", "GetEMName", "GetEMVersion"}));

    const char* byOrdinal[] = {"EffectMovie", "GetEMCopyRight", "GetEMName", "GetEMVersion"};
    for (int ordinal = 1; ordinal <= 4; ++ordinal) {
        // MAKEINTRESOURCEA puts the ordinal where the name pointer would go, and GetProcAddress
        // then looks up by number. The export base is 1, so ordinal 1 belongs to byOrdinal[0].
        FARPROC a = GetProcAddress(plugin_.module, MAKEINTRESOURCEA(ordinal));
        FARPROC b = GetProcAddress(plugin_.module, byOrdinal[ordinal - 1]);
        // The null check is needed because two failed lookups would also compare equal.
        EXPECT_TRUE(a != nullptr && a == b) << "ordinal " << ordinal << " is " << byOrdinal[ordinal - 1];
    }
}

TEST_P(PluginFileTest, NeedsOnlySystemDlls) {
    char list[1024];
    ASSERT_TRUE(ListImportedDlls(plugin_.module, list, sizeof list));
    // This is an upper bound: a plug-in may import fewer of these. The names are in capitals
    // because Windows ignores case in DLL names, and each imported name is raised to capitals
    // before the lookup.
    std::set<std::string> allowed = {"KERNEL32.DLL", "USER32.DLL", "COMDLG32.DLL", "MSVCRT.DLL"};
    std::stringstream dlls(list);
    for (std::string dll; dlls >> dll;) {
        // toupper is undefined for negative values other than EOF, which a plain char above 0x7F
        // can be, hence the cast to unsigned char first.
        for (char& c : dll) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(allowed.count(dll)) << GetParam() << " imports " << dll;
    }
}

// A plug-in runs on the host's thread alone and takes no lock: nothing in
// it may start, wait for or signal threads (a guarded static or the
// exception runtime would bring the threads library along).
TEST_P(PluginFileTest, NeedsNoThreadsOrWaits) {
    const std::set<std::string> threadFunctions = {
        "CreateThread",     "_beginthreadex",   "_beginthread",  "ExitThread",       "_endthreadex",
        "SuspendThread",    "ResumeThread",     "GetThreadContext", "SetThreadContext", "CreateSemaphoreA",
        "ReleaseSemaphore", "CreateEventA",     "SetEvent",      "WaitForSingleObject", "WaitForMultipleObjects",
    };
    for (const char* dll : {"KERNEL32.dll", "msvcrt.dll"}) {
        std::vector<std::string> names;
        // The lambda captures nothing, so that it converts to a plain function pointer. The vector
        // reaches it through the context pointer instead.
        ForEachImportedFunction(plugin_.module, dll,
                                [](const char* name, void* context) {
                                    static_cast<std::vector<std::string>*>(context)->push_back(name);
                                },
                                &names);
        for (const std::string& name : names)
            EXPECT_EQ(threadFunctions.count(name), 0u) << GetParam() << " imports " << name << " from " << dll;
    }
}

TEST_P(PluginFileTest, ReportsItsNameAndVersionByTheBufferRule) {
    EXPECT_EQ(plugin_.GetEMVersion(), 0);
    std::string name = Cp932(facts_->displayName);
    struct Export { const char* what; int(WINAPI* fn)(char*, int32_t); } texts[] = {
        {"GetEMName", plugin_.GetEMName}, {"GetEMCopyRight", plugin_.GetEMCopyRight}};
    for (const Export& e : texts) {
        // A null buffer asks for the size needed, and the answer is 1024 whatever size is passed
        // with it.
        EXPECT_EQ(e.fn(nullptr, 0), 1024) << e.what;
        EXPECT_EQ(e.fn(nullptr, 5000), 1024) << e.what;
        char buffer[1100];
        // Any size from 1 to 1023 is refused with 0 and an empty string, however short the text
        // is. The limit is the fixed 1024 and not the text's own length.
        for (int size : {1023, 1, 100}) {
            memset(buffer, 'x', sizeof buffer);
            EXPECT_EQ(e.fn(buffer, size), 0) << e.what << " size " << size;
            EXPECT_EQ(buffer[0], '\0');
            EXPECT_EQ(buffer[1], 'x') << "one NUL byte and nothing more";
        }
        for (int size : {0, -1, INT32_MIN}) {
            memset(buffer, 'x', sizeof buffer);
            EXPECT_EQ(e.fn(buffer, size), 0) << e.what << " size " << size;
            EXPECT_EQ(buffer[0], 'x') << "a buffer of no bytes is not written";
        }
        memset(buffer, 'x', sizeof buffer);
        // The length returned leaves out the closing NUL, so a text may have at most 1023 bytes.
        int length = e.fn(buffer, 1024);
        ASSERT_GT(length, 0) << e.what;
        ASSERT_LT(length, 1024);
        EXPECT_EQ(buffer[length], '\0');
        EXPECT_EQ(static_cast<size_t>(length), strlen(buffer));
        if (e.fn == plugin_.GetEMName) {
            EXPECT_EQ(std::string(buffer), name);
        } else {
            // rfind with position 0 can match only at the very start, so this asks whether the
            // text begins with the version. What follows it is left open.
            EXPECT_EQ(std::string(buffer).rfind(facts_->version, 0), 0u) << buffer;
            EXPECT_EQ(strpbrk(buffer, "\r\n"), nullptr) << "one line";
        }
    }
}

// gtest calls BuiltPlugins when it registers the tests, during its initialisation, so PluginFiles
// must have its list by then. The short name becomes the end of the test's name, where gtest takes
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Built, PluginFileTest, testing::ValuesIn(BuiltPlugins()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
