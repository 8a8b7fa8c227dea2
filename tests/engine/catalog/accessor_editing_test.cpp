// Changing records through the accessor over a real table: appending,
// editing, posting, cancelling and deleting, reserved AutoInc values, memo
// and blob values pending until the post, the record edit lock between two
// accessors and between two sessions, rights, and copying between
// accessors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/foundation/utf_text.h"
#include "platform/os/clock.h"
#include "tests/engine/catalog/accessor_fixture.h"

namespace vaz {
namespace {

using testing_support::pAr;
using testing_support::pBl;
using testing_support::pCikksz;
using testing_support::pLeir;
using testing_support::pMegnev;
using testing_support::pWm;
using testing_support::TAccessorTable;


// Follows the edit state through an append that is posted, one that is cancelled and one whose
// post fails. Calls return 0 on success and a negative error code otherwise; LastErrorCode gives
// the same number without the sign.
TEST(AccessorEditing, AppendPostAndCancel) {
  TAccessorTable t;
  t.Add("K1", "Alma", 10);
  TVazAccessor a(t.table.get(), u"a");
  EXPECT_EQ(a.Post(), -19) << "nothing to post while browsing";
  ASSERT_EQ(a.First(), 0);
  // Append reserves the next id at once. One record is stored, so the id is 2, while the record
  // number stays kNewRecordNo until the post gives it one.
  ASSERT_EQ(a.Append(), 0);
  EXPECT_EQ(a.EditState(), esAppend);
  EXPECT_EQ(a.RecordNo(), kNewRecordNo);
  const int32_t reserved = a.GetRecordId();
  EXPECT_EQ(reserved, 2);
  TAccessorTable::Fill(a, "K2", "Barack", 20);
  EXPECT_EQ(TAccessorTable::Text(a, pMegnev), "Barack") << "the new record is read from the work buffer";
  ASSERT_EQ(a.Post(), 0) << t.LastError();
  EXPECT_EQ(a.EditState(), esBrowse);
  EXPECT_EQ(a.RecordNo(), 2);
  EXPECT_EQ(t.table->RecordCount(), 2);
  EXPECT_EQ(TAccessorTable::Text(a, pCikksz), "K2");

  // Cancelling an append goes back to the record before and gives the
  // reserved id back.
  ASSERT_EQ(a.GotoRecord(1), 0);
  ASSERT_EQ(a.Append(), 0);
  // Ids 1 and 2 are in use, so 3 is reserved. The cancel returns it, and the next append gets 3
  // again rather than 4.
  EXPECT_EQ(a.GetRecordId(), 3);
  ASSERT_EQ(a.Cancel(), 0);
  EXPECT_EQ(a.EditState(), esBrowse);
  EXPECT_EQ(a.RecordNo(), 1);
  EXPECT_EQ(TAccessorTable::Text(a, pCikksz), "K1");
  ASSERT_EQ(a.Append(), 0);
  EXPECT_EQ(a.GetRecordId(), 3);
  EXPECT_EQ(a.Cancel(), 0);
  EXPECT_EQ(a.Cancel(), 0) << "cancelling while browsing does nothing";

  // A failed post keeps the append so that it can be corrected.
  ASSERT_EQ(a.Append(), 0);
  // K1 is already stored, so the post fails with -30. The work buffer is kept, and changing the
  // number to K3 is enough to post the same append.
  TAccessorTable::Fill(a, "K1", "Duplikatum", 1);
  EXPECT_EQ(a.Post(), -30);
  EXPECT_EQ(a.EditState(), esAppend);
  ASSERT_EQ(a.SetAsStringA(pCikksz, "K3", false), 0);
  EXPECT_EQ(a.Post(), 0) << t.LastError();
  EXPECT_EQ(t.table->RecordCount(), 3);
}

TEST(AccessorEditing, ReservedIdsAreReconciledWithTheStoredOne) {
  TAccessorTable t;
  for (int i = 1; i <= 3; ++i) t.Add("K" + std::to_string(i), "N", i);
  TVazAccessor a(t.table.get(), u"a");
  // An id above the reserved one moves the counter past it.
  ASSERT_EQ(a.Append(), 0);
  EXPECT_EQ(a.GetRecordId(), 4);
  // The append reserved 4. Storing 10 instead must push the counter to 11, or later appends would
  // run into the stored id.
  a.SetRecordId(10);
  ASSERT_EQ(a.SetAsStringA(pCikksz, "K10", false), 0);
  ASSERT_EQ(a.Post(), 0) << t.LastError();
  EXPECT_EQ(t.table->ReadNextRecordId(), 11);
  // An id below the reserved one (a gap left by a deletion) gives the
  // reserved one back.
  ASSERT_EQ(a.GotoRecord(2), 0);
  // Deleting the record leaves id 2 free to be used again below.
  ASSERT_EQ(a.DeleteRecord(), 0);
  ASSERT_EQ(a.Append(), 0);
  EXPECT_EQ(a.GetRecordId(), 11);
  // The append reserved 11 but stores 2, so 11 is given back and the next id is still 11, not 12.
  a.SetRecordId(2);
  ASSERT_EQ(a.SetAsStringA(pCikksz, "K2b", false), 0);
  ASSERT_EQ(a.Post(), 0) << t.LastError();
  EXPECT_EQ(t.table->ReadNextRecordId(), 11);
}

// Two accessors of one table stand on the same record. A change lives in the work buffer of the
// accessor that makes it until the post, and the edit lock is held for the same time.
TEST(AccessorEditing, EditPostCancelAndOtherAccessorsSeeTheChange) {
  TAccessorTable t;
  t.Add("K1", "Alma", 10);
  t.Add("K2", "Barack", 20);
  TVazAccessor a(t.table.get(), u"a");
  TVazAccessor b(t.table.get(), u"b");
  ASSERT_EQ(a.GotoRecord(2), 0);
  ASSERT_EQ(b.GotoRecord(2), 0);
  EXPECT_EQ(TAccessorTable::Text(b, pMegnev), "Barack");

  ASSERT_EQ(a.Edit(), 0);
  EXPECT_EQ(a.EditState(), esEdit);
  EXPECT_TRUE(a.IsEditing(2));
  ASSERT_EQ(a.SetAsStringA(pMegnev, "Birs", false), 0);
  EXPECT_EQ(TAccessorTable::Text(b, pMegnev), "Barack") << "not yet posted";
  // The cancel drops the buffer, so the stored name is read again and a new edit can start.
  ASSERT_EQ(a.Cancel(), 0);
  EXPECT_EQ(TAccessorTable::Text(a, pMegnev), "Barack");

  ASSERT_EQ(a.Edit(), 0);
  ASSERT_EQ(a.SetAsStringA(pMegnev, "Birs", false), 0);
  ASSERT_EQ(a.Post(), 0) << t.LastError();
  EXPECT_FALSE(a.IsEditing(2));
  // b sees the new name without being moved, so it does not keep reading an old copy.
  EXPECT_EQ(TAccessorTable::Text(b, pMegnev), "Birs");
  // The lock went with the post: b may edit now.
  ASSERT_EQ(b.Edit(), 0);
  EXPECT_EQ(b.Cancel(), 0);

  // A record no longer current is not posted.
  ASSERT_EQ(a.Edit(), 0);
  // The edit belongs to record 2, but record 1 is now current. The post is refused with -19 and
  // the edit stays open, so it still has to be cancelled to release the lock.
  ASSERT_EQ(a.GotoRecord(1), 0);
  EXPECT_EQ(a.Post(), -19);
  EXPECT_EQ(t.Services().LastErrorCode(), 19);
  EXPECT_EQ(a.EditState(), esEdit);
  ASSERT_EQ(a.Cancel(), 0);
  ASSERT_EQ(b.Edit(), 0) << "cancelling released the lock of the edited record";
  EXPECT_EQ(b.Cancel(), 0);

  // Edit before the first record finds nothing to lock.
  a.ToBoT();
  EXPECT_EQ(a.Edit(), -19);
}

// The edited field is also the key of the index in use, so a read answered from the index entry
// would give the old name instead of the edited one.
TEST(AccessorEditing, AChangeUnderWaySurvivesReadsAndDeletesElsewhere) {
  TAccessorTable t;
  t.Add("K1", "Alma", 10);
  t.Add("K2", "Barack", 20);
  t.Add("K3", "Citrom", 30);
  TVazAccessor a(t.table.get(), u"a");
  const TVazIndexNo megnev = t.IndexNo(u"MEGNEV");
  // In the order of the names the first record is K1, Alma.
  a.SetAccess(megnev, false);
  ASSERT_EQ(a.First(), 0);
  ASSERT_EQ(a.Edit(), 0);
  ASSERT_EQ(a.SetAsStringA(pMegnev, "Ananasz", false), 0);
  // The index entry still holds the stored key; the edited value counts.
  TVazDataValue value;
  // A value is initialised before its first use and released with DoneValue by the type that
  // filled it.
  TVazDataType::InitValue(value);
  const TVazDataType* type = a.GetDataType(pMegnev);
  EXPECT_EQ(a.GetFieldValue(0, pMegnev, value, type), 1);
  EXPECT_EQ(type->GetAnsiString(value), "Ananasz");
  type->DoneValue(value);
  // A delete elsewhere (refused: a session edits one record of a table at
  // a time) leaves the edited copy alone.
  ASSERT_EQ(a.GotoRecord(2), 0);
  // The delete needs the edit lock too. With record 1 still being edited it fails with -105, and a
  // stays on record 2.
  EXPECT_EQ(a.DeleteRecord(), -105);
  EXPECT_EQ(a.RecordNo(), 2);
  ASSERT_EQ(a.GotoRecord(1), 0);
  // Returning to record 1 shows the changed copy again, not the stored name, and the post can
  // still write it.
  EXPECT_EQ(TAccessorTable::Text(a, pMegnev), "Ananasz");
  ASSERT_EQ(a.Post(), 0) << t.LastError();
  // A new accessor has no work buffer with the change, so it shows what was really stored.
  TVazAccessor r(t.table.get(), u"r");
  ASSERT_EQ(r.GotoRecord(1), 0);
  EXPECT_EQ(TAccessorTable::Text(r, pMegnev), "Ananasz");
  EXPECT_EQ(t.table->RecordCount(), 3);
}

// The edit lock also holds between accessors of the same session.
TEST(AccessorEditing, EditLockOfAnotherAccessorIsRetriedUntilTheTimeout) {
  TAccessorTable t;
  t.Add("K1", "Alma", 10);
  TVazAccessor a(t.table.get(), u"a");
  TVazAccessor b(t.table.get(), u"b");
  ASSERT_EQ(a.GotoRecord(1), 0);
  ASSERT_EQ(b.GotoRecord(1), 0);
  ASSERT_EQ(a.Edit(), 0);
  // The timeout of 10 ms gives one try and one pause of 100 ms.
  const uint32_t start = plat::os::GetTickCount();
  EXPECT_EQ(b.Edit(), -105);
  // At least 100 ms must have passed, which shows that b paused before it gave up.
  EXPECT_GE(plat::os::TicksBetween(start, plat::os::GetTickCount()), 100u);
  // A failed Edit leaves b browsing, so it needs no cancel.
  EXPECT_EQ(b.EditState(), esBrowse);
  // Nor can the record be deleted while it is edited.
  EXPECT_EQ(b.DeleteRecord(), -105);
  EXPECT_EQ(b.RecordNo(), 1);
  EXPECT_EQ(t.table->RecordCount(), 1);
  // A post without any change still releases the lock.
  ASSERT_EQ(a.Post(), 0);
  ASSERT_EQ(b.Edit(), 0);
  EXPECT_EQ(b.Post(), 0);
}

// The same lock between two sessions, each with its own table object and its own last error.
TEST(AccessorEditing, EditLocksBetweenTwoSessions) {
  TAccessorTable here;
  here.Add("K1", "Alma", 10);
  // Opens the table of the first session a second time, as session 2.
  TAccessorTable there(here, 2);
  TVazAccessor a(here.table.get(), u"here");
  TVazAccessor b(there.table.get(), u"there");
  ASSERT_EQ(a.GotoRecord(1), 0);
  ASSERT_EQ(b.GotoRecord(1), 0);
  ASSERT_EQ(a.Edit(), 0) << here.LastError();
  ASSERT_EQ(a.SetAsStringA(pMegnev, "Alma piros", false), 0);
  EXPECT_EQ(b.Edit(), -105);
  // The error is kept in the services of the session that was refused, so it is read from there.
  EXPECT_EQ(there.Services().LastErrorCode(), 105);
  ASSERT_EQ(a.Post(), 0) << here.LastError();
  ASSERT_EQ(b.Edit(), 0) << there.LastError();
  EXPECT_EQ(TAccessorTable::Text(b, pMegnev), "Alma piros") << "the edit reads the record anew";
  // The price typed as 15 reads back as 15.00.
  ASSERT_EQ(b.SetAsStringA(pAr, "15", false), 0);
  ASSERT_EQ(b.Post(), 0) << there.LastError();
  // a read this record before b changed it. Edit must fetch it again, or a would work on the old
  // price.
  EXPECT_EQ(a.Edit(), 0) << here.LastError();
  EXPECT_EQ(TAccessorTable::Text(a, pAr), "15.00");
  EXPECT_EQ(a.Cancel(), 0);
}

// Leaving an inner block destroys an accessor in the middle of a change, which must have the same
// effect on others as a cancel.
TEST(AccessorEditing, FreeingAnAccessorEndsItsChange) {
  TAccessorTable t;
  t.Add("K1", "Alma", 10);
  TVazAccessor b(t.table.get(), u"b");
  ASSERT_EQ(b.GotoRecord(1), 0);
  {
    TVazAccessor a(t.table.get(), u"a");
    ASSERT_EQ(a.GotoRecord(1), 0);
    ASSERT_EQ(a.Edit(), 0);
  }
  EXPECT_EQ(b.Edit(), 0) << "the edit lock went with the accessor";
  EXPECT_EQ(b.Cancel(), 0);
  {
    TVazAccessor a(t.table.get(), u"a");
    // Id 2 is reserved by an append that is never posted. If it were not returned, b would get 3
    // below.
    ASSERT_EQ(a.Append(), 0);
    EXPECT_EQ(a.GetRecordId(), 2);
  }
  ASSERT_EQ(b.Append(), 0);
  EXPECT_EQ(b.GetRecordId(), 2) << "the reserved id was given back";
  EXPECT_EQ(b.Cancel(), 0);
}

// The same table is opened in further sessions with fewer rights. The insert right is checked by
// AppendDuplicate and again by the post, the modify right by Edit.
TEST(AccessorEditing, MissingRightsAreRefused) {
  TAccessorTable full;
  full.Add("K1", "Alma", 10);
  {
    TAccessorTable no_insert(full, 2, kRightModify);
    TVazAccessor a(no_insert.table.get(), u"a");
    // The append starts; the post is refused.
    ASSERT_EQ(a.GotoRecord(1), 0);
    EXPECT_EQ(a.AppendDuplicate(), -34);
    // The refusal above is cleared so that an error printed by a later assertion is its own.
    no_insert.Services().ClearLastError();
    // The right is granted for the append and withdrawn before the post, which is how the check in
    // Post is reached.
    no_insert.table->SetRights(kRightModify | kRightInsert);
    ASSERT_EQ(a.Append(), 0) << no_insert.LastError();
    no_insert.table->SetRights(kRightModify);
    ASSERT_EQ(a.SetAsStringA(pCikksz, "K2", false), 0);
    EXPECT_EQ(a.Post(), -34);
    // The refused post keeps the append open, so it has to be cancelled.
    EXPECT_EQ(a.EditState(), esAppend);
    EXPECT_EQ(a.Cancel(), 0);
  }
  {
    // This session may insert but not modify, so Edit fails with -160 and the accessor goes on
    // browsing.
    TAccessorTable no_edit(full, 3, kRightInsert);
    TVazAccessor a(no_edit.table.get(), u"a");
    ASSERT_EQ(a.GotoRecord(1), 0);
    EXPECT_EQ(a.Edit(), -160);
    EXPECT_NE(Utf16ToUtf8(no_edit.Services().LastErrorMsg()).find("P"), std::string::npos);
    EXPECT_EQ(a.EditState(), esBrowse);
  }
}

// Memo, wide memo and blob values set during an append or edit are held by the accessor until the
// post. Reads must find the pending value first and the stored one afterwards.
TEST(AccessorEditing, MemoAndBlobValuesWaitForThePost) {
  TAccessorTable t;
  TVazAccessor a(t.table.get(), u"a");
  // The length is given because the second byte is zero and would end a plain C string. The type 5
  // takes two bytes, low byte first, and seven bytes of data follow.
  const std::string blob = std::string("\x05\x00", 2) + "picture";
  ASSERT_EQ(a.Append(), 0);
  TAccessorTable::Fill(a, "K1", "Alma", 10);
  ASSERT_EQ(a.SetMemo(pLeir, "Hosszu leiras a termekrol"), 0);
  ASSERT_EQ(a.SetBlob(pBl, blob), 0);
  ASSERT_EQ(a.SetWideMemo(pWm, u"őrült ű"), 0);
  EXPECT_TRUE(a.HasPendingBlob(pLeir));
  // Pending values are read back before the post.
  std::string memo;
  // A limit of -1 reads the whole memo, here 25 characters.
  EXPECT_EQ(a.GetMemo(pLeir, memo, -1), 25);
  EXPECT_EQ(memo, "Hosszu leiras a termekrol");
  // The size counts the two type bytes: 2 + 7 = 9.
  EXPECT_EQ(a.GetBlobSize(pBl), 9);
  EXPECT_EQ(a.GetBlobType(pBl), 5);
  ASSERT_EQ(a.Post(), 0) << t.LastError();
  EXPECT_FALSE(a.HasPendingBlob(pLeir));

  // A second accessor has nothing pending, so it reads what the post stored.
  TVazAccessor r(t.table.get(), u"reader");
  ASSERT_EQ(r.First(), 0);
  EXPECT_EQ(r.GetMemo(pLeir, memo, -1), 25);
  EXPECT_EQ(memo, "Hosszu leiras a termekrol");
  // With a limit of 10 the text is cut after ten characters, and the result is the length read.
  EXPECT_EQ(r.GetMemo(pLeir, memo, 10), 10);
  EXPECT_EQ(memo, "Hosszu lei");
  std::string data;
  // The result counts the data without the type bytes, so it is 7, although the string holds 9
  // bytes.
  EXPECT_EQ(r.GetBlob(pBl, data, -1), 7);
  EXPECT_EQ(data, blob) << "the two type bytes lead the data";
  EXPECT_EQ(r.GetBlobType(pBl), 5);
  EXPECT_EQ(r.GetBlobSize(pBl), 9);
  std::u16string wide;
  // Wide memos are counted in characters, not bytes.
  EXPECT_EQ(r.GetWideMemo(pWm, wide, -1), 7);
  EXPECT_EQ(wide, u"őrült ű");
  EXPECT_EQ(r.GetWideMemo(pWm, wide, 3), 3);
  EXPECT_EQ(wide, u"őrü");
  EXPECT_EQ(TAccessorTable::Text(r, pLeir), "Hosszu leiras a termekrol");
  std::u16string text;
  EXPECT_EQ(r.GetAsString(pWm, text), 1);
  EXPECT_EQ(text, u"őrült ű");
  TVazDataValue value;
  TVazDataType::InitValue(value);
  const TVazDataType* string_type = r.GetDataType(pMegnev);
  // A memo can also be read into a value of another column's type, here a string.
  EXPECT_EQ(r.GetValue(pLeir, value, string_type), 0);
  EXPECT_EQ(string_type->GetAnsiString(value), "Hosszu leiras a termekrol");
  string_type->DoneValue(value);

  // Chunked reading: a blob's chunks count from its data.
  int16_t blob_type = 0;
  EXPECT_EQ(r.InitGetBlob(pBl, -1, blob_type), 7);
  EXPECT_EQ(blob_type, 5);
  char chunk[3] = {};
  // Offset 2 skips the p and i of "picture", so three bytes from there are "ctu"; the type bytes
  // do not count.
  EXPECT_EQ(r.GetBlobChunk(2, 3, chunk), 0);
  EXPECT_EQ(std::string(chunk, 3), "ctu");
  // Ends the transfer begun by InitGetBlob.
  r.DoneGetBlob();
  EXPECT_FALSE(r.HasPendingBlob(pBl)) << "a read transfer leaves nothing pending";
  // The price is no blob column, so the call fails with error 168.
  EXPECT_LT(r.InitGetBlob(pAr, -1, blob_type), 0);
  EXPECT_EQ(t.Services().LastErrorCode(), 168);

  // An empty memo written with size 0; a cancelled edit keeps the stored
  // values.
  ASSERT_EQ(r.Edit(), 0);
  // The empty memo hides the stored one while the edit lasts. After the cancel the 25 characters
  // are back.
  ASSERT_EQ(r.SetMemo(pLeir, ""), 0);
  ASSERT_EQ(r.SetBlob(pBl, std::string("\x01\x00xyz", 5)), 0);
  EXPECT_EQ(r.GetMemo(pLeir, memo, -1), 0);
  ASSERT_EQ(r.Cancel(), 0);
  EXPECT_EQ(r.GetMemo(pLeir, memo, -1), 25);
  // The second round posts the empty memo. The blob was not set in this edit, so its seven bytes
  // must remain.
  ASSERT_EQ(r.Edit(), 0);
  ASSERT_EQ(r.SetMemo(pLeir, ""), 0);
  ASSERT_EQ(r.Post(), 0) << t.LastError();
  EXPECT_EQ(r.GetMemo(pLeir, memo, -1), 0);
  EXPECT_EQ(memo, "");
  EXPECT_EQ(r.GetBlob(pBl, data, -1), 7) << "the blob was not touched";
}

// A value can be written in pieces: InitSetBlob announces the total size, the chunks give offset,
// length and data, and DoneSetBlob ends the transfer before the next column is begun.
TEST(AccessorEditing, ChunkedBlobWriting) {
  TAccessorTable t;
  TVazAccessor a(t.table.get(), u"a");
  ASSERT_EQ(a.Append(), 0);
  ASSERT_EQ(a.SetAsStringA(pCikksz, "K1", false), 0);
  // Six bytes are announced and filled by two chunks of three, at offsets 0 and 3.
  ASSERT_EQ(a.InitSetBlob(pLeir, 6), 0);
  ASSERT_EQ(a.SetBlobChunk(0, 3, "abc"), 0);
  ASSERT_EQ(a.SetBlobChunk(3, 3, "def"), 0);
  a.DoneSetBlob();
  const std::u16string wide = u"wide";
  // The size is in bytes even for a wide memo: four characters of two bytes make 8, and the memo
  // reads back as 4 characters.
  ASSERT_EQ(a.InitSetBlob(pWm, 8), 0);
  ASSERT_EQ(a.SetBlobChunk(0, 8, wide.data()), 0);
  a.DoneSetBlob();
  // A number column is refused, and the append can still be posted afterwards.
  EXPECT_LT(a.InitSetBlob(pAr, 4), 0);
  ASSERT_EQ(a.Post(), 0) << t.LastError();
  std::string memo;
  EXPECT_EQ(a.GetMemo(pLeir, memo, -1), 6);
  EXPECT_EQ(memo, "abcdef");
  std::u16string text;
  EXPECT_EQ(a.GetWideMemo(pWm, text, -1), 4);
  EXPECT_EQ(text, u"wide");
}

TEST(AccessorEditing, AppendDuplicateCopiesAllButTheRecordId) {
  TAccessorTable t;
  t.Add("K1", "Alma", 12.5, "Leiras");
  TVazAccessor a(t.table.get(), u"a");
  ASSERT_EQ(a.First(), 0);
  // The copy starts as an append with a newly reserved id, 2, and with the other values of K1.
  ASSERT_EQ(a.AppendDuplicate(), 0) << t.LastError();
  EXPECT_EQ(a.GetRecordId(), 2);
  EXPECT_EQ(TAccessorTable::Text(a, pMegnev), "Alma");
  // The number must change before the post, since a second K1 would be refused as a duplicate.
  ASSERT_EQ(a.SetAsStringA(pCikksz, "K2", false), 0);
  ASSERT_EQ(a.Post(), 0) << t.LastError();
  EXPECT_EQ(a.RecordNo(), 2);
  EXPECT_EQ(t.Price(a.RecordPtr()), 12.5);
  std::string memo;
  EXPECT_EQ(a.GetMemo(pLeir, memo, -1), 6);
  EXPECT_EQ(memo, "Leiras");
  // Each record has its own memo chain.
  ASSERT_EQ(a.Edit(), 0);
  // Changing the copy's memo must leave the six characters of the first record's memo alone. It
  // would not if both records pointed to the same chain.
  ASSERT_EQ(a.SetMemo(pLeir, "Mas"), 0);
  ASSERT_EQ(a.Post(), 0);
  ASSERT_EQ(a.GotoRecord(1), 0);
  EXPECT_EQ(a.GetMemo(pLeir, memo, -1), 6);
}

// Covers two kinds of copying: the field values of a record, and an accessor's position, order and
// bookmarks.
TEST(AccessorEditing, CopyingBetweenAccessors) {
  TAccessorTable t;
  t.Add("K1", "Alma", 12.5, "Leiras");
  TVazAccessor source(t.table.get(), u"source");
  TVazAccessor target(t.table.get(), u"target");
  ASSERT_EQ(source.First(), 0);
  ASSERT_EQ(target.Append(), 0);
  // With false the record id is left out, so the target keeps the id that its append reserved.
  ASSERT_EQ(target.AssignRecordFrom(source, false), 0) << t.LastError();
  EXPECT_EQ(target.GetRecordId(), 2) << "the reserved id stays";
  ASSERT_EQ(target.SetAsStringA(pCikksz, "K2", false), 0);
  ASSERT_EQ(target.Post(), 0) << t.LastError();
  EXPECT_EQ(TAccessorTable::Text(target, pMegnev), "Alma");
  EXPECT_EQ(TAccessorTable::Text(target, pLeir), "Leiras");

  // Taking over the position and the order.
  const TVazIndexNo megnev = t.IndexNo(u"MEGNEV");
  source.SetAccess(megnev, false);
  ASSERT_EQ(source.Last(), 0);
  TVazAccessor follower(t.table.get(), u"follower");
  // With tomIgnore the follower takes the record but stays in record number order and gets no
  // bookmarks.
  follower.TakeOver(source, tomIgnore);
  EXPECT_EQ(follower.RecordNo(), source.RecordNo());
  EXPECT_EQ(follower.AccessType(), tatRecordNo);
  source.Bookmarks().Append(1);
  // With tomCopy it also takes the index, and the bookmark exists in both accessors afterwards.
  follower.TakeOver(source, tomCopy);
  EXPECT_EQ(follower.AccessType(), tatIndex);
  EXPECT_EQ(follower.CurrentIndexNo(), megnev);
  EXPECT_EQ(follower.Bookmarks().Count(), 1);
  EXPECT_EQ(source.Bookmarks().Count(), 1);
  // With tomMove the bookmark leaves the source.
  follower.TakeOver(source, tomMove);
  EXPECT_EQ(follower.Bookmarks().Count(), 1);
  EXPECT_EQ(source.Bookmarks().Count(), 0);
  // The follower stands on the last record by name, so one step back in that order reaches K1.
  EXPECT_EQ(follower.Prior(), 0);
  EXPECT_EQ(TAccessorTable::Text(follower, pCikksz), "K1");
}

TEST(AccessorEditing, TransferByColumnPairs) {
  TAccessorTable t;
  TVazAccessor source(t.table.get(), u"source");
  ASSERT_EQ(source.Append(), 0);
  TAccessorTable::Fill(source, "K1", "Alma", 12.5);
  ASSERT_EQ(source.SetMemo(pLeir, "memo szoveg"), 0);
  ASSERT_EQ(source.SetWideMemo(pWm, u"őszibarack"), 0);
  // The literal is split because \x00ab would be read as a single hex escape.
  ASSERT_EQ(source.SetBlob(pBl, std::string("\x02\x00" "ab", 4)), 0);
  ASSERT_EQ(source.Post(), 0) << t.LastError();

  TVazAccessor target(t.table.get(), u"target");
  ASSERT_EQ(target.Append(), 0);
  TVazTransferVector mapping;
  // Each pair is source column, target column. The name goes into the number, and memo and wide
  // memo change places, which makes the transfer convert between the ANSI and wide texts.
  const int16_t pairs[][2] = {{pMegnev, pCikksz}, {pAr, pAr}, {pLeir, pWm}, {pWm, pLeir}, {pBl, pBl}};
  for (const auto& pair : pairs) {
    // Size is the next free place as well as the number of pairs, so it is raised after both
    // halves are written.
    mapping.Source[mapping.Size] = pair[0];
    mapping.Target[mapping.Size] = pair[1];
    ++mapping.Size;
  }
  ASSERT_EQ(target.TransferRecordFrom(source, mapping), 0) << t.LastError();
  EXPECT_EQ(TAccessorTable::Text(target, pCikksz), "Alma");
  EXPECT_EQ(t.Price(target.RecordPtr()), 12.5);
  std::u16string wide;
  EXPECT_EQ(target.GetWideMemo(pWm, wide, -1), 11);
  EXPECT_EQ(wide, u"memo szoveg");
  ASSERT_EQ(target.Post(), 0) << t.LastError();
  std::u16string memo;
  EXPECT_EQ(target.GetAsString(pLeir, memo), 1);
  EXPECT_EQ(memo, u"őszibarack") << "the wide text in the ANSI code page";
  std::string blob;
  // The result counts the two data bytes; the type bytes in front are copied as well.
  EXPECT_EQ(target.GetBlob(pBl, blob, -1), 2);
  EXPECT_EQ(blob, std::string("\x02\x00" "ab", 4));

  // An empty source text stores a null; the assigning form copies by pairs
  // too, leaving out the record id unless asked.
  ASSERT_EQ(source.Edit(), 0);
  // The last argument stores the empty text as null. GetAsString then returns 0 for the target,
  // where a field with a value gives 1.
  ASSERT_EQ(source.SetAsStringA(pMegnev, "", true), 0);
  ASSERT_EQ(source.Post(), 0);
  ASSERT_EQ(target.Edit(), 0);
  TVazTransferVector names;
  names.Size = 1;
  names.Source[0] = pMegnev;
  names.Target[0] = pMegnev;
  ASSERT_EQ(target.TransferRecordFrom(source, names), 0);
  std::string name;
  EXPECT_EQ(target.GetAsString(pMegnev, name), 0);
  names.Source[0] = testing_support::pId;
  names.Target[0] = testing_support::pId;
  // The id is in the vector, but with false it is skipped and stays 2. With true it is copied and
  // becomes 1, the id of the source.
  ASSERT_EQ(target.AssignRecordFrom(source, names, false), 0);
  EXPECT_EQ(target.GetRecordId(), 2);
  ASSERT_EQ(target.AssignRecordFrom(source, names, true), 0);
  EXPECT_EQ(target.GetRecordId(), 1);
  // The edit is dropped, so the copied id never reaches the table.
  EXPECT_EQ(target.Cancel(), 0);
}

// A text or a number goes to a column of its own type and size (as a
// rebuild moves every column) as its bytes, and to one of another size
// through its text: either way the target's field holds the bytes that
// writing the text the source reads gives, for nothing, an empty text,
// accents, a full field and numbers.
TEST(AccessorEditing, TextsAndNumbersTransferAsWritingTheirTextWould) {
  testing_support::TTableSession session;
  std::unique_ptr<TVazBaseTable> table =
      session.Create(u"T", 6,
                     {{u"A", ctString, 12}, {u"B", ctString, 12}, {u"S", ctString, 4}, {u"W", ctWideString, 12},
                      {u"V", ctWideString, 12}, {u"X", ctWideString, 4}, {u"F", ctFloat, 2}, {u"G", ctFloat, 2}});
  ASSERT_NE(table, nullptr) << session.LastError();
  // The numbers follow the order of the columns above, starting at 1.
  enum : int16_t { fA = 1, fB, fS, fW, fV, fX, fF, fG };
  // A to B, W to V and F to G have the same type and size. A to S and W to X go from 12 characters
  // to 4.
  const int16_t pairs[][2] = {{fA, fB}, {fA, fS}, {fW, fV}, {fW, fX}, {fF, fG}};
  struct Case {
    std::u16string text;
    bool undefined;
    std::u16string number;
  } cases[] = {{u"", true, u""},
               {u"", false, u"0"},
               {u"Alma", false, u"12.25"},
               {u"Árvíztűrő", false, u"-0.5"},
               {u"123456789012", false, u"1e300"}};
  for (const Case& c : cases) {
    TVazAccessor source(table.get(), u"source");
    ASSERT_EQ(source.Append(), 0);
    ASSERT_EQ(source.SetAsStringW(fA, c.text, c.undefined), 0);
    ASSERT_EQ(source.SetAsStringW(fW, c.text, c.undefined), 0);
    ASSERT_EQ(source.SetAsStringW(fF, c.number, c.undefined), 0);
    ASSERT_EQ(source.Post(), 0) << session.LastError();

    TVazAccessor target(table.get(), u"target");
    ASSERT_EQ(target.Append(), 0);
    TVazTransferVector mapping;
    for (const auto& pair : pairs) {
      mapping.Source[mapping.Size] = pair[0];
      mapping.Target[mapping.Size] = pair[1];
      ++mapping.Size;
    }
    ASSERT_EQ(target.TransferRecordFrom(source, mapping), 0) << session.LastError();

    std::vector<uint8_t> expected(static_cast<size_t>(table->RecordSize()));
    // The expected record starts out initialised, as an appended one does, so bytes behind a short
    // text can be compared too.
    ASSERT_EQ(table->InitRecord(expected.data(), false), 0);
    for (const auto& pair : pairs) {
      std::u16string text;
      // A result of 0 means null. It is passed on below as the null flag, since an empty text
      // alone would not tell the two apart.
      const int16_t read = source.GetAsString(pair[0], text);
      ASSERT_GE(read, 0);
      ASSERT_EQ(table->SetAsStringW(expected.data(), pair[1], read == 0, text), 0);
      const TVazColumnDef* column = table->GetColumnDef(pair[1]);
      // Position is the column's offset in the record, so the comparison takes exactly the bytes
      // of this column.
      const auto* got = static_cast<const uint8_t*>(target.RecordPtr()) + column->Position;
      EXPECT_EQ(std::vector<uint8_t>(got, got + column->Size),
                std::vector<uint8_t>(expected.data() + column->Position,
                                     expected.data() + column->Position + column->Size))
          << "column " << pair[1] << ", text of " << c.text.size();
      std::u16string target_text;
      EXPECT_EQ(target.GetAsString(pair[1], target_text), read);
      // Columns of equal size must give back the same text. The shorter ones may hold only a part
      // of it, so they are left to the byte comparison.
      if (pair[1] == fB || pair[1] == fV || pair[1] == fG) {
        EXPECT_EQ(target_text, text);
      }
    }
    EXPECT_EQ(target.Cancel(), 0);
  }
}

// A memo, wide memo or blob goes to a column of its own type as it is
// stored or still pending in the source: the target reads what the source
// reads, content or nothing, a blob's type with it.
TEST(AccessorEditing, ChainColumnsTransferToColumnsOfTheirOwnType) {
  struct Case {
    std::string memo;
    std::u16string wide;
    std::string blob;
    bool posted;
  } cases[] = {
      {"memo szoveg", u"őszibarack", std::string("\x02\x00" "ab", 4), true},
      {"", u"", "", true},
      {"x", u"y", std::string("\x05\x00", 2), true},
      {"pending memo", u"pending wide", std::string("\x01\x00" "zz", 4), false},
  };
  TAccessorTable t;
  // The table is kept for all the cases, so every source needs a number of its own.
  int key = 0;
  for (const Case& c : cases) {
    TVazAccessor source(t.table.get(), u"source");
    ASSERT_EQ(source.Append(), 0);
    TAccessorTable::Fill(source, "K" + std::to_string(++key), "Alma", 1);
    // An empty text is not set at all, so the column stays as the append left it.
    if (!c.memo.empty()) {
      ASSERT_EQ(source.SetMemo(pLeir, c.memo), 0);
    }
    if (!c.wide.empty()) {
      ASSERT_EQ(source.SetWideMemo(pWm, c.wide), 0);
    }
    if (!c.blob.empty()) {
      ASSERT_EQ(source.SetBlob(pBl, c.blob), 0);
    }
    // In the last case the source stays in its append, and the transfer has to take the pending
    // values.
    if (c.posted) {
      ASSERT_EQ(source.Post(), 0) << t.LastError();
    }

    TVazAccessor target(t.table.get(), u"target");
    ASSERT_EQ(target.Append(), 0);
    TVazTransferVector mapping;
    for (const int16_t column : {pLeir, pWm, pBl}) {
      mapping.Source[mapping.Size] = column;
      mapping.Target[mapping.Size] = column;
      ++mapping.Size;
    }
    ASSERT_EQ(target.TransferRecordFrom(source, mapping), 0) << t.LastError();
    std::string source_memo, target_memo, source_blob, target_blob;
    std::u16string source_wide, target_wide;
    // The calls fill both strings while their lengths are compared, and the contents are compared
    // after that.
    EXPECT_EQ(target.GetMemo(pLeir, target_memo, -1), source.GetMemo(pLeir, source_memo, -1)) << key;
    EXPECT_EQ(target_memo, source_memo) << key;
    EXPECT_EQ(target.GetWideMemo(pWm, target_wide, -1), source.GetWideMemo(pWm, source_wide, -1)) << key;
    EXPECT_EQ(target_wide, source_wide) << key;
    EXPECT_EQ(target.GetBlob(pBl, target_blob, -1), source.GetBlob(pBl, source_blob, -1)) << key;
    EXPECT_EQ(target_blob, source_blob) << key;
    // Cases 1 and 4 are also checked against the literal values, since source and target would
    // agree if both had lost their content.
    if (key == 1 || key == 4) {
      EXPECT_EQ(target_memo, c.memo);
      EXPECT_EQ(target_wide, c.wide);
      EXPECT_EQ(target_blob, c.blob);
    }
    EXPECT_EQ(target.Cancel(), 0);
    // The source that was not posted is still appending and is cancelled as well.
    if (!c.posted) {
      EXPECT_EQ(source.Cancel(), 0);
    }
  }
}

// A plan made once for a vector and used for record after record gives
// each target record what copying its pairs one at a time gives: columns
// laid out alike side by side, swapped, given twice or to a column of
// another size, texts null, empty and full, memos empty and with content.
TEST(AccessorEditing, APlannedTransferGivesWhatOnePairAtATimeGives) {
  testing_support::TTableSession session;
  std::unique_ptr<TVazBaseTable> table =
      session.Create(u"T", 6,
                     {{u"A", ctString, 12}, {u"B", ctString, 12}, {u"C", ctString, 12}, {u"S", ctString, 4},
                      {u"F", ctFloat, 2}, {u"G", ctFloat, 2}, {u"M", ctMemo}, {u"W", ctWideString, 12}});
  ASSERT_NE(table, nullptr) << session.LastError();
  enum : int16_t { fA = 1, fB, fC, fS, fF, fG, fM, fW };
  struct Row {
    const char* a;
    const char* b;
    const char* f;
    const char* memo;
  };
  // Four records: ordinary values, nothing at all, a text that fills its 12 characters, and a
  // record with a null B.
  for (const Row& row : {Row{"Alma", "Korte", "12.25", "memo szoveg"}, Row{"", "", "", ""},
                         Row{"123456789012", "x", "-0.5", ""}, Row{"Barack", "", "1e300", "m"}}) {
    TVazAccessor fill(table.get(), u"fill");
    ASSERT_EQ(fill.Append(), 0);
    // Empty texts stay null: the source holds nulls and values.
    if (*row.a != 0) {
      ASSERT_EQ(fill.SetAsStringA(fA, row.a, false), 0);
      ASSERT_EQ(fill.SetAsStringA(fC, row.a, false), 0);
      ASSERT_EQ(fill.SetAsStringA(fW, row.a, false), 0);
    }
    if (*row.b != 0) {
      ASSERT_EQ(fill.SetAsStringA(fB, row.b, false), 0);
    }
    if (*row.f != 0) {
      ASSERT_EQ(fill.SetAsStringA(fF, row.f, false), 0);
      ASSERT_EQ(fill.SetAsStringA(fG, "7", false), 0);
    }
    if (*row.memo != 0) {
      ASSERT_EQ(fill.SetMemo(fM, row.memo), 0);
    }
    ASSERT_EQ(fill.Post(), 0) << session.LastError();
  }
  using Pairs = std::vector<std::pair<int16_t, int16_t>>;
  const Pairs cases[] = {
      {{fA, fA}, {fB, fB}, {fC, fC}, {fS, fS}, {fF, fF}, {fG, fG}, {fM, fM}, {fW, fW}},  // every column to itself
      {{fA, fB}, {fB, fA}, {fF, fG}, {fG, fF}},                                          // swapped
      {{fC, fC}, {fB, fB}, {fA, fA}},                                                    // neighbours backwards
      {{fA, fC}, {fB, fC}, {fA, fS}, {fW, fA}, {fM, fM}},  // a target twice, other sizes and types
  };
  for (const Pairs& pairs : cases) {
    SCOPED_TRACE(pairs.size());
    TVazTransferVector mapping;
    for (const auto& [from, to] : pairs) {
      mapping.Source[mapping.Size] = from;
      mapping.Target[mapping.Size] = to;
      ++mapping.Size;
    }
    TVazAccessor source(table.get(), u"source");
    TVazAccessor planned(table.get(), u"planned");
    TVazAccessor single(table.get(), u"single");
    TVazAccessor::TTransferPlan plan;
    // The plan is made once, before any record is read, so it cannot depend on the values of a
    // particular record.
    planned.PlanTransferFrom(source, mapping, plan);
    int32_t records = 0;
    // First and Next return 0 as long as there is a record.
    for (int16_t r = source.First(); r == 0; r = source.Next()) {
      ++records;
      ASSERT_EQ(planned.Append(), 0);
      ASSERT_EQ(planned.TransferRecordFrom(source, plan), 0) << session.LastError();
      ASSERT_EQ(single.Append(), 0);
      for (const auto& [from, to] : pairs) {
        // The pairs go in the order of the vector. Where C is a target twice, A is written first
        // and B replaces it, and the plan has to give the same.
        TVazTransferVector one;
        one.Size = 1;
        one.Source[0] = from;
        one.Target[0] = to;
        ASSERT_EQ(single.TransferRecordFrom(source, one), 0) << session.LastError();
      }
      const auto* got = static_cast<const uint8_t*>(planned.RecordPtr());
      const auto* expected = static_cast<const uint8_t*>(single.RecordPtr());
      const auto size = static_cast<size_t>(table->RecordSize());
      // The whole record is compared, so a column changed without being in the vector would be
      // found too.
      EXPECT_EQ(std::vector<uint8_t>(got, got + size), std::vector<uint8_t>(expected, expected + size))
          << "record " << records;
      std::string got_memo, expected_memo;
      EXPECT_EQ(planned.GetMemo(fM, got_memo, -1), single.GetMemo(fM, expected_memo, -1));
      EXPECT_EQ(got_memo, expected_memo);
      // Both appends are dropped, so the walk over the source meets just the four records filled
      // in above.
      EXPECT_EQ(planned.Cancel(), 0);
      EXPECT_EQ(single.Cancel(), 0);
    }
    // Makes sure that the loop saw all four records and did not end early on an error.
    EXPECT_EQ(records, 4);
  }
}

TEST(AccessorEditing, WriteToOverwritesAStoredRecord) {
  TAccessorTable t;
  t.Add("K1", "Alma", 1);
  t.Add("K2", "Barack", 2);
  TVazAccessor a(t.table.get(), u"a");
  ASSERT_EQ(a.GotoRecord(2), 0);
  ASSERT_EQ(a.Edit(), 0);
  ASSERT_EQ(a.Cancel(), 0);
  // The table has two records, so writing to number 3 is refused with -19.
  EXPECT_EQ(a.WriteTo(3), -19);
  // The work buffer is emptied and no longer belongs to record 2, so the record number becomes
  // that of a new record.
  ASSERT_EQ(a.InitRecord(false), 0);
  EXPECT_EQ(a.RecordNo(), kNewRecordNo);
  ASSERT_EQ(a.SetAsStringA(pCikksz, "K9", false), 0);
  ASSERT_EQ(a.SetAsStringA(pMegnev, "Uj", false), 0);
  // WriteTo puts the buffer over record 1 without an Edit or a Post. K1, Alma is replaced by K9,
  // Uj, which a second accessor then reads.
  ASSERT_EQ(a.WriteTo(1), 0) << t.LastError();
  TVazAccessor r(t.table.get(), u"r");
  ASSERT_EQ(r.GotoRecord(1), 0);
  EXPECT_EQ(TAccessorTable::Text(r, pCikksz), "K9");
  EXPECT_EQ(TAccessorTable::Text(r, pMegnev), "Uj");
}

}  // namespace
}  // namespace vaz
