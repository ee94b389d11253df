// What a Loader's LoaderInfo tells of a loaded image: the files named in "files.txt" beside the
// movie (a name and the file's size a line) load one after another, then the first one's bytes
// through loadBytes. At "init" each prints its media type, its size in pixels, whether the byte
// counts are the file's, and the error number of each member that only a movie has.
import flash.display.Loader;
import flash.events.Event;
import flash.net.URLLoader;
import flash.net.URLLoaderDataFormat;
import flash.net.URLRequest;

class Main {
	static function refused(read:Void->Dynamic):String {
		try {
			return "read " + Std.string(read());
		} catch (e:Dynamic) {
			return Std.string(untyped e.errorID);
		}
	}

	static function show(label:String, l:Loader, size:Int) {
		var info = l.contentLoaderInfo;
		Out.p(label + " " + info.contentType + " " + info.width + "x" + info.height + " "
			+ (info.bytesLoaded == info.bytesTotal) + " " + (Std.string(info.bytesTotal) == Std.string(size)) + " "
			+ refused(function() return info.frameRate) + " " + refused(function() return info.swfVersion) + " "
			+ refused(function() return info.actionScriptVersion));
	}

	static function main() {
		var text = new URLLoader();
		text.addEventListener(Event.COMPLETE, function(_) {
			var files = [];
			for (line in StringTools.trim(text.data).split("\n"))
				files.push(line.split(" "));
			var next:Void->Void = null;
			var index = 0;
			var bytesOf = function() {
				var raw = new URLLoader();
				raw.dataFormat = URLLoaderDataFormat.BINARY;
				raw.addEventListener(Event.COMPLETE, function(_) {
					var l = new Loader();
					l.contentLoaderInfo.addEventListener(Event.INIT, function(_) {
						show("bytes", l, Std.parseInt(files[0][1]));
						Out.p("done");
					});
					l.loadBytes(raw.data);
				});
				raw.load(new URLRequest(files[0][0]));
			};
			next = function() {
				if (index == files.length) {
					bytesOf();
					return;
				}
				var file = files[index++];
				var l = new Loader();
				l.contentLoaderInfo.addEventListener(Event.INIT, function(_) {
					show(file[0], l, Std.parseInt(file[1]));
					next();
				});
				l.contentLoaderInfo.addEventListener(flash.events.IOErrorEvent.IO_ERROR, function(_) {
					Out.p(file[0] + " ioError");
					next();
				});
				l.load(new URLRequest(file[0]));
			};
			next();
		});
		text.load(new URLRequest("files.txt"));
	}
}
