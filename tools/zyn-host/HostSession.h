// What every zyn-host command that talks to a camera needs: the plug-in
// loaded with dlopen the way a host application loads it, a virtual camera
// of the virtual IP engine, and a device created on it with ZYN_Load.
#pragma once

#include <zynsdk/VirtualIPEngine.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "CZYNSPECDEVICE.h"
#include "CommandLine.h"

namespace zynhost {

class DaemonProcess;

// The options of the plug-in and of the camera, shared by all commands that
// reach a camera.
std::span<const OptionSpec> SessionOptions();
// The options of the network, for the commands that work with --network.
std::span<const OptionSpec> NetworkOptions();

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

// A device made with ZYN_Load, unloaded with ZYN_UnLoad when the object goes.
class LoadedDevice {
  public:
    // Null device() when ZYN_Load refused the camera.
    LoadedDevice(const PluginLibrary& plugin, bool debug, const std::string& mac,
                 const std::string& ip, int32_t packetSize);
    ~LoadedDevice();
    LoadedDevice(const LoadedDevice&) = delete;
    LoadedDevice& operator=(const LoadedDevice&) = delete;
    CZYNSPECDEVICE* device() const { return device_; }

  private:
    const PluginLibrary& plugin_;
    CZYNSPECDEVICE* device_ = nullptr;
};

// What the driver identifies on a camera: the model code (GetCameraType)
// and the camera ID the head answers on serial port 0 (-1: no answer).
struct Identity {
    int modelCode = 0;
    int32_t cameraId = -1;
    std::string reply;  // the head's reply and the result, for messages
};
Identity Identify(CZYNSPECDEVICE& device);

// What a command needs of the session besides the device.
struct SessionNeeds {
    // Enumeration features whose entries the command names (over the
    // network they are read before ZYN_Load, through a read-only
    // connection).
    std::vector<std::string> enumFeatures;
    // A camera served by our daemon raises a PLC interrupt this often.
    uint32_t daemonPlcInterruptEveryMs = 0;
};

// Applies the options that act on the process before the plug-in loads:
// --settings-dir (printed) and --debug's debug channel.
void PrepareEnvironment(const Arguments& arguments);

// Checks the options of the camera (MAC and IP texts, model, sizes); throws
// UsageError.
zynsdk::virt::CameraConfig ConfigFromOptions(const Arguments& arguments);

// The camera as zyn-gevd's --camera describes it.
std::string DaemonCameraDescription(const zynsdk::virt::CameraConfig& config);
// The zyn-gevd to start: --gevd, else the one beside this program (the
// installed tools, or this build's), else the one of this build.
std::string GevdProgram(const Arguments& arguments);

class HostSession {
  public:
    // Sets up the debug channel and the settings directory, loads the
    // plug-in, finds or makes the camera and creates the device. Throws
    // std::runtime_error (UsageError for bad options) on failure.
    explicit HostSession(const Arguments& arguments, const SessionNeeds& needs = {});
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    CZYNSPECDEVICE& Device() { return *device_; }
    // The in-process virtual camera; throws std::runtime_error with
    // --network, where the camera lives in the daemon or is a device.
    zynsdk::virt::VirtualCamera& Camera();
    bool Network() const { return network_; }
    // Our zyn-gevd child, or null (in-process camera, or a device of the
    // network that is not ours).
    DaemonProcess* Daemon() { return daemon_.get(); }
    const zynsdk::virt::CameraConfig& Used() const { return used_; }
    const std::string& PluginPath() const { return plugin_->Path(); }

    // The entries of an enumeration feature of the camera (empty when
    // unknown).
    std::vector<zynsdk::EnumEntry> Entries(const std::string& feature);
    // Text of the camera's current entry of an enumeration feature
    // ("Mono8"), or "?"; over the network "(not read)".
    std::string CurrentEntryName(const std::string& feature);

  private:
    void ReadEntriesOverNetwork(const std::vector<std::string>& features);

    // Declared first so that the daemon outlives the device on it.
    std::unique_ptr<DaemonProcess> daemon_;
    bool network_ = false;
    zynsdk::virt::CameraConfig used_;
    std::unique_ptr<PluginLibrary> plugin_;
    std::shared_ptr<zynsdk::virt::VirtualCamera> camera_;
    bool ownCamera_ = false;
    std::map<std::string, std::vector<zynsdk::EnumEntry>> networkEntries_;
    std::unique_ptr<LoadedDevice> loaded_;
    CZYNSPECDEVICE* device_ = nullptr;
};

// Name of the entry of an enumeration feature with this integer value, or
// an empty text when there is none.
std::string EntryNameOfValue(HostSession& session, const std::string& feature, int64_t value);

// The integer value of the entry with this name, or of the number itself;
// throws UsageError naming the entries when neither fits.
int64_t EntryValueFromText(HostSession& session, const std::string& feature,
                           const std::string& text, const std::string& what);

}  // namespace zynhost
