// The host's view of a movie: variables, functions, an Array, a ByteArray and a registered
// callback, which a host harness reads, writes and calls after the first frame. The root clip's
// class is sealed, so they live in one dynamic object, "vars", that every clip sees through its
// class prototype (the host's paths read "root.vars.score"). Played alone it only sets them up.
import flash.external.ExternalInterface;
import flash.utils.ByteArray;

class Main {
	static function main() {
		var vars:Dynamic = {};
		var clipClass:Dynamic = flash.display.MovieClip;
		clipClass.prototype.vars = vars;
		vars.score = 7;
		vars.title = "hello";
		vars.list = [1, 2, 3];
		var bytes = new ByteArray();
		bytes.writeUTFBytes("abc");
		vars.bytes = bytes;
		vars.nested = {inner: {value: 42}, ratio: 1.5};
		vars.nothing = null;
		vars.add = function(a:Dynamic, b:Dynamic):Dynamic {
			Out.p("add " + a + " " + b);
			return a + b;
		};
		vars.sum = function(a:Int, b:Int):Int {
			return a + b;
		};
		vars.show = function(v:Dynamic):Void {
			Out.p("show " + v);
		};
		vars.report = function():Void {
			Out.p("score " + vars.score + " title " + vars.title + " list " + vars.list.join(","));
		};
		vars.fail = function():Void {
			throw new flash.errors.Error("boom");
		};
		vars.callHost = function(f:Dynamic):Dynamic {
			var r:Dynamic = f(1, "two");
			Out.p("host answered " + r);
			return r;
		};
		ExternalInterface.addCallback("fromHost", function(x:Dynamic):Dynamic {
			Out.p("fromHost " + x);
			return "ok";
		});
		var root:Dynamic = flash.Lib.current;
		Out.p("ready " + root.vars.score + " " + vars.list.length + " " + bytes.length);
	}
}
