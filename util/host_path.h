#pragma once

#include <optional>
#include <string>
#include <string_view>

// Host paths as text, without <filesystem>: the tools that use these start
// over and over, and <filesystem> brings the streams and locales with it,
// a larger image and more of it to touch at every start.

namespace util {

// The path with "." and "NAME/.." taken out and each run of slashes made
// one, as std::filesystem::path::lexically_normal() gives it on POSIX:
// "a/./b//../c/" is "a/c/", "/../x" is "/x", "a/.." is ".".
std::string lexically_normal(std::string_view path);

// The path as an absolute one: a relative path is put after the working
// directory. Nothing when the working directory cannot be found.
std::optional<std::string> absolute_path(std::string_view path);

// The working directory; nothing when the host cannot tell.
std::optional<std::string> working_directory();

}  // namespace util
