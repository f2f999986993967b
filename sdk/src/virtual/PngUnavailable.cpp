// The image player's PNG reader in a build without libpng (the Windows
// cross build): raw recordings play, PNG files are refused.
#include "virtual/ImagePlayer.h"

namespace zynsdk::virt {

bool DecodePng(const std::string& path, uint64_t, SourceImage&, std::string& error) {
    error = path + ": PNG images need libpng, which this build of the SDK lacks";
    return false;
}

}  // namespace zynsdk::virt
