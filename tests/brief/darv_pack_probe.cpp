// What the browser test compares the viewer with, worked out by the program's own code:
//   darv_pack_probe sample OUT.darv          writes the sample exercise
//   darv_pack_probe expect PACK.html W H     where the first phase's units and graphics stand in a
//                                            fitted view of W x H pixels, and the key's codes
// The positions come from the camera and projection the map view uses, so a viewer that drew
// through anything else would be caught.

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include "board/board_file.h"
#include "board/example_boards.h"
#include "brief/darv_pack.h"
#include "core/clock.h"
#include "core/json_write.h"
#include "map/view/camera.h"

using namespace corvane;

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sample" && argc == 3) {
        std::ofstream(argv[2], std::ios::binary) << board::serialiseBoard(board::sampleExercise());
        return 0;
    }
    if (mode != "expect" || argc != 5) {
        std::cerr << "usage: darv_pack_probe sample OUT.darv | expect PACK.html W H\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string file = s.str();
    const std::string open = "<script type=\"application/json\" id=\"darv-pack\">";
    const auto a = file.find(open), b = file.find("</script>", a);
    if (a == std::string::npos || b == std::string::npos) return 1;
    const auto pack = brief::readPack(std::string_view(file).substr(a + open.size(), b - a - open.size()));
    if (!pack) return 1;
    board::FakeTime time;
    map::CameraController camera(time);
    camera.setBaseMap(brief::viewerBaseMap(*pack));
    camera.setViewSize(std::stod(argv[3]), std::stod(argv[4]));
    const auto projection = camera.projection();
    if (!projection) return 1;
    const board::Board& board = pack->board;
    const std::string phase = pack->phase;
    json::Array units, graphics;
    std::vector<std::string> codes;  // the key lists the units of the shown darvs, whatever the phase
    for (const json::Value& item : board::BoardView(board).items()) {
        const board::ItemView view(item);
        const json::Value* darv = board::findDarv(board, view.darv());
        if (!darv || !board::DarvView(*darv).on()) continue;
        if (board::isUnit(item)) {
            const std::string code(board::UnitView(item).sidc());
            if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
            const auto at = board::resolvePosition(board, item, phase);
            if (!at) continue;
            const geo::Point p = projection->project(*at);
            units.push_back(json::Value::object(
                {{"id", std::string(view.id())}, {"lon", (*at)[0]}, {"lat", (*at)[1]}, {"x", p[0]}, {"y", p[1]}}));
        } else if (board::isGraphic(item) && board::isVisibleInPhase(board, item, phase)) {
            const auto pts = board::GraphicView(item).pts();
            if (pts.size() < 2) continue;
            const geo::Point p = projection->project(pts[0]);
            graphics.push_back(json::Value::object({{"id", std::string(view.id())},
                                                    {"type", std::string(board::GraphicView(item).type())},
                                                    {"x", p[0]},
                                                    {"y", p[1]}}));
        }
    }
    json::Array codeList;
    for (const std::string& c : codes) codeList.push_back(c);
    std::cout << json::write(json::Value::object({{"units", json::Value::array(std::move(units))},
                                                  {"graphics", json::Value::array(std::move(graphics))},
                                                  {"codes", json::Value::array(std::move(codeList))},
                                                  {"phases", board::BoardView(board).phases().size()}}))
              << "\n";
    return 0;
}
