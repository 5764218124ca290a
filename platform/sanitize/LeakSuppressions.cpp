// Built into every program of a sanitizer build, the real one included: the
// leaks LeakSanitizer is not to report, by the library that holds them.
// These libraries keep allocations for the life of the process on purpose;
// none of them is TarnLink's to free.

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}

// The suppressions are expected: no table of them at exit.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
