/*
 * Turns a run of frames into an animated GIF held in memory. The constructor opens a giflib writer
 * whose callback appends to State::bytes; addFrame then builds a palette for its own pixels, maps
 * them to indices and writes the frame at once. finish closes the writer and hands over the bytes,
 * so it comes last, and addFrame returns false after it.
 */
#include "brief/gif_encoder.h"

#include <gif_lib.h>

#include <vector>

#include "brief/quantise.h"

namespace corvane::brief {

struct GifEncoder::State {
    GifFileType* gif = nullptr;
    std::string bytes;
    int frames = 0;
};

namespace {

// giflib takes a returned count other than the one asked for as a write error, so the full length
// is returned.
int writeBytes(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    return length;
}

// giflib wants a power-of-two table of at least two entries.
ColorMapObject* colourMap(const std::vector<Rgb>& palette) {
    // Five colours give a table of eight, whose last three entries stay black.
    int size = 2;
    while (size < static_cast<int>(palette.size())) size *= 2;
    std::vector<GifColorType> colours(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < palette.size(); ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    return GifMakeMapObject(size, colours.data());
}

std::string message(int code) {
    const char* m = GifErrorString(code);
    return m ? m : "GIF encoding failed";
}

}  // namespace

GifEncoder::GifEncoder(int width, int height) : s_(std::make_unique<State>()), width_(width), height_(height) {
    int err = 0;
    s_->gif = EGifOpen(&s_->bytes, writeBytes, &err);
    if (!s_->gif) error_ = message(err);
    else EGifSetGifVersion(s_->gif, true);
}

// Closes the writer only when finish has not done so.
GifEncoder::~GifEncoder() {
    if (s_->gif) {
        int err = 0;
        EGifCloseFile(s_->gif, &err);
    }
}

bool GifEncoder::addFrame(const std::uint32_t* pixels, int delayCentiseconds) {
    if (!s_->gif) return false;
    const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    const auto palette = buildPalette(pixels, count);
    auto indices = mapToPalette(pixels, count, palette);
    ColorMapObject* map = colourMap(palette);
    // The colour map belongs to this function until the end, so each early return has to go
    // through here to free it.
    auto fail = [&](int code) {
        if (map) GifFreeMapObject(map);
        error_ = message(code);
        return false;
    };
    if (!map) return fail(E_GIF_ERR_NOT_ENOUGH_MEM);
    GifFileType* gif = s_->gif;
    // The screen descriptor and the loop extension have to stand before the first image, and only
    // once in the file.
    if (s_->frames == 0) {
        if (EGifPutScreenDesc(gif, width_, height_, 8, 0, map) == GIF_ERROR) return fail(gif->Error);
        const GifByteType loop[3] = {1, 0, 0};  // sub-block 1, repeat count 0: forever
        if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_ERROR || EGifPutExtensionBlock(gif, 3, loop) == GIF_ERROR ||
            EGifPutExtensionTrailer(gif) == GIF_ERROR)
            return fail(gif->Error);
    }
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.UserInputFlag = false;
    gcb.DelayTime = delayCentiseconds;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_ERROR) return fail(gif->Error);
    // Without a local table a decoder uses the global one, which is the first frame's own palette.
    if (EGifPutImageDesc(gif, 0, 0, width_, height_, false, s_->frames == 0 ? nullptr : map) == GIF_ERROR)
        return fail(gif->Error);
    for (int y = 0; y < height_; ++y)
        if (EGifPutLine(gif, indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_), width_) ==
            GIF_ERROR)
            return fail(gif->Error);
    GifFreeMapObject(map);
    // Counted only after its last row is written; finish gives no file while the count is zero.
    ++s_->frames;
    return true;
}

std::string GifEncoder::finish() {
    if (!s_->gif) return {};
    int err = 0;
    const int rc = EGifCloseFile(s_->gif, &err);
    // The close frees the structure, so the pointer is cleared at once; the destructor and
    // addFrame both test it.
    s_->gif = nullptr;
    if (rc == GIF_ERROR || s_->frames == 0) {
        // An error left by addFrame is kept, as it names the earlier cause.
        if (error_.empty()) error_ = s_->frames == 0 ? "No frames were recorded." : message(err);
        return {};
    }
    return std::move(s_->bytes);
}

}  // namespace corvane::brief
