// The moment after the capture tool writes its last file and before it judges the run, which a
// signal from outside cannot be timed to hit: the shipped program does nothing there.
#pragma once

// Tests' builds only (capture_test_signal_raise.cpp): raises the signal numbered in
// ZIRKULON_CAPTURE_TEST_SIGNAL_AFTER_WRITING, if set. The shipped build's does nothing.
void AfterLastFileWritten();
