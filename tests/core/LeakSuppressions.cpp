// Leak-checker suppressions for the sanitizer build, for allocations that third-party libraries
// keep for the life of the process. Add a line here (with the reason) rather than a second hook:
// the checker reads exactly one.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    // The HEVC encoder, used only to build HEIC test images, keeps one global allocation.
    return "leak:libx265.so\n";
}
