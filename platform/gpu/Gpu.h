// Everything the renderer and the application shell use of the graphics device.
#pragma once

#include "platform/gpu/CallLog.h"
#include "platform/gpu/CommandList.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/DeviceContext.h"
#include "platform/gpu/Factory.h"
#include "platform/gpu/GpuLog.h"
#include "platform/gpu/GpuObject.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Query.h"
#include "platform/gpu/SwapChain.h"
#include "platform/gpu/pipeline/InputLayout.h"
#include "platform/gpu/pipeline/PipelineStates.h"
#include "platform/gpu/pipeline/ShaderLibrary.h"
#include "platform/gpu/resource/FormatInfo.h"
#include "platform/gpu/resource/Resource.h"
#include "platform/gpu/resource/ResourceViews.h"
