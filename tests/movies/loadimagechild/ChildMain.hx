// The movie that loadimage loads: it embeds a 2 x 1 PNG image (red, blue) as a bitmap class,
// which the compiler writes as a DefineBitsJPEG2 tag holding the PNG file. On the next frame its
// script makes the image from its own class: the class is exported by this movie, not by the
// loading one.
@:bitmap("dot.png")
class ChildImage extends flash.display.BitmapData {}

class ChildMain {
	static function main() {
		var root = flash.Lib.current;
		var make:flash.events.Event->Void = null;
		make = function(_) {
			root.removeEventListener(flash.events.Event.ENTER_FRAME, make);
			var image = new ChildImage(0, 0);
			Out.p("child image " + image.width + "x" + image.height + " " + StringTools.hex(image.getPixel(0, 0), 6) + " "
				+ StringTools.hex(image.getPixel(1, 0), 6));
			Out.p("done");
		};
		root.addEventListener(flash.events.Event.ENTER_FRAME, make);
	}
}
