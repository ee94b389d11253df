package rediduduv.rir;

import flash.events.KeyboardEvent;

// A key event with its controller, declared by hand for the corpus movies.
@:final extern class KeyboardEventEx extends KeyboardEvent {
	public var controllerIdx:UInt;
}
