// The loaders of the control tags: frame labels, exports, imports, scene and frame-label data,
// metadata, file attributes, tab indices, binary data, scale-9 grids, the debug id, the
// background colour, the deprecated gradient map, and the skipped action tags of the second
// script generation.
#pragma once

namespace Rediduduv {
namespace RIr {

class LoadProcess;
struct TagInfo;

// Each has the TagLoader form; all run on the loading thread.
void EmptyTagLoader(LoadProcess* process, const TagInfo* info);
void FrameLabelLoader(LoadProcess* process, const TagInfo* info);
void ExportLoader(LoadProcess* process, const TagInfo* info);
void ImportLoader(LoadProcess* process, const TagInfo* info);
void SceneAndFrameLabelDataLoader(LoadProcess* process, const TagInfo* info);
void MetadataLoader(LoadProcess* process, const TagInfo* info);
void FileAttributesLoader(LoadProcess* process, const TagInfo* info);
void SetTabIndexLoader(LoadProcess* process, const TagInfo* info);
void DefineBinaryDataLoader(LoadProcess* process, const TagInfo* info);
void Scale9GridLoader(LoadProcess* process, const TagInfo* info);
void DebugIdLoader(LoadProcess* process, const TagInfo* info);
void SetBackgroundColorLoader(LoadProcess* process, const TagInfo* info);
void DoActionLoader(LoadProcess* process, const TagInfo* info);
void DoInitActionLoader(LoadProcess* process, const TagInfo* info);
void DefineGradientMapLoader(LoadProcess* process, const TagInfo* info);

} // namespace RIr
} // namespace Rediduduv
