// PNG input and output of lmBitmap through libpng. libpng reports errors by
// longjmp, so every function that calls setjmp (and every callback that may
// raise a png error) holds only plain C data: no object with a destructor may
// live in a frame that a jump crosses.
#include "graphics/lmBitmap.h"

#include "core/HackCout.h"
#include "core/LmFiles.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Images must stay below 2^27 pixels so that the byte size fits in 32 bits.
const uint64_t kMaxPixels = uint64_t(1) << 27;

// Read position in a caller's PNG block, which is borrowed. The cursor never passes size.
struct lmPngMemorySource {
    const unsigned char* data;
    uint32_t cursor;
    uint32_t size;
};

// Growing output block of SavePngMemory. It comes from realloc, and data and size always describe
// the bytes written so far, so it can be freed after an error at any point.
struct lmPngMemorySink {
    unsigned char* data;
    uint32_t size;
};

// What a decode leaves behind; plain data so that a jump can clean it up.
struct lmPngDecoded {
    uint32_t* pixels;
    png_bytep* rows;
    png_uint_32 width;
    png_uint_32 height;
};

// Results of DecodePng. The failures start at -5 because the loaders use -1 to -4 for what goes
// wrong before decoding, so one return value tells the stages apart.
enum : int {
    kDecodeOk = 1,
    kDecodeBadFormat = -5,
    kDecodeDataError = -6,
    kDecodeTooLarge = -7,
};

// Hands libpng exactly count bytes from the FILE set as io pointer. A short read raises a png
// error, which jumps back into DecodePng and does not return here.
void userReadData(png_structp png, png_bytep out, png_size_t count)
{
    FILE* file = static_cast<FILE*>(png_get_io_ptr(png));
    if (std::fread(out, 1, count, file) != count)
        png_error(png, "Read past end of file");
}

void userReadDataPng(png_structp png, png_bytep out, png_size_t count)
{
    lmPngMemorySource* source = static_cast<lmPngMemorySource*>(png_get_io_ptr(png));
    // Compared in 64 bits so that a huge request cannot wrap past the block.
    if (uint64_t(source->cursor) + uint64_t(count) > uint64_t(source->size))
        png_error(png, "Read past end of data");
    std::memcpy(out, source->data + source->cursor, count);
    // The narrowing is exact, since the check above has shown that cursor + count is at most size.
    source->cursor += uint32_t(count);
}

// Appends one piece of output: with 100 bytes stored and 20 arriving, the block grows to 120 and
// the copy starts at offset 100.
void lmBitmapPngWriteFunction(png_structp png, png_bytep bytes, png_size_t count)
{
    lmPngMemorySink* sink = static_cast<lmPngMemorySink*>(png_get_io_ptr(png));
    const uint64_t total = uint64_t(sink->size) + uint64_t(count);
    if (total > 0xFFFFFFFFull)
        png_error(png, "Png too large for memory");
    // The result goes into a separate variable because a failed realloc leaves the old block
    // allocated; sink->data must still point at it for SavePngMemory to free.
    unsigned char* grown = static_cast<unsigned char*>(std::realloc(sink->data, size_t(total ? total : 1)));
    if (!grown)
        png_error(png, "Out of memory");
    std::memcpy(grown + sink->size, bytes, count);
    sink->data = grown;
    sink->size = uint32_t(total);
}

void lmPngWarning(png_structp, png_const_charp) {}

// libpng requires that an error handler never returns. This one drops the message and jumps to the
// setjmp in DecodePng or EncodePng, which turns the error into a status.
void lmPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Reads header and image. On any failure returns a negative status with
// nothing allocated in `out`.
int DecodePng(png_structp png, png_infop info, lmPngDecoded* out)
{
    out->pixels = nullptr;
    out->rows = nullptr;
    // Reached a second time when libpng raises an error. The pointers live in the caller's struct
    // and not in locals, because locals changed after setjmp have no reliable value after the
    // jump.
    if (setjmp(png_jmpbuf(png))) {
        std::free(out->rows);
        std::free(out->pixels);
        out->rows = nullptr;
        out->pixels = nullptr;
        return kDecodeDataError;
    }
    // The caller has already consumed the 8 signature bytes, so libpng must not look for them
    // again.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    // No conversions are requested from libpng, so palette, grey, RGB and 16-bit images are
    // refused. Nothing is allocated yet, which is why this return and the next need no cleanup.
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4 ||
        png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA)
        return kDecodeBadFormat;
    const uint64_t pixelCount = uint64_t(out->width) * uint64_t(out->height);
    // The limit itself is refused too: 8192 x 16384 is exactly 2^27 pixels.
    if (pixelCount >= kMaxPixels)
        return kDecodeTooLarge;
    const size_t rowBytes = size_t(out->width) * 4u;
    out->pixels = static_cast<uint32_t*>(std::malloc(pixelCount ? size_t(pixelCount) * 4u : 4u));
    out->rows = static_cast<png_bytep*>(std::malloc((out->height ? out->height : 1) * sizeof(png_bytep)));
    // One test serves both allocations, as the error path frees whichever of them succeeded.
    if (!out->pixels || !out->rows)
        png_error(png, "Out of memory");
    // Every row pointer leads into the one pixel block, so the image arrives packed, top row
    // first, in the layout lmBitmap uses.
    for (png_uint_32 i = 0; i < out->height; ++i)
        out->rows[i] = reinterpret_cast<png_bytep>(out->pixels) + size_t(i) * rowBytes;
    png_read_image(png, out->rows);
    // Only the row table is temporary; the pixel block stays in out and becomes the caller's to
    // free or adopt.
    std::free(out->rows);
    out->rows = nullptr;
    return kDecodeOk;
}

// Encodes width x height words; the output is already connected to `png`.
int EncodePng(png_structp png, png_infop info, const uint32_t* pixels, png_uint_32 width, png_uint_32 height)
{
    // Both variables change after setjmp and are read after a jump, so they must be volatile for
    // the cleanup to see their current values.
    png_bytep* volatile rows = nullptr;
    volatile png_uint_32 rowsMade = 0;
    if (setjmp(png_jmpbuf(png))) {
        if (rows) {
            for (png_uint_32 i = 0; i < rowsMade; ++i)
                std::free(rows[i]);
            std::free(rows);
        }
        return -2;
    }
    // libpng rejects a width or height of 0 here, so saving an empty bitmap ends in the error path
    // with -2.
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const png_size_t rowBytes = png_get_rowbytes(png, info);
    rows = static_cast<png_bytep*>(std::calloc(height ? height : 1, sizeof(png_bytep)));
    if (!rows)
        png_error(png, "Out of memory");
    for (png_uint_32 y = 0; y < height; ++y) {
        png_bytep row = static_cast<png_bytep>(std::malloc(rowBytes));
        if (!row)
            png_error(png, "Out of memory");
        // The row is recorded and counted before the next allocation can fail, so the error path
        // frees exactly the rows that exist.
        rows[y] = row;
        rowsMade = y + 1;
        for (png_uint_32 x = 0; x < width; ++x) {
            // PNG wants bytes in the order red, green, blue, alpha: the word 0x80FF4020 is written
            // as FF 40 20 80. Separate rows are filled because the source pixels are const.
            const uint32_t word = pixels[x + size_t(y) * width];
            row[x * 4 + 0] = png_byte(word >> 16);
            row[x * 4 + 1] = png_byte(word >> 8);
            row[x * 4 + 2] = png_byte(word);
            row[x * 4 + 3] = png_byte(word >> 24);
        }
    }
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    for (png_uint_32 i = 0; i < rowsMade; ++i)
        std::free(rows[i]);
    std::free(rows);
    return 1;
}

// The image as a PNG into an open file: 1, -1 when libpng cannot start
// (after one debug line), or EncodePng's failure.
int WritePngFile(FILE* file, const uint32_t* pixels, png_uint_32 width, png_uint_32 height)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, lmPngError, lmPngWarning);
    if (!png) {
        lmDbg << "[write_png_file] png_create_write_struct failed.\n";
        return -1;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        lmDbg << "[write_png_file] png_create_info_struct failed.\n";
        return -1;
    }
    // The file is only borrowed and stays open for the caller. EncodePng catches libpng's jumps
    // itself, so the structs below are destroyed after success and failure alike.
    png_init_io(png, file);
    const int status = EncodePng(png, info, pixels, width, height);
    png_destroy_write_struct(&png, &info);
    return status;
}

// Exchanges bits 0-7 with bits 16-23 and keeps alpha and green: 0x80112233 becomes 0x80332211. The
// loaders need it because decoded bytes start with red, while bitmap words keep blue in the lowest
// byte.
void SwapRedBlue(uint32_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        pixels[i] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
    }
}

// Running out of memory while decoding also arrives as kDecodeDataError and prints the last
// message.
void ReportDecodeFailure(int status)
{
    if (status == kDecodeBadFormat)
        lmDbg << "Incorrect number of channels or bit depth in png\n";
    else if (status == kDecodeTooLarge)
        lmDbg << "Png image too large\n";
    else
        lmDbg << "Corrupt png data\n";
}

// True when the next 8 bytes of the stream are the PNG signature.
bool pngValidate(FILE* file)
{
    // Reading the header moves the stream 8 bytes on, which DecodePng relies on.
    png_byte header[8];
    if (!file || std::fread(header, 1, 8, file) != 8)
        return false;
    return png_sig_cmp(header, 0, 8) == 0;
}

} // namespace

// Returns -1 if the file cannot be opened, -2 for a wrong signature, -3 or -4 if libpng cannot
// start, or a DecodePng status. The bitmap changes only at Adopt, so a failed load keeps the
// previous image.
int lmBitmap::LoadFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return -1;
    if (!pngValidate(file)) {
        std::fclose(file);
        lmDbg << "Could not validate png " << path << "\n";
        return -2;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, lmPngError, lmPngWarning);
    if (!png) {
        std::fclose(file);
        lmDbg << "Could not open " << path << "\n";
        return -3;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::fclose(file);
        lmDbg << "Could not create png info struct" << "\n";
        return -4;
    }
    png_set_read_fn(png, file, userReadData);
    lmPngDecoded decoded;
    const int status = DecodePng(png, info, &decoded);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (status != kDecodeOk) {
        ReportDecodeFailure(status);
        return status;
    }
    Adopt(decoded.pixels, decoded.width, decoded.height);
    SwapRedBlue(pixels, size_t(width) * height);
    return 1;
}

// Works like LoadFile on a block in memory. The size test comes first because the signature check
// reads 8 bytes. The pixels go to a new block, so data is no longer needed after the return.
int lmBitmap::LoadPngMemory(const unsigned char* data, unsigned size)
{
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return -1;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, lmPngError, lmPngWarning);
    if (!png) {
        lmDbg << "Could not open png from memory\n";
        return -3;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        lmDbg << "Could not create png info struct" << "\n";
        return -4;
    }
    // The cursor starts at 8, behind the signature already checked. The struct is a local that
    // libpng reaches by pointer, so it has to last until decoding ends.
    lmPngMemorySource source = {data, 8, size};
    png_set_read_fn(png, &source, userReadDataPng);
    lmPngDecoded decoded;
    const int status = DecodePng(png, info, &decoded);
    png_destroy_read_struct(&png, &info, nullptr);
    if (status != kDecodeOk) {
        ReportDecodeFailure(status);
        return status;
    }
    Adopt(decoded.pixels, decoded.width, decoded.height);
    SwapRedBlue(pixels, size_t(width) * height);
    return 1;
}

int lmBitmap::SavePng(const std::string& path) const
{
    // Replaced whole, so a failed save never leaves a half-written file
    // under the real name.
    bool opened = false;
    // Stays -1 if the callback never runs; opened then separates a file that could not be opened
    // from libpng failing to start.
    int status = -1;
    const bool written = LmWriteFileReplacingWith(path, [&](FILE* file) {
        opened = true;
        status = WritePngFile(file, pixels, width, height);
        return status == 1;
    });
    if (!opened) {
        lmDbg << "Error opening file " << path << " to write.\n";
        return -1;
    }
    // Encoding worked but the file could not be put in place, so the success must not be reported.
    if (status == 1 && !written)
        status = -3;
    // -1: libpng could not start, and has said so.
    if (status < -1)
        lmDbg << "[write_png_file] Error writing " << path << "\n";
    return status;
}

// Sets *data and *size only on success. After a failure they keep their old values and the partial
// output is freed here.
int lmBitmap::SavePngMemory(unsigned char** data, unsigned* size) const
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, lmPngError, lmPngWarning);
    if (!png) {
        lmDbg << "[write_png_file] png_create_write_struct failed.\n";
        return -1;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        lmDbg << "[write_png_file] png_create_info_struct failed.\n";
        return -1;
    }
    lmPngMemorySink sink = {nullptr, 0};
    png_set_write_fn(png, &sink, lmBitmapPngWriteFunction, nullptr);
    const int status = EncodePng(png, info, pixels, width, height);
    png_destroy_write_struct(&png, &info);
    if (status != 1) {
        std::free(sink.data);
        lmDbg << "[write_png_file] Error writing png to memory\n";
        return status;
    }
    *data = sink.data;
    *size = sink.size;
    return 1;
}
