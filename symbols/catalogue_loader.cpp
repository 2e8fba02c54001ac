/*
 * Reads the four symbol texts from the Qt resources, parses them into a catalogue and publishes
 * the outcome. start() reads on a pool thread and posts finish() back to the loader's own thread,
 * while loadNow() does the same work in place. Both share started_, so whichever comes first is
 * the only load.
 */
#include "symbols/catalogue_loader.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QThreadPool>
#include <cstdio>

namespace corvane::symbols {

namespace {
bool readResource(const char* name, std::string& out) {
    QFile f(QStringLiteral(":/symbols/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly)) return false;
    out = f.readAll().toStdString();
    return true;
}
}  // namespace

std::shared_ptr<const Catalogue> readShippedCatalogue(std::string* error) {
    std::string symbols, letters, glossary, modifierGlossary;
    if (!readResource("symbols.json", symbols) || !readResource("letters.json", letters) ||
        !readResource("glossary.json", glossary) || !readResource("modifier_glossary.json", modifierGlossary)) {
        if (error) *error = "The symbol table is missing from the program.";
        return nullptr;
    }
    return Catalogue::parse(symbols, letters, glossary, modifierGlossary, error);
}

CatalogueLoader& CatalogueLoader::instance() {
    // The loader belongs to the thread that makes the first call, and the queued finish() runs
    // there, so that must be the UI thread.
    static CatalogueLoader* loader = new CatalogueLoader();
    return *loader;
}

bool CatalogueLoader::finished() const {
    return catalogueState() == CatalogueState::Ready || catalogueState() == CatalogueState::Failed;
}

void CatalogueLoader::finish(std::shared_ptr<const Catalogue> catalogue, const std::string& error) {
    if (catalogue) {
        setCatalogueLoaded(std::move(catalogue));
    } else {
        std::fprintf(stderr, "Could not load the symbol table: %s\n", error.c_str());
        setCatalogueFailed(error);
    }
    // Sent after the state is set, so a slot can already read the outcome.
    emit done();
}

void CatalogueLoader::whenFinished(std::function<void()> callback) {
    if (finished()) {
        callback();
        return;
    }
    // The connection exists only once connect() returns, so the lambda shares a holder that is
    // filled in afterwards. Disconnecting first makes the callback run once.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &CatalogueLoader::done, this, [connection, callback = std::move(callback)] {
        QObject::disconnect(*connection);
        callback();
    });
}

void CatalogueLoader::start() {
    if (started_) return;
    started_ = true;
    setCatalogueLoading();
    QThreadPool::globalInstance()->start([this] {
        std::string error;
        auto catalogue = readShippedCatalogue(&error);
        // The queued call carries copies, since these locals may be gone when it runs.
        QMetaObject::invokeMethod(
            this, [this, catalogue, error] { finish(catalogue, error); }, Qt::QueuedConnection);
    });
}

void CatalogueLoader::loadNow() {
    // After start() this returns without waiting, so the state may still be Loading.
    if (started_) return;
    started_ = true;
    setCatalogueLoading();
    std::string error;
    auto catalogue = readShippedCatalogue(&error);
    finish(catalogue, error);
}

}  // namespace corvane::symbols
