// The redo log of a table written inside a transaction: a file beside the
// table that records, for every insert, update and delete, what is needed
// to take the change back. It is only appended to while the transaction
// runs and read backwards, newest action first, when it is rolled back.
//
// File layout (little-endian):
//   0  UInt32 magic 0xE0D0C0B0
//   4  Int32  0
//   8  action records in the order the actions happened
// Every action record is the kind byte, an Int32 (record or field number),
// the body, and a trailing Int32 holding the record's length before it:
//   takInsert    record number                      5
//   takUpdate    record number, old record          5 + record size
//   takDelete    record number, deleted record      5 + record size
//   takBlob      field number, old ANSI bytes       5 + byte count
//   takWideMemo  field number, old UTF-16 units     5 + 2 * unit count
// The field records of an update or a delete follow its main record.
// A heap delete that moves the last record into the gap is logged as what
// it amounts to: an update of the gap (its old record, the deleted one)
// followed by a delete of the last record (the moved one); the undo puts
// the moved record back at the end and the deleted one into its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/file_system.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/vaz_stream.h"

namespace vaz {

enum TVazTableActionKind : uint8_t { takInsert = 0, takUpdate = 1, takDelete = 2, takBlob = 3, takWideMemo = 4 };

class TVazRedoLog : public TObject {
 public:
  static constexpr uint32_t kMagic = 0xE0D0C0B0;
  static constexpr int64_t kHeaderSize = 8;

  // A log for the table TableName (its base name; the extension is
  // replaced) with records of RecordSize bytes. No file is touched.
  TVazRedoLog(TvwFileSystem& FileSystem, const std::u16string& TableName, int16_t TableLevel, bool IsRel,
              int32_t RecordSize);
  // Closes the file when it is still open.
  ~TVazRedoLog() override;
  TVazRedoLog(const TVazRedoLog&) = delete;
  TVazRedoLog& operator=(const TVazRedoLog&) = delete;

  // The log's file name for a table's base name: ".vazr" from level 6,
  // ".rtr" for relation tables and ".tra" for other tables below it.
  static std::u16string FileNameOf(const std::u16string& TableName, int16_t TableLevel, bool IsRel);
  const std::u16string& FileName() const { return FFileName; }

  // Creates (or empties) the file, opened without sharing, and writes the
  // header; the position is 8 afterwards. The stream's result.
  int16_t NewFile();
  // Opens an existing log, without sharing, to append to it or read it
  // back: the stream's failure, -1 when the file does not begin with the
  // magic, kNoHeader when it is too short to hold its header (a log whose
  // writer died before it held anything, for Erase),
  // else 0 with the position at the end of the file.
  static constexpr int16_t kNoHeader = -2;
  int16_t Open();

  // Append one action at the current position: 0, or the first failure of
  // the stream, in which case the position stays at the record's start.
  // An update and a delete add a field record for every entry of Blobs
  // whose FieldNo is above 0: wide text when the entry has some, else the
  // ANSI bytes (possibly none). Blobs may be null.
  int16_t LogInsert(int32_t RecordNo);
  int16_t LogUpdate(int32_t RecordNo, const void* RecBuffer, const TVazBlobDataList* Blobs);
  int16_t LogDelete(int32_t RecordNo, const void* RecBuffer, const TVazBlobDataList* Blobs);
  // The delete of RecordNo that moves record LastNo into its place: both
  // actions in one write, so that a log holds the pair or neither.
  int16_t LogDeleteMovingLast(int32_t RecordNo, const void* RecBuffer, const TVazBlobDataList* Blobs,
                              int32_t LastNo, const void* LastBuffer, const TVazBlobDataList* LastBlobs);

  // Takes back everything written from Position on: the action logged
  // for a change that then failed.
  void CutBack(int64_t Position);

  // Steps back over the action before the position and delivers it in the
  // LastAction properties, together with the old contents of its fields,
  // which are set into LastActionBlobs at index FieldNo - 1; the other
  // entries are unused (FieldNo 0), the list keeps its length. The
  // position is left at the action's start. False at the header, and for
  // a damaged log (a length, kind or number that cannot be right, or a
  // failed read).
  bool ReadPriorAction();

  // Closes the file.
  void Close();
  // Closes the file and deletes it: 0, or the stream's failure.
  int16_t Erase();

  int64_t Position() const { return FPosition; }
  TVazTableActionKind LastActionKind() const { return FLastActionKind; }
  int32_t LastActionRecordNo() const { return FLastActionRecordNo; }
  const uint8_t* LastActionRecBuffer() const { return FLastActionRecBuffer.data(); }
  uint8_t* LastActionRecBuffer() { return FLastActionRecBuffer.data(); }
  const TVazBlobDataList& LastActionBlobs() const { return FLastActionBlobs; }

 private:
  // The end of the last whole action: a torn action at the end of the file
  // is not part of the log.
  int64_t SoundEnd();
  // An action and its field records, as they go into the file.
  void AppendAction(std::vector<uint8_t>& Bytes, TVazTableActionKind Kind, int32_t RecordNo, const void* RecBuffer,
                    const TVazBlobDataList* Blobs) const;
  // Writes whole actions at the position.
  int16_t WriteActions(const std::vector<uint8_t>& Bytes);
  // Reads the field record or action ending at FPosition; 1 for a field
  // record, 2 for an action, 0 when there is nothing (more) to read.
  int ReadPriorRecord();

  std::unique_ptr<TvwFileSystemVazStream> FLogFile;
  std::u16string FFileName;
  int32_t FRecordSize;
  int64_t FPosition = 0;
  TVazTableActionKind FLastActionKind = takInsert;
  int32_t FLastActionRecordNo = 0;
  std::vector<uint8_t> FLastActionRecBuffer;
  TVazBlobDataList FLastActionBlobs;
};

}  // namespace vaz
