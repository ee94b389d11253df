// FileStream as a desktop game uses it: a file of the application storage written and read back
// in each mode; the work starts on the first entered frame, once the host has named its folders.
import flash.events.Event;

class Main {
	static function cls(name:String):Dynamic {
		return untyped __global__["flash.utils.getDefinitionByName"](name);
	}

	static function file(url:String):Dynamic {
		return untyped __new__(cls("flash.filesystem.File"), url);
	}

	static function stream():Dynamic {
		return untyped __new__(cls("flash.filesystem.FileStream"));
	}

	static function run() {
		var mode:Dynamic = cls("flash.filesystem.FileMode");
		Out.p(mode.READ + " " + mode.WRITE + " " + mode.UPDATE + " " + mode.APPEND);
		var f = file("app-storage:/corpus_filestream.tmp");
		Out.p(f.url + " " + f.name + " " + f.extension);

		var s = stream();
		s.open(f, mode.WRITE);
		s.writeUTFBytes("hello");
		s.writeInt(258);
		Out.p("written " + s.bytesAvailable);
		s.close();

		var again = file("app-storage:/corpus_filestream.tmp");
		Out.p(again.exists + " " + again.size);
		var r = stream();
		r.open(again, mode.READ);
		Out.p(r.readUTFBytes(5) + " " + r.readInt() + " " + r.bytesAvailable);
		try {
			r.readByte();
		} catch (e:Dynamic) {
			Out.p("end " + Std.string(untyped e.name));
		}
		r.close();

		var u = stream();
		u.open(f, mode.UPDATE);
		u.writeUTFBytes("J");
		u.close();
		var a = stream();
		a.open(f, mode.APPEND);
		a.writeUTFBytes("!");
		a.close();
		var check = stream();
		check.open(f, mode.READ);
		Out.p(check.readUTFBytes(5) + " " + check.readUnsignedInt() + " " + check.readUTFBytes(1));
		check.close();

		var events:Array<String> = [];
		var async = stream();
		for (type in ["progress", "complete", "close", "ioError"])
			async.addEventListener(type, function(e:Dynamic) events.push(e.type));
		async.openAsync(f, mode.READ);
		async.close();
		Out.p(events.join(","));

		var w = stream();
		w.open(f, mode.WRITE);
		w.writeMultiByte("AB", "unicode");
		w.close();
		var back = stream();
		back.open(f, mode.READ);
		Out.p(back.readMultiByte(4, "unicode") + " " + (f.parent.nativePath.length > 0));
		back.close();

		try {
			stream().open(cls("flash.filesystem.File").applicationDirectory, mode.UPDATE);
		} catch (e:Dynamic) {
			Out.p("refused " + Std.string(untyped e.errorID));
		}
		var empty = stream();
		empty.open(f, mode.WRITE);
		empty.close();
	}

	static function main() {
		var root = flash.Lib.current;
		var entered = 0;
		var onEnter:Dynamic = null;
		onEnter = function(_) {
			// The second entered frame: the host has set the folders up by then.
			if (++entered < 2)
				return;
			root.removeEventListener(Event.ENTER_FRAME, onEnter);
			run();
		};
		root.addEventListener(Event.ENTER_FRAME, onEnter);
	}
}
