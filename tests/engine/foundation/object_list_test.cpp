/*
 * Checks when object lists free what they hold: removing, overwriting, shrinking, clearing or
 * destroying an owning list frees objects, while extracting them or using a non-owning list does
 * not. The test objects report from their destructors into a set or counter that outlives them,
 * and the tests compare that record after each step. The later tests cover index errors, the lock
 * of the synchronized list, interface look-up without reference counting, and the helpers that
 * free a pointer and set it to nil.
 */
#include "engine/foundation/object_list.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace vaz {
namespace {

// Records which objects have been freed.
class Tracked : public TObject {
 public:
  Tracked(std::set<int>& freed, int id) : freed_(freed), id_(id) {}
  ~Tracked() override { freed_.insert(id_); }
  int id() const { return id_; }

 private:
  // A reference, so the set must be declared before the objects that report into it and outlive
  // them.
  std::set<int>& freed_;
  int id_;
};

class OwningListTest : public ::testing::Test {
 protected:
  // A list holding objects 0..n-1.
  void Fill(TvwObjectList& list, int n) {
    // An id equals its position in objects_ only because objects_ is empty when a test calls Fill:
    // objects_[2] has id 2.
    for (int i = 0; i < n; ++i) objects_.push_back(new Tracked(freed_, i)), list.Add(objects_.back());
  }
  std::set<int> freed_;
  std::vector<Tracked*> objects_;
};

TEST_F(OwningListTest, FreesExactlyTheObjectsThatLeaveIt) {
  Tracked* hundred = nullptr;
  Tracked stranger(freed_, 200);  // never in the list
  {
    TvwObjectList list(true);
    Fill(list, 6);
    list.Delete(1);
    EXPECT_EQ(freed_, (std::set<int>{1}));
    list.SetItem(0, new Tracked(freed_, 100));  // overwritten: 0 freed
    list.SetItem(0, list.GetItem(0));           // the same object again: kept
    EXPECT_EQ(freed_, (std::set<int>{0, 1}));
    // After Delete(1) and the overwrite the list is 100, 2, 3, 4, 5, so object 2 is found at index
    // 1.
    EXPECT_EQ(list.Remove(objects_[2]), 1);
    EXPECT_EQ(freed_, (std::set<int>{0, 1, 2}));

    // Extract never frees, found or not.
    EXPECT_EQ(list.Extract(objects_[3]), objects_[3]);
    EXPECT_EQ(list.Extract(&stranger), &stranger);
    EXPECT_EQ(list.Remove(&stranger), -1);
    hundred = static_cast<Tracked*>(list.ExtractAt(0));
    EXPECT_EQ(hundred->id(), 100);
    EXPECT_EQ(freed_, (std::set<int>{0, 1, 2}));
    // Extracted, so the test must free it; its id is erased again to keep freed_ a record of what
    // the list freed.
    delete objects_[3];
    freed_.erase(3);

    // Count holds 4 and 5; growing adds nil slots, shrinking frees.
    ASSERT_EQ(list.Count(), 2);
    list.SetCount(4);
    EXPECT_EQ(list.GetItem(3), nullptr);
    // From 4, 5, nil, nil down to one slot: only 5 is there to free.
    list.SetCount(1);
    EXPECT_EQ(freed_, (std::set<int>{0, 1, 2, 5}));
  }
  // Destroyed: the last one (4) goes too; 100 had been extracted.
  EXPECT_EQ(freed_, (std::set<int>{0, 1, 2, 4, 5}));
  delete hundred;
}

TEST_F(OwningListTest, ClearAndNonOwningList) {
  TvwObjectList list(true);
  Fill(list, 3);
  list.Add(nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(freed_, (std::set<int>{0, 1, 2}));

  Tracked a(freed_, 10), b(freed_, 11);
  {
    TvwObjectList view(false);
    view.Add(&a);
    view.Insert(0, &b);
    view.Exchange(0, 1);
    EXPECT_EQ(view.GetItem(0), &a);
    EXPECT_EQ(view.IndexOf(&b), 1);
    view.Delete(0);
    view.Clear();
  }
  // Read while a and b are still alive, since their own destructors record 10 and 11 when the test
  // ends.
  EXPECT_EQ(freed_.count(10) + freed_.count(11), 0u);
}

TEST(TvwObjectList, IndexErrors) {
  TvwObjectList list(false);
  list.Add(nullptr);
  EXPECT_THROW(list.GetItem(1), EListError);
  EXPECT_THROW(list.GetItem(-1), EListError);
  EXPECT_THROW(list.SetItem(1, nullptr), EListError);
  EXPECT_THROW(list.Delete(1), EListError);
  EXPECT_THROW(list.Insert(2, nullptr), EListError);
  EXPECT_THROW(list.ExtractAt(5), EListError);
  EXPECT_THROW(list.SetCount(-1), EListError);
  EXPECT_THROW(list.SetCapacity(0), EListError);
  list.SetCapacity(50);
  EXPECT_GE(list.Capacity(), 50);
  EXPECT_EQ(list.Count(), 1);
}

TEST(TvwSynchronizedObjectList, ThreadsAddAndRemoveUnderTheLock) {
  struct Counted : TObject {
    explicit Counted(int& n) : n_(n) {}
    // The counter is a plain int, so the threads' frees add up correctly only if Remove destroys
    // the object under the list's lock.
    ~Counted() override { ++n_; }
    int& n_;
  };
  int deleted = 0;
  {
    TvwSynchronizedObjectList list;
    EXPECT_TRUE(list.OwnsObjects());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
          list.Acquire();  // held across two operations, re-entered by each
          auto* o = new Counted(deleted);
          // Without the outer lock another thread's Remove could shift the elements before
          // GetItem, and index would name another object.
          const int32_t index = list.Add(o);
          EXPECT_EQ(list.GetItem(index), o);
          list.Release();
          // Each thread removes 100 of its 200 objects, which leaves 400 for the list's
          // destructor. The removal goes by pointer because the index may have moved since
          // Release.
          if (i % 2 == 0) {
            EXPECT_GE(list.Remove(o), 0);
          }
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(list.Count(), 400);
    EXPECT_EQ(deleted, 400);
  }
  EXPECT_EQ(deleted, 800);
}

// An interface of an heir, found through QueryInterface.
class IProbe : public IInterface {
 public:
  static constexpr TGUID kIID = {0x1234, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
  virtual int Answer() = 0;
};

class Probe : public TvwObjectWithInterfaces, public IProbe {
 public:
  int32_t QueryInterface(const TGUID& iid, void** obj) override {
    // The cast selects the IProbe part, which need not start where Probe does; the caller must
    // cast the void pointer back to IProbe.
    if (iid == IProbe::kIID) {
      *obj = static_cast<IProbe*>(this);
      return 0;
    }
    return TvwObjectWithInterfaces::QueryInterface(iid, obj);
  }
  int32_t _AddRef() override { return TvwObjectWithInterfaces::_AddRef(); }
  int32_t _Release() override { return TvwObjectWithInterfaces::_Release(); }
  int Answer() override { return 42; }
};

TEST(TvwObjectWithInterfaces, QueryInterfaceWithoutCounting) {
  Probe p;
  void* obj = nullptr;
  ASSERT_EQ(p.QueryInterface(IProbe::kIID, &obj), 0);
  EXPECT_EQ(static_cast<IProbe*>(obj)->Answer(), 42);
  EXPECT_EQ(p.TvwObjectWithInterfaces::QueryInterface(IInterface::kIID, &obj), 0);
  const TGUID other = {9, 9, 9, {}};
  // obj still holds the pointer of the look-up before, so nil afterwards shows that a failed
  // look-up clears it.
  EXPECT_EQ(p.QueryInterface(other, &obj), E_NOINTERFACE);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(p._AddRef(), -1);
  EXPECT_EQ(p._Release(), -1);
}

TEST(FreeAndClear, FreesAndNils) {
  std::set<int> freed;
  Tracked* t = new Tracked(freed, 7);
  EXPECT_EQ(FreeAndClear(t), 0);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(FreeAndClearObj(t), 0);  // nil allowed
  EXPECT_EQ(freed, (std::set<int>{7}));
}

}  // namespace
}  // namespace vaz
