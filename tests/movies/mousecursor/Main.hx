// The pointer requests of flash.ui.Mouse as a movie makes them over its first frames: hidden at
// once, shown again on the second frame, the hand on the third.
class Main {
	static var frame = 0;

	static function main() {
		var mouse:Dynamic = untyped __global__["flash.utils.getDefinitionByName"]("flash.ui.Mouse");
		mouse.hide();
		Out.p("hide");
		flash.Lib.current.addEventListener("enterFrame", function(_) {
			frame++;
			if (frame == 2) {
				mouse.show();
				Out.p("show");
			} else if (frame == 3) {
				mouse.cursor = "hand";
				Out.p("cursor " + mouse.cursor);
			}
		});
	}
}
