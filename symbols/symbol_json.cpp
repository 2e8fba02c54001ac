/*
 * Turns symbol records into JSON trees, one overload per record type, and leaves writing them as
 * text to the caller. Records nest through each other's overloads: an explanation embeds its split
 * fields, a description its search hit. Depending on the record, an optional value is either left
 * out or written as an empty value.
 */
#include "symbols/symbol_json.h"

namespace corvane::symbols {

using json::Value;

Value toJson(const SidcFields& f) {
    json::Object o;
    // Keys come from the rows of fieldTable(), in table order, so a row added there shows up here
    // without a change.
    for (const auto& info : fieldTable()) o.push_back({std::string(info.id), Value(f[info.field])});
    return Value(std::move(o));
}

Value toJson(const Explanation& e) {
    json::Array parts;
    for (const auto& p : e.parts)
        parts.push_back(Value::object({{"id", p.id},
                                       {"label", p.label},
                                       {"plain", p.plain},
                                       {"start", p.start},
                                       {"length", p.length},
                                       {"code", p.code},
                                       {"name", p.name},
                                       {"meaning", p.meaning},
                                       {"shows", p.shows},
                                       {"known", p.known}}));
    json::Array issues;
    for (const auto& i : e.issues) {
        json::Object o;
        // An issue with an empty part gets no "part" key, so a reader must test for the key and
        // not for an empty string.
        if (!i.part.empty()) o.push_back({"part", Value(i.part)});
        o.push_back({"level", Value(i.level)});
        o.push_back({"message", Value(i.message)});
        issues.push_back(Value(std::move(o)));
    }
    json::Object o{{"input", Value(e.input)}, {"format", Value(e.format)}, {"sidc", Value(e.sidc)}};
    // "letter" here and "fields" below are absent when unset.
    if (e.letter) o.push_back({"letter", Value(*e.letter)});
    o.push_back({"title", Value(e.title)});
    o.push_back({"does", Value(e.does)});
    o.push_back({"parts", Value(std::move(parts))});
    o.push_back({"issues", Value(std::move(issues))});
    if (e.fields) o.push_back({"fields", toJson(*e.fields)});
    return Value(std::move(o));
}

Value toJson(const ReadingGuide& g) {
    json::Array rows;
    for (const auto& r : g.parts) rows.push_back(Value::object({{"key", r.key}, {"value", r.value}, {"meaning", r.meaning}}));
    json::Object o{{"title", Value(g.title)}, {"parts", Value(std::move(rows))}, {"sidc", Value(g.sidc)}};
    if (g.letterSidc) o.push_back({"letterSidc", Value(*g.letterSidc)});
    o.push_back({"simple", Value(g.simple)});
    o.push_back({"does", Value(g.does)});
    return Value(std::move(o));
}

Value toJson(const SearchResult& r) {
    return Value::object({{"set", r.set},
                          {"entity", r.entity},
                          {"m1", r.m1},
                          {"m2", r.m2},
                          {"title", r.title},
                          {"name", r.name},
                          {"does", r.does},
                          {"score", r.score}});
}

Value toJson(const Description& d) {
    json::Array parsed;
    for (const auto& p : d.parsed) parsed.emplace_back(p);
    // Unlike the optional keys of an explanation, "hit" is present even without a search hit; it
    // then holds a default-constructed Value.
    return Value::object({{"sidc", d.sidc},
                          {"source", d.source},
                          {"parsed", Value(std::move(parsed))},
                          {"hit", d.hit ? toJson(*d.hit) : Value()}});
}

}  // namespace corvane::symbols
