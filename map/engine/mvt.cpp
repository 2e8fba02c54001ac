/*
 * Converts vector tile bytes into layers of features and back, reading and writing the protobuf
 * fields through protozero. Decoding goes layer by layer: names, keys, values and the extent are
 * read first while the features are kept as views, which are then decoded one at a time. Geometry
 * errors come back as false and protobuf errors as exceptions; both end in decodeVectorTile, which
 * empties the result and reports the error. Properties stay as index pairs until a lookup resolves
 * them. Encoding runs the other way, gathering each layer's shared key and value tables while it
 * writes the features.
 */
#include "map/engine/mvt.h"

#include <cmath>
#include <map>
#include <protozero/pbf_reader.hpp>
#include <protozero/pbf_writer.hpp>

namespace corvane::map::engine {

namespace {

// Geometry commands (and the count a command claims) in one feature: a tile claiming more is
// refused. A 512 px tile at full detail needs a few hundred thousand at most; four million keeps
// a hostile tile's decoded geometry to a few tens of MB.
constexpr std::size_t kMaxCommandsPerFeature = 4u << 20;

using protozero::pbf_wire_type;

// A field of another wire type than its tag has is a damaged tile. protozero leaves that check
// to its caller (and only asserts it in debug builds).
void requireType(const protozero::pbf_reader& m, pbf_wire_type type) {
    // The exception derives from protozero::exception, so the catch in decodeVectorTile turns it
    // into a refused tile.
    if (m.wire_type() != type) throw protozero::unknown_pbf_wire_type_exception{};
}

// If a message holds several values, the last one wins; if it holds none that is known, the
// default json::Value is returned. Numbers of every kind become doubles, so integers beyond 2^53
// may be rounded.
json::Value decodeValue(protozero::pbf_reader msg) {
    json::Value v;
    while (msg.next()) {
        switch (msg.tag()) {
            case 1:
                requireType(msg, pbf_wire_type::length_delimited);
                v = json::Value(std::string(msg.get_view()));
                break;
            case 2:
                requireType(msg, pbf_wire_type::fixed32);
                v = json::Value(static_cast<double>(msg.get_float()));
                break;
            case 3:
                requireType(msg, pbf_wire_type::fixed64);
                v = json::Value(msg.get_double());
                break;
            case 4:
                requireType(msg, pbf_wire_type::varint);
                v = json::Value(static_cast<double>(msg.get_int64()));
                break;
            case 5:
                requireType(msg, pbf_wire_type::varint);
                v = json::Value(static_cast<double>(msg.get_uint64()));
                break;
            case 6:
                requireType(msg, pbf_wire_type::varint);
                v = json::Value(static_cast<double>(msg.get_sint64()));
                break;
            case 7:
                requireType(msg, pbf_wire_type::varint);
                v = json::Value(msg.get_bool());
                break;
            default: msg.skip();
        }
    }
    return v;
}

// Replays the commands with a cursor that starts at 0,0 and moves by zigzag deltas. For a polygon,
// 9 4 6 is a MoveTo to (2,3); 18 10 0 0 7 is a LineTo with two points, (7,3) and (7,-1); 15 closes
// the ring by adding (2,3) again. The iterators read varints as they advance and may throw on
// damaged data, so call this inside the caller's try.
bool decodeGeometry(protozero::pbf_reader::const_uint32_iterator it, protozero::pbf_reader::const_uint32_iterator end,
                    GeometryType type, std::vector<std::vector<TilePoint>>& out) {
    std::int64_t x = 0, y = 0;
    std::size_t steps = 0;
    std::vector<TilePoint>* part = nullptr;
    while (it != end) {
        std::uint32_t header = *it++;
        // The low three bits are the command and the rest its count: 18 is command 2 with count 2.
        std::uint32_t cmd = header & 7, count = header >> 3;
        if (++steps > kMaxCommandsPerFeature || count > kMaxCommandsPerFeature) return false;
        if (cmd == 1 || cmd == 2) {
            for (std::uint32_t i = 0; i < count; ++i) {
                if (it == end) return false;
                std::uint32_t dx = *it++;
                if (it == end) return false;
                std::uint32_t dy = *it++;
                x += protozero::decode_zigzag32(dx);
                y += protozero::decode_zigzag32(dy);
                // Lines and rings get a new part at each MoveTo point, while all points of a Point
                // feature share the first part. The pointer is taken afresh after emplace_back
                // because growing the outer vector may move its parts.
                if (cmd == 1 && (type != GeometryType::Point || !part)) {
                    out.emplace_back();
                    part = &out.back();
                } else if (!part) {
                    return false;  // LineTo before any MoveTo
                }
                part->push_back({static_cast<float>(x), static_cast<float>(y)});
            }
        } else if (cmd == 7) {
            // Closing repeats the first point, so decoded rings end where they began. The cursor
            // stays at the last drawn point, and the next MoveTo counts its delta from there.
            if (!part || part->empty()) return false;
            part->push_back(part->front());
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// Scans the pairs in order and returns the first match. A pair whose index lies outside the tables
// is passed over, as is an odd trailing tag. The pointer leads into this layer's values, so it
// lasts only as long as they stay unchanged.
const json::Value* Layer::property(const Feature& f, std::string_view key) const {
    for (std::size_t i = 0; i + 1 < f.tags.size(); i += 2) {
        std::uint32_t k = f.tags[i], v = f.tags[i + 1];
        if (k < keys.size() && v < values.size() && keys[k] == key) return &values[v];
    }
    return nullptr;
}

const Layer* VectorTile::layer(std::string_view name) const {
    for (const auto& l : layers)
        if (l.name == name) return &l;
    return nullptr;
}

bool decodeVectorTile(std::string_view bytes, VectorTile& out, std::string* error) {
    // Clearing first lets a VectorTile be reused. Empty input gives success with no layers.
    out.layers.clear();
    try {
        protozero::pbf_reader tile(bytes.data(), bytes.size());
        while (tile.next(3)) {
            requireType(tile, pbf_wire_type::length_delimited);
            Layer layer;
            protozero::pbf_reader msg = tile.get_message();
            std::vector<protozero::data_view> featureViews;
            while (msg.next()) {
                // Checked before the switch because the getters rely on the right wire type;
                // fields that are merely skipped need no check.
                if (msg.tag() >= 1 && msg.tag() <= 4) requireType(msg, pbf_wire_type::length_delimited);
                if (msg.tag() == 5) requireType(msg, pbf_wire_type::varint);
                switch (msg.tag()) {
                    case 1: layer.name = std::string(msg.get_view()); break;
                    // Features wait until the whole layer has been read, so an error can give the
                    // layer's name even if that field comes last. The views point into the input
                    // bytes and are not kept beyond this call.
                    case 2: featureViews.push_back(msg.get_view()); break;
                    case 3: layer.keys.emplace_back(msg.get_view()); break;
                    case 4: layer.values.push_back(decodeValue(msg.get_message())); break;
                    case 5: layer.extent = msg.get_uint32(); break;
                    default: msg.skip();
                }
            }
            // A decoded layer never has an extent of 0; it falls back to the same 4096 as the
            // field's default.
            if (layer.extent == 0) layer.extent = 4096;
            layer.features.reserve(featureViews.size());
            for (auto view : featureViews) {
                protozero::pbf_reader fm(view);
                Feature f;
                // Only the range is remembered here, since the type may follow the geometry in the
                // message and decodeGeometry needs it to split the parts.
                protozero::pbf_reader::const_uint32_iterator gBegin{}, gEnd{};
                bool hasGeometry = false;
                while (fm.next()) {
                    const auto tag = fm.tag();
                    if (tag == 1 || tag == 3) requireType(fm, pbf_wire_type::varint);
                    if (tag == 2 || tag == 4) requireType(fm, pbf_wire_type::length_delimited);
                    switch (tag) {
                        case 1: f.id = fm.get_uint64(); break;
                        case 2: {
                            auto r = fm.get_packed_uint32();
                            f.tags.assign(r.begin(), r.end());
                            break;
                        }
                        case 3: f.type = static_cast<GeometryType>(fm.get_enum()); break;
                        case 4: {
                            auto r = fm.get_packed_uint32();
                            gBegin = r.begin();
                            gEnd = r.end();
                            hasGeometry = true;
                            break;
                        }
                        default: fm.skip();
                    }
                }
                if (static_cast<int>(f.type) > 3) f.type = GeometryType::Unknown;
                if (hasGeometry && !decodeGeometry(gBegin, gEnd, f.type, f.geometry)) {
                    if (error) *error = "The vector tile has broken geometry in layer " + layer.name + ".";
                    out.layers.clear();
                    return false;
                }
                // Such features are dropped only after decoding, so broken geometry refuses the
                // tile even when the type is unknown.
                if (f.type == GeometryType::Unknown || f.geometry.empty()) continue;
                layer.features.push_back(std::move(f));
            }
            out.layers.push_back(std::move(layer));
        }
    } catch (const protozero::exception& e) {
        if (error) *error = std::string("The vector tile is damaged: ") + e.what();
        out.layers.clear();
        return false;
    }
    return true;
}

// Each nested message is built in its own string before being added, because its length is written
// ahead of its content.
std::string encodeVectorTile(const std::vector<EncodeLayer>& layers) {
    std::string data;
    protozero::pbf_writer tile(data);
    for (const auto& layer : layers) {
        std::string layerData;
        protozero::pbf_writer lw(layerData);
        lw.add_uint32(15, 2);
        lw.add_string(1, layer.name);
        std::map<std::string, std::uint32_t> keyIndex;
        std::vector<std::string> keys;
        std::vector<json::Value> values;
        std::map<std::string, std::uint32_t> valueIndex;  // by type letter + text
        for (const auto& f : layer.features) {
            std::string fd;
            protozero::pbf_writer fw(fd);
            if (f.id) fw.add_uint64(1, *f.id);
            std::vector<std::uint32_t> tags;
            for (const auto& [k, v] : f.properties) {
                // emplace leaves an existing entry alone, so a repeated key keeps its first index:
                // two features with "ele" as the first key both store 0, and the table holds it
                // once.
                auto [kit, kNew] = keyIndex.emplace(k, static_cast<std::uint32_t>(keys.size()));
                if (kNew) keys.push_back(k);
                // The letter keeps types apart: the string "1" becomes "s1", the number 1 becomes
                // "n1.000000".
                std::string vkey = v.isString() ? "s" + v.asString()
                                   : v.isBool() ? std::string(v.asBool() ? "t" : "f")
                                                : "n" + std::to_string(v.asNumber());
                auto [vit, vNew] = valueIndex.emplace(vkey, static_cast<std::uint32_t>(values.size()));
                if (vNew) values.push_back(v);
                tags.push_back(kit->second);
                tags.push_back(vit->second);
            }
            if (!tags.empty()) fw.add_packed_uint32(2, tags.begin(), tags.end());
            fw.add_enum(3, static_cast<int>(f.type));
            std::vector<std::uint32_t> cmds;
            // The cursor runs on across the parts of a feature and restarts at 0 for the next,
            // matching decodeGeometry.
            std::int32_t cx = 0, cy = 0;
            auto moveTo = [&](const TilePoint& p, std::uint32_t cmd) {
                // Rounding comes before the subtraction so that errors do not add up: 10.4 and
                // 20.8 become 10 and 21, written as deltas 10 and 11.
                std::int32_t x = static_cast<std::int32_t>(std::lround(p.x));
                std::int32_t y = static_cast<std::int32_t>(std::lround(p.y));
                cmds.push_back(protozero::encode_zigzag32(x - cx));
                cmds.push_back(protozero::encode_zigzag32(y - cy));
                cx = x;
                cy = y;
                (void)cmd;
            };
            for (const auto& part : f.geometry) {
                if (part.empty()) continue;
                bool ring = f.type == GeometryType::Polygon;
                std::size_t n = part.size();
                // The closing point is left out because ClosePath implies it. A ring of five
                // points with equal ends gives a MoveTo, a LineTo of three and a ClosePath, and
                // decodes to five points again.
                if (ring && n > 1 && part.front().x == part.back().x && part.front().y == part.back().y) --n;
                cmds.push_back((1u << 3) | 1u);
                moveTo(part[0], 1);
                if (n > 1) {
                    cmds.push_back((static_cast<std::uint32_t>(n - 1) << 3) | 2u);
                    for (std::size_t i = 1; i < n; ++i) moveTo(part[i], 2);
                }
                if (ring) cmds.push_back((1u << 3) | 7u);
            }
            fw.add_packed_uint32(4, cmds.begin(), cmds.end());
            lw.add_message(2, fd);
        }
        // The tables are complete only once all features are written. Their order must stay as
        // gathered, since the tags refer to positions.
        for (const auto& k : keys) lw.add_string(3, k);
        for (const auto& v : values) {
            std::string vd;
            protozero::pbf_writer vw(vd);
            if (v.isString()) vw.add_string(1, v.asString());
            else if (v.isBool()) vw.add_bool(7, v.asBool());
            else {
                double d = v.asNumber();
                // Below 9e15, which is under 2^53, whole numbers convert exactly: 10 goes out as
                // an integer, 2.5 as a double. Infinity and NaN fail the test and also go out as
                // doubles.
                if (d == std::floor(d) && std::fabs(d) < 9e15) vw.add_sint64(6, static_cast<std::int64_t>(d));
                else vw.add_double(3, d);
            }
            lw.add_message(4, vd);
        }
        lw.add_uint32(5, layer.extent);
        tile.add_message(3, layerData);
    }
    return data;
}

}  // namespace corvane::map::engine
