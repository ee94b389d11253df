// Walks a shape's paths and edges into readable lines ("path x,y fA/B lC", "L x,y",
// "Q cx,cy x,y", "end"), so tests compare whole shapes as text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "render/shape/ShapeData.h"

namespace Rediduduv {
namespace Test {

inline std::vector<std::string> WalkShape(const RIr::ShapeData* shape) {
    using RIr::ShapeData;
    std::vector<std::string> out;
    RIr::ShapePathCursor cursor;
    cursor.position = shape->GetPathStart();
    char line[160];
    for (int guard = 0; guard < 1000; ++guard) {
        float p[2];
        uint32_t styles[3];
        int32_t r = shape->NextPath(&cursor, p, styles);
        if (r == ShapeData::kPathEnd) {
            out.push_back("end");
            return out;
        }
        std::snprintf(line, sizeof line, "%s %g,%g f%u/%u l%u",
                      r == ShapeData::kPathNewStyles ? "new" : "path", double(p[0]), double(p[1]), styles[0],
                      styles[1], styles[2]);
        out.push_back(line);
        float e[4];
        for (int32_t k; (k = shape->NextEdge(&cursor, e)) != ShapeData::kEdgeEnd;) {
            if (k == ShapeData::kEdgeLine)
                std::snprintf(line, sizeof line, "L %g,%g", double(e[0]), double(e[1]));
            else
                std::snprintf(line, sizeof line, "Q %g,%g %g,%g", double(e[0]), double(e[1]), double(e[2]),
                              double(e[3]));
            out.push_back(line);
        }
    }
    out.push_back("runaway");
    return out;
}

} // namespace Test
} // namespace Rediduduv
