// Table P of the accessor tests: a level-6 heap table on disk (CIKKSZ
// String 20, MEGNEV String 40, AR Float, LEIR Memo, ID AutoInc, BL Blob, WM
// WideMemo) with the user indexes CIKKSZ (unique) and MEGNEV, opened shared
// in a session of its own; and a filter condition that runs a predicate on
// the record it is given.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/foundation/column_types.h"
#include "engine/storage/base_table.h"
#include "tests/support/table/table_fixture.h"

namespace vaz::testing_support {

enum : int16_t { pCikksz = 1, pMegnev, pAr, pLeir, pId, pBl, pWm };

// A condition that asks a predicate about the record buffer it is given.
class TPredicateCondition : public TVazCondition {
 public:
  using Predicate = std::function<bool(const void* rec_buffer)>;
  explicit TPredicateCondition(Predicate predicate) : TVazCondition(u"test"), predicate_(std::move(predicate)) {}

  TVazExpressionSyntax GetSyntax() const override { return tesVivedSQL; }
  TVazCondition* Clone() const override { return new TPredicateCondition(predicate_); }
  void Prepare(const TVazRltnIdxSet&, TVazRltnIdx, TVazPrepareOptions) override {}
  void Unprepare() override {}
  bool Evaluate(TVazRltnIdxSet&) override { return false; }
  bool Evaluate(TVazRltnIdx, const void* rec_buffer) override { return predicate_(rec_buffer); }
  TVazIndexNo FindBestIndexAndBounds(TVazRltnIdx, TVazLongIndexInfo*, TVazLongIndexInfo*) override {
    return kNoIndexNo;
  }

 private:
  Predicate predicate_;
};

class TAccessorTable {
 public:
  // A new directory with table P.
  explicit TAccessorTable(uint16_t rights = kAccessRights) : session_(std::make_unique<TTableSession>()) {
    std::vector<TColumnSpec> columns{{u"CIKKSZ", ctString, 20}, {u"MEGNEV", ctString, 40}, {u"AR", ctFloat, 2},
                                     {u"LEIR", ctMemo},         {u"ID", ctRecordId, 1},     {u"BL", ctBlob},
                                     {u"WM", ctWideMemo}};
    std::unique_ptr<TVazBaseTable> made =
        session_->Create(u"P", 6, columns, {{u"CIKKSZ", u"CIKKSZ", true}, {u"MEGNEV", u"MEGNEV"}});
    EXPECT_NE(made, nullptr);
    if (made != nullptr) {
      EXPECT_EQ(made->Close(), 0);
    }
    Open(rights);
  }
  // Table P of `other` in a session of its own, as another process would
  // see it.
  TAccessorTable(const TAccessorTable& other, int16_t session_hdl, uint16_t rights = kAccessRights)
      : session_(std::make_unique<TTableSession>(other.session_->Dir(), session_hdl, 4711 + session_hdl)) {
    Open(rights);
  }
  ~TAccessorTable() {
    if (table != nullptr) table->Close();
  }

  TVazServices& Services() { return session_->Services(); }
  std::string LastError() const { return session_->LastError(); }

  // A record appended through a fresh accessor: its record number.
  int32_t Add(const std::string& key, const std::string& name, double price, const std::string& memo = {}) {
    TVazAccessor a(table.get(), u"add");
    EXPECT_EQ(a.Append(), 0);
    Fill(a, key, name, price);
    if (!memo.empty()) {
      EXPECT_EQ(a.SetMemo(pLeir, memo), 0);
    }
    EXPECT_EQ(a.Post(), 0) << LastError();
    return a.RecordNo();
  }
  static void Fill(TVazAccessor& a, const std::string& key, const std::string& name, double price) {
    EXPECT_EQ(a.SetAsStringA(pCikksz, key, false), 0);
    EXPECT_EQ(a.SetAsStringA(pMegnev, name, false), 0);
    EXPECT_EQ(a.SetAsStringA(pAr, std::to_string(price), false), 0);
  }
  static std::string Text(TVazAccessor& a, int16_t field_no) {
    std::string s;
    a.GetAsString(field_no, s);
    return s;
  }
  double Price(const void* rec) const {
    double price = 0;
    table->GetDouble(rec, pAr, price);
    return price;
  }
  // The record numbers of a walk from First through Next.
  static std::vector<int32_t> Walk(TVazAccessor& a) {
    std::vector<int32_t> rec_nos;
    for (int16_t r = a.First(); r == 0; r = a.Next()) rec_nos.push_back(a.RecordNo());
    return rec_nos;
  }
  // The keys of a walk.
  static std::vector<std::string> Keys(TVazAccessor& a) {
    std::vector<std::string> keys;
    for (int16_t r = a.First(); r == 0; r = a.Next()) keys.push_back(Text(a, pCikksz));
    return keys;
  }
  TVazIndexNo IndexNo(std::u16string_view name) {
    for (TVazIndexNo i = 0; i <= table->LastIndexNo(); ++i) {
      TVazIndexFile* index_file = table->GetIndexFile(i);
      if (index_file != nullptr && index_file->Name() == name) return i;
    }
    return kNoIndexNo;
  }

  std::unique_ptr<TVazBaseTable> table;

 private:
  void Open(uint16_t rights) {
    int16_t result = 0;
    table = session_->Open(u"P", rights, &result);
    ASSERT_NE(table, nullptr) << result << " " << LastError();
    table->SetRltnIdx(1);
    Services().SetLockingTimeout(10);
    // No unlock thread runs here: every lock is given up as it ends, so
    // that another session's table sees the files free.
    table->SetEarlyReleaseOdds(1);
    table->CheckUnlock(table->UnlockTime() + kUnlockDelay);
  }

  std::unique_ptr<TTableSession> session_;
};

}  // namespace vaz::testing_support
