// Fills the tag-loader table with every tag the player reads; called once at start-up, before
// any movie loads.
#pragma once

namespace Rediduduv::RIr {

void InstallAllTagLoaders();

} // namespace Rediduduv::RIr
