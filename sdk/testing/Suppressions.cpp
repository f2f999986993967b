// Sanitizer suppressions for the libraries below the network transport.
// GLib synchronises its threads with futexes that ThreadSanitizer does not
// see, and keeps type and quark tables for the life of the process, which
// LeakSanitizer would report at exit. Our own code is not suppressed.
extern "C" {

__attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
    return "called_from_lib:libaravis-0.8.so\n"
           "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libgio-2.0.so\n"
           "race:libaravis-0.8.so\n"
           "race:libglib-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libgio-2.0.so\n"
           "mutex:libglib-2.0.so\n"
           "deadlock:libaravis-0.8.so\n";
}

__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libaravis-0.8.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libxml2.so\n"
           // zyn-host display: SDL's session-bus connection (see
           // tests/screen/Sanitizers.cpp).
           "leak:libdbus-1.so\n";
}

}  // extern "C"
