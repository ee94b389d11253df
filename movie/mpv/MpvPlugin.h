// The table through which a second picture decoder (for MPEG-2 streams) takes over the streams
// this decoder marks as kind 2: 21 operation slots and a registered flag. A plug-in registers
// by filling every slot and setting the flag before any thread uses the library; the library
// only reads the table. Nothing in this program registers one.
#pragma once

#include <cstdint>

#include "movie/mpv/MpvDecoder.h"

namespace Rediduduv {

struct MpvPluginTable {
    void (*skipToPictureStart)(void* plugin, SjObject* sj);
    void (*setErrorCallback)(void* plugin, MpvErrorCallback callback, void* argument);
    int32_t (*decodeFrm)(void* plugin, SjObject* sj, MpvFrame* frame);
    void (*getBitRate)(void* plugin, int32_t* bitRate);
    int32_t (*canDecodeSequence)(const uint8_t* data, int32_t size);
    void (*setCond)(void* plugin, int32_t index, int32_t value);
    void (*requestStop)(void* plugin);
    void (*getGopFlags)(void* plugin, int32_t* closed, int32_t* broken);
    void (*getUserData)(void* plugin, const uint8_t** buffer, int32_t* length);
    int32_t (*decodeHeaders)(void* plugin, SjObject* sj);
    void (*destroy)(void* plugin);
    void* (*create)(void* sliceContext);
    const char* (*getVersionString)();
    void (*getErrorInfo)(void* plugin, MpvErrorRecord* out);
    void (*setUserDataBuffer)(void* plugin, uint8_t* buffer, int32_t size);
    void (*finish)();
    void (*init)(int32_t count, void* work, int32_t size);
    void (*setMacroblockCallback)(void* plugin, int32_t interval, MpvMacroblockCallback callback, void* argument);
    void (*setUserDataSink)(void* plugin, int32_t index, SjObject* sj, MpvUserDataCallback callback, void* argument);
    void (*getPicAtr)(void* plugin, uint8_t record[128]);
    void (*getVbvInfo)(void* plugin, int32_t* bytes, int32_t* delay, int32_t* third);
    int32_t registered;
};

// The process-wide table (zero at start).
MpvPluginTable& MPV_GetPluginTable();
int32_t MPV_IsPluginRegistered();
int32_t MPV_IsPluginAvailable();

// The library's steps around the plug-in.
void MPV_InitPlugin();
void MPV_FinishPlugin();
void* MPV_CreatePluginHandle(MpvHandle* handle);
void MPV_DestroyPluginHandle(MpvHandle* handle);
void MPV_SetPluginCond(MpvHandle* handle, int32_t index, int32_t value);
void MPV_SetPluginMacroblockCallback(MpvHandle* handle, int32_t interval, MpvMacroblockCallback callback,
                                     void* argument);
int32_t MPV_DecodeHeadersByPlugin(MpvHandle* handle, SjObject* sj);
int32_t MPV_DecodeFrameByPlugin(MpvHandle* handle, SjObject* sj, MpvFrame* frame);
void MPV_StopPlugin(MpvHandle* handle);

} // namespace Rediduduv
