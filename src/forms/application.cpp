#include "forms/application.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "forms/exit_codes.h"
#include "forms/form_loader.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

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
  ReadState(form, published, *stream);
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
  TForm& added = static_cast<TForm&>(InsertComponent(std::move(form)));
  if (main_form_ == nullptr) main_form_ = &added;
  // Closing the main form ends the program.
  added.CloseHandler = [this, &added] {
    if (main_form_ == &added) Terminate();
  };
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

std::optional<platform::ErrorChoice> TApplication::ShowErrorBox(std::string_view message) {
  try {
    platform::Window* owner = main_form_ ? main_form_->Handle() : nullptr;
    if (owner != nullptr) return owner->ShowError(Title, message);
    if (display_ != nullptr) return display_->ShowError(Title, message);
  } catch (const std::exception& error) {
    // The user has not answered, so this is neither OK nor Cancel.
    std::fprintf(stderr, "%s: the error box could not be shown: %s\n", Title.c_str(), error.what());
  }
  return std::nullopt;
}

void TApplication::ShowException(const std::exception& error) {
  const std::optional<platform::ErrorChoice> choice = ShowErrorBox(error.what());
  // Unseen, the error goes to stderr, and the program keeps running as after OK.
  if (!choice) std::fprintf(stderr, "%s: %s\n", Title.c_str(), error.what());
  if (choice == platform::ErrorChoice::kCancel) Terminate();
}

namespace {

// Under AddressSanitizer and under valgrind every run tears down what it made, so that their
// leak checks at the exit see each destructor at work, and see fontconfig's patterns freed, which
// it reaches by offsets that no leak check follows.
bool TearDownAtEnd() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif __has_include(<valgrind/valgrind.h>)
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

}  // namespace

int RunApplication(void (*body)()) {
  TApplication application;
  Application = &application;
  int exit_code = kExitOk;
  bool ran = false;
  try {
    body();
    ran = true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", application.Title.c_str(), error.what());
    exit_code = kExitStartupError;
    // Shown where a display is open: a program started from a menu has no terminal. Only an
    // answer of Cancel ends the program as the user's choice.
    if (application.Display() != nullptr &&
        application.ShowErrorBox(error.what()) == platform::ErrorChoice::kCancel) {
      exit_code = kExitOk;
    }
  }
  // The program ran to its end: where the display has taken its windows off the screen, the
  // process ends here, and the system frees the rest at once.
  platform::Display* display = application.Display();
  if (ran && !TearDownAtEnd() && display != nullptr && display->Abandon()) {
    std::fflush(stdout);
    std::_Exit(exit_code);
  }
  Application = nullptr;
  return exit_code;
}
