#include "engine/storage/redo_log.h"

#include <cstring>

#include "engine/foundation/memory_access.h"
#include "engine/foundation/path_utils.h"

namespace vaz {

namespace {

// Read and write, exclusive (no other opener).
constexpr int32_t kLogAccess = fmOpenReadWrite | fmShareExclusive;
// Read and write for user and group.
constexpr TVazLowFileRights kLogRights = 15;
// The kind byte and the Int32 number before a record's body.
constexpr int32_t kRecordHead = 5;
// The highest field number a table can have.
constexpr int32_t kMaxFieldNo = 32767;

void AppendInt32(std::vector<uint8_t>& out, int32_t value) {
  const size_t at = out.size();
  out.resize(at + 4);
  TvwMemory::WriteInt32(out.data(), static_cast<int32_t>(at), value);
}

void AppendRecordBytes(std::vector<uint8_t>& out, TVazTableActionKind kind, int32_t number, const void* body,
                       size_t body_size) {
  const size_t start = out.size();
  out.push_back(kind);
  AppendInt32(out, number);
  const auto* bytes = static_cast<const uint8_t*>(body);
  out.insert(out.end(), bytes, bytes + body_size);
  AppendInt32(out, static_cast<int32_t>(out.size() - start));
}

}  // namespace

TVazRedoLog::TVazRedoLog(TvwFileSystem& FileSystem, const std::u16string& TableName, int16_t TableLevel, bool IsRel,
                         int32_t RecordSize)
    : FLogFile(std::make_unique<TvwFileSystemVazStream>(FileSystem)),
      FFileName(FileNameOf(TableName, TableLevel, IsRel)),
      FRecordSize(RecordSize > 0 ? RecordSize : 0),
      FLastActionRecBuffer(static_cast<size_t>(FRecordSize)) {}

TVazRedoLog::~TVazRedoLog() { Close(); }

std::u16string TVazRedoLog::FileNameOf(const std::u16string& TableName, int16_t TableLevel, bool IsRel) {
  if (TableLevel >= 6) return ChangeFileExt(TableName, u".vazr");
  return ChangeFileExt(TableName, IsRel ? u".rtr" : u".tra");
}

int16_t TVazRedoLog::NewFile() {
  int16_t result = FLogFile->Rewrite(FFileName, kLogAccess, kLogRights);
  if (result != 0) return result;
  uint8_t header[kHeaderSize];
  TvwMemory::WriteInt32(header, 0, static_cast<int32_t>(kMagic));
  TvwMemory::WriteInt32(header, 4, 0);
  result = FLogFile->WriteNBytes(0, kHeaderSize, header, false);
  if (result == 0) FPosition = kHeaderSize;
  return result;
}

int16_t TVazRedoLog::Open() {
  const int16_t result = FLogFile->Reset(FFileName, kLogAccess);
  if (result != 0) return result;
  if (FLogFile->Size() < kHeaderSize) {
    FLogFile->Close();
    return kNoHeader;
  }
  uint8_t magic[4];
  if (FLogFile->ReadNBytes(0, 4, magic, false) != 0 ||
      static_cast<uint32_t>(TvwMemory::ReadInt32(magic, 0)) != kMagic) {
    FLogFile->Close();
    return -1;
  }
  FPosition = SoundEnd();
  return 0;
}

int64_t TVazRedoLog::SoundEnd() {
  const int64_t size = FLogFile->Size();
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > kHeaderSize && FLogFile->ReadNBytes(kHeaderSize, size - kHeaderSize, bytes.data() + kHeaderSize, false) != 0)
    return size;
  // Whether the records before `end` lead back to the header, each whole.
  const auto chain_holds = [&](int64_t end) {
    while (end > kHeaderSize) {
      if (end - 4 < kHeaderSize) return false;
      const int32_t length = TvwMemory::ReadInt32(bytes.data() + end - 4, 0);
      if (length < kRecordHead || end - 4 - length < kHeaderSize) return false;
      const int64_t start = end - 4 - length;
      const uint8_t kind = bytes[static_cast<size_t>(start)];
      const int32_t number = TvwMemory::ReadInt32(bytes.data() + start, 1);
      const int32_t body_size = length - kRecordHead;
      switch (kind) {
        case takInsert:
          if (body_size != 0) return false;
          break;
        case takUpdate:
        case takDelete:
          if (body_size != FRecordSize) return false;
          break;
        case takBlob:
        case takWideMemo:
          if (number < 1 || number > kMaxFieldNo || (kind == takWideMemo && body_size % 2 != 0)) return false;
          break;
        default:
          return false;
      }
      end = start;
    }
    return true;
  };
  // A writer killed while it appended an action leaves that action torn at
  // the end. Its change never reached the table (the action is written
  // first), so the log ends where the last whole action does.
  for (int64_t end = size; end > kHeaderSize; --end)
    if (chain_holds(end)) return end;
  return kHeaderSize;
}

int16_t TVazRedoLog::LogInsert(int32_t RecordNo) {
  std::vector<uint8_t> bytes;
  AppendAction(bytes, takInsert, RecordNo, nullptr, nullptr);
  return WriteActions(bytes);
}

int16_t TVazRedoLog::LogUpdate(int32_t RecordNo, const void* RecBuffer, const TVazBlobDataList* Blobs) {
  std::vector<uint8_t> bytes;
  AppendAction(bytes, takUpdate, RecordNo, RecBuffer, Blobs);
  return WriteActions(bytes);
}

int16_t TVazRedoLog::LogDelete(int32_t RecordNo, const void* RecBuffer, const TVazBlobDataList* Blobs) {
  std::vector<uint8_t> bytes;
  AppendAction(bytes, takDelete, RecordNo, RecBuffer, Blobs);
  return WriteActions(bytes);
}

int16_t TVazRedoLog::LogDeleteMovingLast(int32_t RecordNo, const void* RecBuffer, const TVazBlobDataList* Blobs,
                                         int32_t LastNo, const void* LastBuffer, const TVazBlobDataList* LastBlobs) {
  std::vector<uint8_t> bytes;
  AppendAction(bytes, takUpdate, RecordNo, RecBuffer, Blobs);
  AppendAction(bytes, takDelete, LastNo, LastBuffer, LastBlobs);
  return WriteActions(bytes);
}

void TVazRedoLog::AppendAction(std::vector<uint8_t>& Bytes, TVazTableActionKind Kind, int32_t RecordNo,
                               const void* RecBuffer, const TVazBlobDataList* Blobs) const {
  AppendRecordBytes(Bytes, Kind, RecordNo, RecBuffer, Kind == takInsert ? 0 : static_cast<size_t>(FRecordSize));
  if (Kind == takInsert || Blobs == nullptr) return;
  for (const TVazBlobData& blob : *Blobs) {
    if (blob.FieldNo <= 0) continue;
    if (!blob.WideData.empty()) {
      AppendRecordBytes(Bytes, takWideMemo, blob.FieldNo, blob.WideData.data(), blob.WideData.size() * 2);
    } else {
      AppendRecordBytes(Bytes, takBlob, blob.FieldNo, blob.AnsiData.data(), blob.AnsiData.size());
    }
  }
}

int16_t TVazRedoLog::WriteActions(const std::vector<uint8_t>& Bytes) {
  // The actions and their field records go out in one write, so that a
  // failed write leaves no half action for the backward walk to stumble over.
  const int16_t result = FLogFile->WriteNBytes(FPosition, static_cast<int32_t>(Bytes.size()), Bytes.data(), false);
  if (result == 0) {
    FPosition += static_cast<int64_t>(Bytes.size());
  } else {
    // Whatever part reached the file goes again: a log opened later is read
    // from the file's end.
    FLogFile->Cut(FPosition);
  }
  return result;
}

void TVazRedoLog::CutBack(int64_t Position) {
  if (Position < kHeaderSize || Position >= FPosition) return;
  if (FLogFile->Cut(Position) == 0) FPosition = Position;
}

int TVazRedoLog::ReadPriorRecord() {
  uint8_t word[4];
  if (FPosition - 4 < kHeaderSize || FLogFile->ReadNBytes(FPosition - 4, 4, word, false) != 0) return 0;
  const int32_t length = TvwMemory::ReadInt32(word, 0);
  // A length that cannot be a record's, or one reaching into the header,
  // marks a damaged log: the walk ends there.
  if (length < kRecordHead || FPosition - 4 - length < kHeaderSize) return 0;
  const int64_t start = FPosition - 4 - length;
  uint8_t head[kRecordHead];
  if (FLogFile->ReadNBytes(start, kRecordHead, head, false) != 0) return 0;
  const uint8_t kind = head[0];
  const int32_t number = TvwMemory::ReadInt32(head, 1);
  const int32_t body_size = length - kRecordHead;
  switch (kind) {
    case takInsert:
      if (body_size != 0) return 0;
      break;
    case takUpdate:
    case takDelete:
      if (body_size != FRecordSize ||
          FLogFile->ReadNBytes(start + kRecordHead, body_size, FLastActionRecBuffer.data(), false) != 0)
        return 0;
      break;
    case takBlob:
    case takWideMemo: {
      if (number < 1 || number > kMaxFieldNo) return 0;
      std::string bytes(static_cast<size_t>(body_size), '\0');
      if (body_size > 0 && FLogFile->ReadNBytes(start + kRecordHead, body_size, bytes.data(), false) != 0) return 0;
      if (FLastActionBlobs.size() < static_cast<size_t>(number)) FLastActionBlobs.resize(static_cast<size_t>(number));
      TVazBlobData& entry = FLastActionBlobs[static_cast<size_t>(number - 1)];
      entry.FieldNo = number;
      if (kind == takBlob) {
        entry.AnsiData = std::move(bytes);
        entry.WideData.clear();
      } else {
        entry.AnsiData.clear();
        entry.WideData.assign(static_cast<size_t>(body_size / 2), u'\0');
        std::memcpy(entry.WideData.data(), bytes.data(), entry.WideData.size() * 2);
      }
      break;
    }
    default:
      return 0;
  }
  FLastActionKind = static_cast<TVazTableActionKind>(kind);
  FLastActionRecordNo = number;
  FPosition = start;
  return kind >= takBlob ? 1 : 2;
}

bool TVazRedoLog::ReadPriorAction() {
  // Entries left from the action read before would be written back into
  // this action's record as if they were its own old contents.
  ClearBlobDataList(FLastActionBlobs);
  for (;;) {
    const int read = ReadPriorRecord();
    if (read == 0) return false;
    if (read == 2) return true;
  }
}

void TVazRedoLog::Close() { FLogFile->Close(); }

int16_t TVazRedoLog::Erase() {
  FLogFile->Close();
  return FLogFile->Erase();
}

}  // namespace vaz
