#include "symbols/script_symbol_renderer.h"

#include "core/text.h"
#include "symbols/qjs_symbol_renderer.h"
#ifdef CORVANE_WITH_V8
#include "symbols/v8_symbol_renderer.h"
#endif

namespace corvane::symbols {

const char* scriptEngineName() {
#ifdef CORVANE_WITH_V8
    return "v8";
#else
    return "qjs";
#endif
}

std::unique_ptr<SymbolRenderer> makeScriptRenderer(bool warm) { return makeScriptRenderer(scriptEngineName(), warm); }

std::vector<std::string> scriptEngines() {
#ifdef CORVANE_WITH_V8
    return {"qjs", "v8"};
#else
    return {"qjs"};
#endif
}

std::unique_ptr<SymbolRenderer> makeScriptRenderer(std::string_view engine, bool warm) {
    std::unique_ptr<SymbolRenderer> renderer;
    if (engine == "qjs") renderer = std::make_unique<QjsSymbolRenderer>();
#ifdef CORVANE_WITH_V8
    if (engine == "v8") renderer = std::make_unique<V8SymbolRenderer>();
#endif
    if (!renderer) return nullptr;
    if (warm && renderer->ready()) {
        // A few rounds: an engine compiles a function to machine code only after several calls.
        const auto jobs = script::warmUpJobs();
        for (int round = 0; round < 3; ++round) renderer->renderMany(jobs);
    }
    return renderer;
}

namespace script {

// Our own fixed script (no board text ever becomes script).
const char* const kDrawMany = R"js((function (ms) {
    return function (jobs) {
        var out = [];
        for (var i = 0; i < jobs.length; i++) {
            try {
                var s = new ms.Symbol(jobs[i][0], jobs[i][1]);
                var svg = s.asSVG(), size = s.getSize(), anchor = s.getAnchor();
                out.push(typeof svg === "string" ? [svg, size.width, size.height, anchor.x, anchor.y, s.isValid() === true] : null);
            } catch (e) {
                out.push(null);
            }
        }
        return out;
    };
}))js";

std::optional<std::vector<std::pair<std::string, Value>>> jobOptions(const SymbolRenderer::Job& job) {
    // An empty code draws nothing at all (an 8 x 8 blank); callers show the placeholder instead.
    if (job.code.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    std::vector<std::pair<std::string, Value>> out;
    out.reserve(job.options.texts.size() + 2);
    out.emplace_back("size", job.options.size);
    out.emplace_back("standard", std::string(standardText(job.options.standard)));
    for (const auto& [key, value] : job.options.texts) {
        if (!isRenderTextKey(key)) continue;
        if (const auto* s = std::get_if<std::string>(&value)) {
            // The renderer copies texts into its SVG as they are; one control character or
            // U+FFFF there makes the whole picture unreadable, so every text gets the picture rule.
            out.emplace_back(key, capText(text::pictureText(*s)));
        } else {
            out.emplace_back(key, std::get<double>(value));
        }
    }
    return out;
}

std::optional<SymbolPicture> picture(std::string svg, double width, double height, double ax, double ay, bool valid) {
    if (!(width > 0) || !(height > 0)) return std::nullopt;
    SymbolPicture p;
    p.svg = prepareSvgForQt(std::move(svg));
    p.width = width;
    p.height = height;
    p.ax = ax;
    p.ay = ay;
    p.valid = valid;
    if (auto c = frameCentreFromSvg(p.svg, p.width, p.height)) {
        p.cx = c->first;
        p.cy = c->second;
    }
    return p;
}

std::vector<SymbolRenderer::Job> warmUpJobs() {
    static const char* const sets[] = {"01", "05", "10", "11", "15", "20", "27", "30", "35", "36", "40", "50", "60"};
    std::vector<SymbolRenderer::Job> jobs;
    for (Standard standard : {Standard::App6, Standard::Std2525})
        for (const char* set : sets)
            for (const char* status : {"0", "1"}) {
                // Identity, set, status, then no marks, size, entity or modifiers.
                SymbolRenderer::Job job{std::string("1003") + set + status + "0000000000000", {30, standard, {}}};
                if (*status == '1') job.options.texts.emplace_back("uniqueDesignation", std::string("1"));
                jobs.push_back(std::move(job));
            }
    jobs.push_back({"10031000141211000000", {30, Standard::App6, {}}});
    return jobs;
}

}  // namespace script

}  // namespace corvane::symbols
