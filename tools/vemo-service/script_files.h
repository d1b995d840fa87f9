// The files a test script sets up in its file root ([[service.file]]), so
// that a test carries its own fixture.
#ifndef VEMO_TOOLS_SCRIPT_FILES_H
#define VEMO_TOOLS_SCRIPT_FILES_H

#include <toml.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vemo::tools {

// True when path names a place inside the root: relative, not empty, with
// no ".." part; else false with why.
bool IsScriptFilePath(const std::string& path, std::string& why);

// Decodes standard base64 (with or without padding, whitespace ignored);
// false for anything else.
bool DecodeBase64(const std::string& text, std::vector<std::uint8_t>& bytes);

// Writes each [[service.file]] of the script (checked before) into root,
// making the folders on the way; empty, or why a file could not be made.
std::string MakeScriptFiles(const toml::value& script, const std::string& root);

}  // namespace vemo::tools

#endif
