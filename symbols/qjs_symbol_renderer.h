#pragma once
// The symbol renderer as the installed milsymbol script evaluated in a QJSEngine. Lives on the
// UI thread. Options reach the script as values set key by key from the fixed list, never as
// script text.

#include <memory>
#include <string>

#include "symbols/symbol_renderer.h"

namespace corvane::symbols {

class QjsSymbolRenderer final : public SymbolRenderer {
public:
    // Loads the script built into the program's resources (":/symbols/milsymbol.js"); the
    // version it reports must be the pinned one.
    QjsSymbolRenderer();
    ~QjsSymbolRenderer() override;
    bool ready() const override;
    bool lettersReady() const override;
    bool loadLetters() override;
    std::optional<SymbolPicture> render(const std::string& code, const RenderOptions& options) override;
    std::vector<std::optional<SymbolPicture>> renderMany(const std::vector<Job>& jobs) override;
    // Draws a symbol of every set in both standards and forgets them: the script builds each
    // set's icons on its first symbol and the engine compiles its hot functions after a few
    // calls, so a renderer warmed at start draws the first board's symbols at full speed.
    void warmUp();
    // Why the renderer is not ready; empty when it is.
    const std::string& loadError() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace corvane::symbols
