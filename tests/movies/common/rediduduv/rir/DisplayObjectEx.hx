package rediduduv.rir;

import flash.display.DisplayObject;

// Per-object render options, declared by hand for the corpus movies.
extern class DisplayObjectEx {
	public static function disableBatching(o:DisplayObject, disable:Bool):Void;
	public static function isBatchingDisabled(o:DisplayObject):Bool;
	public static function setRendererString(o:DisplayObject, s:String):Void;
	public static function getRendererString(o:DisplayObject):String;
	public static function setRendererFloat(o:DisplayObject, f:Float):Void;
	public static function getRendererFloat(o:DisplayObject):Float;
	public static function setInvertedMask(o:DisplayObject, b:Bool):Void;
	public static function getInvertedMask(o:DisplayObject):Bool;
}
