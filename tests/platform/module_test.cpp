// Loading the transport's kind of module, as every backend does it: a path
// loads, its functions are found, what cannot load is refused, and a bare
// name goes through the system's own search.
#include "platform/platform.h"

#include "tests/platform/backend_probe.h"

#include <gtest/gtest.h>

#include <string>

#undef FreeModule

namespace {

using vemo::platform::FindFunction;
using vemo::platform::FreeModule;
using vemo::platform::LoadModule;
using vemo::platform::ModuleHandle;

TEST(Module, LoadsFindsAndFrees)
{
    const std::string path = vemo::testing::TestModulePath();
    const ModuleHandle module = LoadModule(path.c_str());
    ASSERT_NE(module, 0u);
    void* found = FindFunction(module, "VemoTestModuleAnswer");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)()>(found)(), 42);
    EXPECT_EQ(FindFunction(module, "VemoTestNoSuchFunction"), nullptr);

    FreeModule(module);
    EXPECT_FALSE(vemo::testing::ModuleLoaded(path)) << "still loaded after free";
}

TEST(Module, RefusesWhatCannotBeLoaded)
{
    EXPECT_EQ(LoadModule(vemo::testing::MissingModulePath()), 0u);
    EXPECT_EQ(LoadModule(vemo::testing::MissingModuleName()), 0u);
    EXPECT_EQ(LoadModule(""), 0u);
    EXPECT_EQ(LoadModule(nullptr), 0u);
    EXPECT_EQ(FindFunction(0, "VemoTestModuleAnswer"), nullptr);
    FreeModule(0);
}

TEST(Module, BareNameGoesThroughTheSystemSearch)
{
    const vemo::testing::SystemLibrary library = vemo::testing::BareSystemLibrary();
    const ModuleHandle module = LoadModule(library.name);
    ASSERT_NE(module, 0u);
    EXPECT_NE(FindFunction(module, library.function), nullptr);
    FreeModule(module);
}

}  // namespace
