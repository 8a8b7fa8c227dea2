// A process-wide object made by the first start-up of its unit and freed by
// the matching last shut-down; nil outside.
#pragma once

namespace vaz {

template <typename T>
class TUnitInstance {
 public:
  T* Get() const { return instance_; }
  void Init() {
    if (count_++ == 0) instance_ = new T;
  }
  void Finalize() {
    if (count_ > 0 && --count_ == 0) {
      delete instance_;
      instance_ = nullptr;
    }
  }

 private:
  T* instance_ = nullptr;
  int count_ = 0;
};

}  // namespace vaz
