// Components and connections: ownership, names, removal notification and
// the client list.
#include <gtest/gtest.h>

#include "platform/dataset/component.h"
#include "platform/dataset/connection.h"
#include "platform/dataset/exceptions.h"
#include "tests/platform/dataset/fixture.h"

namespace plat::dataset {
namespace {

// Checks how components own, name and outlive one another, and how a connection reports to its
// handlers and clients. One small subclass counts the removal of the component it watches, the
// other stands in for a real connection by flipping a flag and logging each call. The connection
// tests compare that shared log, to which the event handlers also write, so it shows the order
// across both.
class Watcher : public TComponent {
 public:
  using TComponent::TComponent;
  TComponent* watched = nullptr;
  int removals = 0;
  void Watch(TComponent* c) {
    watched = c;
    FreeNotification(c);
  }
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (op == opRemove && c == watched) {
      // Clearing the pointer drops the reference to the dying component and keeps a second notice
      // for it from being counted.
      watched = nullptr;
      ++removals;
    }
  }
};

TEST(Component, OwnerDeletesWhatItStillOwns) {
  auto owner = std::make_unique<TComponent>();
  auto* a = new TComponent(owner.get());
  auto* b = new TComponent(owner.get());
  a->SetName("Table1");
  EXPECT_EQ(owner->ComponentCount(), 2);
  // The lookup ignores case: the name was set as Table1.
  EXPECT_EQ(owner->FindComponent("TABLE1"), a);
  delete b;  // leaves its owner by itself
  EXPECT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(a->Owner(), owner.get());
  owner.reset();  // deletes a (ASan reports a leak otherwise)
}

TEST(Component, NamesAreValidatedAndUniqueAmongSiblings) {
  TComponent owner;
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("dsr_T_Termek");
  // Sibling names that differ only in case count as duplicates.
  EXPECT_THROW(b->SetName("DSR_T_TERMEK"), Exception);
  try {
    b->SetName("1abc");
    // Reached only if the bad name is accepted.
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "'1abc' is not a valid component name");
  }
  EXPECT_THROW(b->SetName("a b"), Exception);
  b->SetName("dsr_Kalk");
  a->SetName("DSR_T_TERMEK");  // a rename of itself
  EXPECT_EQ(a->Name(), "DSR_T_TERMEK");
}

TEST(Component, RemovalIsNotifiedToWatchersAndSiblings) {
  TComponent form;
  auto* watcher = new Watcher(&form);
  auto* sibling_watcher = new Watcher(&form);
  // It has no owner, so the watcher hears of its removal only because Watch registers for it.
  TComponent* outside = new TComponent();
  auto* sibling = new TComponent(&form);
  watcher->Watch(outside);
  // The pointer is set directly, without FreeNotification, to show that a shared owner is enough
  // for the notice.
  sibling_watcher->watched = sibling;  // siblings hear through the owner
  delete outside;
  EXPECT_EQ(watcher->watched, nullptr);
  EXPECT_EQ(watcher->removals, 1);
  delete sibling;
  EXPECT_EQ(sibling_watcher->removals, 1);
  // A watcher that goes first is forgotten by what it watched.
  TComponent target;
  {
    // Destroyed at the end of the inner block while target lives on; target must have dropped it
    // by the time its own destructor notifies watchers.
    Watcher gone;
    gone.Watch(&target);
  }
}

TEST(Component, ErrorsNameTheirComponent) {
  TComponent query;
  try {
    DatabaseError("The SQL statement contains no text", &query);
  } catch (const EDatabaseError& e) {
    // A component without a name adds no prefix to the message.
    EXPECT_EQ(e.Message(), "The SQL statement contains no text");
  }
  query.SetName("Query1");
  try {
    DatabaseError("The SQL statement contains no text", &query);
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Query1: The SQL statement contains no text");
  }
  EXPECT_THROW(Abort(), EAbort);
}

TEST(Component, ExceptionsThatCannotPropagateGoToTheApplicationHandler) {
  std::vector<std::string> seen;
  SetApplicationExceptionHandler([&](std::exception_ptr e) {
    try {
      // The handler gets only a pointer to the exception; rethrowing it is the way to reach the
      // type and message.
      std::rethrow_exception(e);
    } catch (const Exception& x) {
      seen.push_back(x.Message());
    }
  });
  for (int i = 0; i < 2; ++i) {
    try {
      // The first round throws here and never reaches Abort; the second skips this line and
      // aborts.
      if (i == 0) DatabaseError("lost");
      Abort();
    } catch (...) {
      HandleCurrentException();
    }
  }
  // The handler refers to the local list, so it has to be removed before the test returns.
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"lost"}));  // the silent abort shows nothing
}

class FakeConnection : public TCustomConnection {
 public:
  using TCustomConnection::TCustomConnection;
  bool connected = false;
  // Not owned. It must be set before the connection opens or closes, since both overrides write
  // through it.
  std::vector<std::string>* log = nullptr;

 protected:
  bool GetConnected() const override { return connected; }
  void DoConnect() override {
    log->push_back("DoConnect");
    connected = true;
  }
  void DoDisconnect() override {
    log->push_back("DoDisconnect");
    connected = false;
  }
};

TEST(Connection, RunsItsEventsInOrderAndKeepsItsClients) {
  std::vector<std::string> log;
  FakeConnection db;
  db.log = &log;
  db.BeforeConnect = [&](TCustomConnection*) { log.push_back("BeforeConnect"); };
  db.AfterConnect = [&](TCustomConnection*) { log.push_back("AfterConnect"); };
  db.BeforeDisconnect = [&](TCustomConnection*) { log.push_back("BeforeDisconnect"); };
  db.AfterDisconnect = [&](TCustomConnection*) { log.push_back("AfterDisconnect"); };
  testsupport::TMemoryDataSet t1, t2;
  db.RegisterClient(&t1, [&](TCustomConnection*, bool on) { log.push_back(on ? "client on" : "client off"); });
  db.RegisterClient(&t2);
  // Registering a client again adds no second entry: the count stays 2 and t2 keeps index 1.
  db.RegisterClient(&t1);
  EXPECT_EQ(db.DataSetCount(), 2);
  EXPECT_EQ(db.DataSets(1), &t2);
  db.Open();
  // Opening an open connection does nothing, so the log holds a single connect sequence.
  db.Open();
  db.Close();
  // Clients hear of the connection once it is up but before AfterConnect, and of its end while it
  // is still up, before DoDisconnect.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "DoConnect", "client on", "AfterConnect",
                                           "BeforeDisconnect", "client off", "DoDisconnect", "AfterDisconnect"}));
  db.UnRegisterClient(&t1);
  EXPECT_EQ(db.DataSetCount(), 1);
  EXPECT_EQ(db.DataSets(0), &t2);
  // An index out of range gives null and raises nothing.
  EXPECT_EQ(db.DataSets(5), nullptr);
}

TEST(Connection, ConnectsAfterLoadingWhenAskedWhileLoading) {
  std::vector<std::string> log;
  FakeConnection db;
  db.log = &log;
  db.MutableComponentState().loading = true;
  // While loading, the request is only remembered; EndLoading carries it out.
  db.SetConnected(true);
  EXPECT_FALSE(db.Connected());
  db.EndLoading();
  EXPECT_TRUE(db.Connected());
}

}  // namespace
}  // namespace plat::dataset
