// What a class offers a stored form by name: the fields that receive its components and the
// methods its events are bound to. C++ has no published section, so each form class declares
// one of these tables.
#pragma once

#include <span>
#include <string_view>

#include "forms/components.h"

struct TPublishedField {
  std::string_view Name;
  // Stores the component in the field of instance; false when it is of the wrong class for the
  // field.
  bool (*Assign)(TComponent& instance, TComponent& component);
};
struct TPublishedMethod {
  std::string_view Name;
  // The method bound to instance, as an event handler.
  TNotifyEvent (*Bind)(TComponent& instance);
};
struct TPublishedTable {
  std::string_view ClassName;
  std::span<const TPublishedField> Fields;
  std::span<const TPublishedMethod> Methods;
};

namespace forms_detail {
template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
  using Type = T;
};
}  // namespace forms_detail

// PublishedField<&TForm1::Button1>("Button1"), PublishedMethod<&TForm1::Button1Click>("..."):
// the instance handed to Assign and Bind is of the member's class.
template <auto Field>
constexpr TPublishedField PublishedField(std::string_view name) {
  using Class = typename forms_detail::MemberOf<decltype(Field)>::Class;
  using Pointer = typename forms_detail::MemberOf<decltype(Field)>::Type;
  return {name, [](TComponent& instance, TComponent& component) {
            auto* typed = dynamic_cast<Pointer>(&component);
            if (typed == nullptr) return false;
            static_cast<Class&>(instance).*Field = typed;
            return true;
          }};
}
template <auto Method>
constexpr TPublishedMethod PublishedMethod(std::string_view name) {
  using Class = typename forms_detail::MemberOf<decltype(Method)>::Class;
  return {name, [](TComponent& instance) -> TNotifyEvent {
            return
                [&instance](TObject* Sender) { (static_cast<Class&>(instance).*Method)(Sender); };
          }};
}
