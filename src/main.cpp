// The program: start the component layer, create the main window from its stored form, and
// run the message loop until the window is closed. Command-line arguments are ignored.
#include "forms/application.h"
#include "unit1.h"

int main() {
  return RunApplication([] {
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
  });
}
