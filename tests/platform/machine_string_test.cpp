// The machine's string settings, as every backend reads them: what is
// missing is not found, and a value must fit the buffer with its NUL.
#include "platform/platform.h"

#include "tests/platform/backend_probe.h"
#include "tests/platform/machine_string_reading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using vemo::platform::ReadMachineString;
using vemo::testing::MachineStringStore;

class MachineString : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no case runs against a store
    // that was not made.
    void SetUp() override { ASSERT_TRUE(store_.Ready()); }
    bool Read(const char* key, const char* value, std::string& out, std::size_t size = 260)
    {
        return vemo::testing::ReadIntoJunk(key, value, out, size);
    }

    // GoogleTest builds a new fixture for each test, so no value stored by one case is seen by the
    // next.
    MachineStringStore store_;
};

TEST_F(MachineString, MissingKeyOrValueIsNotFound)
{
    // Makes the key exist, so that only the value is missing in the first read.
    store_.Store("Other", "/a");
    std::string out;
    EXPECT_FALSE(Read(store_.Key(), "Folder", out));
    EXPECT_EQ(out, "");
    char buffer[16] = "junk";
    EXPECT_FALSE(ReadMachineString("Software\\Osmira\\VemoNoSuchKey", "Folder", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
}

TEST_F(MachineString, ValueMustFitWithItsNul)
{
    store_.Store("Folder", "12345");
    std::string out;
    // Five characters and the NUL need exactly 6 bytes; with 5 the read must fail and leave an
    // empty string, not "1234".
    EXPECT_TRUE(Read(store_.Key(), "Folder", out, 6));
    EXPECT_EQ(out, "12345");
    EXPECT_FALSE(Read(store_.Key(), "Folder", out, 5));
    EXPECT_EQ(out, "");
    char one = 'x';
    EXPECT_FALSE(ReadMachineString(store_.Key(), "Folder", &one, 1));
    EXPECT_EQ(one, '\0');
    // With no room even for a NUL, the read must fail without touching the buffer.
    EXPECT_FALSE(ReadMachineString(store_.Key(), "Folder", nullptr, 0));
}

}  // namespace
