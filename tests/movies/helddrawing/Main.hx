// Drawings held by script when their movie goes: a Loader shows helddrawingchild, whose script
// keeps its shape, image and text field off the stage; the loader then unloads it while this
// movie keeps its own drawn shape in a static, off the stage too, until the host shuts down.
import flash.display.Loader;
import flash.display.Shape;
import flash.events.Event;
import flash.net.URLRequest;

class Main {
	static var kept:Shape;

	static function main() {
		var root = flash.Lib.current;
		kept = new Shape();
		kept.graphics.beginFill(0x00FF00);
		kept.graphics.drawCircle(100, 100, 20);
		kept.graphics.endFill();
		root.addChild(kept);
		var loader = new Loader();
		root.addChild(loader);
		loader.load(new URLRequest("helddrawingchild.swf"));
		var frames = 0;
		var step:Event->Void = null;
		step = function(_) {
			if (++frames < 8)
				return;
			root.removeEventListener(Event.ENTER_FRAME, step);
			loader.unloadAndStop();
			root.removeChild(kept);
			Out.p("unloaded");
		};
		root.addEventListener(Event.ENTER_FRAME, step);
	}
}
