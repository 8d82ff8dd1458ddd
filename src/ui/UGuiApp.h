#pragma once

// The window mode of the program: the application object of the toolkit,
// the window classes made by name, the batch file dialog, and the main window
// on the application's destination and session factories.
namespace tabulith {

class TApp;

inline constexpr const char* kNoDisplayMessage =
    "Tabulith cannot open its window: there is no display. Run it with command-line parameters "
    "(see tabulith --help).\n";

// Registers what the window layer makes by name; call before the
// destination's factories are created.
void RegisterWindowLayer();
// Runs the main window until it closes; returns the exit code.
int RunMainWindow(TApp& app);

}  // namespace tabulith
