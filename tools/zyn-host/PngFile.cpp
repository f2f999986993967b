/*
 * Checks an image's size, then writes it to a file through libpng. Errors inside libpng jump back
 * to a single setjmp, and the text saved by the error callback becomes the caller's reason. The
 * file and the libpng structures belong to objects in the outer function, which release them on
 * each way out.
 */
#include "PngFile.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zynhost {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

constexpr size_t kErrorSize = 200;

// The message of libpng's last error on this thread.
char* LastPngError() {
    // One buffer for each thread, so images written at the same time do not overwrite each other's
    // message.
    static thread_local char text[kErrorSize];
    return text;
}

// libpng's errors end in the setjmp of WriteAll; the message is kept.
void OnPngError(png_structp png, png_const_charp message) {
    std::snprintf(LastPngError(), kErrorSize, "%s", message != nullptr ? message : "?");
    // libpng requires that an error callback does not return, so it has to end in this jump.
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Owns libpng's write and info structures.
class PngWriter {
  public:
    PngWriter() {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
    }
    ~PngWriter() {
        // The info structure may be missing when only the first creation succeeded; libpng then
        // gets a null pointer in its place.
        if (png_ != nullptr) png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
    }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    bool IsReady() const { return png_ != nullptr && info_ != nullptr; }
    png_structp Png() const { return png_; }
    png_infop Info() const { return info_; }

  private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Every libpng call that may fail runs here, after the setjmp, with only
// plain locals: a libpng error jumps back and the caller's objects clean up.
bool WriteAll(png_structp png, png_infop info, std::FILE* file, const PngImage& image,
              png_bytep* rows) {
    // Returns 0 when first called and non-zero after an error jump. The jump runs no destructors,
    // so keep objects that need one out of this function.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    int colourType = PNG_COLOR_TYPE_GRAY;
    int bitDepth = 8;
    if (image.pixels == PngPixels::Rgb8) colourType = PNG_COLOR_TYPE_RGB;
    // No byte swap is requested, because the caller already supplies the high byte first.
    if (image.pixels == PngPixels::Gray16) bitDepth = 16;
    png_set_IHDR(png, info, image.width, image.height, bitDepth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A low zlib level, which favours speed over file size.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

uint32_t PngBytesPerPixel(PngPixels pixels) {
    switch (pixels) {
        case PngPixels::Gray8:
            return 1;
        case PngPixels::Gray16:
            return 2;
        case PngPixels::Rgb8:
            return 3;
    }
    return 1;
}

bool WritePng(const std::string& path, const PngImage& image, std::string* error) {
    // Computed in 64 bits so that large sizes do not wrap. An Rgb8 image of 640 x 480 has a stride
    // of 1920 and must hold exactly 921600 bytes.
    const uint64_t stride = uint64_t{image.width} * PngBytesPerPixel(image.pixels);
    if (image.width == 0 || image.height == 0 || image.data.size() != stride * image.height) {
        *error = "image data does not match its size";
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        *error = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    // Declared after the file, so it is destroyed first, while the file is still open.
    PngWriter writer;
    if (!writer.IsReady()) {
        *error = "libpng could not start";
        return false;
    }
    std::vector<png_bytep> rows(image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        // libpng's row type is not const, though writing only reads the pixels.
        rows[y] = const_cast<png_bytep>(image.data.data() + stride * y);
    }
    if (!WriteAll(writer.Png(), writer.Info(), file.get(), image, rows.data())) {
        *error = std::string("libpng: ") + LastPngError();
        return false;
    }
    // Buffered bytes may fail only now, for instance on a full disk, and the closer drops the
    // result of fclose.
    if (std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0) {
        *error = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace zynhost
