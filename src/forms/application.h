// The application object: the connection to the windowing system, the forms, and the message
// loop that shows the errors raised while it handles a message.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "forms/components.h"
#include "forms/controls.h"
#include "platform/platform.h"

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Connects to the windowing system (or takes the display given, for tests).
  void Initialize();
  void Initialize(std::unique_ptr<platform::Display> display);

  // Makes a form of class T owned by the application and reads its stored form, the resource
  // named after its class in capitals. The first form made becomes the main form.
  template <class T>
  void CreateForm(T*& Reference) {
    auto form = std::make_unique<T>(this);
    LoadForm(*form, T::Published);
    Reference = form.get();
    AddForm(std::move(form));
  }

  // Shows the main form and handles messages until Terminate is called.
  void Run();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

  TForm* MainForm() const { return main_form_; }
  platform::Display* Display() const { return display_.get(); }

  // The error box: OK goes on, Cancel ends the program.
  void ShowException(const std::exception& error);
  // The error box over the main window, or with no owner before there is one. Nothing when it
  // could not be shown (the message and the reason go to stderr) or no display is open.
  std::optional<platform::ErrorChoice> ShowErrorBox(std::string_view message);

  std::string Title = "carpet";

 private:
  void LoadForm(TForm& form, const TPublishedTable& published);
  void AddForm(std::unique_ptr<TForm> form);

  std::unique_ptr<platform::Display> display_;
  TForm* main_form_ = nullptr;
  bool terminated_ = false;
};

// The program's application object, valid while RunApplication runs.
extern TApplication* Application;

// Starts the component layer, runs the program's body, and shuts the layer down. Returns the
// process's exit code (forms/exit_codes.h): kExitOk, or kExitStartupError when the body raised an
// error before the message loop ran (the error is reported on stderr, and in the error box when a
// display is open; Cancel there gives kExitOk). After a body that ran to its end, a display that
// abandons itself (platform::Display::Abandon) ends the process here with kExitOk instead.
int RunApplication(void (*body)());
