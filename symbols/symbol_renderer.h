#pragma once
// The symbol renderer behind the views: one call draws one symbol from a code and text options
// as an SVG picture with its size, anchor and frame centre.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "symbols/sidc.h"
#include "symbols/symbol_picture.h"

namespace corvane::symbols {

struct RenderOptions {
    double size = 30;
    Standard standard = Standard::App6;
    // Keys from the fixed list (modifierOptionKeys, "uniqueDesignation", "higherFormation").
    std::vector<std::pair<std::string, OptionValue>> texts;
};

// The text keys a renderer accepts besides size and standard.
bool isRenderTextKey(std::string_view key);

class SymbolRenderer {
public:
    virtual ~SymbolRenderer() = default;
    // False while the renderer cannot draw (not loaded, or its script failed to load).
    virtual bool ready() const = 0;
    // Letter codes need icon sets of their own; false until they are loaded.
    virtual bool lettersReady() const = 0;
    // Loads the letter-code icon sets; true when they are there afterwards.
    virtual bool loadLetters() = 0;
    // Why the renderer is not ready; empty when it is.
    virtual const std::string& loadError() const;
    // The picture, or nothing when the renderer failed on this code.
    virtual std::optional<SymbolPicture> render(const std::string& code, const RenderOptions& options) = 0;
    // Several pictures in one go, in the order asked; a renderer whose every call crosses into a
    // script engine draws a batch for the price of one crossing.
    struct Job {
        std::string code;
        RenderOptions options;
    };
    virtual std::vector<std::optional<SymbolPicture>> renderMany(const std::vector<Job>& jobs) {
        std::vector<std::optional<SymbolPicture>> out;
        out.reserve(jobs.size());
        for (const Job& job : jobs) out.push_back(render(job.code, job.options));
        return out;
    }
};

// Makes the renderer's SVG draw in QtSvg as it does in a browser: the middle baseline turned
// into an offset, the misspelt "rbg(" colour mended, Arial replaced by Liberation Sans.
std::string prepareSvgForQt(std::string svg);

}  // namespace corvane::symbols
