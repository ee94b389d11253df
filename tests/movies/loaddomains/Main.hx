// Application domains of loaded movies: a Loader given no context loads into a new child of the
// loading code's domain, so the child's classes stay out of the loader's domain and the loader's
// classes come first for the child; a context naming the current domain loads into it.
// ApplicationDomain handles: new per read, the parent chain, look-ups by dotted and by "::" names.
import flash.display.Loader;
import flash.events.Event;
import flash.net.URLRequest;
import flash.system.ApplicationDomain;
import flash.system.LoaderContext;

class Main {
	static function has(d:ApplicationDomain, name:String):String {
		return d.hasDefinition(name) ? "yes" : "no";
	}

	static function main() {
		var current = ApplicationDomain.currentDomain;
		Out.p("handles " + (current != ApplicationDomain.currentDomain) + " " + has(current, "Main") + " "
			+ has(current, "ChildOnly") + " " + (current.getDefinition("ChildOnly") == null));
		Out.p("system " + (current.parentDomain != null) + " " + (current.parentDomain.parentDomain == null) + " "
			+ has(current.parentDomain, "Main"));
		var made = new ApplicationDomain();
		Out.p("made " + has(made, "Main") + " " + has(made.parentDomain, "Main"));

		var child = new Loader();
		child.contentLoaderInfo.addEventListener(Event.INIT, function(_) {
			var d = child.contentLoaderInfo.applicationDomain;
			Out.p("child init " + has(d, "ChildOnly") + " " + has(current, "ChildOnly") + " "
				+ (d.getDefinition("Main") == current.getDefinition("Main")) + " " + has(d.parentDomain, "ChildOnly")
				+ " " + (d.parentDomain.getDefinition("Main") == Main));
			var same = new Loader();
			same.contentLoaderInfo.addEventListener(Event.INIT, function(_) {
				Out.p("same init " + has(current, "ChildOnly") + " "
					+ (ApplicationDomain.currentDomain.getDefinition("ChildOnly") == current.getDefinition("ChildOnly")));
				Out.p("done");
			});
			same.load(new URLRequest("loadchild.swf"), new LoaderContext(false, ApplicationDomain.currentDomain));
		});
		child.load(new URLRequest("loadchild.swf"));
	}
}
