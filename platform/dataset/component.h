// The component base: a named object with an owner.
//
// An owner keeps the list of the components it owns and deletes those still
// alive when it is destroyed; a component destroyed earlier leaves its
// owner's list by itself. When a component goes away, its owner's components
// and every component that asked for a free notification receive
// Notification(component, opRemove), so that references to it are cleared.
// Derived classes that must stay whole while the others react call
// NotifyRemoval() at the start of their destructor.
#pragma once

#include <string>
#include <vector>

namespace plat::dataset {

enum TOperation { opInsert, opRemove };

// Kept as plain flags so that the branches for each of them exist.
struct TComponentState {
  bool loading = false;
  bool reading = false;
  bool designing = false;
  bool destroying = false;
};

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  // Raises Exception for an invalid name and for a name already used among
  // the owner's components (compared without case).
  void SetName(const std::string& name);
  TComponent* Owner() const { return owner_; }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(index); }
  TComponent* FindComponent(const std::string& name) const;

  const TComponentState& ComponentState() const { return state_; }
  TComponentState& MutableComponentState() { return state_; }
  bool IsLoading() const { return state_.loading; }
  bool IsReading() const { return state_.reading; }
  bool IsDesigning() const { return state_.designing; }
  bool IsDestroying() const { return state_.destroying; }

  // Marks this component and those it owns as being destroyed.
  void Destroying();
  // Ends loading: clears the loading flag and calls Loaded().
  void EndLoading();

  // Asks to be told (through Notification) when `component` goes away; the
  // request is mutual, as the pair's references usually are.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // Reacts to another component's insertion or removal; the base forwards a
  // removal to the owned components.
  virtual void Notification(TComponent* component, TOperation operation);

 protected:
  virtual void Loaded() {}
  virtual void ValidateRename(TComponent* component, const std::string& current, const std::string& next);
  // Sends the removal notification once (owner's components and free
  // notification subscribers), while the derived object is still whole.
  void NotifyRemoval();

 private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
  TComponentState state_;
  bool removal_notified_ = false;
};

}  // namespace plat::dataset
