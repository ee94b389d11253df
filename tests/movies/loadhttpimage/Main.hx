// Loads the image at the address written in "url.txt" beside the movie with a Loader, over HTTP:
// "open", the "progress" events as the file arrives (the first with no bytes yet, then counted,
// rising, the last one whole against the answer's length, which the file's second line gives),
// "init" and "complete" with the picture as a Bitmap.
import flash.display.Loader;
import flash.events.Event;
import flash.events.ProgressEvent;
import flash.net.URLLoader;
import flash.net.URLRequest;

class Main {
	static function main() {
		var text = new URLLoader();
		text.addEventListener(Event.COMPLETE, function(_) {
			var lines = StringTools.trim(text.data).split("\n");
			var l = new Loader();
			var info = l.contentLoaderInfo;
			var progress = 0;
			var partial = 0;
			var last = 0.0;
			var rising = true;
			info.addEventListener(Event.OPEN, function(_) Out.p("open"));
			info.addEventListener(ProgressEvent.PROGRESS, function(e:ProgressEvent) {
				progress++;
				if (progress == 1)
					Out.p("first progress " + e.bytesLoaded);
				if (e.bytesLoaded < last)
					rising = false;
				if (e.bytesLoaded < e.bytesTotal)
					partial++;
				last = e.bytesLoaded;
			});
			info.addEventListener(Event.INIT, function(_) {
				Out.p("init " + (partial > 1) + " " + rising + " " + (last == info.bytesTotal) + " "
					+ (Std.string(info.bytesTotal) == lines[1]));
			});
			info.addEventListener(flash.events.IOErrorEvent.IO_ERROR, function(_) {
				Out.p("ioError");
				Out.p("done");
			});
			info.addEventListener(Event.COMPLETE, function(_) {
				Out.p("complete " + Std.is(l.content, flash.display.Bitmap));
				Out.p("done");
			});
			l.load(new URLRequest(lines[0]));
		});
		text.load(new URLRequest("url.txt"));
	}
}
