// The tag loaders of the shape and morph shape tags, and their installation in the tag-loader
// table.
#pragma once

namespace Rediduduv {
namespace RIr {

class LoadProcess;
struct TagInfo;

// DefineShape, DefineShape2, DefineShape3, DefineShape4 (2, 22, 32, 83).
void ShapeLoader(LoadProcess* process, const TagInfo* info);
// DefineMorphShape, DefineMorphShape2 (46, 84).
void ShapeMorphLoader(LoadProcess* process, const TagInfo* info);
// Start-up, before any load.
void InstallShapeTagLoaders();

} // namespace RIr
} // namespace Rediduduv
