// The shipped zirkulon-capture's AfterLastFileWritten: nothing, and no test variable read.
// Tests link capture_test_signal_raise.cpp in its place.
#include "tools/capture_test_signal.h"

void AfterLastFileWritten() {}
