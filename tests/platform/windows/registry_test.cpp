#include "platform/platform.h"

#include "tests/platform/machine_string_reading.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Values are written with the registry's own calls, under a key of this test
// process alone, and read back through the backend.
class WindowsRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        key_ = "Software\\Osmira\\VemoRegistryTest-" + std::to_string(GetCurrentProcessId());
        ASSERT_EQ(
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened_, nullptr),
            ERROR_SUCCESS);
    }
    void TearDown() override
    {
        RegCloseKey(opened_);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, key_.c_str());
    }
    void Write(DWORD type, const void* data, DWORD size)
    {
        ASSERT_EQ(RegSetValueExA(opened_, "Folder", 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }
    bool Read(std::string& out, std::size_t size = 260, const char* value = "Folder")
    {
        return vemo::testing::ReadIntoJunk(key_.c_str(), value, out, size);
    }

    std::string key_;
    HKEY opened_ = nullptr;
};

struct ValueCase {
    const char* what;
    DWORD type;
    std::string data;  // the bytes stored, a NUL only where written
    // Where this is false, expected is "", as the buffer must be emptied on failure too.
    bool found;
    const char* expected;
};

// GoogleTest finds this by the argument's type and prints the case's description in its messages.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.what; }

class WindowsRegistryValues : public WindowsRegistry, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(WindowsRegistryValues, ReadsStringsOnly)
{
    const ValueCase& c = GetParam();
    Write(c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
    std::string out;
    EXPECT_EQ(Read(out), c.found);
    EXPECT_EQ(out, c.expected);
}

using namespace std::string_literals;

// The s suffix keeps NULs inside the data: "\0"s is one byte and ""s none, while a plain literal
// would end at its first NUL. The number is the DWORD 1 as its four bytes, lowest first.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsRegistryValues,
    ::testing::Values(ValueCase{"string", REG_SZ, "C:\\Suite\\Shared\0"s, true, "C:\\Suite\\Shared"},
                      ValueCase{"string stored without its NUL", REG_SZ, "C:\\Suite"s, true, "C:\\Suite"},
                      ValueCase{"expandable string", REG_EXPAND_SZ, "C:\\Suite\0"s, true, "C:\\Suite"},
                      ValueCase{"empty string", REG_SZ, "\0"s, true, ""},
                      ValueCase{"no bytes at all", REG_SZ, ""s, true, ""},
                      ValueCase{"number", REG_DWORD, "\1\0\0\0"s, false, ""},
                      ValueCase{"binary", REG_BINARY, "C:\\x\0"s, false, ""},
                      ValueCase{"string list", REG_MULTI_SZ, "C:\\a\0C:\\b\0\0"s, false, ""}),
    [](const ::testing::TestParamInfo<ValueCase>& info) {
        // Test names may hold only letters, digits and underscores, so "no bytes at all" becomes
        // "no_bytes_at_all". The descriptions must stay distinct after this change.
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The registry keeps a string's NUL only if its writer stored one.
TEST_F(WindowsRegistry, ValueStoredWithoutItsNulMustFitWithOneMore)
{
    std::string out;
    Write(REG_SZ, "12345", 5);
    EXPECT_TRUE(Read(out, 6));
    EXPECT_EQ(out, "12345");
    EXPECT_FALSE(Read(out, 5));
    EXPECT_EQ(out, "");
}

// Expandable strings name environment variables; the result, not the
// stored text, must fit the buffer.
TEST_F(WindowsRegistry, ExpandableStringsAreExpanded)
{
    ASSERT_TRUE(SetEnvironmentVariableA("VEMO_TEST_SUITE_DRIVE", "Q:"));
    const std::string longFolder(40, 'f');
    ASSERT_TRUE(SetEnvironmentVariableA("VEMO_TEST_LONG_FOLDER", longFolder.c_str()));
    struct Case {
        DWORD type;
        const char* stored;
        std::size_t size;
        bool found;
        std::string expected;
    };
    // Only REG_EXPAND_SZ is expanded, and a variable that is not set keeps its percent signs. The
    // long folder is 40 characters and needs 41 bytes, while its stored text takes only 24, so a
    // check against the stored size would wrongly accept a buffer of 40.
    const Case cases[] = {
        {REG_EXPAND_SZ, "%VEMO_TEST_SUITE_DRIVE%\\suite", 260, true, "Q:\\suite"},
        {REG_SZ, "%VEMO_TEST_SUITE_DRIVE%\\suite", 260, true, "%VEMO_TEST_SUITE_DRIVE%\\suite"},
        {REG_EXPAND_SZ, "%VEMO_TEST_NOT_SET%\\suite", 260, true, "%VEMO_TEST_NOT_SET%\\suite"},
        {REG_EXPAND_SZ, "%VEMO_TEST_LONG_FOLDER%", 41, true, longFolder},  // fits with its NUL
        {REG_EXPAND_SZ, "%VEMO_TEST_LONG_FOLDER%", 40, false, ""},         // the stored text fits, not its expansion
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " in " + std::to_string(c.size));
        Write(c.type, c.stored, static_cast<DWORD>(std::strlen(c.stored) + 1));
        std::string out;
        EXPECT_EQ(Read(out, c.size), c.found);
        EXPECT_EQ(out, c.expected);
    }
}

}  // namespace
