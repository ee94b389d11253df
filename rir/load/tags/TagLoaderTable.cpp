// TagLoaderTable: the table's initial contents and its look-up.
#include "rir/load/tags/TagLoaderTable.h"

#include "rir/load/tags/ControlTagLoaders.h"

namespace Rediduduv {
namespace RIr {

namespace {

struct TagLoaderInitialEntry {
    int32_t code;
    TagLoader loader;
};

constexpr TagLoaderInitialEntry TagLoaderInitialEntries[] = {
    {0, EmptyTagLoader},                // End: the loops stop at it themselves
    {9, SetBackgroundColorLoader},      //
    {12, DoActionLoader},               //
    {24, EmptyTagLoader},               // no use in this player
    {43, FrameLabelLoader},             //
    {56, ExportLoader},                 //
    {57, ImportLoader},                 // ImportAssets
    {59, DoInitActionLoader},           //
    {63, DebugIdLoader},                //
    {66, SetTabIndexLoader},            //
    {69, FileAttributesLoader},         //
    {71, ImportLoader},                 // ImportAssets2
    {77, MetadataLoader},               //
    {78, Scale9GridLoader},             // DefineScalingGrid
    {86, SceneAndFrameLabelDataLoader}, //
    {87, DefineBinaryDataLoader},       //
    {1000, EmptyTagLoader},             // ExporterInfo: read by the header reader
    {1004, DefineGradientMapLoader},    // deprecated
};

constexpr int32_t TagLoaderIndex(int32_t code) {
    if (code >= 0 && code < TagLoaderTable::kCodeCount)
        return code;
    int32_t extension = code - TagLoaderTable::kExtensionFirst;
    if (extension >= 0 && extension < TagLoaderTable::kExtensionCount)
        return TagLoaderTable::kCodeCount + extension;
    return -1;
}

struct TagLoaderEntryArray {
    TagLoader entries[TagLoaderTable::kEntryCount];
};

constexpr TagLoaderEntryArray TagLoaderInitialTable() {
    TagLoaderEntryArray table{};
    for (const TagLoaderInitialEntry& entry : TagLoaderInitialEntries)
        table.entries[TagLoaderIndex(entry.code)] = entry.loader;
    return table;
}

// Entries 0 to 91 hold codes 0 to 91, entries 92 to 101 the codes 1000 to 1009. Constant
// initialised, so it is complete before any initialiser of another file can install loaders;
// loaders of character and media tags are installed by their subsystems at start-up.
constinit TagLoaderEntryArray TagLoaderTableData = TagLoaderInitialTable();

} // namespace

TagLoader TagLoaderTable::GetTagLoader(int32_t code) {
    int32_t index = TagLoaderIndex(code);
    return index < 0 ? nullptr : TagLoaderTableData.entries[index];
}

bool TagLoaderTable::Install(int32_t code, TagLoader loader) {
    int32_t index = TagLoaderIndex(code);
    if (index < 0)
        return false;
    TagLoaderTableData.entries[index] = loader;
    return true;
}

bool SetTagLoader(int32_t code, TagLoader loader) {
    if (code < 0 || code >= TagLoaderTable::kCodeCount)
        return false;
    TagLoaderTableData.entries[code] = loader;
    return true;
}

} // namespace RIr
} // namespace Rediduduv
