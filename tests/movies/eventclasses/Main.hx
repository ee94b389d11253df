// The error, status, progress, timer, orientation, device and desktop event classes constructed,
// changed, cloned and printed; the stream errors caught by their base class.
class Main {
	static function cls(name:String):Dynamic {
		return untyped __global__["flash.utils.getDefinitionByName"](name);
	}

	static function make(name:String, args:Array<Dynamic>):Dynamic {
		var K:Dynamic = cls("flash.events." + name);
		return switch (args.length) {
			case 1: untyped __new__(K, args[0]);
			case 3: untyped __new__(K, args[0], args[1], args[2]);
			case 4: untyped __new__(K, args[0], args[1], args[2], args[3]);
			case 5: untyped __new__(K, args[0], args[1], args[2], args[3], args[4]);
			case 11: untyped __new__(K, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8], args[9], args[10]);
			default: null;
		}
	}

	static function main() {
		var e:Dynamic = make("ErrorEvent", ["error", false, false, "disk full", 5]);
		Out.p(e.toString());
		Out.p(make("ErrorEvent", ["error", false, false, "x", 2.5]).errorID);
		var c:Dynamic = e.clone();
		Out.p(c.text + " " + c.errorID + " " + Std.isOfType(c, cls("flash.events.ErrorEvent")));

		var io:Dynamic = make("IOErrorEvent", ["ioError", false, false, "first", 3]);
		io.text = "x";
		Out.p(io.toString());
		Out.p(io.clone().text + " " + io.clone().errorID);

		var async:Dynamic = make("AsyncErrorEvent", ["asyncError"]);
		Out.p(async.error);
		async.error = new flash.errors.Error("late");
		Out.p(async.error.message);

		var s:Dynamic = make("StatusEvent", ["status", false, false, "c", "l"]);
		s.code = "code2";
		Out.p(s.clone().toString());

		var n:Dynamic = make("NetStatusEvent", ["netStatus", false, false, "NetStream.Play.Start", "status"]);
		Out.p(n.info == n.info);
		Out.p(n.info.code + " " + n.info.level);
		n.info = {code: "NetStream.Play.Stop"};
		Out.p(n.clone().info.code + " " + n.clone().info.level);
		Out.p(n.toString());

		var p:Dynamic = make("ProgressEvent", ["progress", false, false, 5000000000.0, 7]);
		Out.p(p.bytesLoaded);
		p.bytesLoaded = 10.9;
		p.bytesTotal = 3000000000.0;
		Out.p(p.clone().toString());

		var o:Dynamic = make("OutputProgressEvent", ["outputProgress", false, false, 10, 20]);
		Out.p(o.toString());
		o.bytesPending = -1;
		Out.p(o.bytesPending);

		var t:Dynamic = make("TimerEvent", ["timer"]);
		Out.p(t.clone().toString());
		t.updateAfterEvent();

		var so:Dynamic = make("StageOrientationEvent", ["orientationChange", false, false, null, "rotatedLeft"]);
		Out.p(so.beforeOrientation + " " + so.afterOrientation);
		Out.p(so.clone().toString());
		Out.p(cls("flash.events.StageOrientation").ROTATED_RIGHT);

		var a:Dynamic = make("AccelerometerEvent", ["update", false, false, 12, 0.5]);
		a.accelerationZ = 9.5;
		Out.p(a.clone().toString());

		var g:Dynamic = make("GeolocationEvent", ["update", false, false, 1, 2, 3, 4, 5, 6, 7, 51.5]);
		Out.p(g.clone().toString());

		var life:Dynamic = make("AppLifecycleEvent", ["onPause", false, false, "background"]);
		Out.p(life.clone().toString());

		var d:Dynamic = make("DataEvent", ["data", false, false, "abc"]);
		Out.p(d.text);
		Out.p(d.data);

		var drag:Dynamic = make("NativeDragEvent", ["nativeDragDrop"]);
		Out.p(drag.clipboard + " " + drag.dropAction.length + " " + drag.bubbles);
		var files:Dynamic = make("FileListEvent", ["selectMultiple", true, false]);
		Out.p(files.clone().toString());
		Out.p(cls("flash.events.HTMLUncaughtScriptExceptionEvent").UNCAUGHT_SCRIPT_EXCEPTION);

		try {
			throw new flash.errors.EOFError("end");
		} catch (err:flash.errors.IOError) {
			Out.p("caught " + err.message + " " + Std.isOfType(err, flash.errors.EOFError));
		}
	}
}
