// What the page cache read from the files and wrote to them during a piece
// of work, by file: the tiles missed per operation tell whether a look-up
// reads the least its tree and record layout allow, or more.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "engine/foundation/page_manager.h"
#include "engine/foundation/utf_text.h"

namespace bench_support {

// The traffic of every open storage, by the file's name within its folder.
struct FileTraffic {
  vaz::TVazStorageTraffic Moved;
  int64_t Bytes = 0;  // the file's length in tiles, as bytes
};
using TrafficByFile = std::map<std::string, FileTraffic>;

inline TrafficByFile TakeTraffic() {
  TrafficByFile by_file;
  vaz::TVazPageManager& pm = vaz::GetPageManager();
  vaz::TVazPageManagerLock lock(pm);
  for (int32_t hdl = 1; hdl <= pm.StorageSlotCount(); ++hdl) {
    const vaz::TVazStorage* st = pm.Storage(hdl);
    if (st == nullptr) continue;
    std::string name = vaz::Utf16ToUtf8(st->Name());
    name = name.substr(name.find_last_of("/\\") + 1);
    by_file[name] = {st->Traffic(), int64_t{st->TileCount()} * st->TileSize()};
  }
  return by_file;
}

// Prints, for each file that moved tiles between two takes, the reads and
// the tiles read and written per operation.
inline void PrintTraffic(const std::string& label, const TrafficByFile& before, const TrafficByFile& after,
                         double operations) {
  for (const auto& [name, file] : after) {
    const vaz::TVazStorageTraffic& now = file.Moved;
    vaz::TVazStorageTraffic was;
    if (auto it = before.find(name); it != before.end()) was = it->second.Moved;
    const int64_t reads = now.Reads - was.Reads, tiles_read = now.TilesRead - was.TilesRead;
    const int64_t writes = now.Writes - was.Writes, tiles_written = now.TilesWritten - was.TilesWritten;
    if (reads == 0 && writes == 0) continue;
    std::printf("traffic %s %s (%.1f MB): reads/op %.3f tiles read/op %.3f writes/op %.3f tiles written/op %.3f\n",
                label.c_str(), name.c_str(), static_cast<double>(file.Bytes) / (1024.0 * 1024.0),
                static_cast<double>(reads) / operations,
                static_cast<double>(tiles_read) / operations, static_cast<double>(writes) / operations,
                static_cast<double>(tiles_written) / operations);
  }
}

}  // namespace bench_support
