// Real images played by a virtual camera instead of its test pattern: a PNG
// file, a folder of PNG files (in name order) or a raw recording of
// `zyn-host record`. The files are decoded once, when the camera is made;
// each image is converted to the camera's pixel format and region the first
// time it is played with them, and the frame kept until the format or the
// region changes.
#pragma once

#include <zynsdk/PvBase.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zynsdk::virt {

// One decoded image: `channels` (1 grey, 3 RGB) samples per pixel, each
// scaled to 16 bits (an 8-bit sample v is v * 257).
struct SourceImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 1;
    std::vector<uint16_t> samples;
};

// Bounds on what a file may declare, so a damaged or hostile file cannot
// make the camera allocate without limit.
inline constexpr uint32_t kMaxImageSide = 16384;
inline constexpr uint64_t kMaxImagePixels = uint64_t{64} << 20;
inline constexpr uint64_t kMaxDecodedBytes = uint64_t{1} << 30;  // all images together

// Decodes one PNG file (grey, grey+alpha, palette, RGB, RGBA; 1 to 16 bits;
// alpha is dropped). False with the reason in `error`. Without libpng in the
// build every PNG fails with a message saying so.
bool DecodePng(const std::string& path, uint64_t budgetBytes, SourceImage& image,
               std::string& error);

// The frame geometry of a camera: the region and the sensor it lies on.
struct FrameGeometry {
    PvPixelType type = PvPixelTypes::Undefined;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t offsetX = 0;
    uint32_t offsetY = 0;
    uint32_t sensorWidth = 0;
    uint32_t sensorHeight = 0;
    bool operator==(const FrameGeometry&) const = default;
};

// Converts an image to a camera frame of that geometry (FrameBytes bytes in
// `out`). The image lies centred on the sensor, cropped where it is larger
// and black around it where it is smaller; the frame is the region's
// window of it. Colour images become the Bayer mosaic of the format (its
// site order from the frame's top left), Mono by the luma weights
// 0.299/0.587/0.114, or the packed RGB/BGR bytes; grey images give the same
// value at every site and channel. Samples take the high bits of the 16-bit
// value. False for a format that is no camera format.
bool ConvertImage(const SourceImage& image, const FrameGeometry& geometry,
                  std::vector<uint8_t>& out);

class ImagePlayer {
  public:
    // Loads `path`: a PNG file, a folder holding PNG files (files named
    // *.png, any case; other files are ignored) or a raw recording (a file
    // starting "ZYNFRAME"). Null with the reason in `error` when nothing
    // can be played.
    static std::unique_ptr<ImagePlayer> Load(const std::string& path, std::string& error);

    size_t Count() const { return images_.size(); }
    const SourceImage& Image(size_t index) const { return images_[index]; }

    // Writes the frame of image `index % Count()` for that geometry into
    // `out` (resized to the frame's bytes). Frames are converted once per
    // geometry and kept (within a memory bound; beyond it they are
    // converted each time). Called by one thread at a time.
    bool Frame(size_t index, const FrameGeometry& geometry, std::vector<uint8_t>& out);

  private:
    explicit ImagePlayer(std::vector<SourceImage> images);

    std::vector<SourceImage> images_;
    FrameGeometry cachedGeometry_;
    std::vector<std::vector<uint8_t>> frames_;  // empty: not converted yet
    uint64_t cachedBytes_ = 0;
};

// Reads a raw recording: a 32-byte header of little-endian numbers, then
// the frames back to back:
//   0  "ZYNFRAME"     8 bytes
//   8  header size    u32 (32; frames start there)
//  12  width          u32
//  16  height         u32
//  20  frame bytes    u32 (width * height * bytes of the layout)
//  24  layout         8 bytes, NUL-padded: "gray8", "gray16be" or "rgb24"
// False with the reason in `error` (a bad header, no frame, a frame cut
// short, too large).
bool ReadRecording(const std::string& path, uint64_t budgetBytes, std::vector<SourceImage>& images,
                   std::string& error);

}  // namespace zynsdk::virt
