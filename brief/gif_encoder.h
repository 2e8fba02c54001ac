#pragma once
// Animated GIF through giflib: GIF89a, the first frame's palette as the global colour table,
// local tables on later frames, the NETSCAPE2.0 loop extension (loop forever), no transparency.
// Frames are quantised and encoded as they come; none is kept.

#include <cstdint>
#include <memory>
#include <string>

namespace corvane::brief {

class GifEncoder {
public:
    GifEncoder(int width, int height);
    ~GifEncoder();
    GifEncoder(const GifEncoder&) = delete;
    GifEncoder& operator=(const GifEncoder&) = delete;

    // `pixels`: width × height 0xAARRGGBB values, rows top first. False (with error()) on failure.
    bool addFrame(const std::uint32_t* pixels, int delayCentiseconds);
    // The file's bytes; empty on failure.
    std::string finish();
    const std::string& error() const { return error_; }

private:
    struct State;
    std::unique_ptr<State> s_;
    int width_, height_;
    std::string error_;
};

}  // namespace corvane::brief
