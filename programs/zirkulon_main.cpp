// Entry point of `zirkulon`: the plain demo in a window until the user closes it.
#include "programs/demos.h"
#include "shell/demo_shell.h"

int main() { return RunDemo(PlainDemo); }
