package rediduduv.rir;

import flash.display.DisplayObject;
import flash.geom.Rectangle;

// The player's extension switch and stage queries, declared by hand for the corpus movies.
@:final extern class Extensions {
	public static var EDGEAA_INHERIT(default, never):UInt;
	public static var EDGEAA_ON(default, never):UInt;
	public static var EDGEAA_OFF(default, never):UInt;
	public static var EDGEAA_DISABLE(default, never):UInt;
	public static var enabled:Bool;
	public static var noInvisibleAdvance:Bool;
	public static var numControllers(default, never):UInt;
	public static var visibleRect(default, never):Rectangle;
	public static var isRediduduv(default, never):Bool;
	public static var disableBlockingBitmapDataAPI:Bool;
	public static function getTopMostEntity(x:Float, y:Float, testAll:Bool = true):DisplayObject;
	public static function getMouseTopMostEntity(testAll:Bool = true, mouseIndex:UInt = 0):DisplayObject;
	public static function setMouseCursorType(cursor:String, mouseIndex:UInt = 0):Void;
	public static function getMouseCursorType(mouseIndex:UInt = 0):String;
	public static function getEdgeAAMode(o:DisplayObject):UInt;
	public static function setEdgeAAMode(o:DisplayObject, mode:UInt):Void;
}
