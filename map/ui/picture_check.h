#pragma once
// The checks a picture map's bytes pass before anything decodes them: the data URL's length, the
// real format read from the first bytes (PNG, JPEG or WebP; never SVG, TIFF or anything else,
// whatever the URL claims), and the size read from the header against the pixel limits. A picture
// from a board file or link is checked like one chosen in the dialog.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "map/view/base_map_kinds.h"

namespace corvane::map::ui {

inline constexpr std::string_view kPictureTooLarge = "Resize the picture to at most 24 megapixels and 8192 pixels per side.";
inline constexpr std::string_view kPictureFileError = "Choose a PNG, JPEG or WebP up to 8 MB.";
inline constexpr std::string_view kPictureReadError = "Could not read the picture.";
inline constexpr std::string_view kPictureDecodeError = "Could not decode the picture.";

// "png", "jpeg", "webp" from the first bytes, else nothing.
std::optional<QByteArray> sniffPictureFormat(const QByteArray& bytes);

struct CheckedPicture {
    QByteArray format;  // "png", "jpeg", "webp"
    QSize size;
    QByteArray bytes;  // the decoded base64 body
};
// Checks picture bytes (the file, or a data URL's body): format and header size. The error text on
// refusal.
std::optional<CheckedPicture> checkPictureBytes(const QByteArray& bytes, std::string* error);
// The same for a data URL, with its length checked before anything is decoded.
std::optional<CheckedPicture> checkPictureDataUrl(std::string_view dataUrl, std::string* error);
// Decodes a checked picture fully (the dialog does, so a broken body is refused there).
std::optional<QImage> decodePicture(const CheckedPicture& picture, std::string* error);
// The data URL of checked bytes.
std::string pictureDataUrl(const CheckedPicture& picture);

// Registers the `image` kind (picture maps) into a registry.
void registerPictureKind(BaseMapKindRegistry& registry);

}  // namespace corvane::map::ui
