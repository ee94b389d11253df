// Two movies define a class of one name, Twin, each with its own value. Loaded without a context
// each goes into a new domain of its own: two classes, neither seen from the loading movie's
// domain. Loaded into a child of the first one's domain, the second movie's code finds the
// first one's Twin (parents come first). Loaded into the loading movie's own domain, its Twin is
// reachable from the loading movie, and from every domain below it, ahead of their own.
import flash.display.Loader;
import flash.events.Event;
import flash.net.URLRequest;
import flash.system.ApplicationDomain;
import flash.system.LoaderContext;

class Main {
	static function load(url:String, context:LoaderContext, then:Loader->Void) {
		var l = new Loader();
		l.contentLoaderInfo.addEventListener(Event.INIT, function(_) then(l));
		l.load(new URLRequest(url), context);
	}

	static function which(d:ApplicationDomain):String {
		var c:Dynamic = d.getDefinition("Twin");
		return c == null ? "none" : c.which;
	}

	static function main() {
		var current = ApplicationDomain.currentDomain;
		load("twina.swf", null, function(a) {
			var da = a.contentLoaderInfo.applicationDomain;
			load("twinb.swf", null, function(b) {
				var db = b.contentLoaderInfo.applicationDomain;
				Out.p("own domains " + which(da) + " " + which(db) + " " + (da.getDefinition("Twin") != db.getDefinition("Twin"))
					+ " " + which(current) + " " + current.hasDefinition("Twin"));
				load("twinb.swf", new LoaderContext(false, new ApplicationDomain(da)), function(c) {
					var dc = c.contentLoaderInfo.applicationDomain;
					Out.p("child of a " + which(dc) + " " + (dc.getDefinition("Twin") == da.getDefinition("Twin")) + " "
						+ (dc.parentDomain.getDefinition("Twin") == da.getDefinition("Twin")));
					load("twinb.swf", new LoaderContext(false, current), function(d) {
						Out.p("current " + which(current) + " " + which(ApplicationDomain.currentDomain) + " " + which(da) + " "
							+ current.hasDefinition("Twin"));
						Out.p("done");
					});
				});
			});
		});
	}
}
