// The linux tests load the desktop's libraries, which are built without frame
// pointers: only full unwinding on allocation gives a leak the stack that a
// suppression of tests/support/lsan.supp can match (GTK's file chooser pulls
// in a library that leaks while reading its configuration). Only the linux test
// programs pay for it; the environment's ASAN_OPTIONS still come on top.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
