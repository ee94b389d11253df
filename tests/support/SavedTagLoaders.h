// Saves the whole tag-loader table for one test and puts it back afterwards, so a test can
// install the loaders it needs without changing what later tests see.
#pragma once

#include "rir/load/tags/TagLoaderTable.h"

namespace Rediduduv::Test {

class SavedTagLoaders {
public:
    SavedTagLoaders() {
        for (int32_t i = 0; i < RIr::TagLoaderTable::kCodeCount; ++i)
            saved_[i] = RIr::TagLoaderTable::GetTagLoader(i);
        for (int32_t i = 0; i < RIr::TagLoaderTable::kExtensionCount; ++i)
            saved_[RIr::TagLoaderTable::kCodeCount + i] = RIr::TagLoaderTable::GetTagLoader(1000 + i);
    }
    ~SavedTagLoaders() {
        for (int32_t i = 0; i < RIr::TagLoaderTable::kCodeCount; ++i)
            RIr::TagLoaderTable::Install(i, saved_[i]);
        for (int32_t i = 0; i < RIr::TagLoaderTable::kExtensionCount; ++i)
            RIr::TagLoaderTable::Install(1000 + i, saved_[RIr::TagLoaderTable::kCodeCount + i]);
    }
    SavedTagLoaders(const SavedTagLoaders&) = delete;
    SavedTagLoaders& operator=(const SavedTagLoaders&) = delete;

private:
    RIr::TagLoader saved_[RIr::TagLoaderTable::kEntryCount];
};

} // namespace Rediduduv::Test
