// URLLoader over files beside the movie, written by the test that plays it: text.txt ("one\ntwo\n",
// 8 bytes), data.bin (the 5 bytes 0, 1, 127, 128, 255), vars.txt ("name=rir&count=3&text=a%20b",
// 27 bytes), a missing file and a URL with a NUL. One load after another: "open", "progress" with the whole file,
// then "complete" with the data in the loader's format; the missing file "ioError" alone.
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.net.URLLoader;
import flash.net.URLLoaderDataFormat;
import flash.net.URLRequest;
import flash.net.URLVariables;
import flash.utils.ByteArray;

class Main {
	static function load(url:String, format:URLLoaderDataFormat, show:Dynamic->Void, next:Void->Void) {
		var l = new URLLoader();
		l.dataFormat = format;
		l.addEventListener(Event.OPEN, function(_) Out.p(url + " open"));
		l.addEventListener(ProgressEvent.PROGRESS, function(e:ProgressEvent) {
			Out.p(url + " progress " + e.bytesLoaded + "/" + e.bytesTotal);
		});
		l.addEventListener(Event.COMPLETE, function(_) {
			Out.p(url + " complete " + l.bytesLoaded + "/" + l.bytesTotal);
			show(l.data);
			next();
		});
		l.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) {
			Out.p(url + " ioError " + (e.text.indexOf(url) >= 0) + " " + l.data);
			next();
		});
		l.load(new URLRequest(url));
		Out.p(url + " asked");
	}

	static function main() {
		load("text.txt", URLLoaderDataFormat.TEXT, function(d:Dynamic) {
			var s:String = d;
			Out.p(s.split("\n").join("|") + " " + s.length);
		}, function() {
			load("data.bin", URLLoaderDataFormat.BINARY, function(d:Dynamic) {
				var b:ByteArray = d;
				var bytes = [];
				for (i in 0...b.length)
					bytes.push(b[i]);
				Out.p(b.length + " " + bytes.join(",") + " " + b.position);
			}, function() {
				load("vars.txt", URLLoaderDataFormat.VARIABLES, function(d:Dynamic) {
					var v:URLVariables = d;
					Out.p(v.name + " " + v.count + " [" + v.text + "]");
				}, function() {
					load("missing.txt", URLLoaderDataFormat.TEXT, function(_) {}, function() {
						// A NUL would cut the URL to text.txt, which is there: the load is refused.
						var l = new URLLoader();
						l.addEventListener(Event.COMPLETE, function(_) Out.p("nul complete " + l.data));
						l.addEventListener(IOErrorEvent.IO_ERROR, function(_) {
							Out.p("nul ioError " + l.data);
							Out.p("done");
						});
						l.load(new URLRequest("text.txt" + String.fromCharCode(0) + "x"));
					});
				});
			});
		});
	}
}
