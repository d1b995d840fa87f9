#include "tools/vemo-service/run_surroundings.h"

#include "standin/platform/child_process.h"

namespace vemo::tools {

namespace {

std::unique_ptr<TemporaryFolder> TemporaryRootUnlessNamed(const RunOptions& options)
{
    if (!options.root.empty()) return nullptr;
    return std::make_unique<TemporaryFolder>("vemo-files-");
}

}  // namespace

RunSurroundings::RunSurroundings(const RunOptions& options)
    : environment_(options.transportFolder),
      temporaryRoot_(TemporaryRootUnlessNamed(options)),
      root_(temporaryRoot_ ? temporaryRoot_->path().string() : options.root),
      sandbox_(root_)
{
    if (!options.libraryFolder.empty()) platform::PrependLibraryFolder(options.libraryFolder);
    endpointOptions_.log.maxMessages = options.maxMessages;
    endpointOptions_.log.maxBytes = static_cast<std::size_t>(options.maxLogMemoryMiB * 1024 * 1024);
    endpointOptions_.blockBytesLimit = options.maxBlockMemoryMiB * 1024 * 1024;
    endpointOptions_.maxConnections = options.maxConnections;
}

}  // namespace vemo::tools
