#include "symbols/qjs_symbol_renderer.h"

#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QLoggingCategory>

#include "core/text.h"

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
    if (!d_->ready) return std::nullopt;
    // An empty code draws nothing at all (an 8 x 8 blank); callers show the placeholder instead.
    if (code.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    QJSValue opts = d_->engine.newObject();
    opts.setProperty(QStringLiteral("size"), options.size);
    opts.setProperty(QStringLiteral("standard"), QString::fromLatin1(standardText(options.standard).data(), 4));
    for (const auto& [key, value] : options.texts) {
        if (!isRenderTextKey(key)) continue;
        const QString k = QString::fromStdString(key);
        if (const auto* s = std::get_if<std::string>(&value)) {
            // The renderer copies texts into its SVG as they are; one control character or
            // U+FFFF there makes the whole picture unreadable, so every text gets the picture rule.
            opts.setProperty(k, QString::fromStdString(capText(text::pictureText(*s))));
        } else {
            opts.setProperty(k, std::get<double>(value));
        }
    }
    QJSValue symbol = d_->symbolClass.callAsConstructor({QJSValue(QString::fromStdString(code)), opts});
    if (symbol.isError() || !symbol.isObject()) return std::nullopt;
    auto call = [&](const char* name) { return symbol.property(QString::fromLatin1(name)).callWithInstance(symbol); };
    const QJSValue svg = call("asSVG");
    const QJSValue size = call("getSize");
    const QJSValue anchor = call("getAnchor");
    const QJSValue valid = call("isValid");
    if (svg.isError() || size.isError() || anchor.isError() || !svg.isString()) return std::nullopt;
    SymbolPicture p;
    p.svg = prepareSvgForQt(svg.toString().toStdString());
    p.width = size.property(QStringLiteral("width")).toNumber();
    p.height = size.property(QStringLiteral("height")).toNumber();
    p.ax = anchor.property(QStringLiteral("x")).toNumber();
    p.ay = anchor.property(QStringLiteral("y")).toNumber();
    p.valid = valid.isBool() && valid.toBool();
    if (!(p.width > 0) || !(p.height > 0)) return std::nullopt;
    if (auto c = frameCentreFromSvg(p.svg, p.width, p.height)) {
        p.cx = c->first;
        p.cy = c->second;
    }
    return p;
}

}  // namespace corvane::symbols
