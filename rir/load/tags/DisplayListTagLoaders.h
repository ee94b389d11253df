// The tag loaders of the display-list tags (PlaceObject, PlaceObject2, PlaceObject3,
// RemoveObject, RemoveObject2) and of DefineSprite, and their installation in the tag-loader
// table.
#pragma once

namespace Rediduduv {
namespace RIr {

class LoadProcess;
struct TagInfo;

// PlaceObject (4).
void PlaceObjectLoader(LoadProcess* process, const TagInfo* info);
// PlaceObject2 (26), PlaceObject3 (70).
void PlaceObject2Loader(LoadProcess* process, const TagInfo* info);
void PlaceObject3Loader(LoadProcess* process, const TagInfo* info);
// RemoveObject (5), RemoveObject2 (28).
void RemoveObjectLoader(LoadProcess* process, const TagInfo* info);
void RemoveObject2Loader(LoadProcess* process, const TagInfo* info);
// DefineSprite (39).
void DefineSpriteLoader(LoadProcess* process, const TagInfo* info);
// DefineButton (7), DefineButton2 (34): registered only at the top level.
void ButtonCharacterLoader(LoadProcess* process, const TagInfo* info);
// Start-up, before any load.
void InstallDisplayListTagLoaders();

} // namespace RIr
} // namespace Rediduduv
