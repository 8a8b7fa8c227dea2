// Upkeep of a container: exporting inner files to the operating system,
// compressing the container into a new file without free tiles, and the
// consistency check of its chains and directory entries.
#include <algorithm>
#include <memory>

#include "engine/foundation/compound_file.h"
#include "engine/foundation/compound_file_impl.h"
#include "engine/foundation/format_text.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/text_conversion.h"

namespace vaz {

namespace {

// The name with `tag` put before its extension (db.vazd gives db.tmp.vazd).
std::u16string WithTag(const std::u16string& name, const std::u16string& tag) {
  size_t dot = name.find_last_of(u'.');
  size_t slash = name.find_last_of(u"\\/");
  // A dot in front of the last separator belongs to a directory: a.b/db becomes a.b/db.tmp, with
  // the tag at the end.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) {
    return name + tag;
  }
  return name.substr(0, dot) + tag + name.substr(dot);
}

}  // namespace

// ---- Export ---------------------------------------------------------------------

void TvwCompoundFileIntf::ExportFile(const std::u16string& FilePath,
                                     const std::u16string& Target) {
  CheckOpen();
  // This read bracket is held until return. It is declared before the helper objects below, so the
  // target is closed and the file unloaded before the bracket ends.
  Bracket b(*FCompoundFileImpl, FClientHdl, false);
  if (!b.granted()) RaiseCompoundInOut("Sharing violation in export", {}, 32);
  TvwCompoundFileImpl& impl = *FCompoundFileImpl;
  TvwVirtualFile* file = impl.Lookup(FilePath);
  if (file == nullptr || file->IsDirectory()) RaiseCompoundInOut("File %s not found.", {FilePath}, 2);
  struct Forget {
    TvwCompoundFileImpl& impl;
    TvwVirtualFile* file;
    ~Forget() {
      // An exception that left this destructor would end the program, so errors from unloading are
      // swallowed. A file that is still referenced stays loaded.
      try {
        if (impl.IsLoaded(file) && file->FRefCount == 0) impl.Unload(file);
      } catch (...) {
      }
    }
  } forget{impl, file};
  // The tiles are read from the container: changes still in the cache go
  // there first (the process holds the write lock while it has any).
  if (file->Dirty()) file->Commit(false);
  TvwFileSystem& host = impl.Host();
  TvwFileHandle out = host.CreateFile(Target);
  if (out < 0) RaiseCompoundInOut("Cannot create file %s.", {Target}, host.GetLastError());
  struct Closer {
    TvwFileSystem& host;
    TvwFileHandle handle;
    ~Closer() { host.CloseFile(handle); }
  } closer{host, out};
  std::vector<uint8_t> tile(kCompoundTileSize);
  int64_t size = file->Size();
  int32_t t = file->StartPageNo();
  for (int64_t pos = 0; pos < size && t >= 0; pos += kCompoundTileSize) {
    impl.ReadTileDirect(t, tile.data());
    // The last tile is written only up to the size: a file of one tile plus 10 bytes gives a full
    // write and one of 10 bytes. For an empty file the target is created and the loop is skipped.
    auto n = static_cast<int32_t>(std::min<int64_t>(kCompoundTileSize, size - pos));
    if (host.FileWrite(out, pos, tile.data(), n) != n) {
      RaiseCompoundInOut("Cannot write file \"%s\".", {Target}, host.GetLastError());
    }
    t = impl.Entry(t);
  }
}

void TvwCompoundFileIntf::ExportFiles(const std::u16string& Mask, const std::u16string& DirName,
                                      bool /*Recurse*/) {
  CheckOpen();
  // ExportFile opens its own bracket for the same client, which nests in this one and so is
  // granted at once. Holding the outer one keeps the directory unchanged between files.
  Bracket b(*FCompoundFileImpl, FClientHdl, false);
  if (!b.granted()) RaiseCompoundInOut("Sharing violation in export", {}, 32);
  std::u16string dir_path;
  std::u16string pattern;
  SplitCompoundPath(Mask, dir_path, pattern);
  TvwVirtualDirectory* dir = FCompoundFileImpl->FindDirectory(dir_path);
  if (dir == nullptr) RaiseCompoundInOut("Directory \"%s\" not found.", {dir_path}, 3);
  std::string wanted = CompoundEntryName(pattern);
  for (int32_t i = dir->FindEntry(wanted, 0, true); i >= 0; i = dir->FindEntry(wanted, i + 1, true)) {
    TvwDirEntry e = dir->ReadEntry(i);
    if (e.IsDirectory()) continue;
    std::u16string name = AnsiToWide(e.Name);
    // DirName is put directly before the name, so it must end in a separator: out/ gives
    // out/a.txt, but out gives outa.txt.
    ExportFile(dir_path + u"\\" + name, DirName + name);
  }
}

// ---- Compression --------------------------------------------------------------------

void TvwCompoundFileIntf::Compress() {
  CheckWritable();
  if (HasOpenFiles()) throw EdwCompoundFileError("Cannot compress with open files.");
  std::unique_ptr<TvwOSFileSystem> own;
  TvwFileSystem* host = FHost;
  if (host == nullptr) {
    own = std::make_unique<TvwOSFileSystem>();
    host = own.get();
  }
  std::u16string temp_name = WithTag(FFileName, u".tmp");
  std::u16string backup_name = WithTag(FFileName, u".bak");
  bool created = false;
  try {
    {
      TvwCompoundFileIntf fresh(FHost);
      fresh.SetPhysicallyExclusive(true);
      fresh.SetFileName(temp_name);
      fresh.NewFile();
      // Set only after NewFile has returned, so a failure before that leaves a file of the
      // temporary name untouched.
      created = true;
      fresh.Open();
      try {
        fresh.CopyFrom(*this, u"\\", u"\\");
      } catch (...) {
        fresh.Close();
        throw;
      }
      fresh.Close();
    }
    // The result is ignored because there may be no earlier backup.
    host->DeleteFile(backup_name);
    // This object closes its handle before the files change names; if a rename fails, Open brings
    // it back on the original file.
    Close();
    if (!host->RenameFile(FFileName, backup_name)) {
      Open();
      throw EdwCompoundFileError(FormatTextOrTemplate(
          "Cannot rename compound file \"%s\".", {backup_name}));
    }
    if (!host->RenameFile(temp_name, FFileName)) {
      // The original gets its own name back first, because Open uses FFileName.
      host->RenameFile(backup_name, FFileName);
      Open();
      throw EdwCompoundFileError(
          FormatTextOrTemplate("Cannot rename compound file \"%s\".", {FFileName}));
    }
    Open();
  } catch (...) {
    if (created) host->DeleteFile(temp_name);
    throw;
  }
}

// ---- The consistency check ------------------------------------------------------------

int32_t TvwCompoundFileIntf::PerformCheck(const TvwCompoundFileDefectEvent& OnCompoundFileDefect) {
  if (IsOpen()) {
    RaiseCompoundInOut("Compound file %s must not be open in order to perform check.", {FFileName});
  }
  // Exclusive: nobody else may have the container open meanwhile.
  TvwCompoundFileImpl impl(FFileName, true, true, FHost);
  int32_t client = impl.RegisterClient();
  impl.Open(client);
  int32_t defects = 0;
  try {
    // The result needs no test: with a single client and an exclusive open, nothing can refuse the
    // bracket, so the call succeeds or throws.
    impl.BeginRead(client);
    try {
      defects = impl.Check(OnCompoundFileDefect);
    } catch (...) {
      impl.EndRead(client);
      throw;
    }
    impl.EndRead(client);
  } catch (...) {
    try {
      impl.Close();
    } catch (...) {
    }
    throw;
  }
  impl.Close();
  return defects;
}

int32_t TvwCompoundFileImpl::Check(const TvwCompoundFileDefectEvent& OnDefect) {
  constexpr int32_t kUnset = kCompoundNoTile;
  struct Rec {
    // Next and Prev link the tiles. Name and Size are filled in beforehand only where something
    // known starts, so an empty Name at the start of a chain means that nothing claims it.
    int32_t Next = kUnset;
    int32_t Prev = kUnset;
    std::u16string Name;
    int64_t Size = -1;
  };
  const int32_t n = TileCount();
  auto valid = [n](int32_t t) { return t >= 0 && t < n; };
  int32_t defects = 0;
  auto report = [&](const std::u16string& path, const std::u16string& msg) {
    ++defects;
    if (OnDefect) OnDefect(path, msg);
  };
  // Tile 0 holds the tile table and tile 1 the root directory, so fewer than two cannot be valid.
  if (n < 2) {
    report(u"<FAT>", u"Tile count is too small.");
    return defects;
  }
  // A damaged count must not size the records: the tile table lies within
  // the file.
  if (TileLimit() < n) {
    report(u"<FAT>", FormatTextOrTemplate(u"Tile count %d needs a tile table longer than the file (%d bytes).",
                                          {n, Host().GetFileSize(Handle())}));
    return defects;
  }
  std::vector<Rec> recs(static_cast<size_t>(n));
  recs[0].Name = u"<FAT>";
  // The table takes four bytes for each tile after its offset: 100 tiles need kCompoundTableOffset
  // plus 400 bytes.
  recs[0].Size = kCompoundTableOffset + int64_t{4} * n;
  recs[1].Name = u"\\";
  recs[1].Size = FRootDir->Size();
  int32_t free_head = FreeHead();
  if (valid(free_head)) {
    recs[static_cast<size_t>(free_head)].Name = u"<Free list>";
    recs[static_cast<size_t>(free_head)].Size = 0;
  }

  // The start tile of every entry gets the entry's path and size.
  std::vector<std::pair<TvwVirtualDirectory*, std::u16string>> dirs{{FRootDir, u"\\"}};
  // The list grows while it is walked, so directories are handled level by level. The limit of n
  // ends the walk when damaged directories lead back into each other.
  for (size_t d = 0; d < dirs.size() && d < static_cast<size_t>(n); ++d) {
    TvwVirtualDirectory* dir = dirs[d].first;
    // The path is copied, not referenced, because emplace_back below may move the vector's
    // elements.
    std::u16string path = dirs[d].second;
    const int32_t entries = dir->EntryCount();
    for (int32_t i = 0; i < entries; ++i) {
      TvwDirEntry e = dir->ReadEntry(i);
      if (e.Name.empty()) continue;
      std::u16string name = path + AnsiToWide(e.Name);
      if (valid(e.StartTile)) {
        Rec& r = recs[static_cast<size_t>(e.StartTile)];
        if (!r.Name.empty()) report(u"", u"Two directory entries use the same start page.");
        r.Name = name;
        r.Size = e.Size;
      }
      if (e.IsDirectory()) {
        dirs.emplace_back(static_cast<TvwVirtualDirectory*>(LoadEntry(*dir, i)), name + u"\\");
      }
    }
  }

  // Link the chains both ways.
  for (int32_t t = 0; t < n; ++t) {
    Rec& r = recs[static_cast<size_t>(t)];
    // A set Next means an earlier chain already passed through this tile.
    if (r.Next != kUnset) continue;
    r.Next = Entry(t);
    int32_t cur = t;
    while (valid(recs[static_cast<size_t>(cur)].Next)) {
      int32_t next = recs[static_cast<size_t>(cur)].Next;
      Rec& nr = recs[static_cast<size_t>(next)];
      // The first chain to reach a tile becomes its Prev. With 5 to 3 to 7, t = 3 links 7 first; t
      // = 5 later links 3 and stops at 7, which is already joined. A chain that returns to its
      // start stops as well, leaving that start without a Prev.
      if (nr.Prev != kUnset || next == t) break;
      nr.Prev = cur;
      nr.Next = Entry(next);
      cur = next;
    }
  }

  // The name of the chain that holds tile t: follow the links back to its
  // start.
  auto chain_name = [&](int32_t t) {
    // The step limit ends the walk if the links form a ring.
    for (int32_t steps = 0; steps < n && valid(recs[static_cast<size_t>(t)].Prev); ++steps) {
      t = recs[static_cast<size_t>(t)].Prev;
    }
    return recs[static_cast<size_t>(t)].Name;
  };

  int32_t unassigned = 0;
  for (int32_t t = 0; t < n; ++t) {
    Rec& r = recs[static_cast<size_t>(t)];
    if (r.Prev == kUnset) {
      if (r.Name.empty()) {
        r.Name = FormatTextOrTemplate(u"<UnassignedFile%d>", {++unassigned});
        report(r.Name, FormatTextOrTemplate(
                           u"Tile chain starting at tile no %d has no corresponding directory entry.",
                           {t}));
      }
      int64_t capacity = kCompoundTileSize;
      int32_t cur = t;
      for (int32_t steps = 0; steps < n && valid(recs[static_cast<size_t>(cur)].Next); ++steps) {
        int32_t next = recs[static_cast<size_t>(cur)].Next;
        // The links disagree when another chain reached the tile first, or when this chain runs
        // back into itself.
        if (recs[static_cast<size_t>(next)].Prev != cur) {
          report(r.Name, FormatTextOrTemplate(u"File shares tile %d with file %s.",
                                              {next, chain_name(next)}));
          break;
        }
        capacity += kCompoundTileSize;
        cur = next;
      }
      // The free list has no recorded size to compare with.
      if (t == free_head) continue;
      // The table never gives tiles back, so it may be longer than needed.
      bool too_long = t != 0 && r.Size <= capacity - kCompoundTileSize;
      // The size must need the last tile but no more: a chain of three tiles fits sizes above two
      // tiles and up to three. Exactly two tiles' worth is reported as too long.
      if (r.Size > capacity || too_long) {
        report(r.Name,
               FormatTextOrTemplate(u"File size is different for directory (%d) and FAT (%d).",
                                    {r.Size, capacity}));
      }
    } else if (!r.Name.empty()) {
      // This tile has both a predecessor and an entry of its own, so the entry points into the
      // middle of a chain.
      std::u16string holder = chain_name(t);
      report(r.Name, FormatTextOrTemplate(u"File starts within file %s.", {holder}));
    }
  }
  return defects;
}

}  // namespace vaz
