#pragma once
// The program's symbol renderer: milsymbol in V8 where the build found the node library, else in
// QJSEngine. Both draw the same SVG from the same script; callers never need to know which.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "symbols/symbol_renderer.h"

namespace corvane::symbols {

// "v8" or "qjs": the engine this build draws symbols with.
const char* scriptEngineName();
// A renderer of this build's engine. `warm` draws a symbol of every set first, so the first
// board after start is drawn at full speed (worth it on worker threads, not for one picture).
std::unique_ptr<SymbolRenderer> makeScriptRenderer(bool warm = false);
// Every engine this build has ("qjs" always, "v8" where built), and a renderer of one of them
// (nothing for an unknown name): for tests and benchmarks that compare them.
std::vector<std::string> scriptEngines();
std::unique_ptr<SymbolRenderer> makeScriptRenderer(std::string_view engine, bool warm);

// What both engines share: the one fixed script that draws a batch, and each job's options as the
// key-by-key values handed to it.
namespace script {

// A function of the `ms` namespace that answers a drawing function for a list of [code, options]
// pairs: [svg, width, height, anchor x, anchor y, valid] for each, null where the renderer threw.
extern const char* const kDrawMany;
// Size, standard, then the accepted texts (pictureText'ed and capped); nothing for an empty code.
using Value = std::variant<std::string, double>;
std::optional<std::vector<std::pair<std::string, Value>>> jobOptions(const SymbolRenderer::Job& job);
// The answer's picture (fix-ups for QtSvg and the frame centre), nothing for an empty size.
std::optional<SymbolPicture> picture(std::string svg, double width, double height, double ax, double ay, bool valid);
// The warm-up jobs: a symbol of every set in both standards, planned and present.
std::vector<SymbolRenderer::Job> warmUpJobs();

}  // namespace script

}  // namespace corvane::symbols
