// The tag loaders of text characters: DefineEditText (37), DefineText (11), DefineText2 (33) and
// CSMTextSettings (74), and the movie data's default edit-text definition.
#pragma once

namespace Rediduduv {
namespace RIr {

class LoadProcess;
struct TagInfo;

// Definitions read inside a DefineSprite's tag list are read and dropped.
void EditTextCharLoader(LoadProcess* process, const TagInfo* info);
void TextCharacterLoader(LoadProcess* process, const TagInfo* info);
// Marks an already read edit or static text as carrying anti-aliasing settings.
void CSMTextSettingsLoader(LoadProcess* process, const TagInfo* info);

// Start-up (before any load): installs the loaders above and the default definition's creator.
void InstallTextTagLoaders();

} // namespace RIr
} // namespace Rediduduv
