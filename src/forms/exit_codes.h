// The exit codes of a program of the component layer.
#pragma once

// The program ran and ended normally, also when the user ended it from the error box.
inline constexpr int kExitOk = 0;
// An error during start-up, before the message loop ran, ended the program.
inline constexpr int kExitStartupError = 217;
