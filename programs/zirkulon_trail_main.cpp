// Entry point of `zirkulon-trail`: the trail demo in a window until the user closes it.
#include <cstdlib>

#include "programs/demos.h"
#include "shell/demo_shell.h"

// Ends the process itself, as the main routine never returns: in a browser page, where the loop
// has waited for animation frames, returning from main would lose the exit status.
int main() { std::exit(RunDemo(TrailDemo)); }
