#include "platform/platform.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using vemo::platform::FindFunction;
using vemo::platform::FreeModule;
using vemo::platform::LoadModule;
using vemo::platform::ModuleHandle;

// Loaded locally: its names do not join the host's.
TEST(PosixModule, NamesOfAModuleStayItsOwn)
{
    const ModuleHandle module = LoadModule(TEST_MODULE_PATH);
    ASSERT_NE(module, 0u);
    ASSERT_NE(FindFunction(module, "VemoTestModuleAnswer"), nullptr);
    EXPECT_EQ(::dlsym(RTLD_DEFAULT, "VemoTestModuleAnswer"), nullptr);
    FreeModule(module);
}

// Resolved at load, not at the first call.
TEST(PosixModule, ReferenceNothingDefinesIsRefusedAtLoad) { EXPECT_EQ(LoadModule(TEST_UNRESOLVED_MODULE_PATH), 0u); }

}  // namespace
