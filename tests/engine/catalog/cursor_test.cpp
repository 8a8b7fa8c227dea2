// A cursor's navigation, description and record transfer, and its edit
// operations with the interface codes they answer in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/storage/field_access.h"
#include "tests/engine/catalog/cursor_fixture.h"

namespace vaz::testing_support {
namespace {

class Cursor : public CursorTest {};

// Return values differ by call: First and Last answer 1, MoveBy answers 0, and SetRecordNo and
// SetSequenceNo answer the number reached.
TEST_F(Cursor, NavigationOnAThousandRows) {
  TVazCursor& c = Open(MakeP(1000));
  EXPECT_EQ(c.RecordNo(), kBeforeFirstRecordNo);
  EXPECT_EQ(c.First(), 1);
  EXPECT_EQ(c.RecordNo(), 1);
  EXPECT_EQ(c.MoveBy(9), 0);
  EXPECT_EQ(c.RecordNo(), 10);
  EXPECT_EQ(c.Last(), 1);
  EXPECT_EQ(c.RecordNo(), 1000);
  // A move past the end fails without moving: the cursor stays on 1000.
  EXPECT_EQ(c.MoveBy(1), kIfcRecordDoesNotExist);
  EXPECT_EQ(c.RecordNo(), 1000);
  // -1 is accepted as the position before the first record, while -2 is already out of range.
  EXPECT_EQ(c.SetRecordNo(-1), 0);
  EXPECT_EQ(c.RecordNo(), kBeforeFirstRecordNo);
  EXPECT_EQ(c.SetRecordNo(-2), kIfcRecordDoesNotExist);
  EXPECT_EQ(c.SetRecordNo(500), 500);
  EXPECT_EQ(Text(c, cCikksz), "K0500");
  EXPECT_EQ(c.SetRecordNo(1001), kIfcRecordDoesNotExist);
  EXPECT_EQ(c.RecordNo(), 500);
  EXPECT_EQ(c.SetSequenceNo(20), 20);
  EXPECT_EQ(c.RecordNo(), 20);
  EXPECT_EQ(c.SetSequenceNo(5000), kIfcRecordDoesNotExist);
  EXPECT_EQ(c.RecordCount(), 1000);
}

TEST_F(Cursor, ARecordOutsideTheActiveListIsRefusedAndThePositionStays) {
  TVazCursor& c = Open(MakeP(20));
  for (int32_t r : {3, 5, 7}) c.AddMark(r);
  // From here on the marks 3, 5 and 7 are the active list. Record 6 exists in the table, but it is
  // refused because it is not on that list.
  EXPECT_EQ(c.ActivateFilter(), 0);
  EXPECT_EQ(Walk(c), (std::vector<int32_t>{3, 5, 7}));
  EXPECT_EQ(c.SetRecordNo(5), 5);
  EXPECT_EQ(c.SetRecordNo(6), kIfcRecordDoesNotExist);
  EXPECT_EQ(c.RecordNo(), 5);
}

// With no record to stand on, First and Last report the same code as a failed move, not 0.
TEST_F(Cursor, FirstOnAnEmptyTable) {
  TVazCursor& c = Open(MakeP(0));
  EXPECT_EQ(c.First(), kIfcRecordDoesNotExist);
  EXPECT_EQ(c.Last(), kIfcRecordDoesNotExist);
  EXPECT_EQ(c.MoveBy(1), kIfcRecordDoesNotExist);
}

TEST_F(Cursor, FirstTakesInWhatAnotherProcessAppended) {
  const TVazRltnIdx p = MakeP(1000);
  TVazCursor& c = Open(p);
  EXPECT_EQ(c.Last(), 1);
  {
    // The second catalog works on the same directory, so the row reaches the cursor through the
    // files and not through a shared relation object. The block ends its life before the cursor
    // looks again.
    OtherProcess other(session_.Dir());
    const TVazRltnIdx q = other.OpenTable(u"P");
    ASSERT_GT(q, 0);
    Fill(*other.catalog().GetRelation(q), 1001, 1001);
  }
  // MoveBy does not look for changes of other processes.
  EXPECT_EQ(c.MoveBy(1), kIfcRecordDoesNotExist);
  // First is what brings the count from 1000 to 1001; the new row can be reached by number only
  // after it.
  EXPECT_EQ(c.First(), 1);
  EXPECT_EQ(c.RecordCount(), 1001);
  EXPECT_EQ(c.SetRecordNo(1001), 1001);
  EXPECT_EQ(Text(c, cCikksz), "K1001");
}

// Columns count from 1 and the table has 6, so 0 and 7 are the nearest numbers outside on either
// side. The numeric calls answer an error code for them, GetFieldName an empty name.
TEST_F(Cursor, DescriptionOfTheColumns) {
  TVazCursor& c = Open(MakeP(1));
  TVazFieldSpec spec;
  EXPECT_EQ(c.GetFieldSpec(0, spec), kIfcUnknownColumn);
  EXPECT_EQ(c.GetFieldSpec(7, spec), kIfcUnknownColumn);
  EXPECT_EQ(c.GetFieldSpec(2, spec), 0);
  EXPECT_EQ(std::u16string(spec.Name), u"MEGNEV");
  EXPECT_EQ(c.GetCountFields(), 6);
  EXPECT_EQ(c.GetDataType(cLeir), ctMemo);
  EXPECT_EQ(c.GetDataType(0), kIfcUnknownColumn);
  EXPECT_EQ(c.GetFieldName(cTip), u"TIP");
  EXPECT_EQ(c.GetFieldName(99), u"");
  EXPECT_TRUE(c.CanModify());
  // Two null records count as different, not as equal.
  EXPECT_FALSE(c.RecordFieldsEqual(nullptr, nullptr));
  int16_t match = 0;
  EXPECT_EQ(c.FindLinkedRecordId(cCikksz, u"x", match), kIfcUnknownColumn);
  EXPECT_EQ(c.GetRecordSize(), c.Relation()->RecordSize());
}

TEST_F(Cursor, EditingAnswersInInterfaceCodes) {
  TVazCursor& c = Open(MakeP(3));
  // With no edit or append open, confirming and cancelling are both refused.
  EXPECT_EQ(c.AppendConfirm(), kIfcNotInEditMode);
  EXPECT_EQ(c.EditConfirm(), kIfcNotInEditMode);
  EXPECT_EQ(c.AppendCancel(), kIfcNotInEditMode);
  ASSERT_EQ(c.First(), 1);
  EXPECT_EQ(c.Edit(), 0);
  EXPECT_TRUE(c.IsEditingRecord(c.RltnIdx(), 1));
  EXPECT_EQ(c.SetFieldAsString(nullptr, u"MEGNEV", "Uj nev"), 0);
  // Column names are matched with their case: "megnev" is unknown, and the value written under
  // "MEGNEV" is still the one confirmed below.
  EXPECT_EQ(c.SetFieldAsString(nullptr, u"megnev", "x"), kIfcUnknownColumn);
  EXPECT_EQ(c.EditConfirm(), 0);
  EXPECT_FALSE(c.IsEditingRecord(c.RltnIdx(), 1));
  EXPECT_EQ(Text(c, cMegnev), "Uj nev");

  EXPECT_EQ(c.Append(), 0);
  EXPECT_EQ(c.SetFieldAsStringW(nullptr, u"CIKKSZ", u"K0004"), 0);
  EXPECT_EQ(c.AppendConfirm(), 0);
  // A confirmed append leaves the cursor on the new record 4, and a cancelled one brings it back
  // there. DeleteRecord therefore removes record 4 and the count is 3 again.
  EXPECT_EQ(c.RecordNo(), 4);
  EXPECT_EQ(c.Append(), 0);
  EXPECT_EQ(c.AppendCancel(), 0);
  EXPECT_EQ(c.RecordNo(), 4);
  EXPECT_EQ(c.DeleteRecord(), 0);
  EXPECT_EQ(c.RecordCount(), 3);
  // A second record with an existing unique key cannot be written.
  EXPECT_EQ(c.Append(), 0);
  EXPECT_EQ(c.SetFieldAsString(nullptr, u"CIKKSZ", "K0001"), 0);
  // The refused confirm keeps the append open, which is why the cancel after it answers 0 and not
  // kIfcNotInEditMode.
  EXPECT_EQ(c.AppendConfirm(), kIfcCannotWriteRecord);
  EXPECT_EQ(c.AppendCancel(), 0);
}

TEST_F(Cursor, TwoProcessesEditingOneRecord) {
  const TVazRltnIdx p = MakeP(3);
  TVazCursor& mine = Open(p);
  OtherProcess other(session_.Dir());
  const TVazRltnIdx q = other.OpenTable(u"P");
  ASSERT_GT(q, 0);
  // This cursor belongs to the other catalog's session and is made by hand, so the test closes its
  // handle itself before `other` goes out of scope.
  const int16_t other_hdl = CreateTableHandle(other.local(), q, u"other");
  ASSERT_GT(other_hdl, 0);
  TVazCursor& theirs = *GetTableCursor(other_hdl);
  ASSERT_EQ(mine.SetRecordNo(2), 2);
  ASSERT_EQ(theirs.SetRecordNo(2), 2);
  EXPECT_EQ(mine.Edit(), 0);
  // The record is claimed when Edit begins, not when it is confirmed. The second Edit fails while
  // the first is open and succeeds once that one is cancelled.
  EXPECT_EQ(theirs.Edit(), kIfcTableAccessNotPossible);
  EXPECT_EQ(mine.EditCancel(), 0);
  EXPECT_EQ(theirs.Edit(), 0);
  EXPECT_EQ(theirs.EditCancel(), 0);
  EXPECT_TRUE(CloseTableHandle(other_hdl));
}

TEST_F(Cursor, RecordTransferShowsPendingMemosAsBlockMinus1) {
  TVazCursor& c = Open(MakeP(2));
  TVazRelation& relation = *c.Relation();
  std::vector<uint8_t> rec(static_cast<size_t>(c.GetRecordSize()));
  ASSERT_EQ(c.Append(), 0);
  const std::string memo = "Egy hosszabb leiras";
  // The memo is only held with the open append here; it is confirmed further down.
  EXPECT_EQ(c.SetBlob(cLeir, memo.data(), static_cast<int32_t>(memo.size())), 0);
  EXPECT_EQ(c.GetRecord(rec.data()), 0);
  int32_t block = 0;
  relation.GetBlockIdx(rec.data(), cLeir, block);
  // In the copy, -1 stands for a memo whose text is waiting to be written. The untouched cWm
  // column shows 0, so the two cases can be told apart.
  EXPECT_EQ(block, -1);
  relation.GetBlockIdx(rec.data(), cWm, block);
  EXPECT_EQ(block, 0);
  relation.SetAnsiString(rec.data(), cCikksz, "K0003", false);
  // The buffer goes back with -1 still in it, but the cursor's own record shows 0: the placeholder
  // is not taken over as a block number. The waiting memo survives this, as reading it back after
  // the confirm shows.
  EXPECT_EQ(c.SetRecord(rec.data()), 0);
  relation.GetBlockIdx(c.GetRecordPtr(), cLeir, block);
  EXPECT_EQ(block, 0);
  EXPECT_EQ(c.AppendConfirm(), 0);
  EXPECT_EQ(Text(c, cCikksz), "K0003");
  int16_t type = 0;
  // InitGetBlob answers the size, which the caller needs to provide the buffer for PerformGetBlob.
  const int32_t size = c.InitGetBlob(cLeir, -1, type);
  ASSERT_EQ(size, static_cast<int32_t>(memo.size()));
  std::string read(static_cast<size_t>(size), '\0');
  EXPECT_EQ(c.PerformGetBlob(read.data(), size), 0);
  EXPECT_EQ(read, memo);
  EXPECT_EQ(c.InitGetBlob(0, -1, type), kIfcUnknownColumn);
}

TEST_F(Cursor, BlobTransferChecks) {
  TVazCursor& c = Open(MakeP(1));
  ASSERT_EQ(c.First(), 1);
  struct Case {
    const char* what;
    bool editing;
    int16_t field_no;
    int32_t size;
    int16_t expected;
  } cases[] = {
      {"column 0", true, 0, 4, kIfcUnknownColumn},     {"column 7", true, 7, 4, kIfcUnknownColumn},
      {"browsing", false, cLeir, 4, kIfcNotInEditMode}, {"odd wide size", true, cWm, 3, kIfcUnknownColumn},
      {"no memo", true, cMegnev, 4, kIfcUnknownColumn}, {"even wide size", true, cWm, 4, 0},
      {"memo", true, cLeir, 3, 0},
  };
  // A size of 3 is refused for the wide memo cWm but accepted for cLeir, since wide text takes two
  // bytes per unit and needs an even size.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.editing) {
      ASSERT_EQ(c.Edit(), 0);
    }
    EXPECT_EQ(c.InitSetBlob(k.field_no, k.size), k.expected);
    // Both calls run in every case, even after a refused InitSetBlob or with no edit open, so that
    // each case starts out browsing.
    c.DoneSetBlob();
    c.EditCancel();
  }
  // An empty memo is stored by a transfer of size 0.
  ASSERT_EQ(c.Edit(), 0);
  EXPECT_EQ(c.SetBlob(cLeir, "abc", 3), 0);
  EXPECT_EQ(c.EditConfirm(), 0);
  ASSERT_EQ(c.Edit(), 0);
  // Three bytes are stored first, so a size of 0 read back proves that the old memo was replaced
  // and not merely absent.
  EXPECT_EQ(c.SetBlob(cLeir, nullptr, 0), 0);
  EXPECT_EQ(c.EditConfirm(), 0);
  int16_t type = 0;
  EXPECT_EQ(c.InitGetBlob(cLeir, -1, type), 0);
  c.DoneGetBlob();
}

TEST_F(Cursor, DeletionsReachTheCallbackAndTheMarks) {
  const TVazRltnIdx p = MakeP(5);
  TVazCursor& c = Open(p);
  // Two cursors share one relation: the deletion is made through `other`, while the callback and
  // the marks belong to `c`.
  TVazCursor& other = Open(p);
  std::vector<std::vector<int32_t>> calls;
  c.SetOnChangeProc([&](int16_t catalog_hdl, int16_t table_hdl, int32_t deleted, int32_t moved) {
    calls.push_back({catalog_hdl, table_hdl, deleted, moved});
  });
  c.AddMark(2);
  c.AddMark(5);
  ASSERT_EQ(other.SetRecordNo(2), 2);
  ASSERT_EQ(other.DeleteRecord(), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][0], catalog_->Handle());
  EXPECT_EQ(calls[0][1], c.TableHdl());
  EXPECT_EQ(calls[0][2], 2);
  // The mark of the deleted record is gone; a record moved into its place
  // keeps its mark under its new number.
  TVazBookmarkList marks(10);
  c.GetMarks(marks);
  // The callback tells which record, if any, filled the gap. If record 5 moved to number 2, its
  // mark must now be found at 2; otherwise the mark at 5 stays as it was.
  const int32_t moved = calls[0][3];
  if (moved == 5) {
    EXPECT_EQ(marks.Count(), 1);
    EXPECT_TRUE(c.IsMarked(2));
  } else {
    EXPECT_FALSE(c.IsMarked(2));
    EXPECT_TRUE(c.IsMarked(5));
  }
}

TEST_F(Cursor, AttachAndRestoreShareThePosition) {
  const TVazRltnIdx p = MakeP(5);
  TVazCursor& c = Open(p);
  TVazAccessor& shared = *catalog_->GetAccessor(p);
  // The catalog's shared accessor is put on 4 so that AttachTable has a position to hand to the
  // cursor. RestoreTable goes the other way and gives the cursor's new position 2 back to the
  // accessor.
  ASSERT_EQ(shared.GotoRecord(4), 0);
  c.AttachTable();
  EXPECT_EQ(c.RecordNo(), 4);
  ASSERT_EQ(c.SetRecordNo(2), 2);
  c.RestoreTable(catalog_->AccessorSet());
  EXPECT_EQ(shared.RecordNo(), 2);
}

}  // namespace
}  // namespace vaz::testing_support
