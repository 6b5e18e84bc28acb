#include "forms/components.h"

TComponent& TComponent::InsertComponent(std::unique_ptr<TComponent> component) {
  components_.push_back(std::move(component));
  return *components_.back();
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    // Take it out first, so that nothing reaches a half-destroyed component through the list.
    std::unique_ptr<TComponent> last = std::move(components_.back());
    components_.pop_back();
  }
}
