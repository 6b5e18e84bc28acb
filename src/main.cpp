// The program: start the component layer, create the main window from its stored form, and
// run the message loop until the window is closed. The command line is read first: --help and
// --version answer without a window (where the platform reads a command line at all).
#include "command_line.h"
#include "forms/application.h"
#include "unit1.h"

int main(int argc, char** argv) {
  if (const auto exit_code = HandleCommandLine(argc, argv)) return *exit_code;
  return RunApplication([] {
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
  });
}
