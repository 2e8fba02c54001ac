/*
 * Writes and reads zip archives with libzip, using memory buffers in place of files. Writing fills
 * an archive over a growing buffer, closes it and then reads the finished bytes back from that
 * buffer. Reading opens the caller's bytes, checks the entry names, picks one layer and inflates
 * it under a size limit. Failures that libzip reports are raised as ExchangeError. Much of the
 * care goes into who owns a libzip source at each step, since that changes when a call succeeds.
 */
#include "brief/exchange_archive.h"

#include <zip.h>

#include <cstdio>
#include <memory>

#include "brief/exchange_board.h"
#include "brief/exchange_text.h"
#include "core/text.h"

namespace corvane::exchange {

namespace {

const char* const kBadArchive = "The archive could not be read.";

// Discarding closes an archive without writing anything, which is all that reading needs.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// Only s is lowered, so tail must be given in lower case: "Map.KML" matches ".kml".
bool endsWithNoCase(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && text::asciiLower(s.substr(s.size() - tail.size())) == tail;
}

// "Maps/Doc.KML" gives "doc.kml"; a name without a slash is lowered whole.
std::string lastComponent(std::string_view name) {
    const auto slash = name.rfind('/');
    return text::asciiLower(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

}  // namespace

// Two bytes are only a hint of the format. readArchiveLayer still fails on bytes that start this
// way but are no archive.
bool looksLikeZip(std::string_view bytes) { return bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K'; }

std::string writeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    // No data and length 0 start an empty buffer, which libzip grows as it writes.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) throw ExchangeError("The archive could not be written.");
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it.
        zip_source_free(buffer);
        throw ExchangeError("The archive could not be written.");
    }
    // The buffer outlives the archive: it holds the written bytes after zip_close.
    zip_source_keep(buffer);
    for (const auto& [name, data] : entries) {
        // The last argument, 0, tells libzip not to free the data, and it makes no copy. The bytes
        // are read in zip_close, so entries must stay unchanged until then.
        zip_source_t* s = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (!s || zip_file_add(archive, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) {
            // zip_file_add takes over the source only when it succeeds, so a refused one is freed
            // here.
            if (s) zip_source_free(s);
            zip_discard(archive);
            // Discarding the archive releases its own hold on the buffer; this releases the extra
            // one taken by zip_source_keep.
            zip_source_free(buffer);
            throw ExchangeError("The archive could not be written.");
        }
    }
    // A failed close leaves the archive open, so it still has to be discarded.
    if (zip_close(archive) < 0) {
        zip_discard(archive);
        zip_source_free(buffer);
        throw ExchangeError("The archive could not be written.");
    }
    std::string out;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size > 0) {
            out.resize(static_cast<std::size_t>(size));
            const zip_int64_t got = zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
            // A short read is emptied so that the check below reports it, and no cut-off archive
            // is returned.
            if (got != size) out.clear();
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    if (out.empty()) throw ExchangeError("The archive could not be written.");
    return out;
}

ArchiveLayer readArchiveLayer(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The source points straight into the caller's bytes, which must outlive the archive; both are
    // finished with when this function returns.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) throw ExchangeError(kBadArchive);
    ZipPtr archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_source_free(source);
        throw ExchangeError(kBadArchive);
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // Tested before the cast below, which would turn a negative count into a huge one.
    if (count < 0) throw ExchangeError(kBadArchive);
    if (static_cast<zip_uint64_t>(count) > kMaxArchiveEntries) throw ExchangeError("Too many files in the archive.");

    zip_int64_t chosen = -1, first = -1;
    // The loop does not stop at a match, so the name check covers every entry, including those
    // after the chosen one and those of other types.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!raw) throw ExchangeError(kBadArchive);
        const std::string_view name(raw);
        if (!isSafeEntryName(name)) throw ExchangeError("This archive holds a file whose name leaves its folder.");
        if (!endsWithNoCase(name, ".kml") && !endsWithNoCase(name, ".milxly")) continue;
        if (first < 0) first = i;
        const std::string base = lastComponent(name);
        // The first preferred name wins, in any folder. With "a.kml" and then "files/doc.kml",
        // first is 0 and chosen is 1.
        if (chosen < 0 && (base == "doc.kml" || base == "layer.milxly")) chosen = i;
    }
    if (chosen < 0) chosen = first;
    if (chosen < 0) throw ExchangeError("This archive contains no KML or MilX layer.");

    ArchiveLayer layer;
    layer.name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(chosen), ZIP_FL_ENC_GUESS);
    zip_file_t* file = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(chosen), 0);
    if (!file) throw ExchangeError(kBadArchive);
    // Counted on what inflates, in chunks: a declared size is the archive's word, not a fact.
    char chunk[64 * 1024];
    for (;;) {
        const zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
        if (got < 0) {
            zip_fclose(file);
            throw ExchangeError(kBadArchive);
        }
        if (got == 0) break;
        // Tested before appending, so layer.bytes never grows past 12,582,912 bytes; a layer of
        // exactly that size passes.
        if (layer.bytes.size() + static_cast<std::size_t>(got) > kMaxOverlayBytes) {
            zip_fclose(file);
            throw ExchangeError(std::string(kLimitMessage));
        }
        layer.bytes.append(chunk, static_cast<std::size_t>(got));
    }
    // The open entry has no owning pointer, so each way out after the open closes it by hand,
    // before the archive is discarded.
    zip_fclose(file);
    return layer;
}

}  // namespace corvane::exchange
