// Sanitizer suppressions for the libraries below the network transport.
// Our own code is not suppressed.
extern "C" {

// GLib's mutexes and conditions wait on futexes, which ThreadSanitizer does
// not see, so what Aravis, GLib and GIO do under them (the control and
// stream sockets, GLib's wakeup descriptors and slice memory, the copies
// into stream buffers) looks unsynchronised. The libraries' own calls are
// left unchecked (called_from_lib); our accesses stay checked. Those calls
// come from functions private to the libraries, which the packaged
// libraries give no names, so these entries can name only the library.
//
// Left unchecked, GLib creates the recursive class lock of GObject's type
// system unseen, and it then looks like a plain mutex locked twice and
// held in an inverted order with ours: g_type_class_ref.
__attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
    return "called_from_lib:libaravis-0.8.so\n"
           "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgio-2.0.so\n"
           "mutex:g_type_class_ref\n"
           "deadlock:g_type_class_ref\n";
}

// GLib keeps type and quark tables for the life of the process, which
// LeakSanitizer would report at exit.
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
