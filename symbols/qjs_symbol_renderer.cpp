#include "symbols/qjs_symbol_renderer.h"

#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QLoggingCategory>

#include "symbols/script_symbol_renderer.h"

namespace corvane::symbols {

namespace {

// The engine's compiler comments on the minified bundle ("used before its declaration"); that
// chatter says nothing about the program, so its category is switched off. Other categories
// keep whatever the previous filter decided.
QLoggingCategory::CategoryFilter previousFilter = nullptr;
void quietCompiler(QLoggingCategory* category) {
    if (previousFilter) previousFilter(category);
    if (qstrcmp(category->categoryName(), "qt.qml.compiler") == 0) category->setEnabled(QtWarningMsg, false);
}
void installQuietCompiler() {
    static const bool installed = [] {
        previousFilter = QLoggingCategory::installFilter(quietCompiler);
        return true;
    }();
    (void)installed;
}

}  // namespace

struct QjsSymbolRenderer::Impl {
    QJSEngine engine;
    QJSValue symbolClass;
    QJSValue drawMany;
    bool ready = false;
    bool letters = false;
    std::string error;
};

QjsSymbolRenderer::QjsSymbolRenderer() : d_(std::make_unique<Impl>()) {
    installQuietCompiler();
    QFile file(QStringLiteral(":/symbols/milsymbol.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        d_->error = "The symbol renderer script is missing from the program.";
        return;
    }
    const QString script = QString::fromUtf8(file.readAll());
    const QJSValue result = d_->engine.evaluate(script, QStringLiteral("milsymbol.js"));
    if (result.isError()) {
        d_->error = "The symbol renderer script failed to load: " + result.toString().toStdString();
        return;
    }
    QJSValue ms = d_->engine.globalObject().property(QStringLiteral("ms"));
    const QJSValue version = ms.property(QStringLiteral("getVersion")).callWithInstance(ms);
    if (version.toString() != QStringLiteral(CORVANE_MILSYMBOL_VERSION)) {
        d_->error = "The symbol renderer script is not the expected version.";
        return;
    }
    d_->symbolClass = ms.property(QStringLiteral("Symbol"));
    if (!d_->symbolClass.isCallable()) {
        d_->error = "The symbol renderer script has no symbol class.";
        return;
    }
    d_->drawMany = d_->engine.evaluate(QString::fromLatin1(script::kDrawMany), QStringLiteral("draw-many.js")).call({ms});
    if (!d_->drawMany.isCallable()) {
        d_->error = "The symbol renderer could not be prepared: " + d_->drawMany.toString().toStdString();
        return;
    }
    d_->ready = true;
}

QjsSymbolRenderer::~QjsSymbolRenderer() = default;

bool QjsSymbolRenderer::ready() const { return d_->ready; }
// The installed bundle carries the letter-code icon sets with the number-code ones; they count
// as loaded once they are first asked for, so callers go through the same path as for a
// renderer that fetches them separately.
bool QjsSymbolRenderer::lettersReady() const { return d_->ready && d_->letters; }
bool QjsSymbolRenderer::loadLetters() {
    if (d_->ready) d_->letters = true;
    return lettersReady();
}
const std::string& QjsSymbolRenderer::loadError() const { return d_->error; }

std::optional<SymbolPicture> QjsSymbolRenderer::render(const std::string& code, const RenderOptions& options) {
    return renderMany({{code, options}}).front();
}

std::vector<std::optional<SymbolPicture>> QjsSymbolRenderer::renderMany(const std::vector<Job>& jobs) {
    std::vector<std::optional<SymbolPicture>> out(jobs.size());
    if (!d_->ready || jobs.empty()) return out;
    // Options are set key by key as values; the codes travel as strings.
    QJSValue list = d_->engine.newArray(0);
    std::vector<std::size_t> asked;  // the index in `jobs` of each entry of `list`
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto options = script::jobOptions(jobs[i]);
        if (!options) continue;
        QJSValue opts = d_->engine.newObject();
        for (const auto& [key, value] : *options) {
            const QString k = QString::fromStdString(key);
            if (const auto* s = std::get_if<std::string>(&value)) {
                opts.setProperty(k, QString::fromStdString(*s));
            } else {
                opts.setProperty(k, std::get<double>(value));
            }
        }
        QJSValue pair = d_->engine.newArray(2);
        pair.setProperty(0, QString::fromStdString(jobs[i].code));
        pair.setProperty(1, opts);
        list.setProperty(static_cast<quint32>(asked.size()), pair);
        asked.push_back(i);
    }
    if (asked.empty()) return out;
    const QJSValue answers = d_->drawMany.call({list});
    if (answers.isError() || !answers.isArray()) return out;
    for (std::size_t n = 0; n < asked.size(); ++n) {
        const QJSValue a = answers.property(static_cast<quint32>(n));
        if (!a.isArray()) continue;
        out[asked[n]] =
            script::picture(a.property(0).toString().toStdString(), a.property(1).toNumber(), a.property(2).toNumber(),
                            a.property(3).toNumber(), a.property(4).toNumber(), a.property(5).toBool());
    }
    return out;
}

void QjsSymbolRenderer::warmUp() {
    if (!d_->ready) return;
    // A few rounds: the engine compiles a function to machine code only after several calls.
    const auto jobs = script::warmUpJobs();
    for (int round = 0; round < 3; ++round) renderMany(jobs);
}

}  // namespace corvane::symbols
