// corvane-cli symbol explain|convert|search|describe|render: symbol codes in words, their other
// form, the catalogue search, plain-words descriptions, and pictures of symbols.

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <charconv>
#include <fstream>
#include <memory>

#include "core/json_write.h"
#include "cli/board_io.h"
#include "cli/cli.h"
#include "symbols/catalogue_loader.h"
#include "symbols/describe.h"
#include "symbols/explain.h"
#include "symbols/script_symbol_renderer.h"
#include "symbols/search.h"
#include "symbols/symbol_json.h"
#include "symbols/symbol_pictures.h"

namespace {

namespace sym = corvane::symbols;
namespace cli = corvane::cli;

constexpr const char* kUsage =
    "explain CODE [--standard APP6|2525] | convert CODE | search WORDS [--limit N] | describe WORDS [--base CODE] | "
    "render CODE OUT.svg|OUT.png [--size N] [--scale N] [--standard APP6|2525] [--designation TEXT] [--higher TEXT]";

// An absent option means APP6, while a given one must match exactly, capitals included. An empty
// result therefore means a bad value, never a missing one, and callers answer it with the usage
// text.
std::optional<sym::Standard> standardOption(const cli::Args& args) {
    auto v = args.value("standard");
    if (!v) return sym::Standard::App6;
    if (*v == "APP6") return sym::Standard::App6;
    if (*v == "2525") return sym::Standard::Std2525;
    return std::nullopt;
}

// Loading comes first, because the current catalogue is read straight after it. On failure the
// reason is printed here and null returned: convert and search then refuse, while explain and
// describe pass the null on and still print a result.
std::shared_ptr<const sym::Catalogue> catalogue(cli::Io& io) {
    sym::CatalogueLoader::instance().loadNow();
    auto c = sym::currentCatalogue();
    if (!c) io.err << "corvane-cli: " << sym::catalogueError() << '\n';
    return c;
}

// Puts back together words that arrived as separate arguments. Callers pass 1 to skip the verb, so
// "search tank platoon" gives "tank platoon".
std::string joined(const std::vector<std::string>& words, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) out += (i > from ? " " : "") + words[i];
    return out;
}

int explain(const cli::Args& args, cli::Io& io) {
    if (args.positional().size() < 2) return cli::usage(io, "symbol");
    auto standard = standardOption(args);
    if (!standard) return cli::usage(io, "symbol");
    auto cat = catalogue(io);
    io.out << corvane::json::write(sym::toJson(sym::explainSidc(joined(args.positional(), 1), cat.get(), *standard)), 1) << '\n';
    return cli::kOk;
}

int convert(const cli::Args& args, cli::Io& io) {
    if (args.positional().size() < 2) return cli::usage(io, "symbol");
    auto cat = catalogue(io);
    if (!cat) return cli::kRefused;
    // Spaces are dropped so that a code typed in groups, as several arguments, reads the same as
    // one typed whole.
    const std::string code = sym::withoutSpaces(joined(args.positional(), 1));
    std::optional<sym::Conversion> r;
    if (sym::isNumberSidc(code)) {
        r = sym::numberToLetterSidc(code, cat.get());
    } else {
        std::string padded = code;
        // A letter code may be typed without its trailing dashes: one of 10 characters gets five
        // more to reach 15. Number codes were taken by the branch above, so they are never padded.
        if (padded.size() < 15) padded.append(15 - padded.size(), '-');
        if (sym::isLetterSidc(padded)) r = sym::letterToNumberSidc(padded, cat.get());
    }
    // Reached with nothing both when the text has neither form and when the conversion itself gave
    // no answer; one message serves both.
    if (!r) {
        io.err << "corvane-cli: " << cli::terminalText(code) << " cannot be converted.\n";
        return cli::kRefused;
    }
    io.out << r->sidc << (r->exact ? " exact" : " not exact") << '\n';
    return cli::kOk;
}

int search(const cli::Args& args, cli::Io& io) {
    if (args.positional().size() < 2) return cli::usage(io, "symbol");
    auto standard = standardOption(args);
    if (!standard) return cli::usage(io, "symbol");
    sym::SearchOptions o;
    o.standard = *standard;
    if (auto l = args.value("limit")) {
        unsigned n = 0;
        auto res = std::from_chars(l->data(), l->data() + l->size(), n);
        // from_chars stops quietly at the first character it cannot use, so the end pointer must
        // be checked too: "10x" would otherwise pass as 10. A minus sign, an overflow and zero are
        // refused as well.
        if (res.ec != std::errc() || res.ptr != l->data() + l->size() || n == 0) return cli::usage(io, "symbol");
        o.limit = n;
    }
    auto cat = catalogue(io);
    if (!cat) return cli::kRefused;
    corvane::json::Array out;
    for (const auto& r : sym::searchSymbols(*cat, joined(args.positional(), 1), o)) out.push_back(sym::toJson(r));
    io.out << corvane::json::write(corvane::json::Value(std::move(out)), 1) << '\n';
    return cli::kOk;
}

int describe(const cli::Args& args, cli::Io& io) {
    if (args.positional().size() < 2) return cli::usage(io, "symbol");
    auto standard = standardOption(args);
    if (!standard) return cli::usage(io, "symbol");
    // A null catalogue does not stop this command, unlike search; describeUnit is handed the null
    // pointer.
    auto cat = catalogue(io);
    const std::string base = args.value("base").value_or(std::string(sym::kFirstPlacementSidc));
    io.out << corvane::json::write(sym::toJson(sym::describeUnit(joined(args.positional(), 1), base, cat.get(), *standard)), 1)
           << '\n';
    return cli::kOk;
}

// The length is compared first, since the subtraction would wrap round for a string shorter than
// the ending. Case matters, so "A.PNG" does not end with ".png".
bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

int render(const cli::Args& args, cli::Io& io) {
    // Exactly the verb, the code and the output path. The words are not joined here, so a code
    // containing spaces has to arrive as one argument.
    if (args.positional().size() != 3) return cli::usage(io, "symbol");
    auto standard = standardOption(args);
    if (!standard) return cli::usage(io, "symbol");
    const std::string& code = args.positional()[1];
    const std::string& out = args.positional()[2];
    const bool png = endsWith(out, ".png");
    if (!png && !endsWith(out, ".svg")) return cli::usage(io, "symbol");
    double size = 100;
    if (auto s = args.value("size")) {
        auto res = std::from_chars(s->data(), s->data() + s->size(), size);
        // The range is tested as "not inside" rather than "outside" because from_chars accepts
        // "nan", and NaN fails both comparisons; written the other way round it would slip
        // through.
        if (res.ec != std::errc() || res.ptr != s->data() + s->size() || !(size >= 4 && size <= 2000))
            return cli::usage(io, "symbol");
    }
    // The builder's "PNG" is size 80 drawn at three times: --size 80 --scale 3.
    double scale = 1;
    if (auto s = args.value("scale")) {
        auto res = std::from_chars(s->data(), s->data() + s->size(), scale);
        // Scale only multiplies the pixels of a PNG, so giving it with an SVG output is a usage
        // error, even with the value 1.
        if (res.ec != std::errc() || res.ptr != s->data() + s->size() || !(scale >= 1 && scale <= 8) || !png)
            return cli::usage(io, "symbol");
    }
    // Text needs fonts, so a GUI application (off screen unless a platform was chosen).
    cli::ensureGuiApplication();
    const auto made = sym::makeScriptRenderer();
    sym::SymbolRenderer& renderer = *made;
    // Nothing has been written at this point, so a renderer that failed to load leaves the output
    // path untouched.
    if (!renderer.ready()) {
        io.err << "corvane-cli: " << renderer.loadError() << '\n';
        return cli::kRefused;
    }
    renderer.loadLetters();
    sym::RenderOptions o;
    o.size = size;
    o.standard = *standard;
    // An empty text counts as not given, so no blank entry reaches the renderer.
    if (auto d = args.value("designation"); d && !d->empty()) o.texts.emplace_back("uniqueDesignation", *d);
    if (auto h = args.value("higher"); h && !h->empty()) o.texts.emplace_back("higherFormation", *h);
    // A code the renderer cannot draw shows as the placeholder, as on the map.
    const auto drawn = renderer.render(sym::trimmed(code), o);
    const sym::SymbolPicture& picture = drawn ? *drawn : sym::placeholderPicture();
    // An SVG is written just as the renderer made it; only the PNG path draws it into pixels and
    // applies the scale.
    const bool written = png ? cli::writePngOutput(out, sym::renderSvg(picture.svg, picture.width, picture.height, scale), io)
                             : cli::writeOutput(out, picture.svg, io);
    if (!written) return cli::kRefused;
    // Printed only after the file was written. The sizes are the picture's own, before scaling: a
    // picture 80 wide written at scale 3 still reports 80. A placeholder reports valid as false,
    // yet the command succeeds.
    io.out << corvane::json::write(corvane::json::Value::object({{"width", picture.width},
                                                                 {"height", picture.height},
                                                                 {"ax", picture.ax},
                                                                 {"ay", picture.ay},
                                                                 {"cx", picture.cx},
                                                                 {"cy", picture.cy},
                                                                 {"valid", drawn && picture.valid}}))
           << '\n';
    return cli::kOk;
}

// The verb is the first positional word, which is why the handlers start at index 1 and ask for at
// least two words. The option names are one list for all verbs, so a verb can be given options it
// does not read.
int symbol(const std::vector<std::string>& argv, cli::Io& io) {
    cli::Args args(argv, {"standard", "limit", "size", "scale", "designation", "higher", "base"});
    if (!args.ok() || args.positional().empty()) return cli::usage(io, "symbol");
    const std::string& verb = args.positional()[0];
    if (verb == "explain") return explain(args, io);
    if (verb == "convert") return convert(args, io);
    if (verb == "search") return search(args, io);
    if (verb == "describe") return describe(args, io);
    if (verb == "render") return render(args, io);
    return cli::usage(io, "symbol");
}

}  // namespace

CORVANE_CLI_COMMAND(symbol, kUsage, symbol)
