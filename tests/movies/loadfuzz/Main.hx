// Loads "target.swf" through a Loader and prints each event it gets, one line each; the Loader
// fuzz test writes a damaged copy of a small movie as target.swf and counts the lines.
import flash.display.Loader;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.net.URLRequest;

class Main {
	static function main() {
		var l = new Loader();
		var info = l.contentLoaderInfo;
		flash.Lib.current.addChild(l);
		info.addEventListener(Event.INIT, function(_) Out.p("init"));
		info.addEventListener(Event.COMPLETE, function(_) Out.p("complete"));
		info.addEventListener(IOErrorEvent.IO_ERROR, function(_) Out.p("ioError"));
		l.load(new URLRequest("target.swf"));
		Out.p("queued");
	}
}
