// The loader movie: binds the native bridges, traces what the platform answers, then loads
// Game.swf with a Loader and draws its progress. The game is shown once it is complete, the save
// is ready and the title has stood for half a second (30 frames), so the round always starts on
// the same frame.
import flash.display.Loader;
import flash.display.MovieClip;
import flash.display.Sprite;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.net.URLRequest;
import flash.text.TextField;
import flash.text.TextFormat;

@:font("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "A-Za-z %")
class LoaderFont extends flash.text.Font {}

class KeloLoader {
	static inline var SHOW_FRAME = 30;
	static inline var BAR_WIDTH = 400.0;

	static var root:MovieClip;
	static var screen:Sprite;
	static var bar:Sprite;
	static var loader:Loader;
	static var complete = false;
	static var saveReady = false;
	static var saveAnswer = false;
	static var shown = false;
	static var fullTraced = false;

	static function main() {
		root = flash.Lib.current;
		var platform = Bus.bind("Platform");
		Out.p("platform " + platform.getPlatformIdNative() + ", needs a user " + platform.needsUserNative()
			+ ", window " + platform.supportsWindowNative());
		var gamepad = Bus.bind("Gamepad");
		gamepad.ctorNative();
		// The save is read on a thread of its own: ready before the game starts.
		var save = Bus.bind("Save");
		save.prepareDone = function(ready:Bool) {
			saveReady = true;
			saveAnswer = ready;
		};
		save.prepareNative();
		Bus.bridges = {
			platform: platform,
			save: save,
			physics: Bus.bind("Physics"),
			audio: Bus.bind("AudioSystem"),
			gamepad: gamepad
		};
		Out.p("bridges bound");

		screen = new Sprite();
		var title = new TextField();
		title.embedFonts = true;
		title.defaultTextFormat = new TextFormat("DejaVu Sans Bold", 28, 0xFFFFFF);
		title.text = "Loading";
		title.width = 300;
		title.x = 270;
		title.y = 120;
		title.selectable = false;
		screen.addChild(title);
		var frame = new Sprite();
		frame.graphics.lineStyle(2, 0xFFFFFF);
		frame.graphics.drawRect(120, 190, BAR_WIDTH, 20);
		screen.addChild(frame);
		bar = new Sprite();
		screen.addChild(bar);
		drawBar(0);
		root.addChild(screen);
		root.addEventListener(Event.ENTER_FRAME, onFrame);
	}

	static function drawBar(fraction:Float) {
		var g = bar.graphics;
		g.clear();
		g.beginFill(0x40C0FF);
		g.drawRect(122, 192, (BAR_WIDTH - 4) * fraction, 16);
		g.endFill();
	}

	static function onFrame(_:Event) {
		Bus.frame++;
		if (Bus.frame == 1)
			startLoad();
		if (complete && saveReady && !shown && Bus.frame >= SHOW_FRAME)
			show();
	}

	static function startLoad() {
		loader = new Loader();
		var info = loader.contentLoaderInfo;
		info.addEventListener(ProgressEvent.PROGRESS, function(e:ProgressEvent) {
			var fraction = e.bytesTotal > 0 ? e.bytesLoaded / e.bytesTotal : 0;
			drawBar(fraction);
			if (fraction == 1 && !fullTraced) {
				fullTraced = true;
				Out.p("load progress 100%");
			}
		});
		info.addEventListener(Event.COMPLETE, function(_) {
			complete = true;
			drawBar(1);
			Out.p("load complete, content " + (loader.content != null));
		});
		info.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) Out.p("load failed: " + e.text));
		loader.load(new URLRequest("Game.swf"));
	}

	static function show() {
		shown = true;
		root.removeChild(screen);
		root.addChild(loader);
		// Traced here: the load and the save answer on threads of their own, in either order.
		Out.p("save ready " + saveAnswer);
		Out.p("game shown at frame " + Bus.frame);
		if (Bus.start != null)
			Bus.start(loader.content);
		else
			Out.p("the game did not register");
	}
}
