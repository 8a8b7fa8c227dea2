// The component base.
#include "platform/dataset/component.h"

#include <algorithm>

#include "platform/dataset/exceptions.h"
#include "platform/dataset/text.h"

namespace plat::dataset {

namespace {
// Keeps a tree of named components in which an owner deletes its children, and tells interested
// components when one goes away. Construction puts a component in its owner's list; destruction
// marks the subtree, sends the removal notification, deletes the children still alive and then
// leaves the owner. Free-notification links are stored on both sides, so code that drops one must
// edit both lists. A new name must be a valid identifier and then pass a clash test among the
// owner's children.
bool IsValidIdent(const std::string& name) {
  if (name.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(name[0])) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}
}  // namespace

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  state_.destroying = true;
  NotifyRemoval();
  // Owned components still alive go with their owner.
  while (!components_.empty()) {
    TComponent* child = components_.back();
    components_.pop_back();
    // With owner_ null, the child's destructor skips RemoveComponent and the notification to this
    // owner, so components_ is changed by this loop alone.
    child->owner_ = nullptr;
    delete child;
  }
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::NotifyRemoval() {
  if (removal_notified_) return;
  // Set before the callbacks, so that a nested call, or the base destructor after a derived one
  // has notified, sends nothing twice.
  removal_notified_ = true;
  Destroying();
  // Each subscriber drops its reference to us; the list may shrink meanwhile.
  while (!free_notifies_.empty()) {
    TComponent* other = free_notifies_.back();
    free_notifies_.pop_back();
    auto& theirs = other->free_notifies_;
    // The link leaves both lists before the callback, so `other` no longer lists this object when
    // it reacts.
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->Notification(this, opRemove);
  }
  if (owner_ != nullptr) owner_->Notification(this, opRemove);
}

void TComponent::Destroying() {
  state_.destroying = true;
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::EndLoading() {
  state_.loading = false;
  Loaded();
}

void TComponent::SetName(const std::string& name) {
  // The comparison is exact, so a change of case alone, such as edit1 to Edit1, goes on;
  // ValidateRename lets it pass because SameText finds the names equal.
  if (name_ == name) return;
  if (!name.empty() && !IsValidIdent(name)) throw Exception(Format(texts::kInvalidName, name));
  if (owner_ != nullptr)
    owner_->ValidateRename(this, name_, name);
  name_ = name;
}

void TComponent::ValidateRename(TComponent* component, const std::string& current, const std::string& next) {
  if (next.empty() || SameText(current, next)) return;
  TComponent* found = FindComponent(next);
  if (found != nullptr && found != component) throw Exception("A component named " + next + " already exists");
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->name_, name)) return c;
  return nullptr;
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  // Each side is checked for duplicates, so repeated requests still lead to one notification.
  if (std::find(free_notifies_.begin(), free_notifies_.end(), component) == free_notifies_.end())
    free_notifies_.push_back(component);
  auto& theirs = component->free_notifies_;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  free_notifies_.erase(std::remove(free_notifies_.begin(), free_notifies_.end(), component), free_notifies_.end());
  auto& theirs = component->free_notifies_;
  theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  // Copy: a reaction may destroy or add components.
  std::vector<TComponent*> children = components_;
  // An earlier reaction may have deleted a component in the copy, so each pointer is looked up in
  // the live list before it is used.
  for (TComponent* c : children)
    if (c != component && std::find(components_.begin(), components_.end(), c) != components_.end())
      c->Notification(component, operation);
}

void TComponent::InsertComponent(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::RemoveComponent(TComponent* component) {
  components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
  component->owner_ = nullptr;
}

}  // namespace plat::dataset
