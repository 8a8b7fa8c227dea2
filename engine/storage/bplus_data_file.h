// The B+ data file: records kept in a B+ tree keyed by their AutoInc id.
#pragma once

#include "engine/foundation/data_file.h"

namespace vaz {

class TVazBPlusDataFile : public TVazDataFile {
 public:
  using TVazDataFile::TVazDataFile;
  bool CanDelete() override { return true; }
  bool IsOpen() override { return false; }
  int64_t StorageSize() override { return 0; }
  int32_t RecordCount() override { return 0; }
  int32_t GetIndexNamesOffset() override { return 0; }
  int32_t GetFileSizeOffset() override { return 0; }
  int32_t GetNextRecordIdOffset() override { return 0; }
  int16_t Open(bool, bool, TvwCryptor*, int32_t&, std::u16string&, TvwObjectList*, TVazColumnDefs*,
               TVazNamedDefs*, TvwObjectList*, TvwObjectList*) override {
    return Error(187, {u"B+ data file"});
  }
  int16_t NewFile(int16_t, TvwCryptor*, int32_t, const std::u16string&, TvwObjectList*, TVazColumnDefs*,
                  TVazNamedDefs*, TvwObjectList*, TvwObjectList*) override {
    return Error(187, {u"B+ data file"});
  }
  void Clear() override {}
  void Invalidate() override {}
  bool CanAppend() override { return false; }
  int32_t GetFirstRecordNo() override { return 0; }
  int32_t GetNextRecordNo(int32_t) override { return 0; }
  int32_t GetPrevRecordNo(int32_t) override { return 0; }
  int32_t GetLastRecordNo() override { return 0; }
  int16_t ReadRecord(int32_t, void*) override { return -187; }
  int16_t WriteRecord(int32_t, const void*) override { return -187; }
  int32_t InsertRecord(const void*) override { return -187; }
  int16_t DeleteRecord(int32_t) override { return -187; }
  int16_t ReadIndexNames() override { return 0; }
  int16_t WriteIndexNames() override { return 0; }
  void DeleteIndexName(TVazIndexNo) override {}
};

}  // namespace vaz
