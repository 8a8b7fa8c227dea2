// Index files: page 0, the stored key definition and the tree operations
// under their historical names.
#include "engine/storage/index_file.h"

#include <cstring>
#include <string>

#include "engine/foundation/bplus_tree.h"
#include "engine/foundation/btree.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/short_copy.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/index_names.h"
#include "engine/foundation/vaz_messages.h"
#include "platform/os/errors.h"

namespace vaz {

namespace {

// Keeps one index in its own file, with the key definition and the entry count on page 0 behind
// the tree's header and the entries in a B-tree or B+ tree. NewStorage or Open sets up the
// storage, the page site for page 0 and the tree, and entry operations need that to have
// succeeded. Most of them run through Guard, which turns exceptions into negative codes. Inserts
// and deletes change the tree first and then the count on page 0, so the two stay in step. Close
// drops the definition together with the tree.
constexpr int32_t kPageZeroSize = 4096;
constexpr int16_t kErrIndexFileExists = 22;

// Before version 4 the definition is stored as a fixed TVazSortVector, which limits the number of
// levels.
int32_t MaxLevels(uint16_t version) { return version < 4 ? kVectorLevels : kMaxSortLevels; }

}  // namespace

TVazIndexFile::TVazIndexFile(TVazServices* services, uint16_t version, std::unique_ptr<TVazClientStorage> storage)
    : FServices(services), FVersion(version), FStorage(std::move(storage)) {}

// Gives a second index file object its own definition and a clone of the tree, working on the
// storage passed in. The page site, the open flag, the header offsets and the work buffers are not
// carried over.
std::unique_ptr<TVazIndexFile> TVazIndexFile::CreateCopy(const TVazIndexFile& index_file,
                                                         std::unique_ptr<TVazClientStorage> storage) {
  auto copy = std::make_unique<TVazIndexFile>(index_file.FServices, index_file.FVersion, std::move(storage));
  if (index_file.FIndexDef) copy->FIndexDef = std::make_unique<TVazSortDef>(*index_file.FIndexDef);
  // The clone gets the copy's storage; the tree keeps a raw pointer, which must not depend on the
  // lifetime of the source object.
  if (index_file.BTree) copy->BTree = index_file.BTree->Clone(copy->FStorage.get());
  copy->FName = index_file.FName;
  copy->FFileName = index_file.FFileName;
  copy->FReadOnly = index_file.FReadOnly;
  copy->FExclusive = index_file.FExclusive;
  copy->FKind = index_file.FKind;
  copy->FCompareFunction = index_file.FCompareFunction;
  copy->FPrepareLess = index_file.FPrepareLess;
  copy->FRecordNumberTieBreak = index_file.FRecordNumberTieBreak;
  copy->FOnError = index_file.FOnError;
  copy->FEncryption = index_file.FEncryption;
  copy->FIsPrimary = index_file.FIsPrimary;
  return copy;
}

std::unique_ptr<TVazTreeBase> TVazIndexFile::MakeBPlusTree(uint16_t version, const TVglFun& compare) {
  // The tree's header starts at byte 6, after the 4-byte magic number and the 2-byte version that
  // NewStorage writes.
  auto tree = std::make_unique<TVazBPlusTree>(FStorage.get(), version, 6, compare);
  // The steps hand the tree a copy of IndSize bytes (CopyGiven) and as
  // much room for the answer.
  tree->SetItemsHoldAnswerSize(true);
  if (FRecordNumberTieBreak) tree->SetDistinctPrefix(sizeof(int32_t));
  tree->SetPrepareLess(FPrepareLess);
  return tree;
}

// The offset is 0 for files before version 4, which begin directly with the tree's header, and 6
// for files with a magic number and version in front.
std::unique_ptr<TVazTreeBase> TVazIndexFile::MakeBTree(uint16_t version, uint16_t offset) {
  auto tree = std::make_unique<TVazBTree>(FStorage.get(), version, offset, FCompareFunction);
  if (FRecordNumberTieBreak) tree->SetDistinctPrefix(sizeof(int32_t));
  tree->SetPrepareLess(FPrepareLess);
  return tree;
}

TVazIndexFile::~TVazIndexFile() {
  if (IsOpen) Close();
  // The tree and the page site work on the storage, so both are released here, before the members
  // are destroyed.
  BTree.reset();
  FPageSite.reset();
}

// Tells the error handler, if one is set, and returns the code negated, so Report(90, ...) gives
// -90.
int16_t TVazIndexFile::Report(int16_t code, const std::u16string& argument) {
  if (FOnError) FOnError(code, FormatArgs{FormatArg(argument)});
  return static_cast<int16_t>(-code);
}

// Runs a step only on an open index and turns any standard exception into the given code. The
// exception's own text is lost on the way; a caller sees only the code and the index name.
template <typename F>
int16_t TVazIndexFile::Guard(int16_t code, F&& step) {
  try {
    if (!BTree || !IsOpen) throw Exception(std::string("The index is not open"));
    return static_cast<int16_t>(step());
  } catch (const std::exception&) {
    return Report(code, FName);
  }
}

// ---- definition and page 0 -------------------------------------------------------

int16_t TVazIndexFile::SetIndexDefinition(std::unique_ptr<TVazSortDef> index_def) {
  // A refused definition leaves the present one in place. Null is accepted and simply clears it.
  if (index_def && index_def->LevelCount > MaxLevels(FVersion)) return Report(61, FName);
  FIndexDef = std::move(index_def);
  return 0;
}

int32_t TVazIndexFile::CalcPageSizeForCapacity(int32_t capacity) const {
  return TVazBTree::CalcPageSizeFor(FVersion, static_cast<uint16_t>(IndSize()), capacity);
}

// Finds the fixed fields behind the tree's header, so the tree must have been created or opened
// first. In older files the count takes bytes h + 51 to h + 54, right before the key size at h +
// 55.
void TVazIndexFile::CalcHeaderOffsets() {
  const int32_t h = BTree->Offset() + BTree->HeaderSize();
  if (FVersion >= 4) {
    FItemCountOffset = h;
    FIsUniqueOffset = h + 4;
  } else {
    FIsUniqueOffset = h + 50;
    FItemCountOffset = h + 51;
  }
}

// Writes the definition behind the tree's header. ReadIndexDef relies on exactly this layout, so
// the two must change together.
void TVazIndexFile::WriteIndexDef() {
  TVazStoragePageSite& p = *FPageSite;
  const int32_t h = BTree->Offset() + BTree->HeaderSize();
  const TVazSortDef& def = *FIndexDef;
  if (FVersion <= 3) {
    TVazSortVector vector{};
    def.GetVectorData(vector);
    p.CopyFrom(vector.data(), 0, h, kSortVectorSize);
    p.WriteInt32(h + 55, def.Size());
  } else {
    p.WriteInt8(h + 5, def.IsCalculated ? 1 : 0);
    p.WriteInt8(h + 6, def.IsUnique ? 1 : 0);
    p.WriteInt16(h + 7, def.LevelCount);
    // Levels start at h + 9 and take 5 bytes each: field, length and type. With two levels the key
    // size follows at h + 19.
    int32_t at = h + 9;
    if (def.IsCalculated) {
      // A calculation that is present supplies the text in the form for this version; the plain
      // source serves only when none is attached.
      const std::u16string text =
          def.Calculation() != nullptr ? TVazServices::GetCalculationDef(*def.Calculation(), FVersion) : def.Source();
      p.WriteInt8(at, static_cast<int8_t>(def.Items[0].KeyType));
      p.WriteInt16(at + 1, def.Items[0].Length);
      p.WriteWPWideString(at + 3, text);
      // Counts 1 byte of type, 2 of key length, 2 of text length and 2 per character. A text of 3
      // characters takes 11 bytes.
      at += 5 + 2 * static_cast<int32_t>(text.size());
    } else {
      for (int32_t i = 0; i < def.LevelCount; ++i) {
        const TVazSortItem& item = def.Items[static_cast<size_t>(i)];
        // EncodeStoredField is given the whole item, so the stored word must be read back with
        // DecodeStoredField and not as a plain field number.
        p.WriteInt16(at, static_cast<int16_t>(EncodeStoredField(item)));
        p.WriteInt16(at + 2, item.Length);
        p.WriteInt8(at + 4, static_cast<int8_t>(item.KeyType));
        at += 5;
      }
    }
    p.WriteInt16(at, static_cast<int16_t>(def.Size()));
  }
  p.Modify();
}

// Fills FIndexDef from page 0. The counts and lengths come from the file, so from version 4 on
// they are checked before they are used as an index or an offset.
void TVazIndexFile::ReadIndexDef() {
  TVazStoragePageSite& p = *FPageSite;
  const int32_t h = BTree->Offset() + BTree->HeaderSize();
  TVazSortDef& def = *FIndexDef;
  if (FVersion <= 3) {
    TVazSortVector vector{};
    p.CopyTo(h, vector.data(), 0, kSortVectorSize);
    def.SetVectorData(
        vector, [this](const std::u16string& source, int16_t level) { return FServices->CreateCalculation(source, level); },
        static_cast<int16_t>(FVersion));
    // Reads two bytes of the field that was written as an Int32, and takes them as unsigned so
    // that a size above 32767 does not turn negative.
    def.SetSize(static_cast<uint16_t>(p.ReadInt16(h + 55)));
    return;
  }
  const int16_t levels = p.ReadInt16(h + 7);
  // Must come before LevelCount is set and Items is indexed in the loop below.
  if (levels < 0 || levels > kMaxSortLevels) throw Exception(std::string("Index definition out of range"));
  def.IsCalculated = p.ReadInt8(h + 5) != 0;
  def.IsUnique = p.ReadInt8(h + 6) != 0;
  def.LevelCount = levels;
  int32_t at = h + 9;
  const int32_t limit = p.PageSize();
  if (def.IsCalculated) {
    def.Items[0].KeyType = static_cast<uint8_t>(p.ReadInt8(at));
    def.Items[0].Length = p.ReadInt16(at + 1);
    const auto len = static_cast<uint16_t>(p.ReadInt16(at + 3));
    // The last 2 bytes in the sum are the key size behind the text. A length of 3 needs 5 + 6 + 2
    // = 13 bytes from here to the end of the page. The length is read as unsigned, so it cannot
    // slip under the limit as a negative number.
    if (at + 5 + 2 * int32_t{len} + 2 > limit) throw Exception(std::string("Index definition out of range"));
    const std::u16string text = p.ReadWPWideString(at + 3);
    def.SetCalculation(FServices->CreateCalculation(text, static_cast<int16_t>(FVersion)));
    at += 5 + 2 * int32_t{len};
  } else {
    if (at + 5 * int32_t{levels} + 2 > limit) throw Exception(std::string("Index definition out of range"));
    for (int32_t i = 0; i < levels; ++i) {
      TVazSortItem& item = def.Items[static_cast<size_t>(i)];
      const auto field = static_cast<uint16_t>(p.ReadInt16(at));
      DecodeStoredField(field, item);
      item.Length = p.ReadInt16(at + 2);
      item.KeyType = static_cast<uint8_t>(p.ReadInt8(at + 4));
      at += 5;
    }
  }
  def.SetSize(p.ReadInt16(at));
}

// Gives 0 for an index that is not open, which a caller cannot tell from an empty one.
int32_t TVazIndexFile::ItemCount() {
  if (!IsOpen || !FPageSite) return 0;
  return FPageSite->ReadInt32(FItemCountOffset);
}

void TVazIndexFile::SetItemCount(int32_t value) {
  // An unchanged count is not written, so the page is not marked changed for nothing.
  if (FPageSite->ReadInt32(FItemCountOffset) == value) return;
  // The write marks the page changed.
  FPageSite->WriteInt32(FItemCountOffset, value);
}

// Reads and writes page 0 without a check of its own, so callers run it inside Guard or on an
// index known to be open.
void TVazIndexFile::AddToItemCount(int32_t delta) {
  if (delta == 0) return;
  FPageSite->WriteInt32(FItemCountOffset, FPageSite->ReadInt32(FItemCountOffset) + delta);
}

// ---- opening and creating ----------------------------------------------------------

int16_t TVazIndexFile::NewStorage(uint16_t version, int32_t page_size, bool only_new) {
  try {
    // Both the tree and page 0 need the definition. Close drops it, so SetIndexDefinition has to
    // be called again before a closed index is created anew.
    if (!FIndexDef) throw Exception(std::string("No index definition"));
    FStorage->SetName(FFileName);
    FStorage->SetPageSize(page_size);
    try {
      FStorage->NewStorage(only_new);
    } catch (const std::exception&) {
      // Fetched at once, before another file operation can replace the system's error code.
      const int32_t code = FStorage->FileSystem()->GetLastError();
      if (only_new && code == plat::os::kErrorFileExists) return Report(kErrIndexFileExists, FFileName);
      // A file the disk has no room for (or any other refusal the system
      // gives a reason for) is the file's write failure.
      if (code > 0 && FServices != nullptr) return FServices->SetLastError(FileWriteError(FFileName, code));
      // Without a system error code the failure goes to the outer catch, which cleans up and
      // reports code 4.
      throw;
    }
    FStorage->KeepInPreference();
    FPageSite = FStorage->CreatePageSite();
    FPageSite->InitPage(0);
    // Only variable-size keys from version 6 on use the B+ tree; all others use the B-tree with a
    // fixed item size.
    if (version > 5 && FIndexDef->IsVarSize) {
      FPageSite->WriteInt32(0, static_cast<int32_t>(kIndexFileMagicBPlus));
      FPageSite->WriteInt16(4, static_cast<int16_t>(FVersion));
      BTree = MakeBPlusTree(version, FCompareFunction);
    } else {
      uint16_t offset = 0;
      if (version > 3) {
        FPageSite->WriteInt32(0, static_cast<int32_t>(kIndexFileMagicBTree));
        FPageSite->WriteInt16(4, static_cast<int16_t>(FVersion));
        offset = 6;
      }
      BTree = MakeBTree(version, offset);
      // The item size has to be known before New lays out the tree for it.
      static_cast<TVazBTree&>(*BTree).SetItemSize(static_cast<uint16_t>(IndSize()));
    }
    FPageSite->Modify();
    // The order matters: New settles the tree's header, the offsets are counted from its end, and
    // the definition and count are written at those offsets.
    BTree->New(page_size, FIndexDef.get());
    CalcHeaderOffsets();
    WriteIndexDef();
    IsOpen = true;
    SetItemCount(0);
    IsLost = false;
  } catch (const std::exception& e) {
    IsOpen = false;
    // The tree and page site go before the storage is closed, because both work on it.
    BTree.reset();
    FPageSite.reset();
    if (FStorage->IsOpen()) FStorage->Close();
    // A write refused by the system is reported with its file and system error; everything else
    // becomes the general code 4.
    if (const auto* failed = dynamic_cast<const EVazPMWriteFailed*>(&e); failed != nullptr && FServices != nullptr)
      return FServices->SetLastError(FileWriteError(failed->FileName(), failed->SystemError()));
    return Report(4, FName);
  }
  return 0;
}

// Opens an existing file and rebuilds the tree and the definition from page 0. A failure leaves
// the object closed and marked as lost, with -37 for a missing file and -28 for one that cannot be
// read as an index.
int16_t TVazIndexFile::Open() {
  FStorage->SetName(FFileName);
  try {
    // A missing file is told by the open.
    try {
      FStorage->Open(FReadOnly, FExclusive);
    } catch (const EVazPMStorageNotFound&) {
      IsLost = true;
      return Report(37, FFileName);
    }
    FStorage->KeepInPreference();
    // The real page size stands in the tree's header, so page 0 is first read with 4096 bytes and
    // reloaded below if the tree reports another size.
    FStorage->SetPageSize(kPageZeroSize);
    FPageSite = FStorage->CreatePageSite();
    FPageSite->LoadPage(0);
    const auto magic = static_cast<uint32_t>(FPageSite->ReadInt32(0));
    const bool bplus = magic == kIndexFileMagicBPlus;
    if (bplus || magic == kIndexFileMagicBTree) {
      FVersion = static_cast<uint16_t>(FPageSite->ReadInt16(4));
      // Versions below 4 are written without a magic number, so a smaller value here cannot come
      // from a valid file.
      if (FVersion < 4 || FVersion > 6) throw Exception(std::string("Unknown index file version"));
    } else {
      // A file without a known magic number is opened as version 1, even if it was created as
      // version 2 or 3.
      FVersion = 1;
    }
    if (bplus)
      BTree = MakeBPlusTree(FVersion, FCompareFunction);
    else
      BTree = MakeBTree(FVersion, magic == kIndexFileMagicBTree ? 6 : 0);
    FIndexDef = std::make_unique<TVazSortDef>(FName);
    BTree->Open(FIndexDef.get());
    if (BTree->PageSize() != FStorage->PageSize()) {
      // The page is unloaded before the size changes and loaded again afterwards, so that
      // ReadIndexDef checks its limits against the true size.
      FPageSite->UnloadPage();
      FStorage->SetPageSize(BTree->PageSize());
      FPageSite->LoadPage(0);
    }
    CalcHeaderOffsets();
    ReadIndexDef();
    // Every search copies IndSize bytes: a size of nothing is no index.
    if (FIndexDef->Size() <= 0) throw Exception(std::string("Index entry size out of range"));
    // The flag is not stored on page 0 from version 4 on; it follows from the kind of tree.
    if (bplus) FIndexDef->IsVarSize = true;
    IsOpen = true;
  } catch (const std::exception&) {
    BTree.reset();
    FPageSite.reset();
    FIndexDef.reset();
    if (FStorage->IsOpen()) FStorage->Close();
    IsOpen = false;
    IsLost = true;
    return Report(28, FFileName);
  }
  return 0;
}

// Closes the tree while the storage is still open, then releases the page site, then closes the
// storage. The index counts as closed even when a step fails and -10 is returned. The parameter
// has no effect.
int16_t TVazIndexFile::Close(bool /*update*/) {
  int16_t r = 0;
  try {
    // The work buffers are sized for this definition's keys, so they go with it.
    for (auto& w : FWorkInfos) w.clear();
    FIndexDef.reset();
    if (BTree) BTree->Close();
    BTree.reset();
    FPageSite.reset();
    FStorage->Close();
  } catch (const std::exception&) {
    BTree.reset();
    FPageSite.reset();
    r = Report(10, FName);
  }
  IsOpen = false;
  return r;
}

// ---- entries -----------------------------------------------------------------------

int16_t TVazIndexFile::Add_Index(const void* item, uint16_t item_size, uint32_t found_mark) {
  return Guard(90, [&] {
    // A mark other than 0 tells the tree to insert at a place already found, which saves a second
    // search.
    if (found_mark != 0)
      BTree->InsertAtFound(item, item_size, found_mark);
    else
      BTree->Insert(item, item_size);
    // Reached only if the insert did not throw, so a failed entry is not counted.
    AddToItemCount(1);
    return 0;
  });
}

int16_t TVazIndexFile::Add_Indexes(const uint8_t* items, const uint16_t* sizes, int32_t count, size_t stride,
                                   int32_t& added) {
  added = 0;
  const int16_t r = Guard(90, [&] {
    BTree->InsertRun(items, sizes, count, stride, added);
    return 0;
  });
  // InsertRun reports through added how far it got, so after a failure the entries already in the
  // tree are still counted below.
  if (added == 0) return r;
  const int16_t counted = Guard(90, [&] {
    AddToItemCount(added);
    return 0;
  });
  // The insert's error comes first; a failure to count is returned only if the insert went well.
  return r < 0 ? r : counted;
}

int16_t TVazIndexFile::Loesche_Index(void* key) {
  return Guard(90, [&] {
    // A key that is not in the tree leaves the count alone, and the result is still 0.
    if (BTree->Delete(key)) AddToItemCount(-1);
    return 0;
  });
}

// Replaces one entry by another with a single count update at the end. Usually the delete and
// insert cancel out, -1 + 1 = 0, and the count on page 0 is not touched. If the old key was
// missing, the change is +1. The insert is tried even when the delete failed, and each step has
// its own result.
void TVazIndexFile::Move_Index(void* old_key, const void* item, uint16_t item_size, int16_t& deleted,
                               int16_t& added) {
  const bool held = BTree && IsOpen;
  if (held) BTree->HoldItemCount();
  int32_t change = 0;
  deleted = Guard(90, [&] {
    if (BTree->Delete(old_key)) --change;
    return 0;
  });
  added = Guard(90, [&] {
    BTree->Insert(item, item_size);
    ++change;
    return 0;
  });
  if (!held) return;
  const int16_t counted = Guard(90, [&] {
    BTree->ReleaseItemCount();
    AddToItemCount(change);
    return 0;
  });
  // A failed count update is told through added, unless the insert already has an error there.
  if (added == 0) added = counted;
}

// The trees search with one buffer and write the result into another: the
// key is copied first so that both may be the caller's.
const uint8_t* TVazIndexFile::CopyGiven(const void* key) {
  // All callers share this one buffer, so the returned pointer holds its content only until the
  // next call. The buffer grows when needed and never shrinks here.
  const auto size = static_cast<size_t>(IndSize());
  if (FGiven.size() < size) FGiven.resize(size);
  CopyShort(FGiven.data(), key, size);
  return FGiven.data();
}

int16_t TVazIndexFile::Suche_Index(void* key) { return Suche_Index(key, TVglPlainLess{}); }

int16_t TVazIndexFile::Suche_Index(void* key, TVglPlainLess ready) {
  // The key is both input and output: the entry found is written over it, so it needs room for
  // IndSize() bytes even if the search key is shorter in meaning.
  return Guard(91, [&] { return BTree->FindReady(CopyGiven(key), key, static_cast<uint16_t>(IndSize()), ready); });
}

// With separate buffers for the key and the answer no copy is needed, and the key stays unchanged.
int16_t TVazIndexFile::Suche_Index(const void* key, void* found) {
  return Guard(91, [&] { return BTree->Find(key, found, static_cast<uint16_t>(IndSize())); });
}

int16_t TVazIndexFile::Erster_Index(void* key) {
  return Guard(91, [&] { return BTree->FindFirst(key, static_cast<uint16_t>(IndSize())); });
}

int16_t TVazIndexFile::Letzter_Index(void* key) {
  return Guard(91, [&] { return BTree->FindLast(key, static_cast<uint16_t>(IndSize())); });
}

int16_t TVazIndexFile::Naechster_Index(void* key) {
  // This tree call works with one buffer for the key and the answer, so it does without CopyGiven,
  // unlike the step backwards.
  return Guard(91, [&] { return BTree->FindNextInPlace(key, static_cast<uint16_t>(IndSize())); });
}

int16_t TVazIndexFile::NextIndexRunsWhile(void* key, const TVglRunVisit& visit) {
  return Guard(91, [&] { return BTree->FindNextRunsWhile(key, static_cast<uint16_t>(IndSize()), visit); });
}

int16_t TVazIndexFile::Vorheriger_Index(void* key) {
  return Guard(91, [&] { return BTree->FindPrev(CopyGiven(key), key, static_cast<uint16_t>(IndSize())); });
}

// The count is reset only after the tree has been cleared; if Clear throws, the old count stays.
int16_t TVazIndexFile::Clear_Index() {
  return Guard(90, [&] {
    BTree->Clear();
    SetItemCount(0);
    return 0;
  });
}

int16_t TVazIndexFile::BulkInsert(TObject* param, int32_t count, const TVazGetIndexItemFunction& get_item,
                                  TVazProgressFunc progress) {
  // Does not use Guard, so that an engine error raised by get_item keeps its own code through
  // SetLastError. Other standard exceptions become code 52 with their text.
  try {
    if (!BTree || !IsOpen) throw EVazEngine(90, FName);
    if (progress != nullptr) progress(0, count);
    // Items in order go mostly after every entry: the tree takes them a
    // run at a time, its quick way. A run ends at every thousandth entry,
    // where progress is told.
    constexpr int32_t kProgressStep = 1000;
    const size_t stride = static_cast<size_t>(IndSize());
    // Room for a full run: keys of 20 bytes need 20000 bytes.
    std::vector<uint8_t> run(stride * kProgressStep);
    std::vector<uint16_t> sizes(kProgressStep);
    int32_t in_run = 0;
    // Set by get_item for each entry. It is declared outside the loop, so it keeps its last value
    // if the callback does not touch it.
    bool ordered = false;
    // The header's entry count is written once, when the inserts end (a
    // failure too counts the entries the tree took), not for every entry:
    // nothing reads it in between.
    struct TCountOnExit {
      TVazIndexFile& File;
      const int32_t Start;
      int32_t Done = 0;
      ~TCountOnExit() {
        // Destructors are noexcept by default, so an exception leaving this one would end the
        // program.
        try {
          if (Done > 0) File.SetItemCount(Start + Done);
        } catch (...) {
          // A failure on the way out leaves the one already reported.
        }
      }
    } counted{*this, ItemCount()};
    int32_t& done = counted.Done;
    const auto insert_run = [&] {
      int32_t inserted = 0;
      try {
        BTree->InsertLastRun(run.data(), sizes.data(), in_run, stride, inserted);
      } catch (...) {
        // Entries that went in before the failure are added to the count before the exception
        // travels on.
        done += inserted;
        throw;
      }
      done += inserted;
      in_run = 0;
    };
    const auto told = [&] {
      if (done % kProgressStep == 0 && progress != nullptr) progress(done, count);
    };
    for (;;) {
      // The callback writes straight into the next free slot. A run is inserted at the latest when
      // it holds 1000 entries, so the slot index never exceeds 999.
      uint8_t* item = run.data() + stride * static_cast<size_t>(in_run);
      uint16_t item_size = static_cast<uint16_t>(stride);
      // The entries handed out before a failure go in, as one by one.
      bool got = false;
      try {
        got = get_item(param, item, item_size, ordered);
        // The entry lies in our buffer: a larger size would read past it.
        if (got && item_size > stride) throw EVazEngine(4, FName);
      } catch (...) {
        // Inserts the pending run before the error goes on, so entries already handed out are not
        // lost.
        if (in_run > 0) insert_run();
        throw;
      }
      if (!got) break;
      if (ordered) {
        sizes[static_cast<size_t>(in_run++)] = item_size;
        // Runs end where the total is a multiple of 1000, not at a fixed length. After 250 single
        // inserts the next run ends at 750 entries.
        if ((done + in_run) % kProgressStep != 0) continue;
        insert_run();
      } else {
        // The entry goes in after the run before it, from behind the run,
        // where the run's insert leaves it as it is.
        if (in_run > 0) insert_run();
        BTree->Insert(item, item_size);
        ++done;
      }
      // Reached after a finished run or a single insert, never while a run is still being filled.
      told();
    }
    // The last run is usually shorter than the step and would otherwise be left out.
    if (in_run > 0) insert_run();
    if (progress != nullptr) progress(count, count);
  } catch (const EVazEngine& e) {
    return FServices->SetLastError(e);
  } catch (const std::exception& e) {
    return FServices->SetLastError(52, FormatArgs{FormatArg(Utf8ToUtf16(e.what()))});
  }
  return 0;
}

int16_t TVazIndexFile::Flush() {
  // A read-only index has no changes to write, so this succeeds even when the index is not open.
  if (FReadOnly) return 0;
  return Guard(90, [&] {
    BTree->Flush();
    return 0;
  });
}

void TVazIndexFile::ReserveFlushRoom() {
  if (!FReadOnly && FStorage != nullptr && FStorage->IsOpen()) FStorage->ReserveFlushRoom(false);
}

// Does nothing without a tree. Exceptions are not turned into codes here, unlike in the entry
// operations.
void TVazIndexFile::Undo() {
  if (BTree) BTree->Undo();
}

void TVazIndexFile::Update() {
  if (BTree) BTree->Update();
}

void TVazIndexFile::UpdateDir() { FStorage->UpdateDir(); }

// ---- other -------------------------------------------------------------------------

uint8_t* TVazIndexFile::GetWorkInfo(int32_t index) {
  // An index out of range throws std::out_of_range. The buffer is zeroed only when it has to grow;
  // otherwise it still holds what the last user left. The pointer is good until the buffer grows
  // or the index is closed.
  auto& buffer = FWorkInfos.at(static_cast<size_t>(index));
  if (buffer.size() < static_cast<size_t>(IndSize())) buffer.assign(static_cast<size_t>(IndSize()), 0);
  return buffer.data();
}

// The caller owns the buffer, which make_unique fills with zeros.
std::unique_ptr<uint8_t[]> TVazIndexFile::CreateLongIndexInfo() const {
  return std::make_unique<uint8_t[]>(static_cast<size_t>(IndSize()));
}

bool TVazIndexFile::IsSameName(const std::u16string& name) const {
  // Asked for every index of a relation on each look-up by name: the name
  // is read in place.
  std::u16string_view bare = name;
  for (const std::u16string_view ext : {std::u16string_view(u".ind"), std::u16string_view(u".vazi")}) {
    // The length test comes first, because the subtraction would wrap around for a name shorter
    // than the extension.
    if (bare.size() >= ext.size() && CollateCompareText(bare.substr(bare.size() - ext.size()), ext) == 0) {
      bare.remove_suffix(ext.size());
      // One extension at most is removed: "A.ind.ind" is compared as "A.ind".
      break;
    }
  }
  return CollateCompareText(bare, FName) == 0;
}

// A primary index is always unique as well. The mark is set even when no definition is present
// yet, in which case SetUnique changes nothing.
void TVazIndexFile::SetPrimary() {
  FIsPrimary = true;
  SetUnique();
}

void TVazIndexFile::SetUnique() {
  // Changes the definition in memory only; page 0 is not written here.
  if (FIndexDef) FIndexDef->IsUnique = true;
}

bool TVazIndexFile::IsAutomatic() const {
  return FKind == tikAdl || FKind == tikConstraint;
}

}  // namespace vaz
