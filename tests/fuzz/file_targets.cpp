// Fuzz targets on files that are not a table's: the single-file container
// and the foreign formats read by import (delimited text, dBase data and
// memo files).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/compound_file.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/utf_text.h"
#include "engine/remote/dbase_table.h"
#include "engine/remote/plain_text_table.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/fakes/memory_file_system.h"

namespace quendaril::fuzz {

namespace {

using namespace vaz;
using testsupport::MemoryFileSystem;

constexpr char16_t kContainer[] = u"/fuzz/db.vazd";

TBytes Pattern(size_t n, uint8_t seed) {
  TBytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// Reads every file of every directory of the container in pieces, no
// further than the container has bytes (a damaged size may claim more).
// A damaged directory can name itself or its parent, and each name is found
// by a scan of its directory, so the walk visits at most `budget` entries in
// all: without that bound a small file of looping directories keeps the walk
// busy for seconds, which says nothing about the container.
void ReadContainerDir(TvwCompoundFileIntf& fs, const std::u16string& dir, int depth, int64_t limit,
                      int& budget) {
  std::vector<std::pair<std::u16string, bool>> entries;
  TvwFindFileRec rec;
  for (bool found = fs.FindFirstFile(dir + u"*", faAnyFile, rec); found && budget > 0;
       found = fs.FindNextFile(rec), --budget)
    entries.emplace_back(rec.Name, (rec.Attr & faDirectory) != 0);
  fs.FindFileClose(rec);
  for (const auto& [name, is_dir] : entries) {
    if (name == u"." || name == u"..") continue;
    if (is_dir) {
      if (depth < 4 && budget > 0) ReadContainerDir(fs, dir + name + u"\\", depth + 1, limit, budget);
      continue;
    }
    const TvwFileHandle h = fs.OpenFile(dir + name, fmOpenRead);
    if (h < 0) continue;
    std::vector<uint8_t> piece(4096);
    const int64_t size = fs.GetFileSize(h);
    for (int64_t at = 0; at < size && at <= limit; at += 4096)
      if (fs.FileRead(h, at, piece.data(), 4096) <= 0) break;
    fs.CloseFile(h);
  }
}

bool RunContainer(const uint8_t* data, size_t size) {
  MemoryFileSystem host(u"/fuzz");
  host.PutFile(kContainer, TBytes(data, data + size));
  try {
    TvwCompoundFileIntf fs(&host);
    fs.SetFileName(kContainer);
    fs.SetSharedAccess(true);
    // The check works on a container that is not open.
    const int32_t defects = fs.PerformCheck();
    fs.Open();
    int budget = 256;
    ReadContainerDir(fs, u"\\", 0, static_cast<int64_t>(size), budget);
    fs.Close();
    return defects == 0;
  } catch (const Exception&) {
    return false;
  }
}

std::vector<TBytes> ContainerSeeds() {
  MemoryFileSystem host(u"/fuzz");
  {
    TvwCompoundFileIntf fs(&host);
    fs.SetFileName(kContainer);
    fs.SetSharedAccess(true);
    fs.NewFile();
    fs.Open();
    fs.CreateDir(u"\\data");
    const std::pair<const char16_t*, TBytes> files[] = {
        {u"\\data\\t.vazt", Pattern(9000, 1)}, {u"\\data\\t!a.vazi", Pattern(100, 2)}, {u"top.vazm", Pattern(20000, 3)}};
    for (const auto& [name, bytes] : files) {
      const TvwFileHandle h = fs.CreateFile(name);
      if (h < 0) FuzzFinding("the seed container cannot be made");
      fs.FileWrite(h, 0, bytes.data(), static_cast<int32_t>(bytes.size()));
      fs.CloseFile(h);
    }
    fs.Close();
  }
  TBytes bytes;
  host.GetFile(kContainer, bytes);
  return {bytes};
}

// The dBase data file and its memo file, written by the export.
struct TDBaseFiles {
  TBytes Data;
  TBytes Memo;
};

const TDBaseFiles& DBaseSeedFiles() {
  static const TDBaseFiles* files = [] {
    MemoryFileSystem fs(u"/fuzz");
    TDBaseTable table(fs);
    table.SetTableName(u"/fuzz/d.dbf");
    const std::vector<TDbfSourceColumn> columns = {{u"Name", ctString, 12, 0, 0},
                                                   {u"Db", ctLongInt, 0, 0, 0},
                                                   {u"Ar", ctFloat, 0, 8, 2},
                                                   {u"Ok", ctBoolean, 0, 0, 0},
                                                   {u"Nap", ctDate, 0, 0, 0},
                                                   {u"Megj", ctMemo, 0, 0, 0}};
    table.CopyVazStructure(columns, static_cast<int32_t>(columns.size()));
    table.SetWriting(true);
    table.Open();
    for (int i = 0; i < 6; ++i) {
      table.Append();
      table.SetFieldString(0, u"nev" + Utf8ToUtf16(std::to_string(i)));
      table.SetFieldString(1, Utf8ToUtf16(std::to_string(i * 37)));
      table.SetFieldString(2, Utf8ToUtf16(std::to_string(i) + ".25"));
      table.SetFieldString(3, i % 2 ? u"True" : u"False");
      table.SetFieldString(4, u"31.12.2015");
      table.SetFieldString(5, std::u16string(static_cast<size_t>(i * 200), u'm'));
      table.Post();
    }
    table.Close();
    auto* out = new TDBaseFiles();
    fs.GetFile(u"/fuzz/d.dbf", out->Data);
    fs.GetFile(u"/fuzz/d.dbt", out->Memo);
    return out;
  }();
  return *files;
}

bool ReadDBase(const TBytes& data, const TBytes& memo) {
  MemoryFileSystem fs(u"/fuzz");
  fs.PutFile(u"/fuzz/d.dbf", data);
  fs.PutFile(u"/fuzz/d.dbt", memo);
  TDBaseTable table(fs);
  table.SetTableName(u"/fuzz/d.dbf");
  try {
    table.Open();
    // A record takes at least its flag byte: no more records than bytes.
    const size_t bound = data.size() + 2;
    size_t n = 0;
    for (table.First(); !table.Eof(); table.Next()) {
      if (++n > bound) FuzzFinding("the dBase read does not end");
      for (int32_t i = 0; i < table.ColumnCount(); ++i) table.GetFieldString(i);
    }
    table.Close();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool RunDBase(const uint8_t* data, size_t size) { return ReadDBase(TBytes(data, data + size), DBaseSeedFiles().Memo); }
bool RunDBaseMemo(const uint8_t* data, size_t size) {
  return ReadDBase(DBaseSeedFiles().Data, TBytes(data, data + size));
}
std::vector<TBytes> DBaseSeeds() { return {DBaseSeedFiles().Data}; }
std::vector<TBytes> DBaseMemoSeeds() { return {DBaseSeedFiles().Memo}; }

// The delimited text reader opens its file through the operating system:
// the bytes go to a file of this process in a memory-backed directory.
std::string TextFilePath() {
  static const std::string path = [] {
    const std::string dir = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    return dir + "/quendaril-fuzz-" + std::to_string(getpid()) + ".txt";
  }();
  return path;
}

bool RunText(const uint8_t* data, size_t size) {
  bool clean = true;
  const std::string path = TextFilePath();
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (bool column_row : {true, false}) {
    TPlainTextTable table;
    table.SetTableName(Utf8ToUtf16(path));
    table.SetColumnRow(column_row);
    try {
      table.Open();
      // A record takes at least one byte of the file.
      size_t n = 0;
      for (table.First(); !table.Eof(); table.Next()) {
        if (++n > size + 2) FuzzFinding("the text read does not end");
        for (int32_t i = 0; i < table.ColumnCount(); ++i) table.GetFieldString(i);
        table.Position();
      }
      table.Close();
    } catch (const Exception&) {
      clean = false;
    }
  }
  std::remove(path.c_str());
  return clean;
}

std::vector<TBytes> TextSeeds() {
  std::string text = "N,T,P\r\n";
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    text += n + ",\"say \"\"" + n + "\"\";\r\nnext\"," + (i % 3 == 0 ? "" : " pad " + n + " ") + "\r\n";
  }
  return {TBytes(text.begin(), text.end())};
}

}  // namespace

std::vector<TFuzzTarget> FileFuzzTargets() {
  return {{"container", &RunContainer, &ContainerSeeds},
          {"dbase", &RunDBase, &DBaseSeeds},
          {"dbase_memo", &RunDBaseMemo, &DBaseMemoSeeds},
          {"text", &RunText, &TextSeeds}};
}

}  // namespace quendaril::fuzz
