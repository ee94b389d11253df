package rediduduv.rir;

import flash.display.DisplayObjectContainer;
import flash.display.InteractiveObject;
import flash.display.Sprite;

// Focus for several controllers, declared by hand for the corpus movies.
@:final extern class FocusManager {
	public static var alwaysEnableArrowKeys:Bool;
	public static var disableFocusKeys:Bool;
	public static var numFocusGroups(default, never):UInt;
	public static function moveFocus(keyToSimulate:String, startFromObject:InteractiveObject = null,
		includeFocusEnabledObjects:Bool = false, controllerIdx:UInt = 0):InteractiveObject;
	public static function findFocus(keyToSimulate:String, parentContainer:DisplayObjectContainer = null,
		loop:Bool = false, startFromObject:InteractiveObject = null, includeFocusEnabledObjects:Bool = false,
		controllerIdx:UInt = 0):InteractiveObject;
	public static function setFocus(obj:InteractiveObject, controllerIdx:UInt = 0):Void;
	public static function getFocus(controllerIdx:UInt = 0):InteractiveObject;
	public static function setFocusGroupMask(obj:InteractiveObject, mask:UInt):Void;
	public static function getFocusGroupMask(obj:InteractiveObject):UInt;
	public static function setControllerFocusGroup(controllerIdx:UInt, focusGroupIdx:UInt):Bool;
	public static function getControllerFocusGroup(controllerIdx:UInt):UInt;
	public static function getControllerMaskByFocusGroup(focusGroupIdx:UInt):UInt;
	public static function getModalClip(controllerIdx:UInt = 0):Sprite;
	public static function setModalClip(mc:Sprite, controllerIdx:UInt = 0):Void;
}
