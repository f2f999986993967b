// The image player of the virtual IP engine: loading, conversion, frames.
#include "virtual/ImagePlayer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "imaging/PixelFormats.h"
#include "virtual/TestPattern.h"

namespace zynsdk::virt {

namespace {

namespace fs = std::filesystem;
using pixel::Layout;

// Converted frames kept per player; past this they are converted each time.
constexpr uint64_t kMaxCachedBytes = uint64_t{256} << 20;

// Eight characters without a terminating zero, so it is compared with memcmp and not as a string.
constexpr char kRawMagic[8] = {'Z', 'Y', 'N', 'F', 'R', 'A', 'M', 'E'};
// The smallest header accepted. A file may state a larger one; its frames then start at that
// offset.
constexpr uint32_t kRawHeaderSize = 32;

// How samples lie in the file. In memory each sample takes 16 bits whatever the layout.
struct RawLayout {
    const char* name;
    uint32_t channels;
    uint32_t bytesPerSample;
};

constexpr RawLayout kRawLayouts[] = {
    {"gray8", 1, 1},
    {"gray16be", 1, 2},
    {"rgb24", 3, 1},
};

// Assembles the value byte by byte, so the result does not depend on the host's byte order.
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool IsPngName(const fs::path& path) {
    std::string extension = path.extension().string();
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII names.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".png";
}

// A file shorter than the magic fails the read and counts as no recording, so Load hands it to the
// PNG decoder.
bool StartsWithRawMagic(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char start[sizeof kRawMagic] = {};
    return file.read(start, sizeof start) && std::memcmp(start, kRawMagic, sizeof start) == 0;
}

const pixel::Format* CameraFormat(PvPixelType type) {
    if (FrameBytes(8, 1, type) == 0) return nullptr;  // not a camera format
    return pixel::Find(type);
}

}  // namespace

// Checks the header, the file size and the budget before it allocates any frame. Frames are
// appended to `images` one by one, so after a read error the earlier ones are still in there; Load
// discards them by returning null.
bool ReadRecording(const std::string& path, uint64_t budgetBytes, std::vector<SourceImage>& images,
                   std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot read (" + std::strerror(errno) + ")";
        return false;
    }
    uint8_t header[kRawHeaderSize] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header) ||
        std::memcmp(header, kRawMagic, sizeof kRawMagic) != 0) {
        error = path + ": not a raw recording (its header is missing or cut short)";
        return false;
    }
    const uint32_t headerSize = Le32(header + 8);
    const uint32_t width = Le32(header + 12);
    const uint32_t height = Le32(header + 16);
    const uint32_t frameBytes = Le32(header + 20);
    // The ninth byte keeps the name terminated even when it fills all eight bytes, as "gray16be"
    // does.
    char layoutName[9] = {};
    std::memcpy(layoutName, header + 24, 8);
    const RawLayout* layout = nullptr;
    for (const RawLayout& row : kRawLayouts) {
        if (std::strcmp(row.name, layoutName) == 0) layout = &row;
    }
    if (layout == nullptr) {
        error = path + ": unknown pixel layout \"" + layoutName + "\" in the header";
        return false;
    }
    // Computed in 64 bits so that the product of two 32-bit sides cannot wrap before the limits
    // are checked. The stated frame size must match exactly: 640 x 480 rgb24 needs 921600. As both
    // sides are nonzero, so is frameBytes, which the divisions below rely on.
    const uint64_t pixels = uint64_t{width} * height;
    if (headerSize < kRawHeaderSize || width == 0 || height == 0 || width > kMaxImageSide ||
        height > kMaxImageSide || pixels > kMaxImagePixels ||
        frameBytes != pixels * layout->channels * layout->bytesPerSample) {
        error = path + ": bad header (" + std::to_string(width) + " x " + std::to_string(height) +
                " " + layoutName + ", " + std::to_string(frameBytes) + " bytes a frame)";
        return false;
    }
    std::error_code failed;
    const uint64_t fileSize = fs::file_size(path, failed);
    if (failed || fileSize < headerSize) {
        error = path + ": cannot read its size";
        return false;
    }
    const uint64_t body = fileSize - headerSize;
    const uint64_t count = body / frameBytes;
    if (count == 0) {
        error = path + ": holds no frame";
        return false;
    }
    // With 100-byte frames and a body of 250 bytes, count is 2 and 50 bytes remain, so the message
    // speaks of the last of 3 frames.
    if (body % frameBytes != 0) {
        error = path + ": truncated (the last of " + std::to_string(count + 1) +
                " frames is cut short)";
        return false;
    }
    // The budget counts memory, not file size: a 640 x 480 gray8 frame takes 307200 bytes in the
    // file but 614400 once decoded.
    const uint64_t decoded = pixels * layout->channels * sizeof(uint16_t);
    if (count * decoded > budgetBytes) {
        error = path + ": " + std::to_string(count) + " frames are more than the player takes";
        return false;
    }
    file.seekg(headerSize);
    std::vector<uint8_t> bytes(frameBytes);
    for (uint64_t i = 0; i < count; ++i) {
        if (!file.read(reinterpret_cast<char*>(bytes.data()), frameBytes)) {
            error = path + ": read error in frame " + std::to_string(i);
            return false;
        }
        SourceImage image;
        image.width = width;
        image.height = height;
        image.channels = layout->channels;
        image.samples.resize(pixels * layout->channels);
        // Two-byte samples are stored high byte first. One-byte samples are multiplied by 257,
        // which repeats the byte and spans the full range: 0x80 becomes 0x8080 and 0xFF becomes
        // 0xFFFF.
        for (size_t s = 0; s < image.samples.size(); ++s) {
            image.samples[s] = layout->bytesPerSample == 2
                                   ? static_cast<uint16_t>((bytes[2 * s] << 8) | bytes[2 * s + 1])
                                   : static_cast<uint16_t>(bytes[s] * 257u);
        }
        images.push_back(std::move(image));
    }
    return true;
}

// Lays the image centred on the sensor without scaling, then cuts out the frame's window at its
// offsets. Returns false if the format or size gives no frame.
bool ConvertImage(const SourceImage& image, const FrameGeometry& geometry,
                  std::vector<uint8_t>& out) {
    const pixel::Format* format = CameraFormat(geometry.type);
    const uint32_t bytes = FrameBytes(geometry.width, geometry.height, geometry.type);
    if (format == nullptr || bytes == 0) return false;
    out.assign(bytes, 0);
    // Samples are 16 bits wide, so a 12-bit format drops the low 4 bits and an 8-bit one the low
    // 8.
    const uint32_t shift = 16u - format->sampleBits;
    // The image's column of sensor column 0 (negative: the image starts to
    // the right of it).
    const int64_t left = (int64_t{image.width} - int64_t{geometry.sensorWidth}) / 2;
    // An image 600 rows high on a 400-row sensor gives 100, so sensor row 0 shows image row 100.
    // With 200 rows it gives -100, and the image begins at sensor row 100.
    const int64_t top = (int64_t{image.height} - int64_t{geometry.sensorHeight}) / 2;
    const size_t step = format->bytesPerPixel;
    for (uint32_t y = 0; y < geometry.height; ++y) {
        const int64_t iy = int64_t{geometry.offsetY} + y + top;
        // Rows and columns outside the image keep the zeros that assign wrote above.
        if (iy < 0 || iy >= image.height) continue;
        uint8_t* row = out.data() + size_t{geometry.width} * step * y;
        for (uint32_t x = 0; x < geometry.width; ++x) {
            const int64_t ix = int64_t{geometry.offsetX} + x + left;
            if (ix < 0 || ix >= image.width) continue;
            const uint16_t* s =
                image.samples.data() + (size_t(iy) * image.width + size_t(ix)) * image.channels;
            const bool grey = image.channels == 1;
            const uint32_t r = s[0];
            const uint32_t g = grey ? s[0] : s[1];
            const uint32_t b = grey ? s[0] : s[2];
            uint8_t* pixelBytes = row + step * x;
            uint32_t value = 0;
            switch (format->layout) {
                case Layout::Mono:
                    // The weights add up to 65536, so white stays 65535, and the largest sum
                    // including the rounding half still fits in 32 bits.
                    value = grey ? r : (19595u * r + 38470u * g + 7471u * b + 32768u) >> 16;
                    break;
                case Layout::Bayer: {
                    // The site follows the frame's own row and column, so the offsets do not shift
                    // the Bayer pattern.
                    const pixel::Channel site = format->site[y & 1][x & 1];
                    value = site == pixel::kRed ? r : site == pixel::kGreen ? g : b;
                    break;
                }
                case Layout::RGB:
                    pixelBytes[0] = static_cast<uint8_t>(r >> 8);
                    pixelBytes[1] = static_cast<uint8_t>(g >> 8);
                    pixelBytes[2] = static_cast<uint8_t>(b >> 8);
                    // Goes on to the next pixel; the three bytes are complete and must skip the
                    // shift and store below.
                    continue;
                default:  // BGR
                    pixelBytes[0] = static_cast<uint8_t>(b >> 8);
                    pixelBytes[1] = static_cast<uint8_t>(g >> 8);
                    pixelBytes[2] = static_cast<uint8_t>(r >> 8);
                    continue;
            }
            value >>= shift;
            pixelBytes[0] = static_cast<uint8_t>(value & 0xFF);
            // Wider samples are stored low byte first: 0xABCD in a 12-bit format becomes 0xABC,
            // written as BC 0A.
            if (step == 2) pixelBytes[1] = static_cast<uint8_t>(value >> 8);
        }
    }
    return true;
}

ImagePlayer::ImagePlayer(std::vector<SourceImage> images) : images_(std::move(images)) {
    // frames_ runs parallel to images_, with an empty entry for each image not converted yet.
    frames_.resize(images_.size());
}

// Accepts a folder of PNG images, a raw recording or a single PNG image. On failure it returns
// null with the reason in `error`; one undecodable image fails the whole folder.
std::unique_ptr<ImagePlayer> ImagePlayer::Load(const std::string& path, std::string& error) {
    std::vector<SourceImage> images;
    std::error_code failed;
    if (path.empty()) {
        error = "Images: no path given";
        return nullptr;
    }
    const fs::file_status status = fs::status(path, failed);
    if (failed || !fs::exists(status)) {
        error = path + ": no such file or folder";
        return nullptr;
    }
    if (fs::is_directory(status)) {
        std::vector<fs::path> names;
        // Passing `failed` to the iterator makes a listing error end the loop and get reported
        // below instead of being thrown.
        for (fs::directory_iterator it(path, failed), end; !failed && it != end;
             it.increment(failed)) {
            if (IsPngName(it->path()) && it->is_regular_file(failed)) names.push_back(it->path());
        }
        if (failed) {
            error = path + ": cannot list the folder (" + failed.message() + ")";
            return nullptr;
        }
        if (names.empty()) {
            error = path + ": the folder holds no PNG image (*.png)";
            return nullptr;
        }
        // Directory order is unspecified, so sorting fixes the playing order. Names compare as
        // text: img10.png comes before img2.png.
        std::sort(names.begin(), names.end());
        uint64_t used = 0;
        for (const fs::path& name : names) {
            SourceImage image;
            // All images of the folder share one budget; each may use only what the earlier ones
            // left.
            if (!DecodePng(name.string(), kMaxDecodedBytes - used, image, error)) return nullptr;
            used += image.samples.size() * sizeof(uint16_t);
            images.push_back(std::move(image));
        }
    } else if (!fs::is_regular_file(status)) {
        error = path + ": not a file or folder";
        return nullptr;
    } else if (StartsWithRawMagic(path)) {
        if (!ReadRecording(path, kMaxDecodedBytes, images, error)) return nullptr;
    } else {
        SourceImage image;
        if (!DecodePng(path, kMaxDecodedBytes, image, error)) return nullptr;
        images.push_back(std::move(image));
    }
    return std::unique_ptr<ImagePlayer>(new ImagePlayer(std::move(images)));
}

// Converts an image on first use and serves it from the cache afterwards. It changes the cache
// without taking a lock, so calls on the same player must not overlap.
bool ImagePlayer::Frame(size_t index, const FrameGeometry& geometry, std::vector<uint8_t>& out) {
    if (images_.empty()) return false;
    // Wraps around, so playback loops: with 3 images, index 7 gives image 1. The check above keeps
    // the divisor from being zero.
    index %= images_.size();
    if (!(geometry == cachedGeometry_)) {
        // Swapping with a temporary frees the memory, where clear() would keep the capacity
        // although cachedBytes_ restarts at 0.
        for (auto& frame : frames_) std::vector<uint8_t>().swap(frame);
        cachedBytes_ = 0;
        cachedGeometry_ = geometry;
    }
    std::vector<uint8_t>& cached = frames_[index];
    // Empty can stand for "not converted", because ConvertImage never succeeds with zero bytes.
    if (!cached.empty()) {
        out.assign(cached.begin(), cached.end());
        return true;
    }
    if (!ConvertImage(images_[index], geometry, out)) return false;
    // Nothing is evicted: once the limit is reached, frames already cached stay until the geometry
    // changes.
    if (cachedBytes_ + out.size() <= kMaxCachedBytes) {
        cached = out;
        cachedBytes_ += out.size();
    }
    return true;
}

}  // namespace zynsdk::virt
