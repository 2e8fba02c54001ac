#pragma once
// Reducing a picture to at most 256 colours for a GIF frame: a pairwise-nearest-neighbour
// quantiser over colours bucketed at 4 bits per channel, then every pixel mapped to its nearest
// palette entry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::brief {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// `pixels` are 0xAARRGGBB (alpha ignored: frames are opaque). At most `maxColours` entries,
// at least one; colours of the picture that fit are kept exactly.
std::vector<Rgb> buildPalette(const std::uint32_t* pixels, std::size_t count, std::size_t maxColours = 256);

// Index of the nearest palette entry for every pixel (squared RGB distance; ties to the lower index).
std::vector<std::uint8_t> mapToPalette(const std::uint32_t* pixels, std::size_t count, const std::vector<Rgb>& palette);

}  // namespace corvane::brief
