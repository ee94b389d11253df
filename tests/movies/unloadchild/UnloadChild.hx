// The movie unloadstop loads and then unloads with unloadAndStop: a stage listener, a running
// Timer and an interval, each counting in a static of this class, which the loading movie reads,
// and a Sound it plays (the file "good.mp3", which the test's sound loader opens).
class UnloadChild {
	public static var frames = 0;
	public static var ticks = 0;
	public static var intervals = 0;

	static function main() {
		flash.Lib.current.stage.addEventListener("enterFrame", function(_) frames++);
		var timer = new flash.utils.Timer(1);
		timer.addEventListener("timer", function(_) ticks++);
		timer.start();
		var setInterval:Dynamic = untyped __global__["flash.utils.setInterval"];
		setInterval(function() intervals++, 1);
		new flash.media.Sound(new flash.net.URLRequest("good.mp3")).play();
		Out.p("child running");
	}
}
