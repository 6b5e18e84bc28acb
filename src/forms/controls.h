// Controls and forms: geometry, the push button, the paint box and its canvas, and the form
// that holds them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forms/components.h"
#include "paint/canvas.h"
#include "platform/platform.h"

class TForm;
class TPropertyReader;
namespace formstream {
struct Property;
}

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner) : TComponent(AOwner) {}
  ~TControl() override { SetParent(nullptr); }

  TForm* Parent() const { return parent_; }
  void SetParent(TForm* parent);

  std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  TRect BoundsRect() const { return {Left, Top, Left + Width, Top + Height}; }

  // Sets a property read from a stored form; false when this class has no such property.
  virtual bool ReadProperty(const formstream::Property& property, TPropertyReader& reader);

  // Called by the parent when its native window is made, and when part of it was repainted.
  virtual void CreateHandle(platform::Window& /*window*/) {}
  virtual void ParentRepainted() {}

 private:
  TForm* parent_ = nullptr;
};

class TButton : public TControl {
 public:
  explicit TButton(TComponent* AOwner) : TControl(AOwner) {}

  std::string Caption;
  TNotifyEvent OnClick;
  std::int32_t TabOrder = 0;

  void Click();

  bool ReadProperty(const formstream::Property& property, TPropertyReader& reader) override;
  void CreateHandle(platform::Window& window) override;

 private:
  std::unique_ptr<platform::Control> handle_;
};

// The canvas of a control that has no window of its own: it draws on the parent form's window,
// with its origin at the control's top-left corner and clipped to the control.
class TControlCanvas final : public TCanvas {
 public:
  explicit TControlCanvas(TControl& control) : control_(control) {}

 protected:
  std::unique_ptr<TDeviceContext> CreateHandle() override;

 private:
  TControl& control_;
};

// A drawing area with no window, no border and no background of its own; it paints nothing by
// itself, so whatever is drawn on its canvas stays only until the window is repainted.
class TPaintBox : public TControl {
 public:
  explicit TPaintBox(TComponent* AOwner)
      : TControl(AOwner), Canvas(std::make_unique<TControlCanvas>(*this)) {}

  const std::unique_ptr<TControlCanvas> Canvas;

  void ParentRepainted() override { Canvas->FreeHandle(); }
};

// What a form class offers the stored form by name: the fields that receive its controls and
// the methods its events are bound to. C++ has no published section, so each form class
// declares one of these tables.
struct TPublishedField {
  std::string_view Name;
  // Stores the component in the field; false when it is of the wrong class for the field.
  bool (*Assign)(TForm& form, TComponent& component);
};
struct TPublishedMethod {
  std::string_view Name;
  TNotifyEvent (*Bind)(TForm& form);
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

// PublishedField<&TForm1::Button1>("Button1"), PublishedMethod<&TForm1::Button1Click>("...").
template <auto Field>
constexpr TPublishedField PublishedField(std::string_view name) {
  using Form = typename forms_detail::MemberOf<decltype(Field)>::Class;
  using Pointer = typename forms_detail::MemberOf<decltype(Field)>::Type;
  return {name, [](TForm& form, TComponent& component) {
            auto* typed = dynamic_cast<Pointer>(&component);
            if (typed == nullptr) return false;
            static_cast<Form&>(form).*Field = typed;
            return true;
          }};
}
template <auto Method>
constexpr TPublishedMethod PublishedMethod(std::string_view name) {
  using Form = typename forms_detail::MemberOf<decltype(Method)>::Class;
  return {name, [](TForm& form) -> TNotifyEvent {
            return [&form](TObject* Sender) { (static_cast<Form&>(form).*Method)(Sender); };
          }};
}

class TApplication;

class TForm : public TControl {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  std::string Caption;
  std::int32_t ClientWidth = 0, ClientHeight = 0;
  std::string LCLVersion;  // the version of the designer that wrote the stored form

  std::string_view ClassName() const { return published_ ? published_->ClassName : "TForm"; }
  const TPublishedTable* Published() const { return published_; }
  const std::vector<TControl*>& Controls() const { return controls_; }

  // Reads the stored form: creates the controls, sets the properties, binds the events.
  void ReadState(const TPublishedTable& published, std::span<const std::uint8_t> stream);

  // Makes the native window with its controls and shows it.
  void Show(platform::Display& display);
  void Close();
  platform::Window* Handle() const { return handle_.get(); }

  bool ReadProperty(const formstream::Property& property, TPropertyReader& reader) override;

 private:
  friend class TControl;
  friend class TApplication;
  void Repainted();

  const TPublishedTable* published_ = nullptr;
  std::vector<TControl*> controls_;  // owned as components; listed here in creation order
  std::unique_ptr<platform::Window> handle_;
  TApplication* application_ = nullptr;
};
