// Host commands of document file access: reading and writing with change stamps, the file
// dialogs, the recent and pending lists, reveal and the clipboard.

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>

#include "core/change_stamp.h"
#include "shell/app.h"
#include "shell/atomic_write.h"
#include "shell/paths.h"

namespace corvane::shell {

namespace {

const char kNotGranted[] = "Corvane can only use files you have opened or saved.";

std::optional<std::string> header(const Call& call, const char* name) {
    const auto& headers = call.options().headers;
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

HostReply writeFile(App& app, const Call& call) {
    // The order of the checks is part of the contract: name, permission, body, stamp.
    const auto rawPath = header(call, "x-corvane-path");
    const auto decodedPath = rawPath ? decodeHeaderText(*rawPath) : std::nullopt;
    if (!decodedPath || decodedPath->empty()) return HostReply::failure("No file was named.");
    const QString path = fromUtf8(*decodedPath);
    if (!app.files().isGranted(path)) return HostReply::failure(kNotGranted);
    const QByteArray* body = call.body();
    if (body == nullptr) return HostReply::failure("The file's contents were not sent as bytes.");

    // One writer per file at a time, over the stamp check, the write and the rename, so that two
    // saves of the same file never mix and the check is still true when the rename lands.
    const auto lock = writeLockFor(path);
    std::lock_guard guard(*lock);

    if (const auto rawExpect = header(call, "x-corvane-expect")) {
        // An expectation that cannot be decoded matches no file: refusing is safe, overwriting
        // a file on the strength of an unreadable stamp is not.
        const std::string expected = decodeHeaderText(*rawExpect).value_or(std::string());
        const ReadOutcome previous = readWholeFile(path);
        if (!previous.ok && !previous.missing)
            return HostReply::failure("Could not check the previous file: " + previous.message);
        if (previous.ok) {
            const std::string stamp =
                board::changeStamp(std::string_view(previous.bytes.constData(), std::size_t(previous.bytes.size())));
            if (expected.empty() || stamp != expected)
                return HostReply::of(json::Value::object({{"result", json::Value("changed")}}));
        }
    }
    const std::string_view bytes(body->constData(), std::size_t(body->size()));
    if (const std::string failure = writeFileAtomically(path, bytes); !failure.empty())
        return HostReply::failure("Could not write the file: " + failure);
    return HostReply::of(
        json::Value::object({{"result", json::Value("written")}, {"stamp", json::Value(board::changeStamp(bytes))}}));
}

QString nameFilter(const json::Value& filter) {
    QStringList patterns;
    for (const auto& ext : filter.get("extensions").asArray())
        patterns.push_back(QStringLiteral("*.") + fromUtf8(ext.asString()));
    if (patterns.isEmpty()) patterns.push_back(QStringLiteral("*"));
    return fromUtf8(filter.get("name").asString()) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// A file dialog for one file attached to the window; the chosen file is granted at once.
void pickFile(App& app, const CallPtr& call, bool save) {
    MainWindow* window = app.window();
    if (window == nullptr) return call->reply(HostReply::failure("The window is not open."));
    const json::Value filters = call->value("filters");
    auto* dialog = new QFileDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    if (app.options().widgetDialogs) dialog->setOption(QFileDialog::DontUseNativeDialog);
    QStringList nameFilters;
    for (const auto& f : filters.asArray()) nameFilters.push_back(nameFilter(f));
    if (!nameFilters.isEmpty()) dialog->setNameFilters(nameFilters);
    if (save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        const auto& first = filters[0].get("extensions")[0];
        if (first.isString()) dialog->setDefaultSuffix(fromUtf8(first.asString()));
        dialog->selectFile(fromUtf8(call->string("name")));
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    QObject::connect(dialog, &QFileDialog::finished, dialog, [&app, dialog, call, filters, save](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty()) return call->reply(HostReply::of(nullptr));
        QString path = chosen.first();
        if (save) path = withDefaultExtension(path, filters);
        // A name typed into the dialog can be a pipe or a device: reading one blocks for ever.
        // Only regular files are granted, as for files handed over from outside.
        if (const std::string why = notARegularFile(path, save); !why.empty()) return call->reply(HostReply::failure(why));
        if (!app.files().grant(path)) return call->reply(HostReply::failure("Corvane cannot use that file name."));
        call->reply(HostReply::of(fileInfo(path)));
    });
    dialog->open();
}

}  // namespace

std::string notARegularFile(const QString& path, bool mayBeMissing) {
    const QFileInfo info(path);
    if (!info.exists()) return mayBeMissing ? std::string() : "That file does not exist.";
    if (info.isFile()) return {};
    return "Corvane can only use regular files, not folders, pipes or devices.";
}

QString withDefaultExtension(const QString& path, const json::Value& filters) {
    const auto& first = filters[0].get("extensions")[0];
    if (!first.isString() || first.asString().empty()) return path;
    const QString name = fileNameOf(path);
    // A bare name has no dot after its first character (".profile" counts as bare too).
    if (name.isEmpty() || name.indexOf(QLatin1Char('.'), 1) >= 0) return path;
    return path + QLatin1Char('.') + fromUtf8(first.asString());
}

void registerFileCommands(App& app) {
    Dispatcher& d = app.dispatcher();

    d.add("files_read", {{"path", ArgType::String}}, RunOn::Worker, [&app](const Call& call) {
        const QString path = fromUtf8(call.string("path"));
        if (!app.files().isGranted(path)) return HostReply::failure(kNotGranted);
        ReadOutcome read = readWholeFile(path);
        if (!read.ok) return HostReply::failure("Could not read the file: " + read.message);
        return HostReply::ofBytes(std::move(read.bytes));
    });

    d.add("files_write", {}, RunOn::Worker, [&app](const Call& call) { return writeFile(app, call); });

    d.addDeferred("files_pick_open", {{"filters", ArgType::Filters}}, RunOn::Gui,
                  [&app](const CallPtr& call) { pickFile(app, call, false); });
    d.addDeferred("files_pick_save", {{"name", ArgType::String}, {"filters", ArgType::Filters}}, RunOn::Gui,
                  [&app](const CallPtr& call) { pickFile(app, call, true); });

    d.add("files_recent", {}, RunOn::Now, [&app](const Call&) { return HostReply::of(fileInfos(app.files().recentFiles())); });

    d.add("files_note_recent", {{"path", ArgType::String}}, RunOn::Now, [&app](const Call& call) {
        if (!app.files().noteRecent(fromUtf8(call.string("path")))) return HostReply::failure(kNotGranted);
        return HostReply::nothing();
    });

    d.add("files_clear_recent", {}, RunOn::Now, [&app](const Call&) {
        app.files().clearRecent();
        return HostReply::nothing();
    });

    d.add("files_take_pending", {}, RunOn::Now,
          [&app](const Call&) { return HostReply::of(fileInfos(app.files().takePending())); });

    // Names of files handed over that could not be taken (see App::refuseNames).
    d.add("files_take_refused", {}, RunOn::Now, [&app](const Call&) {
        json::Array names;
        for (const QString& n : app.takeRefused()) names.push_back(json::Value(toUtf8(n)));
        return HostReply::of(json::Value::array(std::move(names)));
    });

    d.addDeferred("files_reveal", {{"path", ArgType::String}}, RunOn::Gui, [&app](const CallPtr& call) {
        const QString path = fromUtf8(call->string("path"));
        if (!app.files().isGranted(path)) return call->reply(HostReply::failure(kNotGranted));
        app.options().reveal(path, [call](std::string failure) {
            call->reply(failure.empty() ? HostReply::nothing() : HostReply::failure(std::move(failure)));
        });
    });

    d.add("copy_text", {{"text", ArgType::String}}, RunOn::Gui, [](const Call& call) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard == nullptr) return HostReply::failure("The clipboard is not available.");
        clipboard->setText(fromUtf8(call.string("text")));
        return HostReply::nothing();
    });
}

}  // namespace corvane::shell
