// Camera SDK: the tests' hooks, beyond what an application uses: the
// connection behind a device, the node behind a feature, stamping a
// buffer's frame description as a stream does, and the inspection of
// windows. Not installed. The SDK's own code reaches buffers and features
// through src/stream/BufferAccess.h and src/core/NodeAccess.h, which the
// buffer and feature hooks here forward to.
#pragma once

#include <cstdint>
#include <vector>

#include "zynsdk/PvBuffer.h"
#include "zynsdk/PvDevice.h"
#include "zynsdk/PvGUI.h"
#include "zynsdk/PvGenICam.h"
#include "zynsdk/transport/Transport.h"

namespace zynsdk {

struct ZYNSDK_API TestHooks {
    // The device's current connection (null while not connected).
    static DeviceTransport* Transport(const PvDevice& device);
    // The node behind a feature.
    static FeatureNode& Node(const PvGenParameter& parameter);

    // The frame description of a buffer, as a stream or converter stamps it
    // (the size is kept within the allocated size).
    static void SetImage(PvBuffer& buffer, uint32_t width, uint32_t height, PvPixelType pixelType,
                         uint32_t size);
    static void SetFrameInfo(PvBuffer& buffer, uint64_t id, uint16_t blockId, uint64_t timestamp,
                             uint32_t missingPackets, PvResult operationResult);
    // Exchanges the memory the buffer owns with `memory`, which must hold
    // exactly GetAllocatedSize() bytes: the buffer then owns what `memory`
    // held, and `memory` the bytes the buffer held. The descriptions of the
    // image and the frame stay. False, and nothing exchanged, for an
    // attached or empty buffer or a `memory` of another size. (A display
    // window takes a frame this way instead of copying it.)
    static bool ExchangeMemory(PvBuffer& buffer, std::vector<uint8_t>& memory);

    // Windows, as they are kept also while headless.
    static PvWindowHandle Parent(const PvWnd& window);
    static uint32_t ControlId(const PvWnd& window);
    static bool IsTopLevel(const PvWnd& window);
    static bool IsOnScreen(const PvWnd& window);   // open as a real window
    static void SimulateUserClose(PvWnd& window);  // as if the user closed it

    // Display windows: frames shown since creation, a copy of the last
    // image's description and bytes, and how many UpdateBounds calls were
    // made.
    static uint64_t FramesDisplayed(const PvDisplayWnd& window);
    static bool LastImage(const PvDisplayWnd& window, uint32_t& width, uint32_t& height,
                          PvPixelType& type, std::vector<uint8_t>& bytes);
    // The last image as the window shows it: RGB32 (B, G, R, 0xFF per pixel)
    // made by GetConverter, with its Bayer filter and RGB filter.
    static bool LastPicture(const PvDisplayWnd& window, uint32_t& width, uint32_t& height,
                            std::vector<uint8_t>& bgra);
    static uint32_t UpdateBoundsCount(const PvDisplayWnd& window);
    // Frames a real window has painted (0 when headless).
    static uint64_t FramesPainted(const PvDisplayWnd& window);
};

}  // namespace zynsdk
