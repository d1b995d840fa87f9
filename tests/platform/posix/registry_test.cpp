#include "platform/platform.h"

#include "open_descriptors.h"
#include "tests/platform/machine_string_reading.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The key is passed without its root, while the section line in the file names HKEY_LOCAL_MACHINE.
// The same path under HKEY_CURRENT_USER must therefore not match.
constexpr const char* kKey = "Software\\Osmira\\SharedFiles";
constexpr const char* kHeader = "Windows Registry Editor Version 5.00\n\n";
constexpr const char* kSection = "[HKEY_LOCAL_MACHINE\\Software\\Osmira\\SharedFiles]\n";

// The POSIX backend reads an exported-registry text file.
class PosixRegistryFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vemo-registry-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/registry.reg";
        ::setenv("VEMO_REGISTRY_FILE", path_.c_str(), 1);
    }
    void TearDown() override
    {
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
        ::unsetenv("VEMO_REGISTRY_FILE");
    }
    void Write(const std::string& contents) { std::ofstream(path_, std::ios::binary) << contents; }
    bool Read(const char* key, const char* value, std::string& out, std::size_t size = 260)
    {
        return vemo::testing::ReadIntoJunk(key, value, out, size);
    }

    std::string dir_;
    std::string path_;
};

// The expected text is compared for misses too, so a case with found set to false carries an empty
// string.
struct RegistryCase {
    const char* what;
    std::string contents;
    const char* value;
    bool found;
    const char* expected;
};

void PrintTo(const RegistryCase& c, std::ostream* os) { *os << c.what; }

class PosixRegistryContents : public PosixRegistryFile, public ::testing::WithParamInterface<RegistryCase> {};

TEST_P(PosixRegistryContents, ReadsTheValueOfTheKey)
{
    const RegistryCase& c = GetParam();
    Write(c.contents);
    std::string out;
    EXPECT_EQ(Read(kKey, c.value, out), c.found);
    EXPECT_EQ(out, c.expected);
}

// As a std::string it can be joined by + to the const char* constants, which two pointers could
// not.
const std::string kFolder = "\"Folder\"=\"/opt/suite/shared\"\n";

INSTANTIATE_TEST_SUITE_P(
    Table, PosixRegistryContents,
    ::testing::Values(
        RegistryCase{"with header", kHeader + std::string(kSection) + kFolder, "Folder", true, "/opt/suite/shared"},
        RegistryCase{"without header", kSection + kFolder, "Folder", true, "/opt/suite/shared"},
        RegistryCase{"key in other case", "[hkey_local_machine\\SOFTWARE\\osmira\\sharedfiles]\n" + kFolder, "Folder",
                     true, "/opt/suite/shared"},
        RegistryCase{"value name in other case", kSection + std::string("\"FOLDER\"=\"/a\"\n"), "folder", true, "/a"},
        RegistryCase{"escapes",
                     kSection + std::string(R"("Folder"="C:\\Suite\\\"x\"\n")"
                                            "\n"),
                     "Folder", true, "C:\\Suite\\\"x\"\\n"},
        RegistryCase{"CRLF line ends",
                     "Windows Registry Editor Version 5.00\r\n\r\n"
                     "[HKEY_LOCAL_MACHINE\\Software\\Osmira\\SharedFiles]\r\n\"Folder\"=\"/a\"\r\n",
                     "Folder", true, "/a"},
        RegistryCase{"other lines skipped",
                     kSection +
                         std::string("; a comment\n\n\"Count\"=dword:00000001\n\"Folder\"=dword:2\n"
                                     "\"Bin\"=hex:01,02\n") +
                         kFolder,
                     "Folder", true, "/opt/suite/shared"},
        RegistryCase{"empty value", kSection + std::string("\"Folder\"=\"\"\n"), "Folder", true, ""},
        RegistryCase{"text with brackets and equals", kSection + std::string("\"Folder\"=\"[a]=b\"\n"), "Folder", true,
                     "[a]=b"},
        RegistryCase{"missing key", "[HKEY_LOCAL_MACHINE\\Software\\Other]\n" + kFolder, "Folder", false, ""},
        RegistryCase{"missing value", kSection + std::string("\"Other\"=\"/a\"\n"), "Folder", false, ""},
        RegistryCase{"value of same name in a key before",
                     "[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"Folder\"=\"/wrong\"\n" + std::string(kSection) +
                         "\"Other\"=\"x\"\n",
                     "Folder", false, ""},
        RegistryCase{"value of same name in a key after",
                     kSection + std::string("\"Other\"=\"x\"\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
                                            "\"Folder\"=\"/wrong\"\n"),
                     "Folder", false, ""},
        RegistryCase{"subkey and longer key are other keys",
                     "[HKEY_LOCAL_MACHINE\\Software\\Osmira\\SharedFiles\\Sub]\n" + kFolder +
                         "[HKEY_LOCAL_MACHINE\\Software\\Osmira\\SharedFilesX]\n" + kFolder,
                     "Folder", false, ""},
        RegistryCase{"key under another root", "[HKEY_CURRENT_USER\\Software\\Osmira\\SharedFiles]\n" + kFolder,
                     "Folder", false, ""},
        RegistryCase{"unterminated text", kSection + std::string("\"Folder\"=\"/opt\n"), "Folder", false, ""},
        RegistryCase{"text followed by junk", kSection + std::string("\"Folder\"=\"/a\"b\n"), "Folder", false, ""},
        RegistryCase{"no newline at the end", kSection + std::string("\"Folder\"=\"/a\""), "Folder", true, "/a"},
        RegistryCase{"set twice keeps the last", kSection + std::string("\"Folder\"=\"/a\"\n\"Folder\"=\"/b\"\n"),
                     "Folder", true, "/b"}),
    [](const ::testing::TestParamInfo<RegistryCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

TEST_F(PosixRegistryFile, MissingFileIsAMissingKey)
{
    std::string out;
    EXPECT_FALSE(Read(kKey, "Folder", out));
    EXPECT_EQ(out, "");
}

TEST_F(PosixRegistryFile, NoRegularFileIsAMissingKeyAndDoesNotStall)
{
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    std::string out;
    EXPECT_FALSE(Read(kKey, "Folder", out));
    ::unlink(path_.c_str());
    ASSERT_EQ(::mkdir(path_.c_str(), 0700), 0);
    EXPECT_FALSE(Read(kKey, "Folder", out));
    ::rmdir(path_.c_str());
}

TEST_F(PosixRegistryFile, FileSizeIsBoundedAtOneMebibyte)
{
    const std::string tail = kSection + kFolder;
    const std::size_t limit = 1024 * 1024;
    std::string contents = std::string(limit - tail.size() - 1, ';') + "\n" + tail;
    ASSERT_EQ(contents.size(), limit);
    Write(contents);
    std::string out;
    EXPECT_TRUE(Read(kKey, "Folder", out));
    Write(";" + contents);
    EXPECT_FALSE(Read(kKey, "Folder", out));
    EXPECT_EQ(out, "");
}

TEST_F(PosixRegistryFile, LeavesNoDescriptorOpen)
{
    Write(kSection + kFolder);
    const auto before = OpenDescriptors();
    std::string out;
    EXPECT_TRUE(Read(kKey, "Folder", out));
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
