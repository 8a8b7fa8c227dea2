// An index file: one index of a table in a file of its own. Page 0 holds a
// magic and the level (C9 78 66 A6 for a B+-tree of variable-size keys,
// AF 37 E5 00 for a B-tree; neither below level 4), the tree's header, then
// the key definition and the item count. Entries are opaque byte strings
// ordered by the owner's compare function, which gets the address of the
// current definition as its parameter.
//
// Every operation turns a tree or storage failure into an engine code,
// reports it through OnError (code and one argument) and returns the
// negated code: 4 creating, 10 closing, 28 a file that is no index, 37 a
// missing file, 61 too many levels, 90 writing, 91 reading.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/client_storage.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/format_text.h"
#include "engine/foundation/services.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/tree_base.h"

namespace vaz {

// Declared with the index names; tikAdl (3) and tikConstraint (4) are the
// engine's automatic kinds.
enum TVazIndexKind : uint8_t;

inline constexpr uint32_t kIndexFileMagicBPlus = 0xA66678C9;
inline constexpr uint32_t kIndexFileMagicBTree = 0x00E537AF;

using TVazErrorFunction = std::function<int16_t(int16_t code, const FormatArgs& args)>;
using TVazProgressFunc = void (*)(int32_t achieved, int32_t total);
// Fills item (of IndSize bytes) and item_size with the next entry; false
// when there is none left. ordered: the entry is not less than any handed
// out before; such entries may wait in a run and go into the tree with
// those after them (by the time get_item hands out one not ordered, or
// returns false). An entry not ordered, and every one before it, is in the
// tree before get_item is called again.
using TVazGetIndexItemFunction =
    std::function<bool(TObject* param, void* item, uint16_t& item_size, bool& ordered)>;

class TVazIndexFile : public TObject {
 public:
  // Closed, without definition or tree; the storage (closed) is owned.
  TVazIndexFile(TVazServices* services, uint16_t version, std::unique_ptr<TVazClientStorage> storage);
  // A second object over storage with a copy of the definition and a clone
  // of the tree (not yet open), and the same name, file name and flags.
  static std::unique_ptr<TVazIndexFile> CreateCopy(const TVazIndexFile& index_file,
                                                   std::unique_ptr<TVazClientStorage> storage);
  ~TVazIndexFile() override;
  TVazIndexFile(const TVazIndexFile&) = delete;
  TVazIndexFile& operator=(const TVazIndexFile&) = delete;

  // -61 (reported) for more than 10 levels below level 4 or 256 from
  // level 4 on; else the definition is taken over and 0 returned.
  int16_t SetIndexDefinition(std::unique_ptr<TVazSortDef> index_def);
  int32_t CalcPageSizeForCapacity(int32_t capacity) const;
  // Creates the file FileName (error 4). With only_new a file of that name
  // that is there already (a link included) is left alone: error 22.
  int16_t NewStorage(uint16_t version, int32_t page_size, bool only_new = false);
  // Opens FileName (37 missing, 28 no index file) and reads the definition.
  int16_t Open();
  int16_t Close(bool update = false);

  // found_mark: FoundMark taken right after the Suche_Index of an entry
  // not greater than item, whose place then serves where it still can;
  // 0: none.
  int16_t Add_Index(const void* item, uint16_t item_size, uint32_t found_mark = 0);
  int16_t Loesche_Index(void* key);
  // Loesche_Index of old_key, then Add_Index of item, as one change: the
  // counts of entries are written once at the end, and only when the two
  // change them. An entry that moves to another key then leaves the header
  // page as it was, and the flush that follows does not write it. deleted
  // and added: what the two would have returned.
  void Move_Index(void* old_key, const void* item, uint16_t item_size, int16_t& deleted, int16_t& added);
  // Key receives the first entry not less than Key: 0, or non-zero when
  // there is none.
  int16_t Suche_Index(void* key);
  // The same with the plain test of IndexDef() that the caller made ready
  // for its own comparisons (TVazRelation::PlainIndexLess), so that the
  // search does not make it again (ready.Less null: the search makes it).
  int16_t Suche_Index(void* key, TVglPlainLess ready);
  // The same search leaving key as it is: found (IndSize bytes of room,
  // apart from key) receives the entry.
  int16_t Suche_Index(const void* key, void* found);
  // The mark of the place the last Suche_Index ended at (0: none), for
  // Add_Index.
  uint32_t FoundMark() const { return BTree ? BTree->FoundMark() : 0; }
  int16_t Erster_Index(void* key);
  int16_t Letzter_Index(void* key);
  int16_t Naechster_Index(void* key);
  int16_t Vorheriger_Index(void* key);
  // The entries after key handed to visit a run at a time, as the tree's
  // FindNextRunsWhile hands them (IndSize() bytes each), until visit goes
  // past fewer than it was handed (key is then the entry it ended on) or
  // none follows (then non-zero). Under a read lock of the table for the
  // whole walk; visit changes neither the index nor key.
  int16_t NextIndexRunsWhile(void* key, const TVglRunVisit& visit);
  // Adds count entries that lie stride bytes apart (entry i of sizes[i]
  // bytes) as Add_Index would one by one, the count of entries written
  // once; added: how many went in (all but on a failure).
  int16_t Add_Indexes(const uint8_t* items, const uint16_t* sizes, int32_t count, size_t stride, int32_t& added);
  int16_t Clear_Index();
  // Inserts what get_item delivers; progress (0, count), every 1000 entries
  // and (count, count). Failures are recorded as the session's last error.
  int16_t BulkInsert(TObject* param, int32_t count, const TVazGetIndexItemFunction& get_item,
                     TVazProgressFunc progress);
  int16_t Flush();
  // Sets room aside on the disk for what the next Flush writes; raises
  // EVazPMWriteFailed.
  void ReserveFlushRoom();
  void Undo();
  void Update();
  void UpdateDir();

  // Scratch buffer index (0 to 4) of IndSize bytes, kept until Close.
  uint8_t* GetWorkInfo(int32_t index);
  std::unique_ptr<uint8_t[]> CreateLongIndexInfo() const;
  // Name without a trailing ".ind" or ".vazi" equals the index name.
  bool IsSameName(const std::u16string& name) const;

  TVazIndexKind Kind() const { return FKind; }
  void SetKind(TVazIndexKind kind) { FKind = kind; }
  void SetPrimary();
  void SetUnique();
  const std::u16string& Name() const { return FName; }
  void SetName(const std::u16string& name) { FName = name; }
  TVazSortDef* IndexDef() const { return FIndexDef.get(); }
  bool MustBeUnique() const { return FIsPrimary || Unique(); }
  const std::u16string& FileName() const { return FFileName; }
  void SetFileName(const std::u16string& file_name) { FFileName = file_name; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value) { FExclusive = value; }
  int32_t ItemCount();
  bool Calculated() const { return IsOpen && FIndexDef != nullptr && FIndexDef->IsCalculated; }
  uint16_t Version() const { return BTree ? BTree->Version() : FVersion; }
  bool Unique() const { return FIndexDef != nullptr && FIndexDef->IsUnique; }
  bool IsPrimaryKey() const { return FIsPrimary; }
  bool IsAutomatic() const;
  int32_t IndSize() const { return FIndexDef != nullptr ? FIndexDef->Size() : 0; }
  const TVglFun& CompareFunction() const { return FCompareFunction; }
  // Set before the file is created or opened: its tree keeps a copy.
  void SetCompareFunction(TVglFun compare) { FCompareFunction = std::move(compare); }
  // The same order as a plain function, made ready for each binary search
  // of a page of a B+-tree file (set before the file is created or opened).
  void SetPrepareLess(TVglPrepareLess prepare) { FPrepareLess = std::move(prepare); }
  // The compare function breaks ties by the record number an entry starts
  // with, so entries of different records are never equal (the file's
  // tree then steps along a leaf without comparing).
  void SetRecordNumberTieBreak(bool value) { FRecordNumberTieBreak = value; }
  TVazEncryption* Encryption() const { return FEncryption; }
  void SetEncryption(TVazEncryption* encryption) { FEncryption = encryption; }
  const TVazErrorFunction& OnError() const { return FOnError; }
  void SetOnError(TVazErrorFunction on_error) { FOnError = std::move(on_error); }
  TVazClientStorage* Storage() const { return FStorage.get(); }

  std::unique_ptr<TVazTreeBase> BTree;
  bool IsOpen = false;
  bool IsLost = false;
  // The table's appends leave the index alone, and do not look for their
  // keys in it when it is unique, until it is built from the records in
  // one pass (TVazBaseTable::BuildDeferredIndexes).
  bool Deferred = false;

 private:
  int16_t Report(int16_t code, const std::u16string& argument);
  void CalcHeaderOffsets();
  void ReadIndexDef();
  void WriteIndexDef();
  void SetItemCount(int32_t value);
  // The header's entry count moved by delta, read once.
  void AddToItemCount(int32_t delta);
  // Runs step; any failure is reported as code with the index name.
  template <typename F>
  int16_t Guard(int16_t code, F&& step);

  TVazServices* FServices;
  TVazIndexKind FKind{};
  uint16_t FVersion;
  std::unique_ptr<TVazSortDef> FIndexDef;
  std::array<std::vector<uint8_t>, 5> FWorkInfos;
  // The copy of a searched key (the trees write their answer into the
  // caller's buffer), kept so that a step allocates nothing.
  std::vector<uint8_t> FGiven;
  // FGiven holding the IndSize bytes at key.
  const uint8_t* CopyGiven(const void* key);
  int32_t FIsUniqueOffset = 0;
  int32_t FItemCountOffset = 0;
  std::u16string FName;
  std::u16string FFileName;
  std::unique_ptr<TVazClientStorage> FStorage;
  std::unique_ptr<TVazStoragePageSite> FPageSite;
  bool FReadOnly = false;
  bool FExclusive = false;
  TVazErrorFunction FOnError;
  TVglFun FCompareFunction;
  TVglPrepareLess FPrepareLess;
  bool FRecordNumberTieBreak = false;
  // A B+-tree made for this file, told of the tie break and the plain test.
  std::unique_ptr<TVazTreeBase> MakeBPlusTree(uint16_t version, const TVglFun& compare);
  // A B-tree made for this file with its header at offset, told of the tie
  // break.
  std::unique_ptr<TVazTreeBase> MakeBTree(uint16_t version, uint16_t offset);
  TVazEncryption* FEncryption = nullptr;
  bool FIsPrimary = false;
};

}  // namespace vaz
