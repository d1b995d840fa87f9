#include "tools/vemo-service/run_environment.h"

#include <cstdio>
#include <random>

namespace vemo::tools {

namespace fs = std::filesystem;

std::string RandomSuffix()
{
    std::random_device random;
    char text[24];
    std::snprintf(text, sizeof text, "%08x%04x", random(), random() & 0xFFFF);
    return text;
}

TemporaryFolder::TemporaryFolder(const std::string& prefix)
{
    path_ = fs::temp_directory_path() / (prefix + RandomSuffix());
    fs::create_directories(path_);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace vemo::tools
