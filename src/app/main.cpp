// The tabulith executable: without parameters it opens the window, with any
// parameter it runs the unattended command line.
#include "UApp.h"

int main(int argc, char** argv) { return tabulith::RunApplication(argc, argv); }
