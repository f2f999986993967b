// Sanitizer settings of the programs that open the SDK's windows. SDL's X11
// video start connects to the session bus, and libdbus keeps a read buffer
// of that connection in memory only it can reach, which LeakSanitizer
// reports at exit. The function that makes it (_dbus_read) is seen only by
// the full unwinder, which makes these tests too slow: the fast unwinder
// stops inside libdbus, so the suppression names that library.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZYN_SCREEN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZYN_SCREEN_ASAN 1
#endif

#ifdef ZYN_SCREEN_ASAN
extern "C" {

__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

}  // extern "C"
#endif
