#include "forms/application.h"

#include <cctype>
#include <cstdio>

TApplication* Application = nullptr;

TApplication::TApplication() : TComponent(nullptr) {}

// The forms go first: their windows belong to the display.
TApplication::~TApplication() {
  DestroyComponents();
  display_.reset();
}

void TApplication::Initialize() {
  Initialize(platform::OpenDisplay());
}

void TApplication::Initialize(std::unique_ptr<platform::Display> display) {
  display_ = std::move(display);
}

void TApplication::LoadForm(TForm& form, const TPublishedTable& published) {
  std::string resource(published.ClassName);
  for (char& c : resource) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto stream = platform::LoadResourceData("RCDATA", resource);
  if (!stream) {
    throw Exception("resource " + resource + " not found: the stored form of class " +
                    std::string(published.ClassName));
  }
  form.application_ = this;
  form.ReadState(published, *stream);
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
  TForm& added = static_cast<TForm&>(InsertComponent(std::move(form)));
  if (main_form_ == nullptr) main_form_ = &added;
}

void TApplication::Run() {
  if (display_ == nullptr) throw Exception("the application is not initialised");
  if (main_form_ == nullptr) return;
  main_form_->Show(*display_);
  while (!terminated_) {
    try {
      display_->HandleMessage();
    } catch (const std::exception& error) {
      ShowException(error);
    }
  }
}

void TApplication::ShowException(const std::exception& error) {
  platform::Window* owner = main_form_ ? main_form_->Handle() : nullptr;
  if (display_->ShowError(owner, Title, error.what()) == platform::ErrorChoice::kCancel) {
    Terminate();
  }
}

int RunApplication(void (*body)()) {
  TApplication application;
  Application = &application;
  int exit_code = 0;
  try {
    body();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", application.Title.c_str(), error.what());
    exit_code = 217;
    if (platform::Display* display = application.Display()) {
      try {
        if (display->ShowError(nullptr, application.Title, error.what()) ==
            platform::ErrorChoice::kCancel) {
          exit_code = 0;
        }
      } catch (const std::exception&) {
        // The box could not be shown; stderr has the message.
      }
    }
  }
  Application = nullptr;
  return exit_code;
}
