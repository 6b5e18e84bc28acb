// The base of the component layer: objects, components with their owner, and the errors the
// layer raises.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// The error the component layer raises; the message loop shows it in the error box.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A component belongs to its owner, which destroys the components it owns in the reverse order
// of their creation.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner) : owner_(AOwner) {}
  ~TComponent() override { DestroyComponents(); }
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  std::size_t ComponentCount() const { return components_.size(); }
  TComponent* Components(std::size_t index) const { return components_.at(index).get(); }

  // Makes a component of class T owned by this one.
  template <class T>
  T& CreateComponent() {
    auto component = std::make_unique<T>(this);
    T& result = *component;
    components_.push_back(std::move(component));
    return result;
  }
  // Takes ownership of a component made with this one as its owner.
  TComponent& InsertComponent(std::unique_ptr<TComponent> component);

  std::string Name;

 protected:
  void DestroyComponents();

 private:
  TComponent* owner_;
  std::vector<std::unique_ptr<TComponent>> components_;
};
