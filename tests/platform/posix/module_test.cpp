/*
 * Loads test libraries through the platform calls and checks lookup, unloading and refusal. A zero
 * handle means no module and a null pointer no function; dlsym and dlopen are asked directly to
 * confirm what the platform calls did to the process.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using vemo::platform::FindFunction;
using vemo::platform::FreeModule;
using vemo::platform::LoadModule;
using vemo::platform::ModuleHandle;

TEST(Module, LoadsFindsAndFrees)
{
    const ModuleHandle module = LoadModule(TEST_MODULE_PATH);
    ASSERT_NE(module, 0u);
    void* found = FindFunction(module, "VemoTestModuleAnswer");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)()>(found)(), 42);
    EXPECT_EQ(FindFunction(module, "VemoTestNoSuchFunction"), nullptr);
    // Loaded locally: its names do not join the host's.
    EXPECT_EQ(::dlsym(RTLD_DEFAULT, "VemoTestModuleAnswer"), nullptr);

    FreeModule(module);
    // RTLD_NOLOAD loads nothing and gives a handle only for a library already in the process, so
    // null shows that the last reference is gone.
    EXPECT_EQ(::dlopen(TEST_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded after free";
}

TEST(Module, RefusesWhatCannotBeLoaded)
{
    EXPECT_EQ(LoadModule("/nonexistent/libIPC.so"), 0u);
    EXPECT_EQ(LoadModule("libVemoNoSuchLibrary.so"), 0u);
    EXPECT_EQ(LoadModule(""), 0u);
    EXPECT_EQ(LoadModule(nullptr), 0u);
    // Resolved at load, not at the first call.
    EXPECT_EQ(LoadModule(TEST_UNRESOLVED_MODULE_PATH), 0u);
    // The zero of a failed load may be passed on to lookup and free.
    EXPECT_EQ(FindFunction(0, "VemoTestModuleAnswer"), nullptr);
    FreeModule(0);
}

TEST(Module, BareNameGoesThroughTheSystemSearch)
{
    const ModuleHandle module = LoadModule("libm.so.6");
    ASSERT_NE(module, 0u);
    EXPECT_NE(FindFunction(module, "cos"), nullptr);
    FreeModule(module);
}

}  // namespace
