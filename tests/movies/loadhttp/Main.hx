// Loads the address written in "url.txt" beside the movie with a Loader, over HTTP: "open", the
// "progress" events as the file arrives (counted, rising, the last one whole), "init" and
// "complete"; then a second address of the file that answers 404 gives "ioError".
import flash.display.Loader;
import flash.events.Event;
import flash.events.IOErrorEvent;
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
			var last = 0.0;
			var rising = true;
			info.addEventListener(Event.OPEN, function(_) Out.p("open"));
			info.addEventListener(ProgressEvent.PROGRESS, function(e:ProgressEvent) {
				progress++;
				if (e.bytesLoaded < last)
					rising = false;
				last = e.bytesLoaded;
			});
			info.addEventListener(Event.INIT, function(_) {
				Out.p("init " + (progress > 1) + " " + rising + " " + (last == info.bytesTotal) + " " + info.swfVersion);
			});
			info.addEventListener(Event.COMPLETE, function(_) {
				Out.p("complete " + (l.content != null));
				var missing = new Loader();
				missing.contentLoaderInfo.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) {
					Out.p("ioError " + (e.text.indexOf(lines[1]) > 0));
					Out.p("done");
				});
				missing.load(new URLRequest(lines[1]));
			});
			l.load(new URLRequest(lines[0]));
		});
		text.load(new URLRequest("url.txt"));
	}
}
