// A Loader loads the sibling movie loadchild: the info's values before any load, the event
// order (open, a progress with no bytes yet and one with the whole file, the child's own main,
// init then complete in a later frame, with the content on the stage), the values read live from
// init on, unload, and the failures ("ioError" for a missing file and for a path outside the
// movie's folders).
import flash.display.Loader;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.net.URLRequest;

class Main {
	static var frames = 0;
	static var failures = 0;

	static function fail(url:String) {
		var l = new Loader();
		l.contentLoaderInfo.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) {
			Out.p("ioError " + e.text.indexOf("Error reading ") + " " + (e.text.indexOf(url) > 0) + " " + (l.content == null));
			failures++;
			if (failures == 2)
				Out.p("done");
		});
		l.contentLoaderInfo.addEventListener(Event.OPEN, function(_) Out.p("open of a failure"));
		l.load(new URLRequest(url));
	}

	static function main() {
		var l = new Loader();
		var info = l.contentLoaderInfo;
		Out.p("before " + info.contentType + " [" + info.url + "] " + info.bytesLoaded + " " + info.bytesTotal + " "
			+ info.swfVersion + " " + info.frameRate + " " + info.width + " " + info.actionScriptVersion + " "
			+ (info.loaderURL.indexOf("loadmovie.swf") > 0) + " " + (l.content == null) + " " + (info.loader == l));
		Out.p("domains " + (info.applicationDomain != info.applicationDomain));
		flash.Lib.current.addChild(l);
		var step = 0;
		flash.Lib.current.addEventListener(Event.ENTER_FRAME, function(_) frames++);
		var openFrame = -1;
		info.addEventListener(Event.OPEN, function(_) {
			openFrame = frames;
			Out.p("open " + (l.content == null));
		});
		info.addEventListener(ProgressEvent.PROGRESS, function(e:ProgressEvent) {
			Out.p("progress " + (e.bytesLoaded == e.bytesTotal) + " " + (e.bytesTotal > 100) + " "
				+ (info.bytesLoaded == e.bytesLoaded) + " " + (info.bytesTotal == e.bytesTotal));
		});
		info.addEventListener(Event.INIT, function(_) {
			Out.p("init " + (frames > openFrame) + " " + (l.content == info.content) + " " + (info.content != null) + " "
				+ info.contentType + " " + info.swfVersion + " " + info.frameRate + " " + info.width + "x" + info.height + " "
				+ (info.url.indexOf("loadchild.swf") > 0) + " " + (info.content.loaderInfo == info) + " "
				+ (info.bytesLoaded == info.bytesTotal) + " " + l.numChildren + " " + (info.content.stage != null));
		});
		info.addEventListener(Event.COMPLETE, function(_) {
			Out.p("complete " + (l.content.parent == l));
			info.addEventListener(Event.UNLOAD, function(e:Event) Out.p("unload " + (e.target == info)));
			l.unload();
			Out.p("unloaded " + (l.content == null) + " " + l.numChildren + " " + (info.content == null));
			fail("missing.swf");
			fail("../../../../../../../../etc/hostname");
		});
		l.load(new URLRequest("loadchild.swf"));
		Out.p("queued " + (l.content == null));
	}
}
