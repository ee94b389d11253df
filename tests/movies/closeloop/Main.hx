// Work that never comes back to the host, chosen by the configuration key "loop": the host's
// tests close its window while it runs. Each kind prints "endless loop begins" first; without
// the key the program prints "no loop" and leaves the host idle. Needs the game application's
// Platform bridge for the key; played alone it prints "no loop".
import flash.Lib;
import flash.events.Event;
import flash.events.TimerEvent;
import flash.external.ExternalInterface;
import flash.utils.Timer;

class Looper {
	public var turns:Int = 0;

	public function new() {
		Main.begin();
		while (true)
			turns++;
	}
}

class Main {
	static var timer:Timer;
	static var turns:Int = 0;

	public static function begin() {
		Out.p("endless loop begins");
	}

	static function spin(_:Dynamic) {
		begin();
		while (true)
			turns++;
	}

	static function deep(n:Int):Int {
		return deep(n + 1) + 1;
	}

	static function main() {
		var platform:Dynamic = {};
		ExternalInterface.call("InitializeNativeOverride", "Platform", platform);
		var config:Dynamic = platform.getCommandLineArgumentsNative;
		config = config == null ? null : platform.getCommandLineArgumentsNative();
		var kind:String = config == null ? null : config.loop;
		switch (kind) {
			case "constructor":
				new Looper();
			case "listener":
				Lib.current.addEventListener(Event.ENTER_FRAME, spin);
			case "timer":
				timer = new Timer(20, 1);
				timer.addEventListener(TimerEvent.TIMER, spin);
				timer.start();
			case "recursion":
				begin();
				while (true) {
					try {
						deep(0);
					} catch (e:Dynamic) {}
				}
			case "regex":
				// Each match backtracks until the engine's limits stop it.
				var subject = "";
				for (i in 0...28)
					subject += "a";
				subject += "!";
				var pattern = ~/^(a|aa)+$/;
				begin();
				while (true) {
					try {
						pattern.match(subject);
					} catch (e:Dynamic) {}
				}
			case "sort":
				var values = [for (i in 0...1000000) (i * 7919) % 1000003];
				begin();
				while (true) {
					var copy = values.copy();
					copy.sort(function(a, b) return a - b);
				}
			case "split":
				var text = "abcdefghi,";
				while (text.length < 10000000)
					text += text;
				begin();
				while (true)
					turns += text.split(",").length;
			default:
				Out.p("no loop");
		}
	}
}
