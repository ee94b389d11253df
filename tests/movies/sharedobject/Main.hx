// SharedObject as a game keeps its settings: the same object for a name, refused names, data
// filled and flushed; played twice over one save folder, the second run reads the first's data.
import flash.net.SharedObject;

class Main {
	static function main() {
		var so = SharedObject.getLocal("corpus_settings");
		Out.p(so == SharedObject.getLocal("corpus_settings"));
		Out.p(so == SharedObject.getLocal("corpus_settings", "/"));
		Out.p(SharedObject.getLocal("bad name") == null);
		// A NUL would cut the name to "corpus_settings": refused instead.
		Out.p(SharedObject.getLocal("corpus_settings" + String.fromCharCode(0) + "x") == null);
		Out.p(SharedObject.getLocal("saves/slot1") != null);
		var data:Dynamic = so.data;
		if (data.runs == null) {
			Out.p("first run");
			data.runs = 1;
			data.hero = "Ada";
			data.scores = [3, 1, 2];
		} else {
			data.runs = data.runs + 1;
			Out.p("run " + data.runs + " " + data.hero + " " + data.scores.join(","));
		}
		Out.p(so.flush());
		Out.p(flash.net.SharedObjectFlushStatus.PENDING);
	}
}
