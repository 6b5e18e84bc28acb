/*
 * Carries values from stored forms into controls, builds the native window of a form with its
 * buttons, and routes clicks and repaints back to the objects. Each ReadProperty takes the names
 * its class knows and hands the rest to its base, so false at the end means that no class in the
 * chain knew the name. Show opens the window and then has each listed control make its native
 * part. Canvases get their device context from that window, so drawing needs a form that has been
 * shown.
 */
#include "forms/controls.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "forms/property_reader.h"
#include "formstream/names.h"

// Keeps both ends of the link in step: the control leaves the old form's list before it joins the
// new one. A null parent just detaches it, which the destructor of TControl relies on.
void TControl::SetParent(TForm* parent) {
  if (parent_ == parent) return;
  if (parent_ != nullptr) std::erase(parent_->controls_, this);
  parent_ = parent;
  if (parent_ != nullptr) parent_->controls_.push_back(this);
}

bool TControl::ReadProperty(const formstream::Property& property, const TPropertyReader& reader) {
  const std::string& name = property.name;
  std::int32_t* target = name == "Left"     ? &Left
                         : name == "Top"    ? &Top
                         : name == "Width"  ? &Width
                         : name == "Height" ? &Height
                                            : nullptr;
  if (target == nullptr) return false;
  *target = reader.Integer(property);
  return true;
}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

bool TButton::ReadProperty(const formstream::Property& property, const TPropertyReader& reader) {
  if (property.name == "Caption") {
    Caption = reader.String(property);
  } else if (property.name == "OnClick") {
    OnClick = reader.Method(property);
  } else if (property.name == "TabOrder") {
    TabOrder = reader.Integer(property);
  } else {
    return TControl::ReadProperty(property, reader);
  }
  return true;
}

void TButton::CreateHandle(platform::Window& window) {
  handle_ = window.AddButton({Caption, Left, Top, Width, Height, [this] { Click(); }});
}

std::unique_ptr<TDeviceContext> TControlCanvas::CreateHandle() {
  TForm* form = control_.Parent();
  std::unique_ptr<TDeviceContext> dc;
  if (form != nullptr && form->Handle() != nullptr) {
    try {
      dc = form->Handle()->CreateDeviceContext(control_.BoundsRect());
    } catch (const std::exception& error) {
      // Whichever step failed, the program hears one thing; the system's reason is for whoever
      // reads the log.
      std::fprintf(stderr, "%s\n", error.what());
    }
  }
  // Reached with a null dc when there is no parent, when the form has no window yet, or when the
  // call above failed.
  if (!dc) {
    // The name came from the stored form.
    const std::string owner = formstream::Escaped(form ? form->Name : control_.Name);
    const std::string_view class_name = form ? form->ClassName() : "TControl";
    throw Exception("Error creating device context for " + owner + "." + std::string(class_name));
  }
  return dc;
}

TForm::TForm(TComponent* AOwner) : TControl(AOwner) {}

// The controls go first: their native parts live in the form's window.
TForm::~TForm() {
  // Each control's destructor erases itself from controls_, so this must run before that list is
  // destroyed with the form's other members.
  DestroyComponents();
  handle_.reset();
}

bool TForm::ReadProperty(const formstream::Property& property, const TPropertyReader& reader) {
  if (property.name == "Caption") {
    Caption = reader.String(property);
  } else if (property.name == "ClientWidth") {
    ClientWidth = reader.Integer(property);
  } else if (property.name == "ClientHeight") {
    ClientHeight = reader.Integer(property);
  } else if (property.name == "LCLVersion") {
    LCLVersion = reader.String(property);
  } else {
    return TControl::ReadProperty(property, reader);
  }
  return true;
}

void TForm::Show(platform::Display& display) {
  // A second call finds the window and just shows it again, so the controls make their native
  // parts once.
  if (!handle_) {
    handle_ = display.OpenWindow({Caption, Left, Top, ClientWidth, ClientHeight,
                                  [this] { Repainted(); }, [this] { Close(); }});
    for (TControl* control : controls_) control->CreateHandle(*handle_);
  }
  handle_->Show();
}

void TForm::Close() {
  if (CloseHandler) CloseHandler();
}

void TForm::Repainted() {
  for (TControl* control : controls_) control->ParentRepainted();
}
