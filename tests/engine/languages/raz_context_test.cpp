// The evaluation context: its registry of objects with stable ids, copies
// with an empty registry, and the process's one library.
#include "engine/languages/raz_context.h"

#include <gtest/gtest.h>

#include "engine/catalog/accessor_set.h"
#include "engine/languages/raz_library.h"
#include "engine/languages/raz_objects.h"

namespace vaz {
namespace {

// An object that counts its destructions.
class TCountedObject : public TRazObject {
 public:
  // The base gets no class, which is enough here because nothing in these tests asks an object for
  // it. The counter is borrowed, so it has to outlive every object built on it; each test
  // therefore declares it first.
  explicit TCountedObject(int* destroyed) : TRazObject(nullptr), destroyed_(destroyed) {}
  ~TCountedObject() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(RazContext, IdsAreStablePositionsAndRemovedObjectsLeaveAnEmptySlot) {
  int destroyed = 0;
  TRazContext context(nullptr, nullptr);
  EXPECT_EQ(context.GetObject(1), nullptr) << "no registry yet";
  EXPECT_FALSE(context.RemoveObject(1));
  auto* first = new TCountedObject(&destroyed);
  auto* second = new TCountedObject(&destroyed);
  EXPECT_EQ(context.AddObject(first), 1);
  EXPECT_EQ(context.AddObject(second), 2);
  EXPECT_EQ(context.GetObject(1), first);

  // Removal destroys the object at once, but its position stays taken: the next object gets id 3,
  // not the vacated 1, so an id held elsewhere can't come to mean another object.
  EXPECT_TRUE(context.RemoveObject(1));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(context.GetObject(1), nullptr);
  EXPECT_EQ(context.GetObject(2), second);
  EXPECT_EQ(context.AddObject(new TCountedObject(&destroyed)), 3);

  // With three slots handed out, 4 is the first id past the end, and 0 and -1 lie below the first
  // id.
  const int32_t refused[] = {0, -1, 1, 4};  // 1: its slot is empty now
  for (int32_t id : refused) {
    EXPECT_EQ(context.GetObject(id), nullptr) << id;
    EXPECT_FALSE(context.RemoveObject(id)) << id;
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(RazContext, RegisteredObjectsAreFreedWithTheContextButNotTheActiveOne) {
  int destroyed = 0;
  // This one lives on the stack, so a context that deleted its active object would free memory it
  // doesn't own. The count of 2 covers just the two registered objects.
  TCountedObject active(&destroyed);
  {
    TRazContext context(nullptr, nullptr);
    context.SetActiveObject(&active);
    context.AddObject(new TCountedObject(&destroyed));
    context.AddObject(new TCountedObject(&destroyed));
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(RazContext, RemovingTheActiveObjectLeavesNoActiveObject) {
  int destroyed = 0;
  TRazContext context(nullptr, nullptr);
  auto* object = new TCountedObject(&destroyed);
  const int32_t id = context.AddObject(object);
  context.SetActiveObject(object);
  // The object is both registered and active. Since removal destroys it, a kept active pointer
  // would dangle.
  EXPECT_TRUE(context.RemoveObject(id));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(context.ActiveObject(), nullptr);
}

TEST(RazContext, ACloneSharesLibraryAccessorsAndActiveObjectWithAnEmptyRegistry) {
  int destroyed = 0;
  TRazLibrary library;
  TVazAccessorSet accessors(nullptr, false);
  TRazContext context(&library, &accessors);
  auto* object = new TCountedObject(&destroyed);
  context.AddObject(object);
  context.SetActiveObject(object);

  std::unique_ptr<TRazContext> clone(context.Clone());
  EXPECT_EQ(clone->RazLibrary(), &library);
  EXPECT_EQ(clone->AccessorSet(), &accessors);
  EXPECT_EQ(clone->ActiveObject(), object);
  EXPECT_EQ(clone->ObjectSlotCount(), 0);
  EXPECT_EQ(clone->GetObject(1), nullptr);
  // The clone numbers from 1 again, independently of the id 1 already used in the original.
  EXPECT_EQ(clone->AddObject(new TCountedObject(&destroyed)), 1);
  clone.reset();
  // The active object is still registered in the original context, which alone frees it; the clone
  // merely pointed at it.
  EXPECT_EQ(destroyed, 1) << "only the clone's own object";
  EXPECT_EQ(context.GetObject(1), object);
}

TEST(RazContext, TheProcessHasOneLibrary) {
  TRazLibrary* library = GetRazLibrary();
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(GetRazLibrary(), library);
}

}  // namespace
}  // namespace vaz
