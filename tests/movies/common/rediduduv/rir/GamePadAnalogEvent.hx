package rediduduv.rir;

import flash.events.Event;

// A pad's stick or trigger, declared by hand for the corpus movies.
@:final extern class GamePadAnalogEvent extends Event {
	public static var CHANGE(default, never):String;
	public var code:UInt;
	public var controllerIdx:UInt;
	public var xvalue:Float;
	public var yvalue:Float;
	public function new(bubbles:Bool, cancelable:Bool, code:UInt, controllerIdx:UInt = 0, xvalue:Float = 0,
		yvalue:Float = 0):Void;
}
