// What every zyn-host command that talks to a camera needs: the plug-in
// loaded with dlopen the way a host application loads it, a virtual camera
// of the virtual IP engine, and a device created on it with ZYN_Load.
#pragma once

#include <zynsdk/VirtualIPEngine.h>

#include <memory>
#include <span>
#include <string>

#include "CZYNSPECDEVICE.h"
#include "CommandLine.h"

namespace zynhost {

class DaemonProcess;

// The options of the plug-in and of the virtual camera, shared by all
// commands.
std::span<const OptionSpec> SessionOptions();

// The plug-in library, open for the life of the object.
class PluginLibrary {
  public:
    using LoadFunction = CZYNSPECDEVICE* (*)(int, int, CameraOpenInfo, CameraOpenParam);
    using UnloadFunction = void (*)(CZYNSPECDEVICE*);

    // Tries the path given, else the plug-in of this build, else the one
    // next to the program. Throws std::runtime_error when none loads.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& Path() const { return path_; }
    LoadFunction Load() const { return load_; }
    UnloadFunction Unload() const { return unload_; }

  private:
    void* handle_ = nullptr;
    std::string path_;
    LoadFunction load_ = nullptr;
    UnloadFunction unload_ = nullptr;
};

class HostSession {
  public:
    // Sets up the debug channel and the settings directory, loads the
    // plug-in, makes the virtual camera and creates the device. Throws
    // std::runtime_error (UsageError for bad options) on failure.
    explicit HostSession(const Arguments& arguments);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    CZYNSPECDEVICE& Device() { return *device_; }
    // The in-process virtual camera; throws std::runtime_error with
    // --network, where the camera lives in the daemon.
    zynsdk::virt::VirtualCamera& Camera();
    bool Network() const { return daemon_ != nullptr; }
    const std::string& PluginPath() const { return plugin_->Path(); }

  private:
    // Declared first so that the daemon outlives the device on it.
    std::unique_ptr<DaemonProcess> daemon_;
    zynsdk::virt::CameraConfig networkConfig_;
    std::unique_ptr<PluginLibrary> plugin_;
    std::shared_ptr<zynsdk::virt::VirtualCamera> camera_;
    bool ownCamera_ = false;
    CZYNSPECDEVICE* device_ = nullptr;
};

// Text of the virtual camera's current entry of an enumeration feature
// ("Mono8"), or "?".
std::string CurrentEntryName(zynsdk::virt::VirtualCamera& camera, const std::string& feature);

// Name of the entry of an enumeration feature with this integer value, or
// an empty text when there is none.
std::string EntryNameOfValue(zynsdk::virt::VirtualCamera& camera, const std::string& feature,
                             int64_t value);

// The integer value of the entry with this name, or of the number itself;
// throws UsageError naming the entries when neither fits.
int64_t EntryValueFromText(zynsdk::virt::VirtualCamera& camera, const std::string& feature,
                           const std::string& text, const std::string& what);

}  // namespace zynhost
