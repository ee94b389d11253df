// The table through which a second picture decoder (for MPEG-2 streams) takes over the streams
// this decoder marks as kind 2: 21 operation slots and a registered flag. A plug-in registers
// by filling every slot and setting the flag before any thread uses the library; the library
// only reads the table. Nothing in this program registers one.
#pragma once

#include <cstdint>

#include "movie/mpv/MpvDecoder.h"

namespace Rediduduv {

// The plug-in's handle, opaque here.
struct M2vContext;

// Slot order as the plug-in fills them: operations 0 to 16, the registered flag, 17 to 20.
struct MpvPluginTable {
    int32_t (*skipToPictureStart)(M2vContext* plugin, SjObject* sj);
    int32_t (*setErrorCallback)(M2vContext* plugin, MpvErrorCallback callback, void* argument);
    int32_t (*decodeFrm)(M2vContext* plugin, SjObject* sj, MpvFrame* frame);
    int32_t (*getBitRate)(M2vContext* plugin, int32_t* bitRate);
    int32_t (*canDecodeSequence)(const uint8_t* data, int32_t size);
    int32_t (*setCond)(M2vContext* plugin, int32_t index, int32_t value);
    int32_t (*requestStop)(M2vContext* plugin);
    int32_t (*getGopFlags)(M2vContext* plugin, int32_t* closed, int32_t* broken);
    int32_t (*getUserData)(M2vContext* plugin, uint8_t** buffer, int32_t* length);
    int32_t (*decodeHeaders)(M2vContext* plugin, SjObject* sj);
    int32_t (*destroy)(M2vContext* plugin);
    M2vContext* (*create)(void* sliceContext);
    const char* (*getVersionString)();
    int32_t (*getErrorInfo)(M2vContext* plugin, MpvErrorRecord* out);
    int32_t (*setUserDataBuffer)(M2vContext* plugin, uint8_t* buffer, int32_t size);
    void (*finish)();
    int32_t (*init)(int32_t count, void* work, int32_t size);
    int32_t registered;
    int32_t (*setMacroblockCallback)(M2vContext* plugin, int32_t interval, MpvMacroblockCallback callback,
                                     void* argument);
    int32_t (*setUserDataSink)(M2vContext* plugin, int32_t index, SjObject* sj, MpvUserDataCallback callback,
                               void* argument);
    int32_t (*getPicAtr)(M2vContext* plugin, uint8_t record[128]);
    int32_t (*getVbvInfo)(M2vContext* plugin, int32_t* bytes, int32_t* delay, int32_t* third);
};

// The process-wide table (zero at start).
MpvPluginTable& MPV_GetPluginTable();
int32_t MPV_IsPluginRegistered();
int32_t MPV_IsPluginAvailable();

// The library's steps around the plug-in.
void MPV_InitPlugin();
void MPV_FinishPlugin();
M2vContext* MPV_CreatePluginHandle(MpvHandle* handle);
void MPV_DestroyPluginHandle(MpvHandle* handle);
void MPV_SetPluginCond(MpvHandle* handle, int32_t index, int32_t value);
void MPV_SetPluginMacroblockCallback(MpvHandle* handle, int32_t interval, MpvMacroblockCallback callback,
                                     void* argument);
int32_t MPV_DecodeHeadersByPlugin(MpvHandle* handle, SjObject* sj);
int32_t MPV_DecodeFrameByPlugin(MpvHandle* handle, SjObject* sj, MpvFrame* frame);
void MPV_StopPlugin(MpvHandle* handle);

} // namespace Rediduduv
