// Controls and forms: geometry, the push button, the paint box and its canvas, and the form
// that holds them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "forms/components.h"
#include "forms/published.h"
#include "paint/canvas.h"
#include "platform/platform.h"

class TForm;
class TPropertyReader;
namespace formstream {
struct Object;
struct Property;
}  // namespace formstream

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner) : TComponent(AOwner) {}
  ~TControl() override { SetParent(nullptr); }

  TForm* Parent() const { return parent_; }
  void SetParent(TForm* parent);

  std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  TRect BoundsRect() const { return {Left, Top, Left + Width, Top + Height}; }

  // Sets a property read from a stored form; false when this class has no such property.
  virtual bool ReadProperty(const formstream::Property& property, const TPropertyReader& reader);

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

  bool ReadProperty(const formstream::Property& property, const TPropertyReader& reader) override;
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

  // Makes the native window with its controls and shows it.
  void Show(platform::Display& display);
  // Asked by the user or the window manager, or by the program: calls CloseHandler.
  void Close();
  // What closing the form does; set by whoever made the form (the application ends the program
  // when its main form closes). Empty: closing does nothing.
  std::function<void()> CloseHandler;
  platform::Window* Handle() const { return handle_.get(); }

  bool ReadProperty(const formstream::Property& property, const TPropertyReader& reader) override;

 private:
  friend class TControl;
  // Loading a stored form sets the published table the form was read with.
  friend void ReadState(TForm& form, const TPublishedTable& published,
                        const formstream::Object& root);
  void Repainted();

  const TPublishedTable* published_ = nullptr;
  std::vector<TControl*> controls_;  // owned as components; listed here in creation order
  std::unique_ptr<platform::Window> handle_;
};
