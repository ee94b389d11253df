// The extension switch: its constants, the flag a movie starts with and keeps, and the class-side
// classes of the package with their native parents. MouseCursorEvent: cancelable and not bubbling
// unless its constructor says otherwise, its two fields, and a clone that is a plain Event.
import rediduduv.rir.Extensions;

class Main {
	static function main() {
		Out.p(Extensions.isRediduduv);
		Out.p(Extensions.EDGEAA_INHERIT + " " + Extensions.EDGEAA_ON + " " + Extensions.EDGEAA_OFF + " "
			+ Extensions.EDGEAA_DISABLE);
		Out.p(Extensions.enabled);
		Extensions.enabled = true;
		Out.p(Extensions.enabled);
		Extensions.enabled = false;
		Out.p(Extensions.enabled);
		var get:String->Dynamic = untyped __global__["flash.utils.getDefinitionByName"];
		var parentOf:Dynamic->String = untyped __global__["flash.utils.getQualifiedSuperclassName"];
		Out.p(parentOf(get("rediduduv.rir.InteractiveObjectEx")));
		Out.p(parentOf(get("rediduduv.rir.DisplayObjectEx")));
		Out.p(parentOf(get("rediduduv.rir.Extensions")));
		var cursorEvent:Dynamic = get("rediduduv.rir.MouseCursorEvent");
		Out.p(cursorEvent.CURSOR_CHANGE + " " + parentOf(cursorEvent));
		var e:Dynamic = Type.createInstance(cursorEvent, ["mouseCursorChange"]);
		Out.p(e.bubbles + " " + e.cancelable + " [" + e.cursor + "] " + e.mouseIdx);
		e.cursor = "hand";
		e.mouseIdx = 3;
		Out.p(e.cursor + " " + e.mouseIdx);
		var other:Dynamic = Type.createInstance(cursorEvent, ["x", true, false]);
		Out.p(other.bubbles + " " + other.cancelable);
		var copy:Dynamic = e.clone();
		Out.p(Std.isOfType(copy, cursorEvent) + " " + copy.type + " " + copy.cancelable);
	}
}
