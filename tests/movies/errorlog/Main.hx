// Uncaught errors, one per entered frame, for the log line that names what failed: a member of
// null read by name, a method missing from a sealed class, a typed field of null (bound at
// translation), a native read past the end, and a method missing from a class object (Class is
// dynamic: the missing member reads as undefined, which is no function); then an error caught
// and thrown again, which keeps the place it first arose. Compiled with debug lines.
import flash.events.Event;

class Holder {
	public var count:Int;

	public function new() {
		count = 1;
	}
}

class Main {
	static var frame = 0;

	static function readMemberOfNull() {
		var nothing:Dynamic = null;
		Out.p(nothing.missingMember);
	}

	static function callMissingMethod() {
		var holder:Dynamic = new Holder();
		holder.notThere();
	}

	static function readTypedFieldOfNull() {
		var holder:Holder = null;
		Out.p(holder.count);
	}

	static function readPastEnd() {
		var bytes = new flash.utils.ByteArray();
		Out.p(bytes.readInt());
	}

	static function callMissingStatic() {
		var holderClass:Dynamic = Holder;
		holderClass.notThere();
	}

	static function rethrowCaught() {
		try {
			readMemberOfNull();
		} catch (e:flash.errors.TypeError) {
			Out.p("caught " + e.errorID);
			throw e;
		}
	}

	static function onFrame(_:Event) {
		frame++;
		Out.p("frame " + frame);
		switch (frame) {
			case 1:
				readMemberOfNull();
			case 2:
				callMissingMethod();
			case 3:
				readTypedFieldOfNull();
			case 4:
				readPastEnd();
			case 5:
				callMissingStatic();
			case 6:
				rethrowCaught();
			default:
		}
	}

	static function main() {
		flash.Lib.current.addEventListener(Event.ENTER_FRAME, onFrame);
		Out.p("started");
	}
}
