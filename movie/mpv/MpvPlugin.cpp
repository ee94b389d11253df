// The plug-in table's forwards and the steps the library's own operations run through them.
#include "movie/mpv/MpvPlugin.h"

#include <cstring>

namespace Rediduduv {

namespace {

MpvPluginTable g_table;
// The work area handed to the plug-in's set-up: 256 handles of 8192 bytes, and alignment.
constexpr int32_t kPluginWorkSize = 256 * 8192 + 128;
alignas(128) uint8_t g_pluginWork[kPluginWorkSize];

} // namespace

MpvPluginTable& MPV_GetPluginTable() {
    return g_table;
}

int32_t MPV_IsPluginRegistered() {
    return g_table.registered;
}

int32_t MPV_IsPluginAvailable() {
    return g_table.registered;
}

void MPV_InitPlugin() {
    if (g_table.init)
        g_table.init(256, g_pluginWork, kPluginWorkSize);
}

void MPV_FinishPlugin() {
    if (g_table.finish)
        g_table.finish();
}

M2vContext* MPV_CreatePluginHandle(MpvHandle* handle) {
    return g_table.create ? g_table.create(handle->sliceContext) : nullptr;
}

void MPV_DestroyPluginHandle(MpvHandle* handle) {
    if (g_table.destroy)
        g_table.destroy(handle->pluginObject);
}

void MPV_SetPluginCond(MpvHandle* handle, int32_t index, int32_t value) {
    // A handle without a plug-in handle (the plug-in's pool was used up) has nothing to set: a
    // null would set the condition of every plug-in handle and the plug-in's defaults.
    if (handle && !handle->pluginObject)
        return;
    if (g_table.setCond)
        g_table.setCond(handle ? handle->pluginObject : nullptr, index, value);
}

void MPV_SetPluginMacroblockCallback(MpvHandle* handle, int32_t interval, MpvMacroblockCallback callback,
                                     void* argument) {
    if (g_table.setMacroblockCallback)
        g_table.setMacroblockCallback(handle->pluginObject, interval, callback, argument);
}

int32_t MPV_DecodeHeadersByPlugin(MpvHandle* handle, SjObject* sj) {
    if (!g_table.registered)
        return -1;
    M2vContext* plugin = handle->pluginObject;
    for (int32_t i = 0; i < 4; ++i)
        if (g_table.setUserDataSink)
            g_table.setUserDataSink(plugin, i, handle->sinks[i].joint, handle->sinks[i].callback, handle->sinks[i].argument);
    if (g_table.setUserDataBuffer)
        g_table.setUserDataBuffer(plugin, handle->userDataBuffer, handle->userDataSize);
    if (g_table.decodeHeaders && g_table.decodeHeaders(plugin, sj) != 0)
        return -2;
    if (g_table.getUserData)
        g_table.getUserData(plugin, nullptr, &handle->userDataStored);
    // The plug-in's attributes become the handle's, so the library's queries answer from them.
    uint8_t record[128] = {};
    int32_t bitRate = 0, bytes = 0, delay = 0, third = 0, closed = 0, broken = 0;
    if (g_table.getPicAtr)
        g_table.getPicAtr(plugin, record);
    if (g_table.getBitRate)
        g_table.getBitRate(plugin, &bitRate);
    if (g_table.getVbvInfo)
        g_table.getVbvInfo(plugin, &bytes, &delay, &third);
    if (g_table.getGopFlags)
        g_table.getGopFlags(plugin, &closed, &broken);
    std::memcpy(&handle->picAtr, record, sizeof handle->picAtr);
    handle->bitRate = bitRate;
    handle->vbvBufferSize = bytes / 2048;
    handle->vbvDelay = delay;
    handle->closedGop = closed;
    handle->brokenLink = broken;
    return 0;
}

int32_t MPV_DecodeFrameByPlugin(MpvHandle* handle, SjObject* sj, MpvFrame* frame) {
    if (!g_table.registered || handle->picAtr.plugin16 != 1)
        return -1;
    if (g_table.decodeFrm)
        g_table.decodeFrm(handle->pluginObject, sj, frame);
    return 0;
}

void MPV_StopPlugin(MpvHandle* handle) {
    if (MpvStopRequested(handle) && handle->pluginObject && g_table.requestStop)
        g_table.requestStop(handle->pluginObject);
}

} // namespace Rediduduv
