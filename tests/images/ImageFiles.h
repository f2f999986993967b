// Image files for the image player's tests: PNG files written with libpng,
// raw recordings in the layout `zyn-host record` writes, and a private
// folder that is removed with its files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "virtual/ImagePlayer.h"

namespace zyn::test {

class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// An image of `channels` samples per pixel, each a 16-bit value made from
// the seed (8-bit images: v * 257, as the decoder gives them).
zynsdk::virt::SourceImage MakeImage(uint32_t width, uint32_t height, uint32_t channels,
                                    uint32_t bits, uint32_t seed);

// Writes the image as a PNG of that bit depth (8: the high byte of each
// sample); with `alpha` an alpha channel is added.
void WritePng(const std::string& path, const zynsdk::virt::SourceImage& image, uint32_t bits,
              bool alpha = false);

// Writes a raw recording with that header and those frame bytes.
void WriteRecording(const std::string& path, uint32_t width, uint32_t height,
                    const std::string& layout, uint32_t frameBytes,
                    const std::vector<uint8_t>& body);

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A PNG's bytes with the width in its header replaced (CRC mended), so only
// the declared size is wrong.
std::vector<uint8_t> WithDeclaredWidth(std::vector<uint8_t> png, uint32_t width);

}  // namespace zyn::test
