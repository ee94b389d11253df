package rediduduv.rir;

import flash.events.MouseEvent;

// A mouse event with its mouse, button and nesting, declared by hand for the corpus movies.
@:final extern class MouseEventEx extends MouseEvent {
	public static var LEFT_BUTTON(default, never):UInt;
	public static var RIGHT_BUTTON(default, never):UInt;
	public static var MIDDLE_BUTTON(default, never):UInt;
	public var mouseIdx:UInt;
	public var buttonIdx:UInt;
	public var nestingIdx:UInt;
}
