/*
 * Decides whether picture bytes may serve as a base map, and turns accepted ones into an image or
 * back into a data URL. A data URL is unpacked, then takes the same path as a file's bytes:
 * length, signature, dimensions. The resulting CheckedPicture carries the sniffed format, which
 * decoding and re-encoding use without sniffing again. The functions share no state, and a refusal
 * writes its message only when the error pointer is not null.
 */
#include "map/ui/picture_check.h"

#include <QBuffer>
#include <QImageReader>

#include "map/view/picture_map.h"

namespace corvane::map::ui {

std::optional<QByteArray> sniffPictureFormat(const QByteArray& b) {
    if (b.startsWith("\x89PNG\r\n\x1a\n")) return QByteArray("png");
    if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
        static_cast<unsigned char>(b[2]) == 0xFF)
        return QByteArray("jpeg");
    // Other RIFF files, such as WAV, open with the same four bytes; the form type at offset 8
    // tells WebP apart.
    if (b.size() >= 12 && b.startsWith("RIFF") && b.mid(8, 4) == "WEBP") return QByteArray("webp");
    return std::nullopt;
}

std::optional<CheckedPicture> checkPictureBytes(const QByteArray& bytes, std::string* error) {
    const auto fail = [error](std::string_view message) {
        if (error) *error = std::string(message);
        return std::nullopt;
    };
    if (bytes.size() > kPictureMaxBytes) return fail(kPictureFileError);
    const auto format = sniffPictureFormat(bytes);
    if (!format) return fail(kPictureFileError);
    const auto tooLarge = [](long long w, long long h) {
        // The side tests come first, so w * h is formed only for sides within the limit; two huge
        // 32-bit sides could overflow even long long.
        return w > kPictureMaxSide || h > kPictureMaxSide || w * h > kPictureMaxPixels;
    };
    // A PNG names its size in the first chunk: refuse a giant before any reader looks further.
    if (*format == "png" && bytes.size() >= 24 && bytes.mid(12, 4) == "IHDR") {
        // Reads four bytes, highest first: 00 00 20 00 gives 8192. The first is widened before its
        // shift because 0x80 << 24 does not fit an int.
        const auto be = [&](int at) {
            const auto* u = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
            return (static_cast<long long>(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
        };
        // Width is at 16 and height at 20, after 8 signature bytes, 4 of chunk length and 4 of
        // chunk name.
        if (tooLarge(be(16), be(20))) return fail(kPictureTooLarge);
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, *format);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    // Covers JPEG, WebP and any PNG the early test skipped.
    if (size.isValid() && tooLarge(size.width(), size.height())) return fail(kPictureTooLarge);
    if (!size.isValid() || size.isEmpty()) return fail(kPictureDecodeError);
    return CheckedPicture{*format, size, bytes};
}

std::optional<CheckedPicture> checkPictureDataUrl(std::string_view url, std::string* error) {
    if (url.size() > kPictureMaxDataUrl) {
        if (error) *error = std::string(kPictureFileError);
        return std::nullopt;
    }
    const auto comma = url.find(',');
    if (comma == std::string_view::npos || url.substr(0, 5) != "data:" ||
        url.substr(0, comma).find(";base64") == std::string_view::npos) {
        if (error) *error = std::string(kPictureCornersError);
        return std::nullopt;
    }
    // Wraps the URL's characters without copying, so url must outlive body. In
    // data:image/png;base64,AAAA the comma is at 21, leaving 26 - 21 - 1 = 4 characters.
    const QByteArray body = QByteArray::fromRawData(url.data() + comma + 1, static_cast<qsizetype>(url.size() - comma - 1));
    auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        if (error) *error = std::string(kPictureReadError);
        return std::nullopt;
    }
    return checkPictureBytes(*decoded, error);
}

std::optional<QImage> decodePicture(const CheckedPicture& picture, std::string* error) {
    QBuffer buffer;
    buffer.setData(picture.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, picture.format);
    reader.setDecideFormatFromContent(false);
    QImage image = reader.read();
    if (image.isNull()) {
        if (error) *error = std::string(kPictureDecodeError);
        return std::nullopt;
    }
    return image;
}

std::string pictureDataUrl(const CheckedPicture& picture) {
    return "data:image/" + picture.format.toStdString() + ";base64," + picture.bytes.toBase64().toStdString();
}

void registerPictureKind(BaseMapKindRegistry& registry) {
    registry.registerKind({"image", "Picture", [](const json::Value& value, const board::Board&, OpenDone done) {
                               if (auto problem = checkPictureBasemap(value)) {
                                   done({nullptr, *problem});
                                   return;
                               }
                               std::string error;
                               // Only the verdict is used: the decoded bytes are dropped and
                               // pictureMap gets the original value. Each path calls done once,
                               // before the lambda returns.
                               if (!checkPictureDataUrl(value.get("src").asString(), &error)) {
                                   done({nullptr, error});
                                   return;
                               }
                               done({pictureMap(value), {}});
                           }});
}

}  // namespace corvane::map::ui
