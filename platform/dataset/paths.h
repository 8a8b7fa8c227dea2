// Relative and absolute file names. Both "\" and "/" separate folders; the
// results use "/".
#pragma once

#include <string>

namespace plat::dataset {

// `dest` relative to the folder `base_dir` ("../x/y" style); `dest` itself
// when it is relative already.
std::string ExtractRelativePath(const std::string& base_dir, const std::string& dest);
// `name` resolved against the folder `base_dir`, with "." and ".." parts
// removed; an absolute `name` is only normalised.
std::string ExpandFileNameRelative(const std::string& base_dir, const std::string& name);

}  // namespace plat::dataset
