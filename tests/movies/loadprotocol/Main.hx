// A Loader given an "img://" URL: the host's image creator makes the picture, and "open", "init"
// and "complete" all arrive in the frame that processes the request (no frame passes between
// them); the Bitmap holds the picture as its BitmapData. A picture the creator cannot make (or
// any, without a creator) gives "ioError" with "Error reading <url>".
import flash.display.Bitmap;
import flash.display.Loader;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.net.URLRequest;

class Main {
	static var frames = 0;

	static function main() {
		flash.Lib.current.addEventListener(Event.ENTER_FRAME, function(_) frames++);
		var l = new Loader();
		flash.Lib.current.addChild(l);
		var info = l.contentLoaderInfo;
		var openFrame = -1;
		info.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) {
			Out.p(e.text);
			Out.p("done");
		});
		info.addEventListener(Event.OPEN, function(_) {
			openFrame = frames;
			Out.p("open " + (l.content == null));
		});
		info.addEventListener(Event.INIT, function(_) {
			Out.p("init " + (frames == openFrame) + " " + Std.isOfType(l.content, Bitmap) + " " + info.contentType + " "
				+ (info.content == l.content) + " " + (l.content.loaderInfo == info));
			var data = cast(l.content, Bitmap).bitmapData;
			Out.p("data " + (data == null ? "null" : data.width + "x" + data.height));
		});
		info.addEventListener(Event.COMPLETE, function(_) {
			Out.p("complete " + (frames == openFrame));
			var missing = new Loader();
			missing.contentLoaderInfo.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) {
				Out.p(e.text + " " + (missing.content == null));
				Out.p("done");
			});
			missing.load(new URLRequest("img://none"));
		});
		l.load(new URLRequest("img://pic"));
		Out.p("queued " + (l.content == null));
	}
}
