#pragma once
// Evaluating style expressions and filters (the MapLibre v8 forms our styles use) over a feature
// and a zoom. Bad expressions evaluate to null rather than failing the whole layer.

#include <optional>
#include <string_view>

#include "core/json.h"
#include "map/engine/mvt.h"

namespace corvane::map::engine {

// What an expression may read of a feature.
class FeatureAccess {
public:
    virtual ~FeatureAccess() = default;
    virtual const json::Value* property(std::string_view key) const = 0;
    virtual GeometryType geometryType() const = 0;
    virtual std::optional<double> id() const { return std::nullopt; }
};

struct EvalContext {
    double zoom = 0;
    const FeatureAccess* feature = nullptr;  // nullptr while evaluating zoom-only values
};

// True for an array whose first element names an operator this evaluator knows.
bool isExpression(const json::Value& v);
json::Value evaluate(const json::Value& expr, const EvalContext& ctx);
// Filters in both forms: expressions and the legacy ["==", "class", "river"] style.
bool evaluateFilter(const json::Value& filter, const EvalContext& ctx);
bool isLegacyFilter(const json::Value& filter);
// Whether an expression, legacy function or filter reads feature data (else it depends on the
// zoom at most and can be evaluated once per tile).
bool readsFeature(const json::Value& v);

// Truthiness as the "!" and "case" operators see it: JavaScript's.
using json::truthy;
// Text of a value as "to-string" writes it.
std::string toText(const json::Value& v);

}  // namespace corvane::map::engine
