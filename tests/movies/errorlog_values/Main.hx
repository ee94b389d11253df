// Uncaught thrown values that are no Error, one per entered frame: a string, and an object of a
// class of the program (Haxe wraps both in its exception class, whose text is the value's); then
// an error raised three calls deep, whose log names the calls that led there. Compiled with debug
// lines.
import flash.events.Event;

class Reason {
	var what:String;

	public function new(what:String) {
		this.what = what;
	}

	public function toString():String {
		return "reason: " + what;
	}
}

class Main {
	static var frame = 0;

	static function throwString() {
		throw "a thrown string";
	}

	static function throwObject() {
		throw new Reason("not an error");
	}

	static function innermost() {
		var nothing:Dynamic = null;
		Out.p(nothing.missingMember);
	}

	static function middle() {
		innermost();
	}

	static function outer() {
		middle();
	}

	static function onFrame(_:Event) {
		frame++;
		Out.p("frame " + frame);
		switch (frame) {
			case 1:
				throwString();
			case 2:
				throwObject();
			case 3:
				outer();
			default:
		}
	}

	static function main() {
		flash.Lib.current.addEventListener(Event.ENTER_FRAME, onFrame);
		Out.p("started");
	}
}
