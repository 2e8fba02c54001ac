#pragma once
// The symbol renderer as the installed milsymbol script run in V8 (the engine inside the system's
// node library), built only where that library is found. One isolate and context per renderer,
// the script loaded once into it; a renderer is made and used on one thread (each cold-symbol
// worker owns one). Codes and options reach the script as values, never as script text.

#include <memory>
#include <string>

#include "symbols/symbol_renderer.h"

namespace corvane::symbols {

class V8SymbolRenderer final : public SymbolRenderer {
public:
    V8SymbolRenderer();
    ~V8SymbolRenderer() override;
    bool ready() const override;
    bool lettersReady() const override;
    bool loadLetters() override;
    std::optional<SymbolPicture> render(const std::string& code, const RenderOptions& options) override;
    std::vector<std::optional<SymbolPicture>> renderMany(const std::vector<Job>& jobs) override;
    // Why the renderer is not ready; empty when it is.
    const std::string& loadError() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace corvane::symbols
