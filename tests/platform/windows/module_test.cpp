#include "platform/platform.h"

#include "tests/support/windows/windows_path.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#undef FreeModule

namespace {

using vemo::platform::FindFunction;
using vemo::platform::FreeModule;
using vemo::platform::LoadModule;
using vemo::platform::ModuleHandle;
using vemo::testing::WindowsPath;

namespace fs = std::filesystem;

// A transport may bring the libraries it imports in its own folder, which
// is neither the program's nor on the search path.
TEST(WindowsModule, PathFindsTheLibrariesBesideIt)
{
    const std::string path = WindowsPath(TEST_DEPENDENT_MODULE_PATH);
    const ModuleHandle module = LoadModule(path.c_str());
    ASSERT_NE(module, 0u) << "error " << GetLastError();
    void* found = FindFunction(module, "VemoTestModuleAnswer");
    ASSERT_NE(found, nullptr);
    // The helper returns 41 and the module adds 1, so 42 needs both libraries loaded.
    EXPECT_EQ(reinterpret_cast<int (*)()>(found)(), 42);
    FreeModule(module);
}

// Anyone who can write to the current directory could plant a library of
// the bare name there.
TEST(WindowsModule, BareNameIsNotTakenFromTheCurrentDirectory)
{
    const fs::path dir = fs::temp_directory_path() / ("vemo-module-test-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
    fs::copy_file(WindowsPath(TEST_MODULE_PATH), dir / "VemoPlanted.dll", fs::copy_options::overwrite_existing);
    char previous[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryA(sizeof previous, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.string().c_str()));

    // The same file is asked for by name and by path. Only because the path works does the 0 for
    // the bare name speak about the search and not about a broken copy.
    const ModuleHandle planted = LoadModule("VemoPlanted.dll");
    const ModuleHandle byPath = LoadModule((dir / "VemoPlanted.dll").string().c_str());
    // Restored before the clean-up, since Windows does not remove a folder that is a process's
    // current directory; the loaded copy must be freed first for the same reason.
    SetCurrentDirectoryA(previous);

    EXPECT_EQ(planted, 0u);
    EXPECT_NE(byPath, 0u) << "the planted copy itself must load";
    FreeModule(planted);
    FreeModule(byPath);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
