// Relative and absolute file names.
#include "platform/dataset/paths.h"

#include <vector>

namespace plat::dataset {

namespace {
// Works on path texts alone, without asking the file system. A path is split into parts, "." and
// ".." are resolved, and the parts are joined again with "/". Both public functions take base_dir
// as a folder, so its last part counts as one level.
bool IsAbsolute(const std::string& p) { return !p.empty() && (p[0] == '/' || p[0] == '\\'); }

// Empty parts are dropped, so doubled and trailing separators have no effect.
std::vector<std::string> Parts(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

std::vector<std::string> Normalise(const std::vector<std::string>& parts, bool absolute) {
  std::vector<std::string> out;
  for (const auto& p : parts) {
    if (p == ".") continue;
    if (p == "..") {
      // A ".." removes the part before it. With none left, a relative path keeps it and an
      // absolute one drops it: "a/../../b" gives "../b", "/a/../../b" gives "/b".
      if (!out.empty() && out.back() != "..")
        out.pop_back();
      else if (!absolute)
        out.push_back(p);
      continue;
    }
    out.push_back(p);
  }
  return out;
}

std::string Join(const std::vector<std::string>& parts, bool absolute) {
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}
}  // namespace

std::string ExtractRelativePath(const std::string& base_dir, const std::string& dest) {
  if (!IsAbsolute(dest) || !IsAbsolute(base_dir)) return dest;
  auto base = Normalise(Parts(base_dir), true);
  auto target = Normalise(Parts(dest), true);
  size_t common = 0;
  while (common < base.size() && common < target.size() && base[common] == target[common]) ++common;
  std::vector<std::string> rel;
  // One step up for each base part not shared: from "/data/app" to "/data/img/x.png" gives
  // "../img/x.png". Equal paths give an empty text.
  for (size_t i = common; i < base.size(); ++i) rel.push_back("..");
  for (size_t i = common; i < target.size(); ++i) rel.push_back(target[i]);
  return Join(rel, false);
}

std::string ExpandFileNameRelative(const std::string& base_dir, const std::string& name) {
  if (IsAbsolute(name)) return Join(Normalise(Parts(name), true), true);
  auto parts = Parts(base_dir);
  for (const auto& p : Parts(name)) parts.push_back(p);
  // A relative base gives a relative result.
  bool absolute = IsAbsolute(base_dir);
  return Join(Normalise(parts, absolute), absolute);
}

}  // namespace plat::dataset
