// Save data and HTTP through the game application's bridges: the server addresses come from the
// command-line configuration; the program prepares the save, loads what an earlier run saved (or
// saves an object on a first run), then fetches a text over HTTP and one over HTTPS. Needs the
// game application with its services; played alone the calls do nothing.
import flash.external.ExternalInterface;

class Main {
	static var config:Dynamic;
	static var save:Dynamic;
	static var loader:Dynamic;

	static function main() {
		var platform:Dynamic = {};
		ExternalInterface.call("InitializeNativeOverride", "Platform", platform);
		config = platform.getCommandLineArgumentsNative();
		save = {};
		ExternalInterface.call("InitializeNativeOverride", "Save", save);
		save.prepareDone = function(ready:Bool) {
			Out.p("prepareDone " + ready);
			var earlier:Dynamic = save.loadObjectNative("progress");
			if (earlier == null) {
				Out.p("nothing saved yet");
				save.saveObjectNative("progress", {level: 3, name: "caf\u00e9", items: [1, 2]});
			} else {
				Out.p("loaded level " + earlier.level + ", name " + earlier.name + ", items " + earlier.items.length);
			}
			fetch(config.httpUrl, "http", function() fetch(config.httpsUrl, "https", function() Out.p("savehttp done")));
		};
		save.prepareNative();
	}

	static function fetch(url:String, label:String, next:Void->Void) {
		loader = {dataFormat: "text"};
		ExternalInterface.call("InitializeNativeOverride", "URLLoader", loader);
		loader.onComplete = function(text:String) {
			Out.p(label + ": " + text);
			next();
		};
		loader.onError = function() {
			Out.p(label + ": error");
			next();
		};
		loader.loadNative({url: url, method: "GET", data: null, fatal: false});
	}
}
