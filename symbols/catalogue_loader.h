#pragma once
// Loads the shipped symbol catalogue once, off the UI thread, and makes it current.

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "symbols/catalogue.h"

namespace corvane::symbols {

// Reads and parses the four shipped texts from the program's resources on the calling thread.
std::shared_ptr<const Catalogue> readShippedCatalogue(std::string* error);

class CatalogueLoader : public QObject {
    Q_OBJECT
public:
    static CatalogueLoader& instance();
    // Starts the load once; later calls do nothing. The result arrives on the UI thread.
    void start();
    // Loads on the calling thread when nothing has been started (tools without an event loop).
    void loadNow();
    bool finished() const;
    // Runs the callback once the load has finished, well or not (at once when it has); never
    // fails. Picture exports wait on this so that titles and names are complete.
    void whenFinished(std::function<void()> callback);

signals:
    // The load ended, well or not; currentCatalogue() and catalogueState() say which.
    void done();

private:
    CatalogueLoader() = default;
    void finish(std::shared_ptr<const Catalogue> catalogue, const std::string& error);
    bool started_ = false;
};

}  // namespace corvane::symbols
