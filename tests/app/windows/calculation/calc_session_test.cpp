// The calculation session of the new-calculation window: the registration
// in AZ_tmp, the work rows kept apart from other copies of the program, the
// draw of a fresh id, and storing while another copy works or holds a lock.
#include "app/windows/calculation/calc_session.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/data/data_texts.h"
#include "app/windows/calculation/calculation_texts.h"
#include "tests/app/windows/calculation/calculation_fixture.h"

namespace app {
namespace {

using namespace plat::ui;
namespace tx = calculation_texts;
using testing::S;

// Seeds handed out in order, the last one repeated.
TRunTimeRandom SeededBy(std::deque<uint32_t> seeds) {
  // The lambda is mutable because it pops from its own captured copy of the list, so {7, 8} yields
  // 7, 8, 8 and so on. The list must hold at least one seed, since front() of an empty deque is
  // undefined.
  return TRunTimeRandom([seeds]() mutable {
    const uint32_t seed = seeds.front();
    if (seeds.size() > 1) seeds.pop_front();
    return seed;
  });
}

// Works out the id a session should draw from a seed by making the same draw over the same range,
// so the tests need no fixed numbers. It holds as long as the session draws over
// kCalcSessionIdRange.
uint32_t DrawOf(uint32_t seed) { return SeededBy({seed}).RandomReseeded(kCalcSessionIdRange); }

std::string Text(int32_t id) { return std::to_string(id); }

TEST(SessionFilterText, QuotesTheIdInDecimalDigits) {
  EXPECT_EQ(SessionFilterText(1234567), "AZ = '1234567'");
  EXPECT_EQ(SessionFilterText(0), "AZ = '0'");
}

class Session : public testing::CalculationTest {
 protected:
  // Needs a material in the master table, as the line takes its price from there. The quantity is
  // 1, so at a unit price of 2 the line adds 2 to the totals. Enter comes before the click so that
  // the value is worked out from the quantity before the line is added.
  void AddLineThroughForm18() {
    InLineWindow(*Form18, *Form16->BitBtn7, [] {
      Form18->MaskEdit1->SetText(u"000001,00");
      user::PressEnter(*Form18->MaskEdit1);
      user::Click(*Form18->BitBtn2);
    });
  }
};

// Another copy of the program has rows of its own session in the work table.
class SessionBesideAnotherCopy : public Session {
 protected:
  // Set in the constructor because SetUp reads other_table_ to decide whether to create other_; a
  // later assignment would leave other_ null.
  SessionBesideAnotherCopy() {
    other_table_ = "Kalk_Anyag_alk_tmp";
    other_field_ = "AZ";
  }
};

TEST_F(SessionBesideAnotherCopy, ClosingReleasesTheIdAndOnlyTheSessionsOwnRows) {
  ASSERT_TRUE(other_->Opened());
  // Puts a row with id 5 into the work table without registering 5, so the first check of the
  // registry below still finds one id.
  ASSERT_TRUE(other_->Store("5"));
  AddMaterial("A1", "Lap", 2);
  // The seeds must be in place before Show, which starts the session and draws its id.
  Form16->Session().Random() = SeededBy({7});
  Form16->Show();
  const std::string id = Text(Form16->Session().Id());
  EXPECT_EQ(id, Text(static_cast<int32_t>(DrawOf(7))));
  EXPECT_EQ(Registered(), std::vector<std::string>{id});
  AddLineThroughForm18();
  // The line count covers the session's own row, although the table itself holds two rows at this
  // point, as the next check shows.
  EXPECT_EQ(Form16->Label29->Caption(), u"1");
  EXPECT_EQ(AllValues("Kalk_Anyag_alk_tmp", "AZ"), (std::vector<std::string>{"5", id}));

  // The other copy registers its id: AZ_tmp's cursor leaves this session's
  // row, and closing must still find it.
  TVazTable& registry = *Dm().tbl_AZ_tmp;
  registry.Append();
  registry.FieldByName("AZ")->SetAsInteger(5);
  registry.Post();
  user::CloseWindow(*Form16);
  EXPECT_EQ(Registered(), std::vector<std::string>{"5"});
  EXPECT_EQ(AllValues("Kalk_Anyag_alk_tmp", "AZ"), std::vector<std::string>{"5"});
}

TEST_F(Session, DiscardingStartsAFreshEmptySession) {
  AddMaterial("A1", "Lap", 2);
  // Seed 7 serves the session that Show starts, seed 8 the one that replaces it after discarding.
  Form16->Session().Random() = SeededBy({7, 8});
  Form16->Show();
  AddLineThroughForm18();
  ASSERT_EQ(Form16->Label6->Caption(), u"2");
  messages_.Clear();
  user::Click(*Form16->BitBtn3);
  // Discarding asks for no confirmation, and the new session starts without a message.
  EXPECT_TRUE(messages_.Log().empty());
  EXPECT_EQ(Registered(), std::vector<std::string>{Text(static_cast<int32_t>(DrawOf(8)))});
  // Read on an unfiltered cursor, so the discarded row is really deleted; the visible count below
  // would also be 0 if the new session's filter merely hid it.
  EXPECT_TRUE(AllValues("Kalk_Anyag_alk_tmp", "AZ").empty());
  EXPECT_EQ(VisibleRecordCount(*Dm().tbl_Kalk_Anyag_Alk_tmp), 0);
  EXPECT_EQ(Form16->Label6->Caption(), u"0");
  EXPECT_EQ(Form16->Label29->Caption(), u"0");
  EXPECT_EQ(Form16->Edit8->Text(), u"");
}

TEST_F(Session, ADrawAlreadyRegisteredIsDrawnAgain) {
  TVazTable& registry = *Dm().tbl_AZ_tmp;
  registry.Append();
  registry.FieldByName("AZ")->SetAsInteger(static_cast<int32_t>(DrawOf(11)));
  registry.Post();
  // The first two draws repeat the id registered above and must be rejected; the third, from seed
  // 22, is free and is taken.
  Form16->Session().Random() = SeededBy({11, 11, 22});
  Form16->Show();
  EXPECT_EQ(Form16->Session().Id(), static_cast<int32_t>(DrawOf(22)));
  EXPECT_EQ(Registered(), (std::vector<std::string>{Text(static_cast<int32_t>(DrawOf(11))),
                                                    Text(static_cast<int32_t>(DrawOf(22)))}));
  user::CloseWindow(*Form16);
  // The id registered beforehand belongs to somebody else, so closing must leave it in place.
  EXPECT_EQ(Registered(), std::vector<std::string>{Text(static_cast<int32_t>(DrawOf(11)))});
}

// A second copy of the program builds a calculation session of its own on
// the same data directory while this one builds and stores.
class TwoCopies : public Session {
 protected:
  // Called by SetUp before OpenModule, so the child process starts while this one has no table
  // open.
  void BeforeOpen() override {
    const std::string location = dir_.string();
    copy_ = std::make_unique<testsupport::ChildProcess>([location](testsupport::ChildChannel& channel) {
      // An exception is sent as the next signal, so the parent's comparison fails with its text in
      // the output instead of a bare exit code.
      try {
        vaz::components::VazInterfaceInitialize();
        {
          TDataModule2 module;
          DataModule2 = &module;
          module.VazDatabase1->SetLocation(location);
          module.OpenAll();
          TCalcSession session(SeededBy({99}));
          session.StartCalcSession();
          TVazTable& work = *module.tbl_Kalk_Anyag_Alk_tmp;
          for (const char* number : {"C1", "C2"}) {
            work.Append();
            work.FieldByName("K_CIKKSZ")->SetAsString(number);
            work.FieldByName("AZ")->SetAsInteger(session.Id());
            work.Post();
          }
          channel.Signal("built");
          // The child goes on at whatever message arrives; the words "check" and "release" just
          // make the parent's side readable.
          channel.Wait();
          work.Refresh();
          channel.Signal(std::to_string(VisibleRecordCount(work)));
          channel.Wait();
          // Releasing has to delete rows and the registered id, so it comes before the tables are
          // closed.
          session.ReleaseCalcSession();
          module.CloseAll();
        }
        vaz::components::VazInterfaceFinalize();
        // Sent after closing and finalizing, so the parent reads the tables once the child's
        // deletions are done.
        channel.Signal("released");
        return 0;
      } catch (const std::exception& e) {
        channel.Signal(e.what());
        return 1;
      }
    });
  }
  void TearDown() override {
    Session::TearDown();
    copy_.reset();
  }
  std::unique_ptr<testsupport::ChildProcess> copy_;
};

TEST_F(TwoCopies, EachSeesOnlyItsOwnWorkRowsAndStoringKeepsTheOthers) {
  ASSERT_EQ(copy_->Expect(), "built");
  const std::string other_id = Text(static_cast<int32_t>(DrawOf(99)));
  AddProduct("P1", "Asztal");
  AddMaterial("A1", "Lap", 2);
  Form16->Session().Random() = SeededBy({7, 8});
  Form16->Show();
  user::DblClickCell(*Form16->DBGrid1, 0);
  AddLineThroughForm18();
  EXPECT_EQ(Form16->Label29->Caption(), u"1");
  EXPECT_EQ(Form16->Label6->Caption(), u"2");
  // Two rows of the child and one of this session share the table, while the window's labels above
  // count just its own.
  EXPECT_EQ(AllValues("Kalk_Anyag_alk_tmp", "AZ").size(), 3u);

  user::Click(*Form16->BitBtn2);
  EXPECT_EQ(messages_.Last().Text, S(tx::kCalculationStored));
  EXPECT_EQ(AllValues("Kalk_Anyag_alk", "K_CIKKSZ"), std::vector<std::string>{"A1"});
  EXPECT_EQ(AllValues("Kalk_Anyag_alk_tmp", "AZ"), (std::vector<std::string>{other_id, other_id}));
  copy_->Send("check");
  EXPECT_EQ(copy_->Expect(), "2");
  copy_->Send("release");
  EXPECT_EQ(copy_->Expect(), "released");
  EXPECT_EQ(copy_->Join(), 0);
  EXPECT_TRUE(AllValues("Kalk_Anyag_alk_tmp", "AZ").empty());
  // Storing replaced the session of seed 7 with that of seed 8, and the child has released its own
  // id, so one remains.
  EXPECT_EQ(Registered(), std::vector<std::string>{Text(static_cast<int32_t>(DrawOf(8)))});
}

// Another copy holds the product's record lock while it is being stored:
// the user declines the retry, and nothing of the calculation stays, so the
// next "Tárol" is no duplicate.
class ProductLockedElsewhere : public Session {
 protected:
  void BeforeOpen() override {
    const std::string location = dir_.string();
    locker_ = std::make_unique<testsupport::ChildProcess>([location](testsupport::ChildChannel& channel) {
      try {
        testing::TOtherCopy copy(location, "T_Termek");
        channel.Signal("open");
        // A small command loop: "lock" starts an edit on P1 and keeps it open, "end" leaves the
        // loop, and other commands cancel the edit. Each command but "end" is answered, which
        // keeps both processes in step.
        for (std::string command = channel.Wait(); command != "end"; command = channel.Wait()) {
          if (command == "lock") {
            // P1 is added by the parent after this copy opened the table, so the copy rereads it
            // before searching.
            copy.Products().Refresh();
            if (!copy.Products().FindKey({std::string("P1")})) throw std::runtime_error("P1 missing");
            copy.Products().Edit();
            channel.Signal("locked");
          } else {
            copy.Products().Cancel();
            channel.Signal("free");
          }
        }
        return 0;
      } catch (const std::exception& e) {
        channel.Signal(e.what());
        return 1;
      }
    });
  }
  void TearDown() override {
    Session::TearDown();
    // The child waits for commands until it gets "end". The null check covers a SetUp that stopped
    // before BeforeOpen made the child.
    if (locker_ != nullptr) locker_->Send("end");
    locker_.reset();
  }
  std::unique_ptr<testsupport::ChildProcess> locker_;
};

TEST_F(ProductLockedElsewhere, AFailedStoreLeavesNothingBehind) {
  ASSERT_EQ(locker_->Expect(), "open");
  AddProduct("P1", "Asztal");
  AddMaterial("A1", "Lap", 2);
  Form16->Show();
  user::DblClickCell(*Form16->DBGrid1, 0);
  AddLineThroughForm18();
  locker_->Send("lock");
  ASSERT_EQ(locker_->Expect(), "locked");

  messages_.Clear();
  // Scripted before the click, because the retry question appears while the store is running.
  messages_.Answer(IDNO);
  user::Click(*Form16->BitBtn2);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(data_texts::kEditRetry)});
  EXPECT_TRUE(AllValues("Kalk", "TCIKKSZ").empty());
  EXPECT_TRUE(AllValues("Kalk_Anyag_alk", "T_CIKKSZ").empty());
  EXPECT_EQ(AllValues("T_Termek", "KALKDAT"), std::vector<std::string>{""});
  // The work row survives the failed store, so the user can store again without entering the line
  // anew.
  EXPECT_EQ(AllValues("Kalk_Anyag_alk_tmp", "K_CIKKSZ"), std::vector<std::string>{"A1"});

  locker_->Send("free");
  ASSERT_EQ(locker_->Expect(), "free");
  messages_.Clear();
  // A leftover row in Kalk would make this attempt end in the message that the product already has
  // a calculation.
  user::Click(*Form16->BitBtn2);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{S(tx::kCalculationStored)});
  EXPECT_EQ(AllValues("Kalk", "TCIKKSZ"), std::vector<std::string>{"P1"});
  EXPECT_EQ(AllValues("Kalk_Anyag_alk", "T_CIKKSZ"), std::vector<std::string>{"P1"});
  EXPECT_EQ(AllValues("T_Termek", "KALKDAT"), std::vector<std::string>{"2024.05.17"});
}

}  // namespace
}  // namespace app
