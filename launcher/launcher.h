#ifndef LAUNCHER_H
#define LAUNCHER_H

// Loads the part named by the last argument, hosts it in the framework's
// main window and runs the event loop. Returns the program's exit code.
int runLauncher(int argc, char** argv);

#endif
