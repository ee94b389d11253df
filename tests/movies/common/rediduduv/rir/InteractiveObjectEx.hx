package rediduduv.rir;

import flash.display.InteractiveObject;

// Per-object input options, declared by hand for the corpus movies.
extern class InteractiveObjectEx extends DisplayObjectEx {
	public static function setHitTestDisable(o:InteractiveObject, f:Bool):Void;
	public static function getHitTestDisable(o:InteractiveObject):Bool;
	public static function setTopmostLevel(o:InteractiveObject, f:Bool):Void;
	public static function getTopmostLevel(o:InteractiveObject):Bool;
}
