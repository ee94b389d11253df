// A Loader given an "img://" URL: the host's image creator makes the picture inside the load()
// call, so "open", "init" and "complete" have all arrived when load() returns; the Bitmap holds
// the picture as its BitmapData. A picture the creator cannot make (or any, without a creator)
// gives "ioError" with "Error reading <url>". An "imgps://" URL waits in the load queue: its
// answer comes after load() has returned.
import flash.display.Bitmap;
import flash.display.Loader;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.net.URLRequest;

class Main {
	static var finished = false;

	static function main() {
		flash.Lib.current.addEventListener(Event.ENTER_FRAME, function(_) {
			if (finished) {
				finished = false;
				Out.p("done");
			}
		});
		var l = new Loader();
		flash.Lib.current.addChild(l);
		var info = l.contentLoaderInfo;
		info.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) {
			Out.p(e.text);
			finished = true;
		});
		info.addEventListener(Event.OPEN, function(_) Out.p("open " + (l.content == null)));
		info.addEventListener(Event.INIT, function(_) {
			Out.p("init " + Std.isOfType(l.content, Bitmap) + " " + info.contentType + " " + (info.content == l.content) + " "
				+ (l.content.loaderInfo == info));
			var data = cast(l.content, Bitmap).bitmapData;
			Out.p("data " + (data == null ? "null" : data.width + "x" + data.height));
		});
		info.addEventListener(Event.COMPLETE, function(_) {
			Out.p("complete");
			var missing = new Loader();
			missing.contentLoaderInfo.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) {
				Out.p(e.text + " " + (missing.content == null));
				var later = new Loader();
				var returned = false;
				later.contentLoaderInfo.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) {
					Out.p(e.text + " " + returned);
					finished = true;
				});
				later.load(new URLRequest("imgps://none"));
				returned = true;
				Out.p("imgps queued");
			});
			missing.load(new URLRequest("img://none"));
		});
		l.load(new URLRequest("img://pic"));
		Out.p("loaded " + (l.content != null));
	}
}
