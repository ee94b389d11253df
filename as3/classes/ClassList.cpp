// The on-demand class records of the global object. Class authors append their records before
// the null entry that ends the list.
#include "as3/classes/desktop/AS3File.h"
#include "as3/classes/desktop/Clipboard.h"
#include "as3/classes/desktop/DesktopDeclaredClasses.h"
#include "as3/classes/desktop/DesktopProfileClasses.h"
#include "as3/classes/desktop/FileStream.h"
#include "as3/classes/display/Bitmap.h"
#include "as3/classes/display/BitmapData.h"
#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/DisplayEnumClasses.h"
#include "as3/classes/display/GraphicsData.h"
#include "as3/classes/display/Loader.h"
#include "as3/classes/display/SimpleButton.h"
#include "as3/classes/filters/FilterClasses.h"
#include "as3/classes/geom/ColorTransform.h"
#include "as3/classes/geom/Matrix.h"
#include "as3/classes/geom/Matrix3D.h"
#include "as3/classes/geom/PerspectiveProjection.h"
#include "as3/classes/geom/Point.h"
#include "as3/classes/geom/Rectangle.h"
#include "as3/classes/geom/Transform.h"
#include "as3/classes/geom/Utils3D.h"
#include "as3/classes/geom/Vector3D.h"
#include "as3/classes/net/FileReference.h"
#include "as3/classes/net/NetDeclaredClasses.h"
#include "as3/classes/net/SharedObject.h"
#include "as3/classes/net/Socket.h"
#include "as3/classes/net/URLLoader.h"
#include "as3/classes/net/URLRequest.h"
#include "as3/classes/net/URLVariables.h"
#include "as3/classes/rir/DisplayObjectEx.h"
#include "as3/classes/rir/ExtensionEvents.h"
#include "as3/classes/rir/Extensions.h"
#include "as3/classes/rir/FocusManager.h"
#include "as3/classes/rir/GamePad.h"
#include "as3/classes/rir/IMEEx.h"
#include "as3/classes/rir/SystemEx.h"
#include "as3/classes/rir/TextFieldEx.h"
#include "as3/classes/system/Accelerometer.h"
#include "as3/classes/system/ContextMenuClasses.h"
#include "as3/classes/system/ExtensionContext.h"
#include "as3/classes/system/FlashUIClasses.h"
#include "as3/classes/system/FlashXmlClasses.h"
#include "as3/classes/system/Geolocation.h"
#include "as3/classes/system/LoaderContext.h"
#include "as3/classes/system/Sound.h"
#include "as3/classes/system/SoundTransform.h"
#include "as3/classes/system/SystemClasses.h"
#include "as3/classes/text/CSMSettingsInstance.h"
#include "as3/classes/text/FontInstance.h"
#include "as3/classes/text/StaticTextClass.h"
#include "as3/classes/text/StyleSheetInstance.h"
#include "as3/classes/text/TextEnumClasses.h"
#include "as3/classes/text/TextFormatInstance.h"
#include "as3/classes/text/TextLineMetricsInstance.h"
#include "as3/classes/text/TextRendererClass.h"
#include "as3/classes/text/TextSnapshotInstance.h"
#include "as3/classes/toplevel/date/DateClass.h"
#include "as3/classes/toplevel/object/FlashErrorClasses.h"
#include "as3/classes/toplevel/utils/Dictionary.h"
#include "as3/classes/toplevel/utils/EndianClass.h"
#include "as3/classes/toplevel/utils/Proxy.h"
#include "as3/classes/utils/Timer.h"
#include "as3/classes/xml/XML.h"
#include "as3/vm/script/GlobalObject.h"

namespace Rediduduv {
namespace AS3 {

// Each entry is the address of a class record, taken either from a plain descriptor or from the
// desc member of a larger class object. The RD_ macros stand for runs of entries and are followed
// by a comma here, so their expansion must not end with one. The array carries no count: the
// closing null is what marks its end, so it has to stay last, and a null anywhere earlier would
// hide the records after it. Nothing here checks for duplicates, so a class added by hand should
// not already be part of one of the macro groups.
const NativeClassDesc* const kOnDemandClasses[] = {
    &kEOFErrorClassDesc,
    &kIOErrorClassDesc,
    &kIllegalOperationErrorClassDesc,
    &kInvalidSWFErrorClassDesc,
    &kMemoryErrorClassDesc,
    &kScriptTimeoutErrorClassDesc,
    &kStackOverflowErrorClassDesc,
    &kDateClassDesc,
    &kDictionaryClassDesc,
    &kEndianClassDesc,
    &kIExternalizableClassDesc,
    &kProxyClassDesc,
    &kTimerClassDesc,
    &kXMLClassDesc,
    &kXMLListClassDesc,
    &kPointClassDesc,
    &kRectangleClassDesc,
    &kMatrixClassDesc,
    &kColorTransformClassDesc,
    &kTransformClassDesc,
    &kMatrix3DClassDesc,
    &kVector3DClassDesc,
    &kPerspectiveProjectionClassDesc,
    &kUtils3DClassDesc,
    RD_FILTER_CLASS_RECORDS,
    &kMorphShapeClassDesc,
    &kAVM1MovieClassDesc,
    &kBitmapDataClassDesc,
    RD_DISPLAY_ENUM_CLASS_RECORDS,
    &kIGraphicsDataClassDesc,
    &kIGraphicsFillClassDesc,
    &kIGraphicsPathClassDesc,
    &kIBitmapDrawableClassDesc,
    &kGraphicsBitmapFillClassDesc,
    &kGraphicsEndFillClassDesc,
    &kGraphicsGradientFillClassDesc,
    &kGraphicsPathClassDesc,
    &kGraphicsSolidFillClassDesc,
    &kGraphicsStrokeClassDesc,
    &kBitmapClassDesc,
    &kLoaderClassDesc,
    &kSimpleButtonClassDesc,
    &kExtensionsClass.desc,
    &kMouseCursorEventClassDesc,
    &kDisplayObjectExClass.desc,
    &kInteractiveObjectExClass.desc,
    &kFocusManagerClass.desc,
    &kIMEExClass.desc,
    &kFocusEventExClass.desc,
    &kMouseEventExClass.desc,
    &kKeyboardEventExClass.desc,
    &kGamePadAnalogEventClass.desc,
    &kGamePadClass.desc,
    &kSystemExClass.desc,
    &kTextEventExClass.desc,
    &kIMEEventExClass.desc,
    &kIMECandidateListStyleClass.desc,
    &kTextFieldExClass.desc,
    &kLoaderContextClassDesc,
    &kJPEGLoaderContextClassDesc,
    &kSecurityDomainClassDesc,
    &kKeyboardClass.desc,
    &kKeyLocationClass.desc,
    &kMouseClass.desc,
    &kMouseCursorClass.desc,
    &kMultitouchClass.desc,
    &kMultitouchInputModeClass.desc,
    &kCapabilitiesClass.desc,
    &kSystemClass.desc,
    &kSecurityClass.desc,
    &kSecurityPanelClass.desc,
    &kIMEClass.desc,
    &kIMEConversionModeClass.desc,
    &kSoundTransformClassDesc,
    &kSoundClassDesc,
    &kSoundChannelClassDesc,
    &kSoundLoaderContextClassDesc,
    &kID3InfoClassDesc,
    &kSoundMixerClass.desc,
    &kCameraClass.desc,
    &kMicrophoneClass.desc,
    &kAccelerometerClassDesc,
    &kURLRequestClassDesc,
    &kURLRequestHeaderClassDesc,
    &kURLRequestMethodClassDesc,
    &kURLLoaderClassDesc,
    &kSocketClassDesc,
    &kURLLoaderDataFormatClassDesc,
    &kURLVariablesClassDesc,
    RD_FLASH_XML_CLASS_RECORDS,
    RD_CONTEXT_MENU_CLASS_RECORDS,
    RD_NET_DECLARED_CLASS_RECORDS,
    &kSharedObjectClassDesc,
    &kSharedObjectFlushStatusClass.desc,
    &kFileReferenceClassDesc,
    &kFileClassDesc,
    &kFileStreamClassDesc,
    &kFileModeClass.desc,
    &kGeolocationClassDesc,
    &kExtensionContextClassDesc,
    RD_DESKTOP_DECLARED_CLASS_RECORDS,
    &kClipboardClass.desc,
    &kClipboardFormatsClass.desc,
    &kClipboardTransferModeClass.desc,
    RD_DESKTOP_PROFILE_CLASS_RECORDS,
    &kTextFormatClassDesc,
    &kTextLineMetricsClassDesc,
    RD_TEXT_ENUM_CLASS_RECORDS,
    &kFontClassDesc,
    &kTextSnapshotClassDesc,
    &kStaticTextClassDesc,
    &kTextRendererClassDesc,
    &kCSMSettingsClassDesc,
    &kStyleSheetClassDesc,
    nullptr,
};

} // namespace AS3
} // namespace Rediduduv
